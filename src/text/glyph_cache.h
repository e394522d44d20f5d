// The engine's glyph cache: every Shift-JIS character of the game's face
// rasterised once (text/glyph_rasteriser.h) into a cell of fixed size,
// with a soft dark halo, kept in memory for the whole run and stored in
// _FONTSET.KOV in the data folder (text/glyph_cache_file.h) so that later
// starts read it in one go. All game text is copied from these cells
// (text/glyph_drawing.h); text of other sizes (ruby, captions) is
// rasterised on demand through the same steps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/owned_image.h"
#include "text/glyph_cache_file.h"
#include "text/glyph_drawing.h"
#include "text/glyph_rasteriser.h"

namespace kove {

struct Engine;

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
// Writes a cache built before the data folder existed (the first start
// makes that folder only once the game has started).
void WritePendingGlyphCache(Engine& e);

}  // namespace kove
