// The kit's default font: a gothic face at a settable size, drawn straight
// into the current draw target.
#include <algorithm>

#include "platform/kit_internal.h"
#include "platform/sjis.h"

namespace kove {

namespace {

// Opens the font on first use and keeps a failure flag, so a missing font is not opened again on
// every call. After that it only resizes the open face when KitSetFontSize has changed the size.
FontFace* DefaultFont(Kit& kit) {
    if (!kit.defaultFont && !kit.defaultFontFailed) {
        kit.defaultFont = OpenFont("ＭＳ ゴシック", kit.defaultFontSize);
        kit.defaultFontFailed = !kit.defaultFont;
    }
    if (kit.defaultFont && kit.defaultFont->PixelSize() != kit.defaultFontSize)
        kit.defaultFont->SetPixelSize(kit.defaultFontSize);
    return kit.defaultFont.get();
}

// Rounded division by 255 without a divide. For example, 255*255 = 65025 gives (65153 + 254) >> 8,
// which is 255.
inline uint32_t Div255(uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; }

// Lays coverage of `colour` at alpha a over one target pixel.
void Cover(Image& img, int x, int y, uint32_t colour, uint32_t a) {
    if (x < 0 || y < 0 || x >= img.w || y >= img.h || a == 0) return;
    // Palette images are left untouched; only 32-bit pixels are blended.
    if (img.format == KitPixelFormat::Pal8) return;
    uint32_t& d = img.Row32(y)[x];
    uint32_t out = 0;
    // Each of the three low bytes is blended separately. s*a + t*(255-a) weighs the glyph colour
    // by coverage a and the old pixel by the rest.
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (colour >> shift) & 0xFF, t = (d >> shift) & 0xFF;
        out |= Div255(s * a + t * (255 - a)) << shift;
    }
    uint32_t da = d >> 24;
    // ARGB targets accumulate alpha as a + da*(255-a)/255. Every other format is forced opaque.
    uint32_t oa = img.format == KitPixelFormat::ARGB ? a + Div255(da * (255 - a)) : 255;
    d = out | (oa << 24);
}

}  // namespace

void KitSetFontSize(Kit& kit, int size) {
    // A negative size means the default of 16. Any other size is kept in 1..1024, so 0 becomes 1
    // and 5000 becomes 1024.
    kit.defaultFontSize = size < 0 ? 16 : std::clamp(size, 1, 1024);
}

int KitStringWidth(Kit& kit, const std::string& text, int byteLength, int) {
    FontFace* font = DefaultFont(kit);
    if (!font) return 0;
    std::string_view view(text);
    // A negative byteLength measures the whole string. A length past the end is ignored.
    if (byteLength >= 0 && size_t(byteLength) < view.size()) view = view.substr(0, size_t(byteLength));
    int width = 0;
    size_t pos = 0;
    while (pos < view.size()) {
        int code = SjisNextChar(view, &pos);
        auto cp = SjisCodeToUnicode(code);
        // Codes with no Unicode mapping add no width, and glyphs the font cannot render add none
        // either.
        if (!cp) continue;
        if (auto g = font->RenderGlyph(*cp)) width += g->advance;
    }
    return width;
}

void KitDrawString(Kit& kit, int x, int y, const std::string& text, uint32_t colour,
                   uint32_t edgeColour) {
    FontFace* font = DefaultFont(kit);
    Image* target = kit.Target();
    if (!font || !target) return;
    // Opacity only counts in Alpha blend mode; other modes draw at full coverage.
    int opacity = kit.draw.blendMode == BlendMode::Alpha ? kit.draw.opacity : 255;
    int baseline = y + font->Metrics().ascent;
    int pen = x;
    size_t pos = 0;
    while (pos < text.size()) {
        int code = SjisNextChar(text, &pos);
        auto cp = SjisCodeToUnicode(code);
        if (!cp) continue;
        auto g = font->RenderGlyph(*cp);
        if (!g) continue;
        int gx = pen + g->left, gy = baseline - g->top;
        auto plot = [&](int dx, int dy, uint32_t c) {
            for (int r = 0; r < g->h; ++r)
                for (int col = 0; col < g->w; ++col) {
                    uint32_t a = g->grey[size_t(r) * size_t(g->w) + size_t(col)];
                    Cover(*target, gx + col + dx, gy + r + dy, c, Div255(a * uint32_t(opacity)));
                }
        };
        // An edge colour of 0 means no outline. Otherwise the glyph is stamped at the eight
        // neighbouring offsets first, so the main colour lands on top.
        if (edgeColour != 0)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx || dy) plot(dx, dy, edgeColour);
        plot(0, 0, colour);
        pen += g->advance;
    }
}

}  // namespace kove
