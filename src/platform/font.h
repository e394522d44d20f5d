// Installed fonts: finding a font file for one of the face names the games
// use, and rasterising single characters into 8-bit grey bitmaps.
//
// The games name Windows faces ("ＭＳ 明朝", "ＭＳ ゴシック", "メイリオ");
// these map to the installed Japanese fonts: the mincho faces to a serif
// family, the gothic faces and メイリオ to a sans family. Any other name of
// an installed family is used as is; an unknown name falls back to the
// gothic default. Names are UTF-8 here (convert Shift-JIS at the caller).
//
// Glyphs have 256 grey levels (0 = background, 255 = full ink). A FontFace
// keeps its face open; faces may be made and dropped in any order (they
// share one font library that lives as long as any face does).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kove {

// Vertical metrics in pixels at the face's current size. ascent is the
// distance from the top of a line to the baseline (positive), descent from
// the baseline to the bottom (positive), lineHeight the distance between
// baselines of consecutive lines.
struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int lineHeight = 0;
};

// One rasterised character. grey holds w × h levels, rows top first, no
// padding. left is the offset from the pen position to the bitmap's left
// column, top the distance from the baseline up to the bitmap's top row
// (so the bitmap's top row sits at baseline − top). advance is the pen
// movement in whole pixels. A character without ink (a space) has w = h = 0
// and an empty grey vector but a normal advance.
struct Glyph {
    int w = 0, h = 0;
    int left = 0, top = 0;
    int advance = 0;
    std::vector<uint8_t> grey;
};

class FontFace {
public:
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    // Changes the size: the em square becomes pixelSize pixels. False for
    // sizes below 1 or above 1024 (the size is then unchanged).
    bool SetPixelSize(int pixelSize);
    int PixelSize() const;
    // Synthetic bold (the outlines are widened); off by default.
    void SetBold(bool bold);

    FontMetrics Metrics() const;
    // Rasterises one Unicode code point; nullopt when the face cannot
    // render it at all (the face has no glyph for it gives nullopt too,
    // rather than the face's "missing" box).
    std::optional<Glyph> RenderGlyph(char32_t codepoint) const;
    bool HasGlyph(char32_t codepoint) const;

    // The family the face was opened from and its file (UTF-8).
    const std::string& FamilyName() const;
    const std::string& FilePath() const;

    // Faces are made by OpenFont and OpenFontFile.
    struct Impl;
    explicit FontFace(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> impl_;
};

// Opens the installed font for a face name (see the mapping above) at a
// pixel size. Null when no usable font is installed; *error (if given) then
// says what to install.
std::unique_ptr<FontFace> OpenFont(const std::string& logicalNameUtf8, int pixelSize,
                                   std::string* error = nullptr);
// Opens a font file directly (face index 0).
std::unique_ptr<FontFace> OpenFontFile(const std::string& path, int pixelSize,
                                       std::string* error = nullptr);

// The font file a face name maps to; empty when no Japanese font is
// installed.
std::string ResolveFontFile(const std::string& logicalNameUtf8);
// The installed fonts that support Japanese, one name each (the Japanese
// family name when the font has one, else its first), sorted, without
// duplicates. Any family name of a font resolves to it.
std::vector<std::string> InstalledJapaneseFamilies();
bool HasJapaneseFont();
// The message shown when no Japanese font is installed (names the Debian
// packages to install).
std::string MissingJapaneseFontMessage();

// Typographic points at a screen resolution to pixels, rounded: the em
// square of a font of `points` points on a `dpi` screen.
int PointsToPixels(int points, int dpi);

// The em square, in pixels, of the game's glyphs at a font size. Glyphs
// of the glyph cache take the size in points on a 96-per-inch screen, so
// their em is size × 4 / 3 rounded (32 pixels for size 24) whatever the
// real screen; glyphs rasterised at a size of their own (ruby, captions)
// take the size in pixels. Sizes below 1 give 0.
enum class GlyphEm { Cache, Sized };
int GlyphEmPixels(int size, GlyphEm kind);

}  // namespace kove
