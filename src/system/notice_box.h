// The notice box: a grey box with up to five lines of text, shown at
// start-up when the game cannot go on, waiting for a key.
#pragma once

#include <string>
#include <string_view>

namespace kove {

struct Engine;

// The notice when a file the game needs to start is missing (UTF-8).
inline constexpr const char* kMissingFilesNotice = "起動に必要なファイルがみつかりません。";

// text is Shift-JIS; lines are separated by "\n". The text also goes to
// stderr, after what it says in English, so a player without a window
// sees it too.
void ShowNotice(Engine& e, const std::string& text, std::string_view english);

// What kMissingFilesNotice says on the terminal.
inline constexpr const char* kMissingFilesEnglish =
    "cannot start: a file the game needs is missing (the line above names it)";

// The notice of kMissingFilesNotice; start-up shows it when the archives or
// the first script are missing.
void ShowMissingFilesNotice(Engine& e);

}  // namespace kove
