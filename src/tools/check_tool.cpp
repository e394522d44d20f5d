// kovetool check: everything that can be known about a project folder
// before it runs, as FILE:LINE: error|warning: MESSAGE lines.
#include <cstdio>

#include "platform/os.h"
#include "project/project.h"
#include "project/project_check.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"
#include "tools/tool_support.h"

namespace kove {

namespace {

// Help text printed by Usage and by StartCommand's help handling. Of the exit statuses it
// promises, the 0 and 1 are worked out at the end of RunCheckCommand from the error count.
constexpr const char* kHelp =
    "Usage: kovetool check DIR\n"
    "\n"
    "Checks the project folder DIR (the one `kovetool build` builds) without\n"
    "building it or writing anything: every script is compiled in memory, and\n"
    "every script, label, picture, composite (#NAME of _bgset.S or _sprset.S),\n"
    "movie, voice, sound effect, music track and click map that a script names\n"
    "is looked up in the project's folders and in the archives (*.kov) of\n"
    "extra/. Unknown commands, malformed operands, variables outside their\n"
    "banks, blocks left open or closed twice, choices with no option that can\n"
    "be offered and text that does not fit Shift-JIS are found too.\n"
    "\n"
    "Prints one line per finding, sorted by file and line, with paths relative\n"
    "to DIR:\n"
    "  FILE:LINE: error: MESSAGE\n"
    "  FILE:LINE: warning: MESSAGE\n"
    "then a summary line (\"2 errors, 1 warning\"). A missing voice and a\n"
    "choice that can offer nothing are warnings; see docs/checking.md.\n"
    "\n"
    "Exit status: 0 when there is no error (warnings do not fail), 1 when\n"
    "there is an error, 2 for bad arguments (DIR missing, or not a project\n"
    "folder).\n";

// Every argument problem below comes back through here, so each message is shown together with
// this command's help.
int Usage(const std::string& problem) { return ToolUsage("check", kHelp, problem); }

}  // namespace

int RunCheckCommand(const std::vector<std::string>& argv) {
    ToolArgs args;
    // check takes no option with a value and no flag, hence the two empty lists. A status of zero
    // or more is returned as it is; only a negative one lets the check go on.
    const int status = StartCommand("check", kHelp, argv, {}, {}, &args);
    if (status >= 0) return status;
    if (args.positional.size() != 1) return Usage("give one DIR, the project folder to check");
    const std::string& dir = args.positional[0];
    // The message tells a path that is a file apart from one that does not exist, e.g. "game.kov:
    // a file; give a project folder".
    if (!DirectoryExists(dir))
        return Usage(dir + ": " + (FileExists(dir) ? "a file" : "no such folder") + "; give a project folder");
    // An existing folder is not enough: a game folder also exists but is refused here.
    if (!IsProjectFolder(dir))
        return Usage(dir +
                     " is not a project folder: a project holds scripts/ (NAME.S sources), and a game folder "
                     "(one with kv_scr.kov or _CONFIG.KOV) is none");
    // Each finding counts once: as an error when its severity is Error, otherwise as a warning.
    size_t errors = 0, warnings = 0;
    // Findings are printed in the order CheckProject returns them; nothing here sorts them.
    for (const CheckFinding& f : CheckProject(dir)) {
        std::printf("%s\n", FormatCheckFinding(f).c_str());
        (f.severity == CheckSeverity::Error ? errors : warnings) += 1;
    }
    // The summary is always printed, even with no findings, e.g. errors 2 and warnings 1 give the
    // help's "2 errors, 1 warning".
    std::printf("%s, %s\n", Plural(errors, "error", "errors").c_str(), Plural(warnings, "warning", "warnings").c_str());
    // Warnings never change the exit status; one error is enough for 1.
    return errors > 0 ? 1 : 0;
}

}  // namespace kove
