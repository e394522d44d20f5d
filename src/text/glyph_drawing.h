// Glyphs into pictures: cached cells laid on 32-bit pictures, the
// pre-drawn hiragana, and lines of text drawn from the cache or at another
// size.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/kit.h"
#include "text/glyph_cache_file.h"

namespace kove {

struct Engine;

// ---------------------------------------------------------------------------
// Text into pictures. A glyph cell is laid on a 32-bit picture with its
// top-left corner at (x, y), cut to the picture on every side; each pixel
// is OR-ed with grey × colour / 255 (truncated) in blue, green and red and
// the alpha plane in alpha. Colours are 0xAARRGGBB.

// Lays one cell of `cell` geometry on a picture's pixels. With inkAlpha
// the grey level is OR-ed into alpha too.
void LayGlyphCell(const uint8_t* cellBytes, const GlyphCell& cell, uint32_t colour, int x, int y,
                  uint8_t* pixels, int pitch, int w, int h, bool inkAlpha = false);

// ---------------------------------------------------------------------------
// The pre-drawn hiragana ぁ..ん: one cell-sized picture each (the glyph
// white, its halo in alpha) with its graph, made once so that message
// text, which is mostly hiragana, needs no picture of its own per glyph.

inline constexpr int kHiraganaFirst = 0x829F;  // ぁ
inline constexpr int kHiraganaLast = 0x82F1;   // ん
inline constexpr int kHiraganaCount = kHiraganaLast - kHiraganaFirst + 1;

// The pre-drawn glyph number of a code, 1..kHiraganaCount; 0 for others.
constexpr int HiraganaNumber(int code) {
    return code >= kHiraganaFirst && code <= kHiraganaLast ? code - kHiraganaFirst + 1 : 0;
}

// What PrepareHiragana makes.
enum class HiraganaMode {
    Start = 0,   // pictures and graphs from the cache
    Graphs = 1,  // graphs again from the kept pictures (every graph was freed)
    All = 2,     // pictures and graphs again (the cache was rebuilt)
};

// The cell-sized picture of a cached glyph: grey in blue, green and red,
// the halo in alpha. None when the code has no slot or the cache is empty.
KitSoftImageHandle MakeGlyphPicture(Engine& e, int code);

// Makes the pre-drawn hiragana (see HiraganaMode).
void PrepareHiragana(Engine& e, HiraganaMode mode);

// One cached glyph on a picture.
void DrawGlyphToImage(Engine& e, int code, uint32_t colour, int x, KitSoftImageHandle image, int y);
// Glyphs left to right, each at x + advance × column / 2, the column
// counting 2 for a double-byte character (1 for a single byte); it stops
// once the next column's start reaches the picture's width.
void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, int advance,
                     uint32_t colour);
// The same in the normal text colour (S30).
void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, int advance);
// Centred on the picture's width by the text's visible length. Text from
// "[" to the next "]" is not drawn; "[C" followed by one character and
// three hexadecimal digits sets the colour (each digit × 16; a character
// that is not a digit, or is past the "]", gives 255). Nothing is drawn
// when the text is wider than the picture; it stops before a glyph that
// would pass the right edge.
void DrawCentredTextToImage(Engine& e, std::string_view text, int y, int advance, KitSoftImageHandle image,
                            uint32_t colour);
// Like DrawTextToImage with glyphs rasterised at `size` pixels and ink
// that is opaque where it is drawn; a full-width space only advances.
void DrawSizedTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image,
                          uint32_t colour, int size, int advance);

}  // namespace kove
