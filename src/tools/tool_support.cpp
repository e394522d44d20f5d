/*
 * Argument handling and output checks shared by the kovetool commands. StartCommand is the usual
 * start: it looks for a help request first, then ParseToolArgs splits the words into a ToolArgs.
 * Bad arguments end through ToolUsage with status 2, and work that failed ends through ToolError
 * with status 1. RunEncodeDecodeCommand adds a choice of action by the first positional word. The
 * output checks require that the folder an output goes into already exists; PrepareOutputFolder is
 * the only one that makes a folder, and only the last one.
 */
#include "tools/tool_support.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/os.h"

namespace kove {

bool WantsHelp(const std::vector<std::string>& args) {
    for (auto& a : args) {
        // After "--" a word such as "--help" is ordinary input, for example a file of that name,
        // so it does not ask for help.
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

bool ParseToolArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                   const std::set<std::string>& flagOptions, ToolArgs* out, std::string* error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A word shorter than two characters, or one not starting with '-', is positional, so "-"
        // alone and "" are positional. Because optionsEnded is tested first, every word after "--"
        // is positional, including a second "--".
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out->positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (valueOptions.count(a)) {
            if (i + 1 >= args.size()) {
                *error = "option '" + a + "' needs a value";
                return false;
            }
            // The next word is taken as the value even when it starts with '-'. When an option is
            // repeated, its last value wins.
            out->values[a] = args[++i];
        } else if (flagOptions.count(a)) {
            // Flags are kept in a set, so a repeated flag counts once.
            out->flags.insert(a);
        } else {
            *error = "unknown option '" + a + "'";
            return false;
        }
    }
    return true;
}

int ToolUsage(const char* command, const char* help, const std::string& problem) {
    std::string_view usage(help);
    // The +1 keeps the newline that ends the last Usage line. A help text without an empty line
    // gives no usage lines at all, because npos + 1 wraps to 0.
    usage = usage.substr(0, usage.find("\n\n") + 1);  // the Usage: lines
    // %.*s prints the view by its length, since a substring view is not NUL-terminated where it
    // ends.
    std::fprintf(stderr, "kovetool %s: %s\n%.*sRun 'kovetool help %s' for more.\n", command, problem.c_str(),
                 int(usage.size()), usage.data(), command);
    return 2;
}

int ToolError(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

int StartCommand(const char* command, const char* help, const std::vector<std::string>& argv,
                 const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions, ToolArgs* out) {
    if (WantsHelp(argv)) {
        std::fputs(help, stdout);
        return 0;
    }
    std::string error;
    if (!ParseToolArgs(argv, valueOptions, flagOptions, out, &error)) return ToolUsage(command, help, error);
    // -1 is the go-on value because 0 and 2 are real exit statuses that the caller returns as they
    // are.
    return -1;
}

namespace {

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

int RunEncodeDecodeCommand(const char* command, const char* help, const std::vector<std::string>& argv,
                           const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions,
                           int (*encode)(const ToolArgs&), int (*decode)(const ToolArgs&)) {
    ToolArgs args;
    const int status = StartCommand(command, help, argv, valueOptions, flagOptions, &args);
    if (status >= 0) return status;
    // positional[0] is the action, so the encode and decode functions find their files from
    // positional[1] on.
    if (args.positional.empty()) return ToolUsage(command, help, "give an action: encode or decode");
    if (args.positional[0] == "encode") return encode(args);
    if (args.positional[0] == "decode") return decode(args);
    return ToolUsage(command, help, "unknown action '" + args.positional[0] + "' (encode or decode)");
}

std::optional<std::vector<uint8_t>> ReadToolInput(const std::string& in, const std::string& out, std::string* error) {
    // The output's folder is checked before the input is read, so no work is done for an output
    // that cannot be written.
    if (!OutputFolderExists(out, error)) return std::nullopt;
    auto data = ReadWholeFile(in);
    if (!data) *error = in + ": cannot be read";
    return data;
}

bool OutputFolderExists(const std::string& outputPath, std::string* error) {
    const std::string parent = std::filesystem::path(WithoutTrailingSlashes(outputPath)).parent_path().string();
    // An empty parent means a bare file name such as "out.kov", which goes into the current folder
    // and always passes.
    if (parent.empty() || DirectoryExists(parent)) return true;
    std::error_code ec;
    *error = outputPath + ": cannot be written: " +
             (std::filesystem::exists(parent, ec) ? parent + " is not a folder"
                                                  : "the folder " + parent + " does not exist (kovetool makes no folders)");
    return false;
}

bool PrepareOutputFolder(const std::string& dir, std::string* error) {
    if (!OutputFolderExists(dir, error)) return false;
    // A folder that already exists is accepted, while a file in its place is an error below.
    if (DirectoryExists(dir)) return true;
    std::error_code ec;
    if (std::filesystem::exists(dir, ec)) {
        *error = dir + ": not a folder";
        return false;
    }
    // The parent was already checked, so only this last folder is made here.
    if (!MakeDirectories(dir)) {
        *error = dir + ": cannot make the folder";
        return false;
    }
    return true;
}

}  // namespace kove
