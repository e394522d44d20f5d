#include "tools/archive_tool_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "file/archive.h"
#include "platform/image_codec.h"
#include "tools/tool.h"

namespace kove {

bool ParseToolArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                   const std::set<std::string>& flagOptions, ToolArgs* out, std::string* error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            out->positional.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (valueOptions.count(a)) {
            if (i + 1 >= args.size()) {
                *error = "option " + a + " needs a value";
                return false;
            }
            out->values[a] = args[++i];
        } else if (flagOptions.count(a)) {
            out->flags.insert(a);
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

int ToolUsage(const char* command, const char* help, const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "kovetool %s: %s\n", command, problem.c_str());
    std::fputs(help, stderr);
    return 2;
}

int StartCommand(const char* command, const char* help, const std::vector<std::string>& argv,
                 const std::set<std::string>& valueOptions, const std::set<std::string>& flagOptions, ToolArgs* out) {
    if (WantsHelp(argv)) {
        std::fputs(help, stdout);
        return 0;
    }
    std::string error;
    if (!ParseToolArgs(argv, valueOptions, flagOptions, out, &error)) return ToolUsage(command, help, error);
    return -1;
}

bool ScrambleKeyOption(const ToolArgs& args, std::string* key, std::string* error) {
    *key = args.Value("--key", std::string(kDefaultScrambleKey));
    if (IsValidScrambleKey(*key)) return true;
    *error = "--key " + *key + ": the scramble key must be ten letters A-Z";
    return false;
}

bool PackPicture(const std::vector<uint8_t>& file, const std::string& name, const PackedEncodeOptions& options,
                 std::vector<uint8_t>* out, std::string* error, PackedEncodeStats* stats) {
    DecodedImage img;
    if (!DecodeImageMemory(file.data(), file.size(), name, &img, error)) return false;
    if (!EncodePackedImage(img.w, img.h, img.pixels.data(), size_t(img.w), options, out, error, stats)) {
        *error = name + ": " + *error;
        return false;
    }
    return true;
}

std::string FileExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) return "";
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace kove
