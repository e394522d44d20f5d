// kovetool compile: script sources to compiled scripts.
#include <cstdio>
#include <cstdlib>

#include "compile/compile_driver.h"
#include "platform/os.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"

namespace kove {

namespace {

constexpr const char* kHelp =
    "Usage: kovetool compile [--all] [--config _CONFIG.KOV] [--utf8] [--out DIR]\n"
    "                        [--text-end-mode N] [--name-bracket-mode N] SRC_DIR\n"
    "\n"
    "Compiles every NAME.S in SRC_DIR (with the defines of _DEF.S there) to\n"
    "NAME.CMP beside it, or in DIR with --out.\n"
    "\n"
    "  --all                 compile every script; without it only the scripts\n"
    "                        whose source (or _DEF.S) is newer than their\n"
    "                        compiled file\n"
    "  --config FILE         take TextEndMode and NameBracketMode from this\n"
    "                        _CONFIG.KOV (else 0)\n"
    "  --text-end-mode N     set TextEndMode (0, 1, 2), after --config\n"
    "  --name-bracket-mode N set NameBracketMode (0, 1, 2), after --config\n"
    "  --utf8                sources are UTF-8 (a file that starts with a UTF-8\n"
    "                        byte-order mark always is); else Shift-JIS\n"
    "  --out DIR             write the compiled files into DIR\n"
    "  -v, --verbose         print how many scripts were compiled\n"
    "\n"
    "Errors are printed as FILE(LINE):(COMPILE) MESSAGE and warnings (a line\n"
    "that compiles, but probably not as meant) as FILE(LINE):(WARNING) MESSAGE;\n"
    "the exit status is 1 when any script had an error. A script with an error\n"
    "that would break its compiled file (a size limit, a missing jump target, a\n"
    "variable out of its bank, a UTF-8 file read without --utf8) gets no\n"
    "compiled file.\n";

int Usage() {
    std::fputs(kHelp, stderr);
    return 2;
}

bool ParseMode(const std::string& text, int* out) {
    if (text.size() != 1 || text[0] < '0' || text[0] > '2') return false;
    *out = text[0] - '0';
    return true;
}

}  // namespace

int RunCompileCommand(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    CompileFolderOptions options;
    std::string dir, config;
    int textEndMode = -1, bracketMode = -1;
    bool verbose = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--all") options.all = true;
        else if (a == "--utf8") options.utf8 = true;
        else if (a == "-v" || a == "--verbose") verbose = true;
        else if (a == "--config" && hasValue) config = args[++i];
        else if (a == "--out" && hasValue) options.outDir = args[++i];
        else if (a == "--text-end-mode" && hasValue) {
            if (!ParseMode(args[++i], &textEndMode)) return Usage();
        } else if (a == "--name-bracket-mode" && hasValue) {
            if (!ParseMode(args[++i], &bracketMode)) return Usage();
        } else if (!a.starts_with("-") && dir.empty()) dir = a;
        else return Usage();
    }
    if (dir.empty()) return Usage();
    if (!DirectoryExists(dir)) {
        std::fprintf(stderr, "kovetool compile: %s: no such folder\n", dir.c_str());
        return 1;
    }
    if (!config.empty()) {
        auto settings = ReadCompilerSettings(config);
        if (!settings) {
            std::fprintf(stderr, "kovetool compile: %s: cannot be read\n", config.c_str());
            return 1;
        }
        options.compile = *settings;
    }
    if (textEndMode >= 0) options.compile.textEndMode = textEndMode;
    if (bracketMode >= 0) options.compile.nameBracketMode = bracketMode;
    if (!options.outDir.empty() && !MakeDirectories(options.outDir)) {
        std::fprintf(stderr, "kovetool compile: %s: cannot make the folder\n", options.outDir.c_str());
        return 1;
    }

    CompileFolderReport report = CompileFolder(dir, options);
    for (auto& d : report.diagnostics) std::fprintf(stderr, "%s\n", FormatCompileDiagnostic(d).c_str());
    if (verbose)
        std::printf("%d compiled, %d up to date, %d with errors\n", report.compiled, report.upToDate, report.failed);
    return report.failed == 0 ? 0 : 1;  // warnings alone do not fail
}

}  // namespace kove
