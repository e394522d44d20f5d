// kovetool disasm: a compiled script as a readable listing, or checked.
#include <cstdio>

#include "compile/bytecode_reader.h"
#include "compile/compiled_script.h"
#include "compile/disassembler.h"
#include "file/archive.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "tools/archive_tool_support.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"

namespace kove {

namespace {

// Help text for disasm. The two usage forms match the one or two positional arguments that
// RunDisasmCommand accepts.
constexpr const char* kHelp =
    "Usage: kovetool disasm [--validate] FILE.CMP\n"
    "       kovetool disasm [--validate] [--key KEY] ARCHIVE NAME\n"
    "\n"
    "Prints a compiled script: its header, labels and strings, then each\n"
    "record with its code offset, source line (L, counted from 1), mnemonic\n"
    "and operands; expressions are written out, jump targets show the label\n"
    "that stands there, blocks are indented. Texts are printed as UTF-8.\n"
    "\n"
    "The second form reads the script NAME from a script archive (kv_scr.kov)\n"
    "or an append archive, unscrambling it with KEY (ten upper-case letters;\n"
    "default the engine's key) when the archive is scrambled.\n"
    "\n"
    "  --validate   print nothing but the faults: the record chain, offsets,\n"
    "               string and label indexes, value references, expressions;\n"
    "               exit status 1 when there is any\n";

// Bad-argument messages go through here together with the disasm help.
int Usage(const std::string& problem) { return ToolUsage("disasm", kHelp, problem); }

// The entry NAME of a script or append archive, unscrambled.
bool ReadArchivedScript(const std::string& path, const std::string& nameUtf8, const std::string& key,
                        std::vector<uint8_t>* out, std::string* error) {
    // The script-archive attempt keeps its error, because the append-archive attempt passes none.
    // When both fail, the message is about the script-archive format.
    std::string scriptError;
    auto archive = ReadArchiveIndex(path, ScriptArchiveFormat(), &scriptError);
    // type stays -1 for a script archive; only an entry found through the append-archive format is
    // looked up with kEntryScript.
    int type = -1;
    if (!archive) {
        archive = ReadArchiveIndex(path, AppendArchiveFormat());
        type = kEntryScript;
    }
    if (!archive) {
        *error = scriptError;
        return false;
    }
    // The name arrives in UTF-8 and is looked up in its Shift-JIS form; a negative index means no
    // match.
    int index = FindEntry(*archive, Utf8ToSjis(nameUtf8), type);
    if (index < 0) {
        *error = path + ": no script " + nameUtf8;
        return false;
    }
    if (!ReadEntry(*archive, index, out, error)) return false;
    // Unscrambling happens in place, and only for archives flagged as scrambled; the key comes
    // from --key or its default.
    if (archive->scrambled) UnscrambleScriptEntry(out->data(), out->size(), key);
    return true;
}

}  // namespace

int RunDisasmCommand(const std::vector<std::string>& argv) {
    ToolArgs args;
    const int status = StartCommand("disasm", kHelp, argv, {"--key"}, {"--validate"}, &args);
    if (status >= 0) return status;
    const bool validate = args.Has("--validate");
    std::string key, error;
    // The key is checked even for the single-file form, where it is not used, so a bad --key
    // always fails.
    if (!ScrambleKeyOption(args, &key, &error)) return Usage(error);
    const std::vector<std::string>& names = args.positional;
    // Zero or more than two names fit neither usage form.
    if (names.empty() || names.size() > 2) return Usage("give FILE.CMP, or ARCHIVE and NAME");

    std::vector<uint8_t> bytes;
    // title prefixes every message and the listing, e.g. "kv_scr.kov:_start" for the archive form.
    std::string title = names[0];
    if (names.size() == 2) {
        title += ":" + names[1];
        if (!ReadArchivedScript(names[0], names[1], key, &bytes, &error)) {
            std::fprintf(stderr, "kovetool disasm: %s\n", error.c_str());
            return 1;
        }
    } else {
        auto file = ReadWholeFile(names[0]);
        if (!file) {
            std::fprintf(stderr, "kovetool disasm: %s: cannot be read\n", names[0].c_str());
            return 1;
        }
        bytes = std::move(*file);
    }

    std::string why;
    // The bytes from either source are parsed the same way; a failure prints the reason and gives
    // status 1.
    auto script = ReadCompiledScript(bytes, &why);
    if (!script) {
        std::fprintf(stderr, "%s: not a compiled script: %s\n", title.c_str(), why.c_str());
        return 1;
    }
    // With --validate only faults are printed, to standard error, one per line; standard output
    // stays empty.
    if (validate) {
        auto faults = ValidateCompiledScript(*script);
        for (auto& f : faults) std::fprintf(stderr, "%s: %s\n", title.c_str(), f.c_str());
        return faults.empty() ? 0 : 1;
    }
    // The whole listing is built as one string, then written out.
    std::fputs(DisassembleScript(*script, title).c_str(), stdout);
    return 0;
}

}  // namespace kove
