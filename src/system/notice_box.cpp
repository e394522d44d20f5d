/*
 * Reports a start-up failure in two places and then blocks until a key is pressed. First it writes
 * one line to stderr: the English reason, then the Shift-JIS text converted to UTF-8 with its
 * newlines turned into spaces. Then it clears the back buffer and draws the text in a grey box
 * centred on the screen, each line centred on its own. ShowMissingFilesNotice converts its UTF-8
 * constant to Shift-JIS first, because ShowNotice expects Shift-JIS.
 */
#include "system/notice_box.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "main/engine.h"
#include "platform/sjis.h"

namespace kove {

void ShowMissingFilesNotice(Engine& e) { ShowNotice(e, Utf8ToSjis(kMissingFilesNotice), kMissingFilesEnglish); }

void ShowNotice(Engine& e, const std::string& text, std::string_view english) {
    Kit& kit = e.kit;
    std::string shown = SjisToUtf8(text);
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    std::fprintf(stderr, "kove: %.*s (%s)\n", int(english.size()), english.data(), shown.c_str());

    std::vector<std::string> lines;
    size_t start = 0;
    // Only the first five lines are drawn. Any text after the fifth newline reaches stderr only.
    while (lines.size() < 5) {
        size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    int n = static_cast<int>(lines.size());
    KitPixelsView bb = KitBackBufferView(kit);
    int w = bb.w, h = bb.h;

    KitSetDrawTarget(kit, kKitBackBuffer);
    KitSetBlendMode(kit, BlendMode::None, 255);
    KitClearDrawTarget(kit);
    KitSetFontSize(kit, 24);
    int widest = 0;
    for (auto& l : lines) widest = std::max(widest, KitStringWidth(kit, l, int(l.size()), 0));
    int boxW = widest + 100;
    // The box grows by 30 pixels for each line. With two lines it runs from h/2 − 60 to h/2 + 80,
    // and it is 100 pixels wider than the widest line.
    KitDrawBox(kit, (w - boxW) / 2, h / 2 - 30 - 15 * n, (w + boxW) / 2, h / 2 + 50 + 15 * n,
               0x808080, 1);
    for (int i = 0; i < n; ++i) {
        auto& l = lines[size_t(i)];
        int lw = KitStringWidth(kit, l, int(l.size()), 0);
        KitDrawString(kit, (w - lw) / 2, h / 2 - 15 * n + 30 * i, l, 0xFFFFFF, 0);
    }
    KitSetFontSize(kit, -1);
    KitFlip(kit);
    if (KitIsHeadless(kit)) {
        // Headless: only a scripted key ends the wait; with none to come,
        // the notice stays a few frames (for screenshots) and ends.
        for (int i = 0; i < 3; ++i) KitFlip(kit);
    }
    KitWaitKey(kit);
}

}  // namespace kove
