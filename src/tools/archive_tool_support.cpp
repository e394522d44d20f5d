/*
 * Reads the --key option for the archive tools, falling back to the engine's default key, and
 * refuses with a message any key that IsValidScrambleKey rejects.
 */
#include "tools/archive_tool_support.h"

#include "file/archive.h"

namespace kove {

bool ScrambleKeyOption(const ToolArgs& args, std::string* key, std::string* error) {
    *key = args.Value("--key", std::string(kDefaultScrambleKey));
    if (IsValidScrambleKey(*key)) return true;
    *error = "--key " + *key + ": the scramble key must be ten letters A-Z";
    return false;
}

}  // namespace kove
