// Fields of the engine state owned by the message text: the page being
// typed, its glyphs and the backlog's record of ended pages.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/owned_image.h"
#include "text/message_layout.h"

namespace kove {

// How far a glyph has appeared: 256 and more not yet, 255..1 appearing, 0
// and less shown.
inline constexpr int kGlyphInvisible = 256;
inline constexpr int kGlyphFullyShown = 0;

// The appearance effects of a glyph (the inline command E, or S23 for
// glyphs that name none).
enum GlyphEffect : int {
    kEffectDefault = 0,     // the glyph's own 0: S23 decides (0 there: plain)
    kEffectRise = 1,        // rises into place from below its cell's top
    kEffectSlideIn = 2,     // its columns come in from the right
    kEffectGrow = 3,        // grows from the cell's centre
    kEffectShrinkFrom2 = 4, // shrinks into place from twice its size
    kEffectShrinkFrom3 = 5,
    kEffectShrinkFrom4 = 6,
};

// One typed glyph: where it stands (from the window's text origin), its
// colour (0xAARRGGBB), how far it has appeared, the step it sets while it
// appears and its effect. Hiragana use the pre-drawn pictures (hiragana
// 1..83); every other glyph has a picture of its own, kept so that its
// drawable copy can be made again after every image was freed.
struct MessageGlyph {
    int x = 0, y = 0;
    uint32_t colour = 0;
    int fade = 0;
    int step = 0;
    int effect = 0;
    int hiragana = 0;
    OwnedSoftImage soft;
    OwnedGraph graph;
    int width = 0, height = 0;  // the cell
};

// One ended page as the backlog shows it: the text (lines joined with
// "\n", inline commands removed), the background ("NAME", or
// "NAME,FACTOR,X,Y" while zoomed), the sprite list ("A,B,…,LINE", empty
// without one) and the voices ("SPEAKER,VOICE,…").
struct BacklogPage {
    std::string text, background, sprites, voices;
};

inline constexpr size_t kBacklogCapacity = 300;
inline constexpr size_t kBacklogTrim = 50;

struct MessageState {
    // The text of the last text record, not laid out yet, and its colour.
    std::string pendingLine;
    uint32_t pendingColour = 0;
    // The lines of the page; layout works on the last one.
    std::vector<std::string> pageLines;
    MessageLayout layout;
    uint32_t colour = 0;      // of the line being laid out (the inline C changes it)
    int speedOverride = 0;    // 0, or the inline S's speed for the rest of the page
    int effectOverride = 0;   // 0, or the inline E's effect for the rest of the page
    int delay = 0;            // the appearance delay the next glyph gets
    int step = 0;             // subtracted from every glyph's fade each frame
    int typingSpeed = 255;    // 0..255, 255 at once
    std::vector<MessageGlyph> glyphs;
    // Ruby glyphs wait for the next text glyph to start appearing with it.
    size_t rubyWaiting = 0;
    // The page's voices: the one CV started during the page, then the
    // names of its inline CV commands (comma-separated).
    std::string pageVoice;
    std::string pageVoices;
    // Characters shown since the last wait, for the per-message wait.
    int waitTotal = 0;
    // The configuration screen's text-speed slider and its steps (none
    // until that screen says so): without the slider the speed is 180, or
    // 255 when the instant-text setting is on.
    bool speedSlider = false;
    std::vector<int> speedSteps;
    // Reported once per page: more glyphs than a page keeps.
    bool overLimitReported = false;
    // Laying out a stored page again: only the layout commands run.
    bool relayout = false;
    // The ended pages, oldest first.
    std::deque<BacklogPage> backlog;
};

}  // namespace kove
