// What the archive, image, pack-scripts and disasm commands share: the
// scramble key option. Packing picture files is the packed picture's
// (file/packed_image.h), a file's extension the platform's (platform/os.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file/packed_image.h"
#include "platform/os.h"
#include "tools/tool_support.h"

namespace kove {

// The --key option, or the engine's key; false with a message when it is
// not ten letters A-Z.
bool ScrambleKeyOption(const ToolArgs& args, std::string* key, std::string* error);

}  // namespace kove
