// What every kovetool command shares: option parsing, the usage message
// for bad arguments, and the checks of where outputs go.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kove {

struct ToolArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options that take a value
    std::set<std::string> flags;                // options without one
    std::string Value(const std::string& option, const std::string& otherwise = "") const {
        auto it = values.find(option);
        return it == values.end() ? otherwise : it->second;
    }
    bool Has(const std::string& option) const { return flags.count(option) || values.count(option); }
};

// True when args holds --help or -h before any "--".
bool WantsHelp(const std::vector<std::string>& args);

// Splits args into options and positional arguments ("--" ends the
// options; "-" alone is positional). False, with a message, for an
// unknown option or a missing value.
bool ParseToolArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                   const std::set<std::string>& flagOptions, ToolArgs* out, std::string* error);

// For bad arguments: prints "kovetool COMMAND: PROBLEM", the usage lines
// of the help (up to its first empty line) and where the whole help is,
// on stderr; returns 2, the status for bad arguments.
int ToolUsage(const char* command, const char* help, const std::string& problem);
// Prints the message on stderr; returns 1, the status for work that failed.
int ToolError(const std::string& message);
// The start of every command: prints the help for --help (-> 0), parses
// the options (bad ones -> ToolUsage, 2); -1 when the command should run.
int StartCommand(const char* command, const char* help, const std::vector<std::string>& argv,
                 const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions, ToolArgs* out);

// A command whose actions are "encode" and "decode" (image, wady): starts
// it and runs the action named first.
int RunEncodeDecodeCommand(const char* command, const char* help, const std::vector<std::string>& argv,
                           const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions,
                           int (*encode)(const ToolArgs&), int (*decode)(const ToolArgs&));

// kovetool makes no folders along the way: the folder an output goes into
// must exist. False, with a message naming the output, when it does not.
bool OutputFolderExists(const std::string& outputPath, std::string* error);
// The bytes of the input file `in`, once the folder of the output `out`
// is known to exist; null, with a message naming the file, otherwise.
std::optional<std::vector<uint8_t>> ReadToolInput(const std::string& in, const std::string& out, std::string* error);
// An output folder (compile --out, archive extract -o): made when missing,
// if the folder it goes into exists. False, with a message, otherwise.
bool PrepareOutputFolder(const std::string& dir, std::string* error);

}  // namespace kove
