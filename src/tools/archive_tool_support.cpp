#include "tools/archive_tool_support.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "file/archive.h"
#include "platform/image_codec.h"

namespace kove {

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

std::string PackedPictureProblem(const std::vector<uint8_t>& data) {
    const std::string picture = PictureFileKind(data.data(), data.size());
    if (!picture.empty()) return "it is " + picture;
    PackedImageHeader header;
    std::string problem;
    if (ReadPackedImageHeader(data.data(), data.size(), "", &header, &problem)) return "";
    // The message starts with the (empty) name and ": ".
    return problem.starts_with(": ") ? problem.substr(2) : problem;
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
