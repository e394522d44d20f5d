// Glyphs into pictures: cells laid on 32-bit pictures, the pre-drawn
// hiragana, and lines of text (plain, centred with inline colours, or at
// another size) drawn from the cache.
#include "text/glyph_drawing.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "main/engine.h"
#include "platform/file_io.h"
#include "platform/font.h"
#include "platform/sjis.h"
#include "text/fonts.h"
#include "text/glyph_cache.h"
#include "text/glyph_kernels.h"

namespace kove {

// ---------------------------------------------------------------------------
// Text into pictures

void LayGlyphCell(const uint8_t* cellBytes, const GlyphCell& cell, uint32_t colour, int x, int y, uint8_t* pixels,
                  int pitch, int w, int h, bool inkAlpha) {
    if (!cellBytes || !pixels) return;
    // 64-bit so that no position can overflow.
    const int64_t r0 = std::max<int64_t>(0, -int64_t(y));
    const int64_t r1 = std::min<int64_t>(cell.height, int64_t(h) - y);
    const int64_t c0 = std::max<int64_t>(0, -int64_t(x));
    const int64_t c1 = std::min<int64_t>(cell.width, int64_t(w) - x);
    if (r1 <= r0 || c1 <= c0) return;
    const uint8_t* alpha = cellBytes + cell.PlaneBytes();
    for (int64_t r = r0; r < r1; ++r) {
        const size_t at = size_t(r) * size_t(cell.width) + size_t(c0);
        auto* out = reinterpret_cast<uint32_t*>(pixels + size_t(y + r) * size_t(pitch));
        glyph_kernels::LayGlyphRow(out + (x + c0), cellBytes + at, alpha + at, int(c1 - c0), colour, inkAlpha);
    }
}

namespace {

struct Target {
    uint8_t* pixels = nullptr;
    int pitch = 0, w = 0, h = 0;
};

// A 32-bit picture's pixels; none for a bad handle or a paletted picture.
Target TargetOf(Engine& e, KitSoftImageHandle image) {
    Target t;
    if (KitSoftImageSize(e.kit, image, &t.w, &t.h) != 0 || KitSoftImageFormat(e.kit, image) == KitPixelFormat::Pal8)
        return {};
    t.pixels = KitSoftImagePixels(e.kit, image);
    t.pitch = KitSoftImagePitch(e.kit, image);
    return t;
}

GlyphCell CurrentCell(const Engine& e) {
    return {e.st.startup.glyphCellWidth, e.st.startup.glyphCellHeight};
}

const uint8_t* CachedCell(const Engine& e, int code) {
    int slot = GlyphIndex(code);
    const GlyphCell cell = CurrentCell(e);
    const auto& cache = e.st.startup.glyphCache;
    if (slot < 0 || cell.SlotBytes() == 0 || cache.size() < (size_t(slot) + 1) * cell.SlotBytes()) return nullptr;
    return cache.data() + size_t(slot) * cell.SlotBytes();
}

void LayCached(Engine& e, const Target& t, int code, uint32_t colour, int x, int y) {
    if (t.pixels) LayGlyphCell(CachedCell(e, code), CurrentCell(e), colour, x, y, t.pixels, t.pitch, t.w, t.h);
}

// Half-width columns a character takes.
int Columns(int code) { return code >= kFullWidthSpace ? 2 : 1; }

// Glyphs left to right from x; lay(code, at) draws one.
template <typename Lay>
void LayText(std::string_view text, int x, int width, int advance, Lay lay) {
    size_t pos = 0;
    int64_t column = 0;
    while (pos < text.size()) {
        int code = SjisNextChar(text, &pos);
        lay(code, int(x + int64_t(advance) * column / 2));
        column += Columns(code);
        if (int64_t(advance) * (column + 1) / 2 + x >= width) break;
    }
}

}  // namespace

KitSoftImageHandle MakeGlyphPicture(Engine& e, int code) {
    const uint8_t* cellBytes = CachedCell(e, code);
    const GlyphCell cell = CurrentCell(e);
    if (!cellBytes) return kKitNoSoftImage;
    KitSoftImageHandle picture = KitCreateSoftImageARGB(e.kit, cell.width, cell.height);
    if (picture == kKitNoSoftImage) return picture;
    // A new picture is transparent black: laying the cell in white puts
    // the grey level into each colour and the halo into alpha.
    LayCached(e, TargetOf(e, picture), code, 0xFFFFFFFFu, 0, 0);
    return picture;
}

void PrepareHiragana(Engine& e, HiraganaMode mode) {
    auto& pictures = e.st.glyphs.hiraganaPictures;
    auto& graphs = e.st.glyphs.hiraganaGraphs;
    for (int i = 0; i < kHiraganaCount; ++i) {
        // Every graph was freed with the others: let the handles go.
        if (mode == HiraganaMode::Graphs) graphs[size_t(i)].release();
        if (mode != HiraganaMode::Graphs)
            pictures[size_t(i)].Reset(e.kit, MakeGlyphPicture(e, kHiraganaFirst + i));
        const KitSoftImageHandle picture = pictures[size_t(i)].get();
        graphs[size_t(i)].Reset(e.kit,
                                picture == kKitNoSoftImage ? kKitNoGraph : KitCreateImageFromSoft(e.kit, picture));
    }
}

void DrawGlyphToImage(Engine& e, int code, uint32_t colour, int x, KitSoftImageHandle image, int y) {
    LayCached(e, TargetOf(e, image), code, colour, x, y);
}

void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, int advance,
                     uint32_t colour) {
    Target t = TargetOf(e, image);
    if (!t.pixels) return;
    LayText(text, x, t.w, advance, [&](int code, int at) { LayCached(e, t, code, colour, at, y); });
}

void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, int advance) {
    DrawTextToImage(e, text, x, y, image, advance, uint32_t(SVar(e, svar::kNormalTextColour)));
}

namespace {

int HexDigit(int code) {
    if (code >= '0' && code <= '9') return code - '0';
    if (code >= 'A' && code <= 'F') return code - 'A' + 10;
    if (code >= 'a' && code <= 'f') return code - 'a' + 10;
    return -1;
}

// The colour a bracketed part "[C?RGB]" sets (its characters without the
// brackets in `inside`): each digit × 16, anything else 255.
uint32_t BracketColour(const std::vector<int>& inside) {
    constexpr size_t kFirstDigit = 2;  // after "C" and one more character
    constexpr int kDigitScale = 16;
    uint32_t colour = 0xFF000000u;
    for (size_t k = 0; k < 3; ++k) {
        size_t at = kFirstDigit + k;
        int d = at < inside.size() ? HexDigit(inside[at]) : -1;
        uint32_t v = d < 0 ? 255u : uint32_t(d * kDigitScale);
        colour |= v << (16 - 8 * k);
    }
    return colour;
}

}  // namespace

void DrawCentredTextToImage(Engine& e, std::string_view text, int y, int advance, KitSoftImageHandle image,
                            uint32_t colour) {
    Target t = TargetOf(e, image);
    if (!t.pixels) return;
    // Whole characters; brackets only as single-byte characters (0x5B and
    // 0x5D are also trail bytes of ー and ‐).
    struct Part {
        std::vector<int> codes;
        bool bracket = false;
    };
    std::vector<Part> parts(1);
    int64_t visibleBytes = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        int code = SjisNextChar(text, &pos);
        if (parts.back().bracket) {
            if (code == ']') parts.emplace_back();
            else parts.back().codes.push_back(code);
        } else if (code == '[') {
            parts.push_back({{}, true});
        } else {
            parts.back().codes.push_back(code);
            visibleBytes += int64_t(pos - start);
        }
    }
    const int64_t width = int64_t(advance) * visibleBytes / 2;
    if (width > t.w) return;
    int64_t x = (t.w - width) / 2;
    for (const Part& part : parts) {
        if (part.bracket) {
            if (!part.codes.empty() && part.codes[0] == 'C') colour = BracketColour(part.codes);
            continue;
        }
        for (int code : part.codes) {
            int64_t step = int64_t(advance) * Columns(code) / 2;
            if (x + step > t.w) return;
            LayCached(e, t, code, colour, int(x), y);
            x += step;
        }
    }
}

void DrawSizedTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, uint32_t colour,
                          int size, int advance) {
    Target t = TargetOf(e, image);
    if (!t.pixels || size < 1) return;
    const GlyphCell cell = SizedGlyphCell(size);
    LayText(text, x, t.w, advance, [&](int code, int at) {
        if (code == kFullWidthSpace) return;
        if (const uint8_t* glyph = RasteriseGlyph(e, code, size))
            LayGlyphCell(glyph, cell, colour | 0xFF000000u, at, y, t.pixels, t.pitch, t.w, t.h, true);
    });
}

}  // namespace kove
