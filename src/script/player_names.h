// The player's names in message and speaker texts: "$0".."$3" and their
// full-width forms "＄０".."＄３" stand for the four character names in use.
#pragma once

#include <string>
#include <string_view>

namespace kove {

struct Engine;

// The text (Shift-JIS) with every name mark replaced by its name. The text
// is read character by character, so the trail byte of a double-byte
// character never starts a mark.
std::string SubstituteNames(const Engine& engine, std::string_view textSjis);

}  // namespace kove
