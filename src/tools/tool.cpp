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
    std::fprintf(out, "  %-12s %s\n", "help", "print this help");
    std::fprintf(out, "  %-12s %s\n", "version", "print the version");
    for (auto& c : ToolCommands()) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
    std::fputs("\nRun 'kovetool COMMAND --help' for a command's own help.\n", out);
}

}  // namespace

bool WantsHelp(const std::vector<std::string>& args) {
    for (auto& a : args)
        if (a == "--help" || a == "-h") return true;
    return false;
}

int RunKovetool(const std::vector<std::string>& args) {
    if (args.empty()) {
        PrintUsage(stderr);
        return 2;
    }
    const std::string& cmd = args[0];
    if (cmd == "help" || cmd == "--help" || cmd == "-h") {
        PrintUsage(stdout);
        return 0;
    }
    if (cmd == "version" || cmd == "--version") {
        std::printf("kovetool %s\n", KOVE_VERSION);
        return 0;
    }
    for (auto& c : ToolCommands())
        if (cmd == c.name) return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
    std::fprintf(stderr, "kovetool: unknown command '%s' (see kovetool help)\n", cmd.c_str());
    return 2;
}

}  // namespace kove
