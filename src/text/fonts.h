// Fonts for the game's text: which installed faces can show Japanese, the
// face the game uses and its glyph cell, and the glyph cache file
// _FONTSET.KOV in the data folder.
#pragma once

#include <string>

#include "main/services.h"
#include "main/subsystem.h"

namespace kove {

struct Engine;

// The cache file's name, in the data folder.
inline constexpr const char* kGlyphCacheFileName = "_FONTSET.KOV";

// Font discovery: the Japanese fonts, the default and chosen face, and the
// glyph cell geometry.
void DiscoverFonts(Engine& e);

// Text drawn into pictures from the glyph cache, for the rest of the
// engine (the speaker's name).
class GlyphDrawing final : public GlyphService {
public:
    void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, int advance,
                         uint32_t colour) override;
};

// The fonts subsystem. Start-up: font discovery, then the glyph cache
// read from the data folder or built (text/glyph_cache.h). Without a
// Japanese font the game runs but cannot show its text, so it says what
// to install. It draws text into pictures for the other subsystems and
// keeps the pre-drawn hiragana (made again after every image was freed).
class Fonts final : public Subsystem {
public:
    explicit Fonts(Engine& e);
    StartUpResult StartUp(Engine& e) override;
    void RestoreImages(Engine& e, bool reenter) override;

private:
    GlyphDrawing glyphs_;
};

}  // namespace kove
