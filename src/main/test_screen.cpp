/*
 * Draws a test picture into the back buffer each frame: grey bands, a text panel with the frame
 * number, clock, mouse and held keys, a half-transparent tile with an alpha ramp crossing the
 * screen with its mirror, and a crosshair at the cursor. The constructor makes the soft images and
 * the tile's graph image once. Draw rebuilds the panel's graph image only when its text has
 * changed.
 */
#include "main/test_screen.h"

#include <cstdio>
#include <string>

#include "debug/diagnostics.h"
#include "platform/sjis.h"

namespace kove {

namespace {
// The panel is 640 by 160 pixels; the tile is 96 pixels square.
constexpr int kPanelW = 640, kPanelH = 160;
constexpr int kTile = 96;
}  // namespace

TestScreen::TestScreen(Engine& engine) : e_(engine) {
    Kit& kit = e_.kit;
    panel_.Reset(kit, KitCreateSoftImageARGB(kit, kPanelW, kPanelH));
    // A tile with an alpha ramp, to show blending over the background.
    tile_.Reset(kit, KitCreateSoftImageARGB(kit, kTile, kTile));
    // The ramp is written only when the soft image's pixels can be reached; otherwise the tile
    // keeps whatever it was made with.
    if (uint8_t* px = KitSoftImagePixels(kit, tile_.get())) {
        int pitch = KitSoftImagePitch(kit, tile_.get());
        for (int y = 0; y < kTile; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(px + y * pitch);
            for (int x = 0; x < kTile; ++x) {
                // Alpha rises from 0 at the left column to 255 at column 95 (95 * 255 / 95), and
                // green does the same from top to bottom, in a pixel laid out as alpha, red,
                // green, blue from the high byte down.
                uint32_t a = static_cast<uint32_t>(x * 255 / (kTile - 1));
                uint32_t g = static_cast<uint32_t>(y * 255 / (kTile - 1));
                row[x] = (a << 24) | (0xF0u << 16) | (g << 8) | 0x40u;
            }
        }
    }
    tileGraph_.Reset(kit, KitCreateImageFromSoft(kit, tile_.get()));
}

void TestScreen::Draw(long long frame) {
    Kit& kit = e_.kit;
    int w = 0, h = 0;
    KitPixelsView bb = KitBackBufferView(kit);
    w = bb.w;
    h = bb.h;

    KitSetDrawTarget(kit, kKitBackBuffer);
    KitClearDrawTarget(kit);
    KitSetBlendMode(kit, BlendMode::None, 255);
    // Background bands.
    for (int i = 0; i < 8; ++i) {
        // Grey levels step by 6 from 0x10: band 0 is 0x101010, band 7 is 0x3A3A3A.
        uint32_t c = static_cast<uint32_t>(0x10 + i * 6) * 0x010101u;
        // Edges come from h * i / 8, so each band starts where the one above ended and the last
        // one reaches h, with no gap for any height.
        KitDrawBox(kit, 0, h * i / 8, w, h * (i + 1) / 8, c, 1);
    }

    int mx = 0, my = 0;
    KitMousePos(kit, &mx, &my);
    std::string keys;
    uint8_t held[256];
    KitAllKeys(kit, held);
    // Key 0 is skipped; held keys are listed by code, comma-separated, and shown as "-" when none
    // is held.
    for (int k = 1; k < 256; ++k)
        if (held[k]) keys += (keys.empty() ? "" : ",") + std::to_string(k);
    char line[160];
    std::snprintf(line, sizeof line, "frame %lld  clock %d ms", frame, KitNowMs(kit));
    std::string text = line;
    std::snprintf(line, sizeof line, "mouse %d,%d buttons %d wheel %d", mx, my, KitMouseButtons(kit),
                  KitWheelDelta(kit, 0));
    text += "\n" + std::string(line) + "\nkeys " + (keys.empty() ? "-" : keys);

    // The panel text changes at least with the frame number, so in practice it is redrawn every
    // frame; the comparison only saves the work when nothing in it moved.
    if (text != lastText_ && panel_) {
        lastText_ = text;
        KitFillSoftImage(kit, panel_.get(), 0, 0, 0, 160);
        DrawDebugText(e_, Utf8ToSjis("kove " KOVE_VERSION "  ようこそ"), 16, 12, panel_.get(), 0xFFFFFFFF,
                      kPanelW);
        int y = 48;
        size_t start = 0;
        // Using <= draws the text after the last newline too; each line sits 24 pixels below the
        // one before, starting at 48.
        while (start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            DrawDebugText(e_, text.substr(start, end - start), 16, y, panel_.get(), 0xFFC0FFC0, kPanelW);
            y += 24;
            start = end + 1;
        }
        // The old graph image is freed before the new one is made from the redrawn panel.
        panelGraph_.Reset();
        panelGraph_.Reset(kit, KitCreateImageFromSoft(kit, panel_.get()));
    }

    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    KitDrawImage(kit, 40, 40, panelGraph_.get(), 1);
    // A tile moving across the screen, half transparent, and its mirror.
    int tx = static_cast<int>((frame * 8) % (w + kTile)) - kTile;
    KitSetBlendMode(kit, BlendMode::Alpha, 200);
    KitDrawImage(kit, tx, h - 2 * kTile - 40, tileGraph_.get(), 1);
    // Placed at w - tx - 96, the second copy crosses in the opposite direction, one row lower.
    KitDrawImageRect(kit, w - tx - kTile, h - kTile - 20, 0, 0, kTile, kTile, tileGraph_.get(), 1, 1);
    KitSetBlendMode(kit, BlendMode::None, 255);
    // The cursor.
    KitDrawBox(kit, mx - 8, my, mx + 9, my + 1, 0xFFFF40, 1);
    // Two one-pixel lines, 17 pixels long, crossing at the cursor.
    KitDrawBox(kit, mx, my - 8, mx + 1, my + 9, 0xFFFF40, 1);
}

}  // namespace kove
