// Drawing graph images, boxes and rule images into the current target.
// Every draw works out, in 64-bit, which target pixels it covers and which
// source pixels they read, keeps only those inside both images, and hands
// each row to a kernel of pixel_kernels.h. The arithmetic is described in
// docs/pixels.md.
#include <algorithm>
#include <vector>

#include "platform/clip.h"
#include "platform/kit_internal.h"
#include "platform/pixel_kernels.h"

namespace kove {

namespace {

using kernels::BlendParams;

BlendParams ParamsFor(const DrawState& ds, bool useTransparency) {
    BlendParams p;
    p.srcAlpha = useTransparency;
    p.opacity = ds.blendMode == BlendMode::None ? 255 : std::clamp(ds.opacity, 0, 255);
    p.brightR = std::clamp(ds.brightR, 0, 255);
    p.brightG = std::clamp(ds.brightG, 0, 255);
    p.brightB = std::clamp(ds.brightB, 0, 255);
    return p;
}

// An image the draw reads that is also its target is read from a copy, so
// that no pixel is read after it was written.
const Image* Detached(const Image* img, const Image* target, Image& copy) {
    if (img != target) return img;
    copy = *img;
    return &copy;
}

// Source positions floor(((2i + 1) * srcSize * scale) / (2 * dstSize)) for
// i = first, first + 1, ...: the centre of target pixel i mapped into the
// source, in units of 1 / scale. Stepped exactly, without overflow, for any
// dstSize up to 2^32.
class CentreStepper {
public:
    CentreStepper(int64_t first, int64_t srcSize, int64_t dstSize, uint64_t scale)
        : den_(uint64_t(dstSize) * 2) {
        using U128 = unsigned __int128;
        const U128 num = U128(uint64_t(first) * 2 + 1) * uint64_t(srcSize) * scale;
        q_ = uint64_t(num / den_);
        r_ = uint64_t(num % den_);
        const uint64_t step = uint64_t(srcSize) * 2 * scale;
        qStep_ = step / den_;
        rStep_ = step % den_;
    }
    int64_t Value() const { return int64_t(q_); }
    void Next() {
        q_ += qStep_;
        r_ += rStep_;
        if (r_ >= den_) {
            r_ -= den_;
            ++q_;
        }
    }

private:
    uint64_t den_, q_ = 0, r_ = 0, qStep_ = 0, rStep_ = 0;
};

// Bilinear positions have 16 fraction bits; the tap to the left of the
// sample is floor(pos), and the top 7 fraction bits are its weight.
constexpr int kPosBits = 16;
struct Tap {
    int64_t first;  // left (top) tap, -1 .. size - 1
    int weight;     // 0 .. 127, of the tap after `first`
};
Tap BilinearTap(const CentreStepper& s) {
    const int64_t pos = s.Value() - (int64_t(1) << (kPosBits - 1));  // pixel centres at .5
    return {pos >> kPosBits, int((pos & 0xFFFF) >> (kPosBits - kernels::kBilinearBits))};
}

int DrawPart(Kit& kit, int64_t x, int64_t y, int64_t srcX, int64_t srcY, int64_t w, int64_t h,
             KitGraphHandle graph, int useTransparency, bool mirror) {
    Image* target = kit.Target();
    const Image* src = kit.graph.Get(graph);
    if (!target || !src) return -1;
    const BlendParams p = ParamsFor(kit.draw, useTransparency != 0);
    if (p.opacity == 0) return 0;
    // Mirrored, target column x + k reads source column srcX + w - 1 - k:
    // column srcMirror + k of the source flipped left to right.
    const int64_t srcMirror = int64_t(src->w) - srcX - w;
    const ClipSpan cx = ClipAxis(x, target->w, mirror ? srcMirror : srcX, src->w, w);
    const ClipSpan cy = ClipAxis(y, target->h, srcY, src->h, h);
    if (cx.count == 0 || cy.count == 0) return 0;
    Image copy;
    src = Detached(src, target, copy);
    const int n = int(cx.count);
    std::vector<uint32_t> flipped(mirror ? size_t(n) : 0);
    for (int64_t k = cy.first; k < cy.first + cy.count; ++k) {
        uint32_t* out = target->Row32(int(y + k)) + (x + cx.first);
        const uint32_t* in = src->Row32(int(srcY + k));
        if (mirror) {
            const int64_t last = srcX + w - 1 - cx.first;  // source column of the first pixel
            for (int i = 0; i < n; ++i) flipped[size_t(i)] = in[last - i];
            in = flipped.data();
        } else {
            in += srcX + cx.first;
        }
        kernels::BlendRow(out, in, n, p);
    }
    return 0;
}

void StretchNearest(Image& target, const Image& src, int64_t x1, int64_t y1, int64_t dw,
                    int64_t dh, ClipSpan cx, ClipSpan cy, const BlendParams& p) {
    const int n = int(cx.count);
    std::vector<int32_t> column(static_cast<size_t>(n));
    CentreStepper sx(cx.first, src.w, dw, 1);
    for (int j = 0; j < n; ++j, sx.Next()) column[size_t(j)] = int32_t(sx.Value());
    std::vector<uint32_t> row(static_cast<size_t>(n));
    CentreStepper sy(cy.first, src.h, dh, 1);
    for (int64_t k = cy.first; k < cy.first + cy.count; ++k, sy.Next()) {
        const uint32_t* in = src.Row32(int(sy.Value()));
        for (int j = 0; j < n; ++j) row[size_t(j)] = in[column[size_t(j)]];
        kernels::BlendRow(target.Row32(int(y1 + k)) + (x1 + cx.first), row.data(), n, p);
    }
}

// Bilinear: each target row first blends the two source rows it lies
// between (premultiplied, 16 bits a channel) over the columns it needs,
// then each target pixel blends the two columns it lies between.
void StretchBilinear(Image& target, const Image& src, int64_t x1, int64_t y1, int64_t dw,
                     int64_t dh, ClipSpan cx, ClipSpan cy, const BlendParams& p) {
    const int n = int(cx.count);
    const int64_t sw = src.w, sh = src.h;
    // Column k of the blended row holds source column clamp(k - 1), so a
    // left tap t reads k = t + 1 and t + 2, for t from -1 to sw - 1.
    std::vector<int32_t> index(static_cast<size_t>(n)), weight(static_cast<size_t>(n));
    CentreStepper sx(cx.first, sw, dw, uint64_t(1) << kPosBits);
    int64_t kLo = 0, kHi = 0;
    for (int j = 0; j < n; ++j, sx.Next()) {
        const Tap t = BilinearTap(sx);
        if (j == 0) kLo = t.first + 1;
        kHi = t.first + 2;
        index[size_t(j)] = int32_t(t.first + 1 - kLo);
        weight[size_t(j)] = t.weight;
    }
    const int64_t kA = std::max<int64_t>(kLo, 1), kB = std::min<int64_t>(kHi, sw);
    std::vector<uint16_t> columns(size_t(kHi - kLo + 1) * 4);
    std::vector<uint32_t> row(static_cast<size_t>(n));
    CentreStepper sy(cy.first, sh, dh, uint64_t(1) << kPosBits);
    for (int64_t k = cy.first; k < cy.first + cy.count; ++k, sy.Next()) {
        const Tap t = BilinearTap(sy);
        const uint32_t* top = src.Row32(int(std::clamp<int64_t>(t.first, 0, sh - 1)));
        const uint32_t* bottom = src.Row32(int(std::clamp<int64_t>(t.first + 1, 0, sh - 1)));
        uint16_t* col = columns.data();
        kernels::BilinearVertical(col + 4 * (kA - kLo), top + (kA - 1), bottom + (kA - 1),
                                  int(kB - kA + 1), t.weight, p.srcAlpha);
        if (kLo == 0) std::copy_n(col + 4, 4, col);  // column -1 is column 0
        if (kHi == sw + 1) std::copy_n(col + 4 * (sw - kLo), 4, col + 4 * (sw + 1 - kLo));
        kernels::BilinearHorizontal(row.data(), col, index.data(), weight.data(), n);
        kernels::BlendPremultipliedRow(target.Row32(int(y1 + k)) + (x1 + cx.first), row.data(), n,
                                       p);
    }
}

}  // namespace

int KitDrawImage(Kit& kit, int x, int y, KitGraphHandle graph, int useTransparency) {
    const Image* src = kit.graph.Get(graph);
    if (!src) return -1;
    return DrawPart(kit, x, y, 0, 0, src->w, src->h, graph, useTransparency, false);
}

int KitDrawImageRect(Kit& kit, int x, int y, int srcX, int srcY, int w, int h,
                     KitGraphHandle graph, int useTransparency, int mirror) {
    return DrawPart(kit, x, y, srcX, srcY, w, h, graph, useTransparency, mirror != 0);
}

int KitDrawImageStretched(Kit& kit, int x1, int y1, int x2, int y2, KitGraphHandle graph,
                          int useTransparency) {
    Image* target = kit.Target();
    const Image* src = kit.graph.Get(graph);
    if (!target || !src) return -1;
    const int64_t dw = int64_t(x2) - x1, dh = int64_t(y2) - y1;
    if (dw == src->w && dh == src->h) {  // both filters sample pixel centres exactly
        return DrawPart(kit, x1, y1, 0, 0, dw, dh, graph, useTransparency, false);
    }
    const BlendParams p = ParamsFor(kit.draw, useTransparency != 0);
    if (dw <= 0 || dh <= 0 || p.opacity == 0) return 0;
    // Every target pixel of the rectangle has a source pixel, so only the
    // target clips.
    const ClipSpan cx = ClipAxis(x1, target->w, 0, dw, dw);
    const ClipSpan cy = ClipAxis(y1, target->h, 0, dh, dh);
    if (cx.count == 0 || cy.count == 0) return 0;
    Image copy;
    src = Detached(src, target, copy);
    if (kit.draw.filterMode == 0) {
        StretchNearest(*target, *src, x1, y1, dw, dh, cx, cy, p);
    } else {
        StretchBilinear(*target, *src, x1, y1, dw, dh, cx, cy, p);
    }
    return 0;
}

int KitDrawBox(Kit& kit, int x1, int y1, int x2, int y2, uint32_t colour, int filled) {
    Image* target = kit.Target();
    if (!target) return -1;
    BlendParams p = ParamsFor(kit.draw, false);
    const int64_t left = std::min(x1, x2), right = std::max(x1, x2);  // exclusive
    const int64_t top = std::min(y1, y2), bottom = std::max(y1, y2);
    if (left == right || top == bottom || p.opacity == 0) return 0;
    const uint32_t px = colour | 0xFF000000u;
    // One run of the box's colour along row y, clipped.
    std::vector<uint32_t> run;
    auto blendRun = [&](int64_t y, int64_t xa, int64_t xb) {
        if (y < 0 || y >= target->h) return;
        const ClipSpan c = ClipAxis(xa, target->w, 0, xb - xa, xb - xa);
        if (c.count == 0) return;
        run.assign(size_t(c.count), px);
        kernels::BlendRow(target->Row32(int(y)) + (xa + c.first), run.data(), int(c.count), p);
    };
    if (filled) {
        for (int64_t y = std::max<int64_t>(top, 0); y < std::min<int64_t>(bottom, target->h); ++y) {
            blendRun(y, left, right);
        }
        return 0;
    }
    blendRun(top, left, right);
    if (bottom - top >= 2) blendRun(bottom - 1, left, right);
    for (int64_t y = std::max<int64_t>(top + 1, 0); y < std::min<int64_t>(bottom - 1, target->h);
         ++y) {
        blendRun(y, left, left + 1);
        if (right - left >= 2) blendRun(y, right - 1, right);
    }
    return 0;
}

int KitDrawImageThroughRule(Kit& kit, int x, int y, KitGraphHandle graph, int useTransparency,
                            KitGraphHandle ruleGraph, int borderParam, int borderRange) {
    Image* target = kit.Target();
    const Image* src = kit.graph.Get(graph);
    const Image* rule = kit.graph.Get(ruleGraph);
    if (!target || !src || !rule) return -1;
    // The rule is read at the same offset as the image; outside it the
    // factor is 0 and the target is left as it is.
    const int64_t w = std::min(src->w, rule->w), h = std::min(src->h, rule->h);
    const int border = std::clamp(borderParam, 0, 255);
    if (border == 0) return DrawPart(kit, x, y, 0, 0, w, h, graph, useTransparency, false);
    const BlendParams p = ParamsFor(kit.draw, useTransparency != 0);
    if (border == 255 || p.opacity == 0) return 0;
    const kernels::RuleParams factors = kernels::MakeRuleParams(border, borderRange);
    const ClipSpan cx = ClipAxis(x, target->w, 0, w, w);
    const ClipSpan cy = ClipAxis(y, target->h, 0, h, h);
    if (cx.count == 0 || cy.count == 0) return 0;
    Image copy, ruleCopy;
    src = Detached(src, target, copy);
    rule = Detached(rule, target, ruleCopy);
    for (int64_t k = cy.first; k < cy.first + cy.count; ++k) {
        kernels::BlendRowRule(target->Row32(int(y + k)) + (x + cx.first),
                              src->Row32(int(k)) + cx.first, rule->Row32(int(k)) + cx.first,
                              int(cx.count), p, factors);
    }
    return 0;
}

}  // namespace kove
