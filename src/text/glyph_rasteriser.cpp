// The glyph rasteriser: a character of the face into a cell's grey plane
// (coverage reduced to the stored levels, placed by the font's metrics),
// its halo in the alpha plane, and the heart picture that may stand for ◆.
#include "text/glyph_rasteriser.h"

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
#include "text/glyph_kernels.h"

namespace kove {

namespace {

// Coverage levels of the font reduced to 65, stored ×4 (255 from 64 on).
constexpr int kLevels = 64;
constexpr uint8_t StoredLevel(int v64) { return v64 <= 0 ? 0 : v64 >= kLevels ? 255 : uint8_t(4 * v64); }

using LevelTable = std::array<uint8_t, 256>;

const LevelTable& OutlineLevels() {
    static const LevelTable table = [] {
        LevelTable t{};
        for (int g = 0; g < 256; ++g) t[size_t(g)] = StoredLevel((g * kLevels + 127) / 255);
        return t;
    }();
    return table;
}

// The simple rasteriser's coverage goes in as it is.
const LevelTable& PrimitiveLevels() {
    static const LevelTable table = [] {
        LevelTable t{};
        for (int g = 0; g < 256; ++g) t[size_t(g)] = StoredLevel(g);
        return t;
    }();
    return table;
}

// The halo's weights: the first pass doubles, the others add half.
constexpr int kFirstBlur = 512, kLaterBlur = 384;

// One blur pass over the inner pixels of [x0, x1) × [y0, y1).
void BlurRect(const uint8_t* src, uint8_t* dst, int w, int k, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src + size_t(y) * size_t(w);
        glyph_kernels::BlurRow(dst + size_t(y) * size_t(w), row - w, row, row + w, x0, x1, k);
    }
}

// The halo passes over the part of the cell that can hold anything: the
// ink's box grown by one pixel a pass, inside the border.
struct Box {
    int x0, y0, x1, y1;  // [x0, x1) × [y0, y1)
};

void HaloPasses(uint8_t* cell, int w, int h, uint8_t* temp, Box ink) {
    if (w < 3 || h < 3 || ink.x1 <= ink.x0 || ink.y1 <= ink.y0) return;
    const size_t plane = size_t(w) * size_t(h);
    uint8_t* grey = cell;
    uint8_t* alpha = cell + plane;
    std::memset(temp, 0, plane);
    const int ks[4] = {kFirstBlur, kLaterBlur, kLaterBlur, kLaterBlur};
    const uint8_t* from[4] = {grey, temp, alpha, temp};
    uint8_t* to[4] = {temp, alpha, temp, alpha};
    for (int pass = 0; pass < 4; ++pass) {
        ink = {std::max(1, ink.x0 - 1), std::max(1, ink.y0 - 1), std::min(w - 1, ink.x1 + 1),
               std::min(h - 1, ink.y1 + 1)};
        BlurRect(from[pass], to[pass], w, ks[pass], ink.x0, ink.y0, ink.x1, ink.y1);
    }
}

// The heart: the curve (x² + y² − 1)³ = x² y³, light inside, sampled 4 × 4
// per pixel so that its edge is smooth. The curve reaches past ±1, so it
// is scaled and lifted a little to fall wholly inside the picture, with a
// dark margin on every side.
std::vector<uint8_t> DrawHeart() {
    constexpr int n = kHeartPictureSide;
    constexpr int sub = 4;
    std::vector<uint8_t> px(size_t(n) * n, 0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int inside = 0;
            for (int sj = 0; sj < sub; ++sj)
                for (int si = 0; si < sub; ++si) {
                    double x = ((i + (si + 0.5) / sub) - n / 2.0) / (n / 2.0) * 1.45;
                    double y = (n / 2.0 - (j + (sj + 0.5) / sub)) / (n / 2.0) * 1.45 + 0.15;
                    double q = x * x + y * y - 1;
                    if (q * q * q - x * x * y * y * y <= 0) ++inside;
                }
            px[size_t(j) * n + size_t(i)] = uint8_t(inside * 255 / (sub * sub));
        }
    return px;
}

// The heart picture sampled down to a w × h box: source coordinates in
// tenths of a pixel, neighbours mixed by the tenths.
std::vector<uint8_t> SampleHeart(int w, int h) {
    const auto& pic = HeartPicture();
    constexpr int n = kHeartPictureSide;
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        int sy10 = y * n * 10 / h, sy = sy10 / 10, fy = sy10 % 10, sy1 = std::min(sy + 1, n - 1);
        for (int x = 0; x < w; ++x) {
            int sx10 = x * n * 10 / w, sx = sx10 / 10, fx = sx10 % 10, sx1 = std::min(sx + 1, n - 1);
            auto at = [&](int yy, int xx) { return int(pic[size_t(yy) * n + size_t(xx)]); };
            int top = at(sy, sx) * (10 - fx) + at(sy, sx1) * fx;
            int bottom = at(sy1, sx) * (10 - fx) + at(sy1, sx1) * fx;
            out[size_t(y) * size_t(w) + size_t(x)] = uint8_t((top * (10 - fy) + bottom * fy) / 100);
        }
    }
    return out;
}

// Number of bytes of a zero-terminated string in a fixed field.

}  // namespace

// ---------------------------------------------------------------------------
// Rasterising

const std::array<uint8_t, 256>& GlyphLevels(bool primitive) {
    return primitive ? PrimitiveLevels() : OutlineLevels();
}

void BlurGlyphPlane(const uint8_t* src, uint8_t* dst, int w, int h, int k) {
    if (w < 3 || h < 3) return;
    BlurRect(src, dst, w, k, 1, 1, w - 1, h - 1);
}

void BuildGlyphHalo(uint8_t* cell, int w, int h, uint8_t* temp) { HaloPasses(cell, w, h, temp, {1, 1, w - 1, h - 1}); }

const std::vector<uint8_t>& HeartPicture() {
    static const std::vector<uint8_t> heart = DrawHeart();
    return heart;
}

GlyphRasteriser::GlyphRasteriser(std::unique_ptr<FontFace> face, const GlyphStyle& style)
    : face_(std::move(face)), style_(style) {
    if (face_) face_->SetBold(style.bold);
}

GlyphRasteriser::~GlyphRasteriser() = default;

bool GlyphRasteriser::SetSize(int size, bool sized) {
    if (size < 1) return false;
    if (face_ && !face_->SetPixelSize(GlyphEmPixels(size, sized ? GlyphEm::Sized : GlyphEm::Cache))) return false;
    size_ = size;
    cell_ = sized ? SizedGlyphCell(size) : CacheGlyphCell(size);
    ascent_ = face_ ? face_->Metrics().ascent : 0;
    blurTemp_.assign(cell_.PlaneBytes(), 0);
    return true;
}

bool PlaceGlyphBox(const uint8_t* src, int w, int h, int pitch, int column, int top, const uint8_t* levels,
                   const GlyphCell& cell, uint8_t* grey) {
    const int64_t r0 = std::max<int64_t>(0, -int64_t(top)), r1 = std::min<int64_t>(h, int64_t(cell.height) - top);
    const int64_t c0 = std::max<int64_t>(0, -int64_t(column)), c1 = std::min<int64_t>(w, int64_t(cell.width) - column);
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t* in = src + size_t(r) * size_t(pitch);
        uint8_t* out = grey + size_t(top + r) * size_t(cell.width);
        for (int64_t c = c0; c < c1; ++c) out[column + c] = levels[in[c]];
    }
    return r0 > 0 || r1 < h || c0 > 0 || c1 < w;
}

void GlyphRasteriser::Rasterise(int code, uint8_t* cell) {
    std::memset(cell, 0, cell_.SlotBytes());
    if (!face_ || size_ < 1) return;
    const uint8_t* levels = GlyphLevels(style_.primitive).data();
    auto cp = SjisCodeToUnicode(code);
    if (!cp) return;
    auto glyph = face_->RenderGlyph(*cp);
    // Blank: no glyph, or a glyph without ink (an empty box).
    if (!glyph || glyph->w <= 0 || glyph->h <= 0) return;
    int column = glyph->left;
    int top;
    std::vector<uint8_t> heart;
    const uint8_t* src = glyph->grey.data();
    if (style_.heart && code == kHeartCode) {
        // The heart takes the place and the box of ◆.
        heart = SampleHeart(glyph->w, glyph->h);
        src = heart.data();
        levels = OutlineLevels().data();
        top = kGlyphTopMargin;
    } else {
        top = style_.primitive ? kGlyphTopMargin + ascent_ - glyph->top
                               : ascent_ - glyph->top - style_.yAdjust + kGlyphTopMargin;
        // メイリオ sits low in its line: a third of the size up.
        if (style_.raise) top -= size_ / 3;
    }
    if (PlaceGlyphBox(src, glyph->w, glyph->h, glyph->w, column, top, levels, cell_, cell)) ++clipped_;
    Box ink{std::max(0, column), std::max(0, top), std::min(cell_.width, column + glyph->w),
            std::min(cell_.height, top + glyph->h)};
    HaloPasses(cell, cell_.width, cell_.height, blurTemp_.data(), ink);
}

void RasteriseGlyphSlots(GlyphRasteriser& r, std::vector<uint8_t>* slots,
                         const std::function<void(int, int)>& progress, std::span<const int> codes) {
    const size_t g = r.Cell().SlotBytes();
    slots->assign(size_t(kGlyphSlots) * g, 0);
    const int total = int(codes.size());
    constexpr int kProgressEvery = 1024;
    for (int i = 0; i < total; ++i) {
        int slot = GlyphIndex(codes[size_t(i)]);
        if (slot < 0) continue;
        r.Rasterise(codes[size_t(i)], slots->data() + size_t(slot) * g);
        if (progress && (i % kProgressEvery == 0)) progress(i, total);
    }
    if (progress) progress(total, total);
}

}  // namespace kove
