// What `kovetool text` needs from a project's config.txt: how 【…】 lines
// are read and how much the text window holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "project/text_po.h"

namespace kove {

// nullopt, with "FILE:LINE: message" lines in *problems, when the file
// cannot be read or built.
std::optional<TextSettings> ReadTextSettings(const std::string& configTextPath, std::vector<std::string>* problems);

}  // namespace kove
