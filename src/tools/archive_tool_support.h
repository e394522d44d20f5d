// What the archive, image, pack-scripts and disasm commands share: the
// scramble key option and packing picture files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file/packed_image.h"
#include "tools/tool_support.h"

namespace kove {

// The --key option, or the engine's key; false with a message when it is
// not ten letters A-Z.
bool ScrambleKeyOption(const ToolArgs& args, std::string* key, std::string* error);

// Packs a picture file's bytes (PNG, BMP or JPEG); `name` starts messages.
bool PackPicture(const std::vector<uint8_t>& file, const std::string& name, const PackedEncodeOptions& options,
                 std::vector<uint8_t>* out, std::string* error, PackedEncodeStats* stats = nullptr);

// Why `data` is not a packed-picture entry ("it is a PNG picture", or
// what is wrong with its header); "" when its header checks out.
std::string PackedPictureProblem(const std::vector<uint8_t>& data);

// Lower-cased extension with its dot ("" when none).
std::string FileExtension(const std::string& path);

}  // namespace kove
