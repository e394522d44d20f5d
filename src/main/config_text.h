// The text form of _CONFIG.KOV, for game authors and modders (the format
// is described in docs/config.md):
//
//   # comment
//   caption = "kove sample game"
//   screen.resolution = 3
//   quick.x[2] = 640
//   region[19] = 100 200 180 230
//   text.colour[0] = 0xFFFFFF
//
// Every field of the layout table has one line in a dump, in table order.
// Texts are UTF-8 between double quotes; \" \\ and \xNN (a raw byte) are
// the escapes, and bytes that do not form a Shift-JIS character appear as
// \xNN so that any file survives a dump and a build.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/config_layout.h"

namespace kove {

// The text of a configuration file (up to 4096 bytes are read; the rest
// counts as 0).
std::string DumpConfigText(std::span<const uint8_t> bytes);

struct ConfigTextError {
    int line = 0;  // 1-based
    std::string message;
};

// The 4096 bytes described by the text: fields not given are 0, and so
// are the bytes no field covers. Every error is listed (with its line) and
// the result is then nullopt.
std::optional<ConfigFileBytes> BuildConfigFile(std::string_view text, std::vector<ConfigTextError>* errors);

}  // namespace kove
