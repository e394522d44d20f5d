// The glyph cache: every Shift-JIS character rasterised once into a cell
// of fixed size, with a soft dark halo, kept in memory for the whole run
// and stored in _FONTSET.KOV in the data folder so that later starts read
// it in one go. All game text is copied from these cells; text of other
// sizes (ruby, captions) is rasterised on demand through the same steps.
//
// Cells: for a font size s, a cache cell is (s + 12) × (s + 22) pixels and
// a sized glyph's cell (s + 12) × (s + 20). A cell holds two planes of
// width × height bytes, row by row: the grey plane (the glyph: 0, 4..252
// or 255) and then the alpha plane (four blur passes over the glyph, a
// widened shadow; its outermost rows and columns are always 0).
//
// Slots: 9264, one per code in this order: the single bytes 32..223
// (slots 0..191), then for each lead byte 0x81..0x9F, 0xE0..0xF0 the 189
// trail bytes 0x40..0xFC. Only the codes GlyphIndex accepts (9075 slots)
// are addressable; trail byte 0x7F and the single bytes 127..160 are never
// rasterised and stay zero, as do the 189 slots of lead byte 0xF0.
//
// _FONTSET.KOV, little-endian, one block:
//   0     1    cell width, low byte
//   1     1    cell height, low byte
//   2     120  face name, Shift-JIS, padded with zero bytes (not
//              terminated when it is 120 bytes long)
//   122   6    zero
//   128   9264 × 2 × width × height   the slots in order
// A file is used only when its size is exactly that, its cell bytes match
// the current cell and its face name matches the current face (the first
// 120 bytes of it); anything else is rebuilt. The header does not record
// bold or the vertical adjustment: whoever changes those rebuilds. The
// file is written through a temporary file in the same folder renamed
// into place, so a rebuild that is killed leaves the old file or none,
// never a part of one; when it cannot be written the cache is still used
// from memory.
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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit.h"
#include "platform/owned_image.h"

namespace kove {

class FontFace;
struct Engine;

// ---------------------------------------------------------------------------
// Geometry

inline constexpr int kGlyphSlots = 9264;
inline constexpr int kGlyphSingleByteSlots = 192;
inline constexpr int kGlyphTrailBytes = 189;  // 0x40..0xFC
inline constexpr size_t kGlyphCacheHeaderBytes = 128;
inline constexpr size_t kGlyphCacheFaceBytes = 120;
// Added to the font size for the cells.
inline constexpr int kGlyphCellExtraWidth = 12;
inline constexpr int kGlyphCellExtraHeight = 22;
inline constexpr int kSizedGlyphCellExtraHeight = 20;
// Row of the cell where a line's top is placed.
inline constexpr int kGlyphTopMargin = 4;
// The character the heart picture replaces (◆), and the full-width space.
inline constexpr int kHeartCode = 0x819F;
inline constexpr int kFullWidthSpace = 0x8140;

struct GlyphCell {
    int width = 0, height = 0;
    size_t PlaneBytes() const { return size_t(width) * size_t(height); }
    size_t SlotBytes() const { return 2 * PlaneBytes(); }
};

// The cells for a font size (at least 1).
GlyphCell CacheGlyphCell(int size);
GlyphCell SizedGlyphCell(int size);

// The slot of a character code (a single byte, or lead × 256 + trail);
// -1 for codes without one.
int GlyphIndex(int code);

// The codes a cache build rasterises, in slot order.
const std::vector<int>& GlyphCacheCodes();

// The exact size of a cache file for a cell.
uint64_t GlyphCacheFileSize(const GlyphCell& cell);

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

// ---------------------------------------------------------------------------
// The file

// The header for a cell and a face name (Shift-JIS).
std::vector<uint8_t> GlyphCacheHeader(const GlyphCell& cell, std::string_view faceSjis);
// Reads a cache file into slots when it fits the cell and face. False
// otherwise, with the reason in *why ("not found", "is a folder", "has N
// bytes, not M", "was made for another cell or face").
bool ReadGlyphCacheFile(const std::string& path, const GlyphCell& cell, std::string_view faceSjis,
                        std::vector<uint8_t>* slots, std::string* why = nullptr);
// Writes a cache file in place of path, all or nothing. False (with
// "<path>: <reason>" in *error) when it could not be written; path is
// then as it was.
bool WriteGlyphCacheFile(const std::string& path, const GlyphCell& cell, std::string_view faceSjis,
                         std::span<const uint8_t> slots, std::string* error = nullptr);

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

// The cache and the face of the running game.
struct GlyphState {
    std::string cachePath;  // where the cache file is kept (empty: memory only)
    // The game's face at the cache size and at a sized glyph's size; made
    // on first use, dropped when the cache is rebuilt.
    std::unique_ptr<GlyphRasteriser> cacheGlyphs, sized;
    int faceFailed = 0;  // the face could not be opened
    std::vector<uint8_t> sizedCell;          // the sized glyph being drawn
    int writePending = 0;                    // built before the data folder was made
    int clippedGlyphs = 0;                   // glyphs cut by the last build
    // The pre-drawn hiragana, by number − 1.
    std::array<OwnedSoftImage, kHiraganaCount> hiraganaPictures;
    std::array<OwnedGraph, kHiraganaCount> hiraganaGraphs;
};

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

// ---------------------------------------------------------------------------
// The engine's cache

// Rasterises one character with the game's face and style: size 0 into
// its slot of the cache (returned), size > 0 into the sized glyph cell of
// SizedGlyphCell(size) (returned; valid until the next call). Null when
// there is no slot or no usable face.
const uint8_t* RasteriseGlyph(Engine& e, int code, int size);

// Rasterises the whole cache for the current face and size, records the
// font settings in the registry and writes the cache file. Progress goes
// to the terminal, and to the window once a build has taken half a second
// (not headless, where every presented frame counts).
void BuildGlyphCache(Engine& e);
// Shows how far a build has come in the window: a line of text and a bar
// on a black screen, presented at once.
void ShowGlyphBuildProgress(Engine& e, int done, int total);
// Reads the cache file when it fits, else builds it. True when the cache
// came from the file.
bool LoadOrBuildGlyphCache(Engine& e);
// Makes the pre-drawn hiragana (see HiraganaMode).
void PrepareHiragana(Engine& e, HiraganaMode mode);
// Writes a cache built before the data folder existed (the first start
// makes that folder only once the game has started).
void WritePendingGlyphCache(Engine& e);

}  // namespace kove
