// kovetool disasm: a compiled script as a readable listing, or checked.
#include <cstdio>

#include "compile/bytecode_reader.h"
#include "compile/compiled_script.h"
#include "compile/disassembler.h"
#include "platform/os.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"

namespace kove {

namespace {

constexpr const char* kHelp =
    "Usage: kovetool disasm [--validate] FILE.CMP\n"
    "       kovetool disasm [--validate] ARCHIVE NAME\n"
    "\n"
    "Prints a compiled script: its header, labels and strings, then each\n"
    "record with its code offset, source line (L, counted from 1), mnemonic\n"
    "and operands; expressions are written out, jump targets show the label\n"
    "that stands there, blocks are indented. Texts are printed as UTF-8.\n"
    "\n"
    "  --validate   print nothing but the faults: the record chain, offsets,\n"
    "               string and label indexes, value references, expressions;\n"
    "               exit status 1 when there is any\n";

int Usage() {
    std::fputs(kHelp, stderr);
    return 2;
}

}  // namespace

int RunDisasmCommand(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    bool validate = false;
    std::vector<std::string> names;
    for (auto& a : args) {
        if (a == "--validate") validate = true;
        else if (a.starts_with("-")) return Usage();
        else names.push_back(a);
    }
    if (names.empty() || names.size() > 2) return Usage();

    std::vector<uint8_t> bytes;
    std::string title = names[0];
    if (names.size() == 2) {
        std::fprintf(stderr, "kovetool disasm: reading from an archive is not available yet\n");
        return 1;
    }
    auto file = ReadWholeFile(names[0]);
    if (!file) {
        std::fprintf(stderr, "kovetool disasm: %s: cannot be read\n", names[0].c_str());
        return 1;
    }
    bytes = std::move(*file);

    std::string why;
    auto script = ReadCompiledScript(bytes, &why);
    if (!script) {
        std::fprintf(stderr, "%s: not a compiled script: %s\n", title.c_str(), why.c_str());
        return 1;
    }
    if (validate) {
        auto faults = ValidateCompiledScript(*script);
        for (auto& f : faults) std::fprintf(stderr, "%s: %s\n", title.c_str(), f.c_str());
        return faults.empty() ? 0 : 1;
    }
    std::fputs(DisassembleScript(*script, title).c_str(), stdout);
    return 0;
}

}  // namespace kove
