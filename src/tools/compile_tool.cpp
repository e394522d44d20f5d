// kovetool compile: script sources to compiled scripts.
#include <algorithm>
#include <cstdio>

#include "compile/compile_driver.h"
#include "platform/os.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"
#include "tools/tool_support.h"

namespace kove {

namespace {

// Help text for compile. The options with values and the flags it lists are the two lists given to
// StartCommand below.
constexpr const char* kHelp =
    "Usage: kovetool compile [--all] [--config _CONFIG.KOV] [--utf8] [--out DIR]\n"
    "                        [--text-end-mode N] [--name-bracket-mode N] [--keep-case]\n"
    "                        [-v] SRC_DIR\n"
    "\n"
    "Compiles every NAME.S in the folder SRC_DIR (with the defines of _DEF.S\n"
    "there) to NAME.CMP beside it, or in DIR with --out.\n"
    "\n"
    "  --all                 compile every script; without it only the scripts\n"
    "                        whose source (or _DEF.S) is newer than their\n"
    "                        compiled file\n"
    "  --config FILE         take TextEndMode and NameBracketMode from this\n"
    "                        _CONFIG.KOV (else 0)\n"
    "  --text-end-mode N     set TextEndMode (0, 1, 2), after --config\n"
    "  --name-bracket-mode N set NameBracketMode (0, 1, 2), after --config\n"
    "  --keep-case           keep the letter case of speaker names and of the\n"
    "                        TITLE text as written (\"Alice\", not \"ALICE\");\n"
    "                        use --all when switching it on or off\n"
    "  --utf8                sources are UTF-8 (a file that starts with a UTF-8\n"
    "                        byte-order mark always is); else Shift-JIS\n"
    "  --out DIR             write the compiled files into DIR (made when\n"
    "                        missing; the folder it is in must exist)\n"
    "  -v, --verbose         print how many scripts were compiled\n"
    "\n"
    "Errors are printed as FILE(LINE):(COMPILE) MESSAGE and warnings (a line\n"
    "that compiles, but probably not as meant) as FILE(LINE):(WARNING) MESSAGE;\n"
    "the exit status is 1 when any script had an error, or when SRC_DIR has no\n"
    "NAME.S besides _DEF.S. A script with an error that would break its\n"
    "compiled file (a size limit, a missing jump target, a variable out of its\n"
    "bank, a UTF-8 file read without --utf8) gets no compiled file.\n";

// Every bad-argument return below goes through here, so each message comes with the compile help.
int Usage(const std::string& problem) { return ToolUsage("compile", kHelp, problem); }

// --text-end-mode and --name-bracket-mode: 0, 1 or 2; -1 when not given.
bool ModeOption(const ToolArgs& args, const std::string& option, int* out) {
    *out = -1;
    // An absent option is not an error: the mode stays -1, so whatever --config (or the default)
    // set is kept.
    if (!args.Has(option)) return true;
    // Only a single character from '0' to '2' is accepted, so "10", "" or "-1" all fail, and "2"
    // gives 2.
    const std::string text = args.Value(option);
    if (text.size() != 1 || text[0] < '0' || text[0] > '2') return false;
    *out = text[0] - '0';
    return true;
}

}  // namespace

int RunCompileCommand(const std::vector<std::string>& argv) {
    ToolArgs args;
    // The first list holds options that take a value and the second holds plain flags; a status of
    // zero or more is returned unchanged.
    const int status = StartCommand("compile", kHelp, argv, {"--config", "--out", "--text-end-mode", "--name-bracket-mode"},
                                    {"--all", "--utf8", "--keep-case", "-v", "--verbose"}, &args);
    if (status >= 0) return status;
    if (args.positional.size() != 1) return Usage("give one SRC_DIR, the folder of the NAME.S script sources");
    // Both modes are always set by ModeOption before use; a failed parse returns before they are
    // read.
    int textEndMode, bracketMode;
    if (!ModeOption(args, "--text-end-mode", &textEndMode)) return Usage("--text-end-mode takes 0, 1 or 2");
    if (!ModeOption(args, "--name-bracket-mode", &bracketMode)) return Usage("--name-bracket-mode takes 0, 1 or 2");
    CompileFolderOptions options;
    options.all = args.Has("--all");
    options.utf8 = args.Has("--utf8");
    // An empty outDir stands for "no --out": the output folder is then prepared only when it is
    // non-empty.
    options.outDir = args.Value("--out");
    const bool verbose = args.Has("-v") || args.Has("--verbose");

    const std::string& dir = args.positional[0];
    // The folder is checked before scanning so that a file or a missing path gets its own message.
    if (!DirectoryExists(dir)) {
        std::fprintf(stderr, "kovetool compile: %s: %s; give the folder of the NAME.S script sources\n", dir.c_str(),
                     FileExists(dir) ? "a file, not a folder" : "no such folder");
        return 1;
    }
    const std::vector<SourceFile> sources = ScanSourceFolder(dir);
    // _DEF.S holds only defines, so a folder with just _DEF.S, or with no source at all, is
    // refused before any compiling.
    if (std::none_of(sources.begin(), sources.end(), [](const SourceFile& s) { return s.name != "_DEF"; })) {
        std::fprintf(stderr, "kovetool compile: %s: no script sources (NAME.S) to compile\n", dir.c_str());
        return 1;
    }
    // The config is applied first and the two mode options after it, so --text-end-mode 2 wins
    // over the value read from the file. A config that cannot be read stops the command.
    if (args.Has("--config")) {
        const std::string config = args.Value("--config");
        auto settings = ReadCompilerSettings(config);
        if (!settings) {
            std::fprintf(stderr, "kovetool compile: %s: cannot be read\n", config.c_str());
            return 1;
        }
        options.compile = *settings;
    }
    // -1 means the option was not given, so the config's value or the default stays.
    if (textEndMode >= 0) options.compile.textEndMode = textEndMode;
    if (bracketMode >= 0) options.compile.nameBracketMode = bracketMode;
    // Keep-case can only be switched on here; without the flag, the value from the config or the
    // default stays.
    if (args.Has("--keep-case")) options.compile.keepCase = true;
    std::string error;
    // The output folder is made only after every argument and the config have passed, so a failing
    // run does not leave a new folder behind.
    if (!options.outDir.empty() && !PrepareOutputFolder(options.outDir, &error)) {
        std::fprintf(stderr, "kovetool compile: %s\n", error.c_str());
        return 1;
    }

    // Diagnostics go to standard error and the verbose counts to standard output.
    CompileFolderReport report = CompileFolder(dir, options);
    for (auto& d : report.diagnostics) std::fprintf(stderr, "%s\n", FormatCompileDiagnostic(d).c_str());
    if (verbose)
        std::printf("%d compiled, %d up to date, %d with errors\n", report.compiled, report.upToDate, report.failed);
    // Only report.failed decides the status; the count of diagnostics does not.
    return report.failed == 0 ? 0 : 1;  // warnings alone do not fail
}

}  // namespace kove
