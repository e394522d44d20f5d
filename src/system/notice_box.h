// The notice box: a grey box with up to five lines of text, shown at
// start-up when the game cannot go on, waiting for a key.
#pragma once

#include <string>

namespace kove {

struct Engine;

// The notice when a file the game needs to start is missing (UTF-8).
inline constexpr const char* kMissingFilesNotice = "起動に必要なファイルがみつかりません。";

// text is Shift-JIS; lines are separated by "\n". The text also goes to
// stderr (UTF-8), so a player without a window sees it too.
void ShowNotice(Engine& e, const std::string& text);

}  // namespace kove
