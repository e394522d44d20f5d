// Fuzzes reading an archive index for every family, and filling a script
// slot from a compiled-script entry: whatever is accepted must point
// inside the input and be found again by name.
#include <cstdlib>
#include <string>

#include "file/archive.h"
#include "file/script_slot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kove;
    for (const ArchiveFormat& format : {ScriptArchiveFormat(), GraphicsArchiveFormat(), AppendArchiveFormat(),
                                        JpegArchiveFormat(), UncheckedArchiveFormat()}) {
        std::string error;
        auto a = ParseArchiveIndex(data, size, "fuzz.kov", format, &error);
        if (!a) {
            if (error.empty()) std::abort();
            continue;
        }
        for (int i = 0; i < a->EntryCount(); ++i) {
            const size_t k = size_t(i);
            if (uint64_t(a->offsets[k]) + a->sizes[k] > size) std::abort();
            const int found = FindEntry(*a, a->names[k], a->hasType ? a->types[k] : -1);
            if (found < 0 || found > i || a->names[size_t(found)] != a->names[k]) std::abort();
        }
    }
    ScriptSlot slot;
    std::string error;
    if (FillScriptSlot(data, size, "fuzz", slot, &error)) {
        if (slot.code.size() != kScriptCodeSize || slot.codeLength > kScriptCodeSize) std::abort();
        for (int off : slot.labelOffsets)
            if (off < 0 || uint32_t(off) > slot.codeLength) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
