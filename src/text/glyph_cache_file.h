// The glyph cache's cells, slots and file _FONTSET.KOV: the geometry of a
// cell, which character goes to which slot, and reading and writing the
// file. (What a cell holds is the rasteriser's, text/glyph_rasteriser.h.)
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kove {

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

}  // namespace kove
