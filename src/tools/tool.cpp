/*
 * Dispatches kovetool's command line: RunKovetool takes the arguments after the program name,
 * handles help and version itself, and otherwise looks the first word up in the ToolCommands table
 * and runs that command with the words after it. Help either prints the general usage, built from
 * each table entry's name and summary, or asks one command for its own help by running it with
 * "--help". Anything not understood ends with status 2.
 */
#include "tools/tool.h"

#include <cstdio>

namespace kove {

namespace {

void PrintUsage(std::FILE* out) {
    std::fputs(
        "Usage: kovetool COMMAND [ARGS...]\n"
        "The authoring and modding tools of the kove engine.\n"
        "\n"
        "Commands:\n",
        out);
    // %-14s pads each name to 14 columns so the summaries line up; a longer name pushes its
    // summary right instead of being cut.
    std::fprintf(out, "  %-14s %s\n", "help [COMMAND]", "print this help, or a command's own help");
    std::fprintf(out, "  %-14s %s\n", "version", "print the version");
    for (auto& c : ToolCommands()) std::fprintf(out, "  %-14s %s\n", c.name, c.summary);
    std::fputs("\nRun 'kovetool help COMMAND' for a command's own help.\n", out);
}

// A linear search that returns the first entry with this name, or nullptr when there is none; the
// pointer refers into the table's static vector.
const ToolCommand* FindCommand(const std::string& name) {
    for (auto& c : ToolCommands())
        if (name == c.name) return &c;
    return nullptr;
}

// kovetool help [COMMAND]
int Help(const std::vector<std::string>& args) {
    // args still holds the word that chose help at args[0], so "help text" has size 2 and anything
    // longer is refused.
    if (args.size() > 2) {
        std::fputs("kovetool help: give one COMMAND at most (see kovetool help)\n", stderr);
        return 2;
    }
    // "help help" also prints the general usage, because help is not an entry of the table.
    if (args.size() == 1 || args[1] == "help") {
        PrintUsage(stdout);
        return 0;
    }
    if (args[1] == "version") {
        std::fputs("Usage: kovetool version\nPrints the version of kovetool.\n", stdout);
        return 0;
    }
    // A command's run function receives {"--help"}, so its StartCommand sees WantsHelp, prints
    // that command's own help text and returns 0.
    if (const ToolCommand* c = FindCommand(args[1])) return c->run({"--help"});
    std::fprintf(stderr, "kovetool help: there is no command '%s' (see kovetool help)\n", args[1].c_str());
    return 2;
}

}  // namespace

int RunKovetool(const std::vector<std::string>& args) {
    if (args.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string& cmd = args[0];
    // "--help" and "-h" go through Help with that word as args[0], so "kovetool --help text"
    // prints the help of text just as "kovetool help text" does.
    if (cmd == "help" || cmd == "--help" || cmd == "-h") return Help(args);
    if (cmd == "version" || cmd == "--version") {
        std::printf("kovetool %s\n", KOVE_VERSION);
        return 0;
    }
    // The command sees only the words after its name; args[0] is dropped.
    if (const ToolCommand* c = FindCommand(cmd)) return c->run(std::vector<std::string>(args.begin() + 1, args.end()));
    // A first word that starts with "-" is reported as an unknown option, any other as an unknown
    // command.
    std::fprintf(stderr, "kovetool: unknown %s '%s' (see kovetool help)\n", cmd.starts_with("-") ? "option" : "command",
                 cmd.c_str());
    return 2;
}

}  // namespace kove
