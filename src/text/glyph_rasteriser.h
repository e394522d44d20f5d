// The glyph rasteriser: one character of a face into a cell of the glyph
// cache (text/glyph_cache_file.h), its grey plane and its halo.
//
// A glyph is placed in its cell by the font's metrics: column = its left
// bearing, top row = ascent − its top + 4, moved up by the vertical
// adjustment (and by a third of the size for メイリオ); whatever of a
// glyph falls outside its cell, on any side, is cut off and counted.
// Coverage from the font (256 levels) is first reduced to 65 levels,
// v = (g × 64 + 127) / 255, and stored as 4v (255 from 64 on). The simple
// rasteriser (FONT_PRIMITIVE) takes the coverage as it is (all of 64 and
// more becomes 255) and places glyphs from row 4 without the adjustment.
// With the heart switch of the configuration, ◆ is drawn as kove's own
// heart picture (HeartPicture), sampled down to the box the font gives ◆
// and placed from row 4; a font without ink for ◆ leaves the cell blank.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "text/glyph_cache_file.h"

namespace kove {

class FontFace;

// ---------------------------------------------------------------------------
// Rasterising

struct GlyphStyle {
    bool bold = false;
    int yAdjust = 0;         // FONT_Y_ADJ: pixels the glyphs move up
    bool raise = false;      // the face is メイリオ: glyphs move up a third of the size
    bool primitive = false;  // FONT_PRIMITIVE: the simple rasteriser
    bool heart = false;      // ◆ is drawn as the heart picture
};

// Rasterises characters of one face into cells of one size. Work buffers
// are sized from the cell.
class GlyphRasteriser {
public:
    GlyphRasteriser(std::unique_ptr<FontFace> face, const GlyphStyle& style);
    ~GlyphRasteriser();
    GlyphRasteriser(const GlyphRasteriser&) = delete;
    GlyphRasteriser& operator=(const GlyphRasteriser&) = delete;

    // Cache glyphs of font size `size` (a cache cell) or sized glyphs of
    // `size` pixels (a sized cell). False when the face cannot take the
    // size (nothing changes then).
    bool SetSize(int size, bool sized);
    const GlyphCell& Cell() const { return cell_; }
    // Rasterises a character into `cell` (Cell().SlotBytes() bytes, both
    // planes). Characters without ink leave a blank cell.
    void Rasterise(int code, uint8_t* cell);
    // Glyphs that did not fit their cell and were cut.
    int ClippedGlyphs() const { return clipped_; }

private:
    std::unique_ptr<FontFace> face_;
    GlyphStyle style_;
    GlyphCell cell_;
    int size_ = 0;
    int ascent_ = 0;
    int clipped_ = 0;
    std::vector<uint8_t> blurTemp_;
};

// The stored level of each coverage value 0..255 of the font: reduced to
// 65 levels first, or (primitive) taken as it is.
const std::array<uint8_t, 256>& GlyphLevels(bool primitive);

// Copies a w × h box of coverage (rows `pitch` bytes apart) through
// `levels` into a cell's grey plane with its top-left corner at (column,
// top), cut to the cell on every side. True when a part was cut off.
bool PlaceGlyphBox(const uint8_t* src, int w, int h, int pitch, int column, int top, const uint8_t* levels,
                   const GlyphCell& cell, uint8_t* grey);

// One pass of the halo: every inner pixel of dst from the 3 × 3
// neighbourhood of src, weighted 1/2 1 1/2, 1 2 1, 1/2 1 1/2 (halves
// truncated), times k, >> 11, limited to 255. The outermost rows and
// columns of dst are left as they are.
void BlurGlyphPlane(const uint8_t* src, uint8_t* dst, int w, int h, int k);
// The alpha plane of a cell from its grey plane (four passes; the border
// stays 0). temp holds at least w × h bytes.
void BuildGlyphHalo(uint8_t* cell, int w, int h, uint8_t* temp);

// The heart picture: 64 × 64 grey levels, a light heart on black.
inline constexpr int kHeartPictureSide = 64;
const std::vector<uint8_t>& HeartPicture();

// Rasterises `codes` (default: every cache code) into slots, sized and
// zeroed to kGlyphSlots × the cell's slot bytes. progress(done, total) is
// called now and then when given.
void RasteriseGlyphSlots(GlyphRasteriser& r, std::vector<uint8_t>* slots,
                         const std::function<void(int, int)>& progress = {},
                         std::span<const int> codes = GlyphCacheCodes());

}  // namespace kove
