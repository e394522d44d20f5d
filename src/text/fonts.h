// Fonts for the game's text: which installed faces can show Japanese, the
// face the game uses and its glyph cell, and the glyph cache file
// _FONTSET.KOV in the data folder.
#pragma once

#include <string>

#include "main/subsystem.h"

namespace kove {

struct Engine;

// The cache file's name, in the data folder.
inline constexpr const char* kGlyphCacheFileName = "_FONTSET.KOV";

// Font discovery: the Japanese fonts, the default and chosen face, and the
// glyph cell geometry.
void DiscoverFonts(Engine& e);

// The fonts subsystem. Start-up: font discovery, then the glyph cache
// read from the data folder or built (text/glyph_cache.h). Without a
// Japanese font the game runs but cannot show its text, so it says what
// to install.
class Fonts final : public Subsystem {
public:
    explicit Fonts(Engine&) : Subsystem("fonts") {}
    StartUpResult StartUp(Engine& e) override;
};

}  // namespace kove
