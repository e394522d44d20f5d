// kovetool text: a project's texts to a PO file for translators, and the
// translated PO file back into the script sources.
#include <algorithm>
#include <cstdio>

#include "platform/os.h"
#include "project/project.h"
#include "project/text_po.h"
#include "project/text_settings.h"
#include "tools/tool_commands.h"
#include "tools/tool_support.h"

namespace kove {

namespace {

constexpr const char* kHelp =
    "Usage: kovetool text extract DIR -o FILE.po\n"
    "       kovetool text apply DIR FILE.po [-o OUTDIR]\n"
    "\n"
    "The texts of a project folder's scripts (DIR/scripts) for translation:\n"
    "every message line, speaker name, choice and system text (the TITLE,\n"
    "_sys_mes and _view texts), one PO entry each with its script and line\n"
    "(#: scripts/NAME.S:LINE), its kind (#. kind: ...) and a stable id\n"
    "(msgctxt). Translate the msgstr texts with any PO editor.\n"
    "\n"
    "  extract   write the PO file; an unchanged project gives the same file\n"
    "  apply     put the translations into the sources, each line staying on\n"
    "            its line number; into DIR/scripts, or into OUTDIR/scripts\n"
    "            (with every other script copied there) with -o\n"
    "\n"
    "apply widens half-width letters, digits and signs of messages to their\n"
    "full-width forms (messages show only those) and keeps the original of an\n"
    "empty or fuzzy entry. It refuses a translation with a line break, a\n"
    "character Shift-JIS cannot hold or inline commands ([CV ...], [W ...])\n"
    "that differ from the original's, and warns of a message longer than the\n"
    "text window holds (config.txt) and of an entry that matches no text.\n"
    "Each report names the script line and the PO line. The exit status is 1\n"
    "when any entry was refused (warnings do not fail).\n";

int Usage(const std::string& problem) { return ToolUsage("text", kHelp, problem); }

// Only '/' counts as a separator; a path without one is returned whole. For example
// "proj/scripts/A.S" gives "A.S", which becomes the script's name in PO references and the name it
// is written back under.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The project's scripts and settings; false (with the problem printed)
// when they cannot be read.
bool ReadProject(const std::string& dir, std::vector<ScriptSource>* scripts, TextSettings* settings) {
    // Checking for scripts/ first gives a wrong folder one clear message instead of an empty scan
    // that would extract nothing.
    if (!DirectoryExists(JoinPath(dir, kProjectScriptsDir))) {
        std::fprintf(stderr, "kovetool text: %s: no scripts/ folder; give a project folder\n", dir.c_str());
        return false;
    }
    const ProjectFiles files = ScanProject(dir);
    // Scripts are appended in the order ScanProject lists them, and a single unreadable script
    // stops the whole read.
    for (const SourceFile& f : files.scripts) {
        std::string bytes;
        if (!ReadWholeFile(f.path, &bytes)) {
            std::fprintf(stderr, "kovetool text: %s: cannot be read\n", f.path.c_str());
            return false;
        }
        scripts->push_back(ReadScriptSource(FileNameOf(f.path), bytes));
    }
    // Without a config file the settings stay as the caller constructed them.
    if (files.configPath.empty()) return true;
    std::vector<std::string> problems;
    auto read = ReadTextSettings(files.configPath, &problems);
    // The settings problems are printed even when the read succeeds; only a null result fails the
    // project.
    for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (!read) return false;
    *settings = *read;
    return true;
}

int Extract(const ToolArgs& args) {
    // positional[0] is the action word "extract", so DIR is positional[1] and exactly two
    // positional words are allowed.
    if (args.positional.size() != 2) return Usage("extract takes one project folder DIR");
    const std::string out = args.Value("-o");
    if (out.empty()) return Usage("extract needs -o FILE.po");
    std::vector<ScriptSource> scripts;
    TextSettings settings;
    if (!ReadProject(args.positional[1], &scripts, &settings)) return 1;
    std::string error;
    // The output folder is checked only after the project has been read, so a project problem is
    // reported first.
    if (!OutputFolderExists(out, &error)) return ToolError("kovetool text: " + error);
    if (!WriteFileAtomic(out, ExtractPo(scripts, settings))) return ToolError("kovetool text: " + out + ": cannot be written");
    return 0;
}

int Apply(const ToolArgs& args) {
    if (args.positional.size() != 3) return Usage("apply takes a project folder DIR and a FILE.po");
    const std::string& dir = args.positional[1];
    const std::string& poPath = args.positional[2];
    std::vector<ScriptSource> scripts;
    TextSettings settings;
    if (!ReadProject(dir, &scripts, &settings)) return 1;
    std::string po;
    if (!ReadWholeFile(poPath, &po)) return ToolError("kovetool text: " + poPath + ": cannot be read");
    std::vector<TextProblem> problems;
    const std::vector<PoEntry> entries = ParsePo(po, &problems);
    bool failed = false;
    // Parse problems carry their place in the PO file as poLine. Moving it into line and setting
    // file to the PO path makes FormatTextProblem report them as places in the PO file rather than
    // in a script.
    for (TextProblem& p : problems) {
        p.file = poPath;
        p.line = p.poLine, p.poLine = 0;
        std::fprintf(stderr, "%s\n", FormatTextProblem(p).c_str());
        failed = true;
    }
    if (failed) return 1;  // a PO file that cannot be read is not applied at all

    // ApplyTranslations edits the scripts in place and marks the lines it changed. Its refusals
    // and warnings are printed here but do not stop the writing below, so the accepted
    // translations still reach the sources.
    ApplyReport report = ApplyTranslations(scripts, entries, settings);
    for (const TextProblem& p : report.problems) std::fprintf(stderr, "%s\n", FormatTextProblem(p).c_str());

    // Unlike most kovetool outputs, the scripts folder is made here when it is missing, under
    // OUTDIR with -o or under DIR otherwise.
    const std::string outScripts = JoinPath(args.Has("-o") ? args.Value("-o") : dir, kProjectScriptsDir);
    if (!MakeDirectories(outScripts)) return ToolError("kovetool text: " + outScripts + ": cannot be made");
    for (const ScriptSource& s : scripts) {
        // Without -o only scripts with at least one changed line are rewritten. With -o every
        // script is written, so OUTDIR/scripts holds a full set of sources.
        if (!args.Has("-o") && std::find(s.changed.begin(), s.changed.end(), true) == s.changed.end()) continue;
        const std::string path = JoinPath(outScripts, s.fileName);
        if (!WriteFileAtomic(path, ScriptSourceBytes(s))) return ToolError("kovetool text: " + path + ": cannot be written");
    }
    std::printf("%d translations applied\n", report.applied);
    // A refused entry gives status 1 even though the other translations have already been written.
    return report.Refused() ? 1 : 0;
}

}  // namespace

int RunTextCommand(const std::vector<std::string>& argv) {
    ToolArgs args;
    // Only "-o" takes a value and there are no flags; the action is the first positional word.
    const int status = StartCommand("text", kHelp, argv, {"-o"}, {}, &args);
    if (status >= 0) return status;
    if (args.positional.empty()) return Usage("give an action: extract or apply");
    if (args.positional[0] == "extract") return Extract(args);
    if (args.positional[0] == "apply") return Apply(args);
    return Usage("unknown action \"" + args.positional[0] + "\"; the actions are extract and apply");
}

}  // namespace kove
