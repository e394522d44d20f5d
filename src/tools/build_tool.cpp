// kovetool build: a project folder into a playable game folder.
#include <cstdio>
#include <filesystem>

#include "project/project_build.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"
#include "tools/tool_support.h"

namespace kove {

namespace {

// The help text printed with every usage error of the build command.
constexpr const char* kHelp =
    "Usage: kovetool build DIR [-o GAME_DIR] [--all]\n"
    "\n"
    "Builds the project folder DIR (as 'kovetool new' makes one) into a game\n"
    "folder that 'kove GAME_DIR' plays: config.txt becomes _CONFIG.KOV; the\n"
    "scripts/*.S are compiled (each file is UTF-8 when it starts with a UTF-8\n"
    "byte-order mark or is well-formed UTF-8 with non-ASCII text, otherwise\n"
    "Shift-JIS as it is) and packed into kv_scr.kov; pictures/ into\n"
    "kv_gra.kov; each folder of sounds/ into its folder archive (voices ->\n"
    "kv_cv.kov, effects -> kv_se.kov, kv_NAME -> kv_NAME.kov); music/*.wav\n"
    "coded as music tracks (loop points from music/loops.txt) and\n"
    "music/*.wady as they are into kv_bgm.kov; movies/ into kv_anim.kov;\n"
    "extra/ copied as it is. project.txt holds the project's settings\n"
    "(keep_case = yes|no).\n"
    "\n"
    "Only what changed is made again: each output is remade when its\n"
    "inputs (which files, their sizes and times) or the settings changed;\n"
    "an output whose inputs are all gone is removed. DIR/.build holds the\n"
    "compiled scripts, the coded tracks and the record of what each output\n"
    "was made from. A script with errors fails the build, and the script\n"
    "archive stays as the last good build made it.\n"
    "\n"
    "Problems are printed as FILE:LINE: MESSAGE, work as it starts, then a\n"
    "summary. Exit status 0: the game is built; 1: the build failed.\n"
    "\n"
    "  -o GAME_DIR  the game folder (default DIR/game); made when missing,\n"
    "               if the folder it goes into exists\n"
    "  --all        make every output again, changed or not\n";

int Usage(const std::string& problem) { return ToolUsage("build", kHelp, problem); }

}  // namespace

int RunBuildCommand(const std::vector<std::string>& argv) {
    ToolArgs args;
    // Only -o takes a value, and --all is a flag. A status of 0 or more means StartCommand has
    // already finished, and it is returned as it is.
    const int status = StartCommand("build", kHelp, argv, {"-o"}, {"--all"}, &args);
    if (status >= 0) return status;
    if (args.positional.size() != 1) return Usage("give one project folder DIR");
    const std::string& dir = args.positional[0];
    // A rejected folder is explained by tests in order: first no folder at all, then no scripts/
    // folder. Any other rejection gets the message about a built game.
    if (!IsProjectFolder(dir)) {
        namespace fs = std::filesystem;
        // The error_code overloads make a path that cannot be examined count as not a folder
        // instead of throwing.
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) return ToolError(dir + ": no such folder");
        if (!fs::is_directory(fs::path(dir) / kProjectScriptsDir, ec))
            return ToolError(dir + ": not a project folder: it has no scripts/ folder ('kovetool new DIR' makes one)");
        return ToolError(dir + ": not a project folder: it holds a built game (" + kScriptArchiveName + " or " +
                         kConfigFileName + ")");
    }
    BuildOptions options;
    options.all = args.Has("--all");
    options.gameDir = args.Value("-o");
    std::string error;
    // Only an explicit -o is prepared here. The default game folder is left to BuildProject, and
    // DefaultGameDir names it in the summary.
    if (!options.gameDir.empty() && !PrepareOutputFolder(options.gameDir, &error)) return ToolError(error);
    // Each progress line is flushed at once, so work shows as it starts and comes before the
    // problems written to stderr.
    options.progress = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    BuildReport report = BuildProject(dir, options);
    // The problems after the progress lines, in the form check uses.
    std::fflush(stdout);
    for (const ProjectProblem& p : report.warnings)
        std::fprintf(stderr, "%s\n", FormatProjectProblem({p.file, p.line, "warning: " + p.message}).c_str());
    for (const ProjectProblem& p : report.errors)
        std::fprintf(stderr, "%s\n", FormatProjectProblem({p.file, p.line, "error: " + p.message}).c_str());
    const std::string game = options.gameDir.empty() ? DefaultGameDir(dir) : options.gameDir;
    // The warning count appears in the summary whether the build succeeded or failed.
    const std::string warnings = Plural(report.warnings.size(), "warning", "warnings");
    if (report.ok)
        std::printf("built %s: %d made, %d up to date, %s\n", game.c_str(), report.made, report.upToDate,
                    warnings.c_str());
    else
        std::printf("build failed: %s, %s (%d made, %d up to date)\n",
                    Plural(report.errors.size(), "error", "errors").c_str(), warnings.c_str(), report.made,
                    report.upToDate);
    // Exit status 0 means the build succeeded; anything else gives 1.
    return report.ok ? 0 : 1;
}

}  // namespace kove
