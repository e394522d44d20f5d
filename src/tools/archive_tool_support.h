// What the archive, image and pack-scripts commands share: option
// parsing, the scramble key option and packing picture files.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file/packed_image.h"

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

// Splits args into options and positional arguments ("--" ends the
// options). False, with a message, for an unknown option or a missing
// value.
bool ParseToolArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                   const std::set<std::string>& flagOptions, ToolArgs* out, std::string* error);

// Prints "kovetool COMMAND: PROBLEM" (when there is one) and the help on
// stderr; returns 2, the status for bad arguments.
int ToolUsage(const char* command, const char* help, const std::string& problem = "");
// The start of every command: prints the help for --help (-> 0), parses
// the options (bad ones -> ToolUsage, 2); -1 when the command should run.
int StartCommand(const char* command, const char* help, const std::vector<std::string>& argv,
                 const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions, ToolArgs* out);

// The --key option, or the engine's key; false with a message when it is
// not ten letters A-Z.
bool ScrambleKeyOption(const ToolArgs& args, std::string* key, std::string* error);

// Packs a picture file's bytes (PNG, BMP or JPEG); `name` starts messages.
bool PackPicture(const std::vector<uint8_t>& file, const std::string& name, const PackedEncodeOptions& options,
                 std::vector<uint8_t>* out, std::string* error, PackedEncodeStats* stats = nullptr);

// Lower-cased extension with its dot ("" when none).
std::string FileExtension(const std::string& path);

}  // namespace kove
