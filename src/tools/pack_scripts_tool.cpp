// kovetool pack-scripts: every compiled script of a folder into kv_scr.kov.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "file/archive.h"
#include "tools/archive_tool_support.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"

namespace kove {

namespace {

constexpr const char* kHelp =
    "Usage: kovetool pack-scripts SRC_DIR -o kv_scr.kov [--scramble] [--key KEY]\n"
    "\n"
    "Packs every compiled script (*.CMP) in SRC_DIR into a script archive, in\n"
    "the order of their file names. Each entry is named after its file; its\n"
    "read base (the read number of its first line) is the sum of the line\n"
    "counts of the scripts before it.\n"
    "\n"
    "  -o FILE      the archive to write (its folder must exist)\n"
    "  --scramble   scramble the scripts (kind letter E)\n"
    "  --key KEY    the scramble key, ten letters A-Z (default: the engine's)\n";

int Usage(const std::string& problem) { return ToolUsage("pack-scripts", kHelp, problem); }

}  // namespace

int RunPackScriptsCommand(const std::vector<std::string>& argv) {
    ToolArgs args;
    // StartCommand returns 0 after printing the help and 2 after a usage error; -1 means the
    // command goes on. Here "-o" and "--key" take a value and "--scramble" is a flag.
    const int status = StartCommand("pack-scripts", kHelp, argv, {"-o", "--key"}, {"--scramble"}, &args);
    if (status >= 0) return status;
    std::string error, key;
    if (args.positional.size() != 1) return Usage("give one SRC_DIR");
    if (!args.Has("-o")) return Usage("give the archive to write with -o");
    if (!ScrambleKeyOption(args, &key, &error)) return Usage(error);
    const std::string out = args.Value("-o");
    if (!OutputFolderExists(out, &error)) return ToolError(error);

    namespace fs = std::filesystem;
    const std::string& dir = args.positional[0];
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code form of the iterator ends the loop on the first error, which is then reported
    // below. The listing is not recursive, and only regular files whose FileExtension equals
    // ".cmp" are taken.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && FileExtension(it->path().string()) == ".cmp") files.push_back(it->path().string());
    if (ec) return ToolError(dir + ": " + ec.message());
    if (files.empty()) return ToolError(dir + ": no compiled scripts (*.CMP)");
    // Every path shares the SRC_DIR prefix, so sorting whole paths byte by byte gives the
    // file-name order the help promises. Each entry's read base follows from this order, so
    // changing it changes every later script's read numbers.
    std::sort(files.begin(), files.end());
    // The key is what ScrambleKeyOption settled above; it is passed whether or not --scramble was
    // given.
    if (!PackScriptArchive(files, out, args.Has("--scramble"), key, &error)) return ToolError(error);
    return 0;
}

}  // namespace kove
