// The headless engine running compiled scripts: sources (UTF-8) compiled in
// the test, packed into a script archive in its private folder and slot 0
// loaded; frames run through the real frame step. The trace, the non-zero variables and the reported errors
// come back as text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compile/compiled_script.h"
#include "compile/compiler.h"
#include "file/archive.h"
#include "main/engine.h"
#include "main/frame_loop.h"
#include "main/screen_stack.h"
#include "platform/kit.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "script/interpreter.h"
#include "script/trace.h"
#include "script/variables.h"
#include "tests/support/headless_engine.h"

namespace kove::testing {

// Compiles UTF-8 source; fails the test on a compile error.
inline std::vector<uint8_t> CompileToFile(const std::string& utf8) {
    CompileResult r = CompileScriptSource(Utf8ToSjis(utf8), {}, {});
    for (auto& d : r.diagnostics) ADD_FAILURE() << "compile: line " << d.line + 1 << ": " << SjisToUtf8(d.message);
    auto file = WriteCompiledScript(r.script);
    EXPECT_TRUE(file);
    return file ? *file : std::vector<uint8_t>{};
}

class ScriptRig : public HeadlessEngine {
public:
    // Packs the scripts (name, UTF-8 source) into kv_scr.kov and loads `first` into slot 0.
    // `input` is a headless input script; the game screen is width × height.
    explicit ScriptRig(std::initializer_list<std::pair<std::string, std::string>> sources,
                       const std::string& first = "_start", const std::string& input = "", int width = 640,
                       int height = 480)
        : HeadlessEngine(Options{width, height, input}) {
        std::string err;
        std::vector<ArchiveInput> entries;
        for (auto& [name, source] : sources) {
            ArchiveInput in;
            in.name = name;
            in.data = CompileToFile(source);
            entries.push_back(std::move(in));
        }
        const std::string path = DataDir() + "/kv_scr.kov";
        EXPECT_TRUE(WriteArchive(path, ScriptArchiveLayout(false), entries, &err)) << err;
        auto archive = ReadArchiveIndex(path, ScriptArchiveFormat(), &err);
        EXPECT_TRUE(archive) << err;
        E().st.file.archives.scripts[0] = std::move(archive);
        EXPECT_TRUE(StartScriptTrace(E(), TracePath(), &err)) << err;
        EXPECT_TRUE(LoadScriptIntoSlot(E(), first, 0));
        OpenScreen(E(), ScreenId::Story);
    }

    ScriptState& Script() { return E().st.script; }
    VariableBanks& Vars() { return E().st.vars; }

    // Frames until the interpreter halts (at most `limit`).
    int RunToHalt(int limit = 100) {
        int n = 0;
        while (n < limit && StoryShown(E())) {
            Frame();
            ++n;
        }
        return n;
    }

    std::string Trace() {
        StopScriptTrace(E());
        std::string t = ReadText(TracePath());
        std::string err;
        StartScriptTrace(E(), TracePath(), &err);  // later frames start a fresh trace
        return t;
    }
    // The non-zero variables without the interpreter's own mirrors (S800,
    // S801, S802, S852), which follow the code layout.
    std::string Variables() const {
        std::istringstream in(DumpNonZeroVariables(E().st.vars));
        std::string out, line;
        while (std::getline(in, line))
            if (!line.starts_with("S800=") && !line.starts_with("S801=") && !line.starts_with("S802=") &&
                !line.starts_with("S852="))
                out += line + "\n";
        return out;
    }
private:
    std::string TracePath() const { return DataDir() + "/trace.txt"; }
};

}  // namespace kove::testing
