// Fuzz target: random code run by the interpreter. The input is a record
// stream; it becomes the code of a compiled script with a few strings
// (script names, labels) and labels, packed as both _START and SUB into a
// script archive so that calls, jumps and sub-scripts reach real loads.
// At most a bounded number of records run; waits are cleared after every
// record so that the script keeps running. Nothing may read outside the
// slot, loop without end or fail a sanitizer.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compile/compiled_script.h"
#include "file/archive.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/kit.h"
#include "platform/os.h"
#include "script/interpreter.h"

using namespace kove;

namespace {

constexpr int kMaxSteps = 400;

struct Rig {
    std::unique_ptr<Kit, void (*)(Kit*)> kit{nullptr, nullptr};
    TempDirectory dir;
    Rig() {
        KitConfig c;
        c.headless = true;
        std::string err;
        kit = KitCreate(c, &err);
        if (!kit || !dir.Create()) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size > kMaxCodeSize - 1) return 0;
    CompiledScript script;
    script.code.assign(data, data + size);
    script.code.push_back(0);
    script.strings = {"SUB", "_START", "TOP", "SUB:TOP", "NOWHERE", "SUB:NOWHERE", "_START:MID"};
    script.labelNames = {"TOP", "MID"};
    script.labelOffsets = {0, uint16_t(size > 10 ? 10 : 0)};
    script.lineCount = 1;
    auto file = WriteCompiledScript(script);
    if (!file) return 0;

    std::vector<ArchiveInput> entries(2);
    entries[0].name = "_START";
    entries[0].data = *file;
    entries[1].name = "SUB";
    entries[1].data = *file;
    const std::string path = rig.dir.Path() + "/kv_scr.kov";
    std::string err;
    if (!WriteArchive(path, ScriptArchiveLayout(false), entries, &err)) std::abort();

    Engine e(*rig.kit);
    auto archive = ReadArchiveIndex(path, ScriptArchiveFormat(), &err);
    if (!archive) std::abort();
    e.st.file.archives.scripts[0] = std::move(archive);
    e.subsystems.Add<Interpreter>(e);
    if (!LoadScriptIntoSlot(e, "_start", 0)) std::abort();
    OpenScreen(e, ScreenId::Story);
    for (int step = 0; step < kMaxSteps && StoryShown(e); ++step) {
        RunScriptStep(e, 0);
        e.st.run.waitKind = 0;
        e.st.run.presentationWait = 0;
        e.st.run.continueSlice = e.st.run.endSlice = 0;
        const ScriptState& s = e.st.script;
        if (s.callDepth < 0 || s.callDepth > kCallStackSize || s.blockDepth < 0 || s.blockDepth > kMaxBlockDepth)
            std::abort();
    }
    return 0;
}
