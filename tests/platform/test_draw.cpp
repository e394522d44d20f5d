// Draws against a per-pixel model written straight from docs/pixels.md:
// for every pixel of the target, which source pixel (if any) lands on it.
// The model knows nothing of clipping; comparing whole targets checks that
// the clipped draws touch exactly the pixels they should, for rectangles
// anywhere (negative, inverted, near INT_MAX).
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <optional>

#include "platform/kit.h"
#include "platform/pixel_kernels.h"
#include "kit_images.h"

namespace kove {
namespace {

using kernels::BlendParams;
using kernels::BlendPixel;
using testing::SamePixels;

// Expected target: fn(x, y, old pixel) -> new pixel for every pixel.
template <typename Fn>
Image Model(const Image& target, Fn fn) {
    // Starts from a copy so the size and every untouched pixel carry over; fn gets int64
    // coordinates so models can subtract rectangle origins near INT_MIN or INT_MAX without
    // overflow.
    Image out = target;
    for (int y = 0; y < out.h; ++y) {
        for (int x = 0; x < out.w; ++x) out.Row32(y)[x] = fn(int64_t(x), int64_t(y), target.Row32(y)[x]);
    }
    return out;
}

// Returns the image only when (x, y) lies inside it; models use a null result to leave the target
// pixel unchanged, so source positions off the image are skipped rather than clamped to an edge.
const Image* PixelSource(const Image& img, int64_t x, int64_t y) {
    return x >= 0 && y >= 0 && x < img.w && y < img.h ? &img : nullptr;
}

BlendParams Params(bool srcAlpha, int opacity) {
    BlendParams p;
    p.srcAlpha = srcAlpha;
    p.opacity = opacity;
    return p;
}

// int64 fields let the models add and subtract coordinates and sizes that reach the ends of int;
// the draw calls get them cast back to int.
struct Rect {
    int64_t x, y, w, h;
};

class Draw : public testing::KitImages {
protected:
    KitGraphHandle target = kKitNoGraph;  // a graph target bigger than the region checked
    void SetUp() override {
        KitImages::SetUp();
        // 20x16 is smaller than the 24x18 back buffer, so the same rectangles clip differently on
        // the two targets.
        target = RandomGraph(20, 16);
    }
    // The surfaces a draw goes to in these tests.
    std::vector<KitGraphHandle> Targets() { return {kKitBackBuffer, target}; }
    Image& Surface(KitGraphHandle t) { return t == kKitBackBuffer ? kit.backBuffer : G(t); }
    // The state variations every draw is checked with: opaque copy, pixel
    // alpha, alpha times opacity, and opacity ignored by BlendMode::None.
    struct State {
        BlendMode mode;
        // opacity and useTransparency are what the draw calls are given; params is what the model
        // expects the kernels to apply, and the two can differ, as in the last state, where
        // BlendMode::None drops opacity 10 yet transparency 1 still turns on source alpha.
        int opacity, useTransparency;
        BlendParams params;
    };
    std::vector<State> States() {
        // The fourth state uses alpha mode without transparency: source alpha is off and only
        // opacity 77 blends.
        return {{BlendMode::None, 255, 0, Params(false, 255)},
                {BlendMode::Alpha, 255, 1, Params(true, 255)},
                {BlendMode::Alpha, 100, 1, Params(true, 100)},
                {BlendMode::Alpha, 77, 0, Params(false, 77)},
                {BlendMode::None, 10, 1, Params(true, 255)}};
    }
    // Runs draw() on every target, state and kernel path; compares with
    // the model.
    template <typename DrawFn, typename ModelFn>
    void Check(const char* what, DrawFn draw, ModelFn model) {
        // Every combination runs once with the vector kernels allowed and once forced scalar, and
        // both must match the same model.
        for (bool scalar : {false, true}) {
            kernels::SetForceScalar(scalar);
            for (KitGraphHandle t : Targets()) {
                for (const State& s : States()) {
                    // Snapshot taken before the draw: the model is computed from it, and it is
                    // written back afterwards so each state starts from identical pixels.
                    const Image before = Surface(t);
                    KitSetDrawTarget(kit, t);
                    KitSetBlendMode(kit, s.mode, s.opacity);
                    // ASSERT returns from Check at the first failure, skipping the restore and the
                    // scalar reset below; TearDown still clears the scalar flag.
                    ASSERT_EQ(draw(s.useTransparency), 0) << what;
                    const Image want = Model(before, [&](int64_t x, int64_t y, uint32_t d) {
                        return model(x, y, d, s.params);
                    });
                    ASSERT_TRUE(SamePixels(Surface(t), want))
                        << what << " target " << t << " mode " << int(s.mode) << " opacity " << s.opacity
                        << " transparency " << s.useTransparency << " scalar " << scalar;
                    Surface(t) = before;
                }
            }
        }
        // Leaves the vector path selected for anything the test does after Check.
        kernels::SetForceScalar(false);
    }
};

// Positions and sizes that stress clipping: inside, across each edge, fully
// outside, source rectangles reaching outside the source, empty and
// negative sizes, and coordinates at the ends of int.
const Rect kDest[] = {{3, 2, 0, 0},     {-3, 4, 0, 0},       {15, 1, 0, 0},   {2, -4, 0, 0},
                      {5, 12, 0, 0},    {-9, 0, 0, 0},       {20, 0, 0, 0},   {0, 16, 0, 0},
                      {0, -7, 0, 0},    {INT_MIN, 0, 0, 0},  {0, INT_MAX, 0, 0}};
// Each source rectangle is tried with every destination in kDest; x of INT_MIN or INT_MAX - 2 with
// a width of INT_MAX makes x + w leave int, which the int64 model handles.
const Rect kSrcRect[] = {{0, 0, 9, 7},       {2, 1, 5, 4},         {-2, -1, 6, 5},
                         {5, 4, 7, 6},       {0, 0, 1, 1},         {8, 6, 1, 1},
                         {0, 0, 0, 5},       {0, 0, -3, 4},        {3, 2, 20, 20},
                         {INT_MIN, 0, INT_MAX, 7}, {0, 0, INT_MAX, INT_MAX},
                         {INT_MAX - 2, 0, INT_MAX, 3}, {-5, -5, INT_MAX, INT_MAX}};

TEST_F(Draw, ImageRectAndMirrorClipLikeTheModel) {
    // 9x7 matches the first source rectangle, so {0, 0, 9, 7} is the whole image.
    const KitGraphHandle img = RandomGraph(9, 7);
    const Image src = G(img);
    for (const Rect& d : kDest) {
        for (const Rect& s : kSrcRect) {
            for (int mirror : {0, 1}) {
                auto draw = [&](int useTransparency) {
                    return KitDrawImageRect(kit, int(d.x), int(d.y), int(s.x), int(s.y), int(s.w),
                                            int(s.h), img, useTransparency, mirror);
                };
                auto model = [&](int64_t x, int64_t y, uint32_t px, const BlendParams& p) {
                    // j, k: position inside the destination rectangle, whose size comes from the
                    // source rectangle; a zero or negative s.w or s.h fails the bound for every
                    // pixel, so nothing is drawn.
                    const int64_t j = x - d.x, k = y - d.y;
                    if (j < 0 || k < 0 || j >= s.w || k >= s.h) return px;
                    // With mirror the columns are read right to left: for s = {2, 1, 5, 4}, j = 0
                    // reads source column 6 and j = 4 reads column 2; rows are never flipped.
                    const int64_t sx = mirror ? s.x + s.w - 1 - j : s.x + j, sy = s.y + k;
                    // Parts of the source rectangle outside the image leave the target as it was,
                    // mirrored or not.
                    return PixelSource(src, sx, sy) ? BlendPixel(px, src.Row32(int(sy))[sx], p) : px;
                };
                std::string what = "at " + std::to_string(d.x) + "," + std::to_string(d.y) +
                                   " src " + std::to_string(s.x) + "," + std::to_string(s.y) + " " +
                                   std::to_string(s.w) + "x" + std::to_string(s.h) + " mirror " +
                                   std::to_string(mirror);
                Check(what.c_str(), draw, model);
            }
        }
    }
}

TEST_F(Draw, WholeImageOnOddAndTinySizes) {
    // Sizes from 1x1 up to 40x30, which is larger than both targets.
    for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {13, 1}, {31, 3}, {24, 18}, {40, 30}}) {
        const KitGraphHandle img = RandomGraph(w, h);
        const Image src = G(img);
        // (-1, -1) clips the first row and column; (23, 17) is the last back-buffer pixel and lies
        // outside the 20x16 graph target.
        for (auto [x, y] : {std::pair{0, 0}, {-1, -1}, {23, 17}, {5, 3}}) {
            auto draw = [&](int t) { return KitDrawImage(kit, x, y, img, t); };
            auto model = [&](int64_t px, int64_t py, uint32_t d, const BlendParams& p) {
                return PixelSource(src, px - x, py - y)
                           ? BlendPixel(d, src.Row32(int(py - y))[px - x], p)
                           : d;
            };
            Check("whole image", draw, model);
        }
    }
}

TEST_F(Draw, BlendStateReachesThePixels) {
    // One pixel of a known colour over a known target: alpha 128 halves,
    // brightness darkens, the back buffer's alpha stays 255, a graph
    // target's alpha combines.
    const KitGraphHandle img = Graph(1, 1, [](int, int) { return 0x80C86432u; });
    // The 1x1 source 0x80C86432 has alpha 128 over this opaque pixel, so each channel lands about
    // halfway: red 200 over 100 gives 150 (0x96), and green 100 over 150 and blue 50 over 200 both
    // give 125 (0x7D).
    kit.backBuffer.Row32(0)[0] = 0xFF6496C8;
    G(target).Row32(0)[0] = 0x00000000;
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    ASSERT_EQ(KitDrawImage(kit, 0, 0, img, 1), 0);
    EXPECT_EQ(kit.backBuffer.Row32(0)[0], 0xFF967D7Du);
    KitSetDrawTarget(kit, target);
    ASSERT_EQ(KitDrawImage(kit, 0, 0, img, 1), 0);
    // Over a fully transparent graph pixel the alpha stays 0x80 and the colour channels come out
    // at half the source's: 200, 100, 50 become 100, 50, 25.
    EXPECT_EQ(G(target).Row32(0)[0], 0x80643219u);
    KitSetDrawTarget(kit, kKitBackBuffer);
    kit.backBuffer.Row32(0)[0] = 0xFF000000;
    // With transparency 0 the source draws opaque; red 200 is scaled by 128/255 to 100 (0x64),
    // green 100 stays 100, and blue is scaled by 0.
    KitSetBrightness(kit, 128, 255, 0);
    ASSERT_EQ(KitDrawImage(kit, 0, 0, img, 0), 0);
    EXPECT_EQ(kit.backBuffer.Row32(0)[0], 0xFF646400u);
    KitSetBrightness(kit, 255, 255, 255);
    KitSetBlendMode(kit, BlendMode::Alpha, 0);  // opacity 0 draws nothing at all
    ASSERT_EQ(KitDrawImage(kit, 0, 0, img, 0), 0);
    // Still the pixel left by the brightness draw.
    EXPECT_EQ(kit.backBuffer.Row32(0)[0], 0xFF646400u);
}

TEST_F(Draw, BadHandlesFail) {
    const KitGraphHandle img = RandomGraph(4, 4);
    // 999 is a handle never created in this kit.
    EXPECT_EQ(KitDrawImage(kit, 0, 0, KitGraphHandle{999}, 1), -1);
    EXPECT_EQ(KitDrawImageRect(kit, 0, 0, 0, 0, 2, 2, kKitNoGraph, 1, 0), -1);
    EXPECT_EQ(KitDrawImageStretched(kit, 0, 0, 5, 5, KitGraphHandle{999}, 1), -1);
    // Both argument orders are checked: a bad rule handle and a bad image handle each fail.
    EXPECT_EQ(KitDrawImageThroughRule(kit, 0, 0, img, 1, KitGraphHandle{999}, 10, 64), -1);
    EXPECT_EQ(KitDrawImageThroughRule(kit, 0, 0, KitGraphHandle{999}, 1, img, 10, 64), -1);
    const KitGraphHandle gone = RandomGraph(4, 4);
    // The target is deleted while still selected, so every draw below must fail rather than write
    // to it, including a box, which takes no source image.
    KitSetDrawTarget(kit, gone);
    KitDeleteImage(kit, gone, 0);
    EXPECT_EQ(KitDrawImage(kit, 0, 0, img, 1), -1);
    EXPECT_EQ(KitDrawBox(kit, 0, 0, 2, 2, 0xFFFFFF, 1), -1);
    EXPECT_EQ(KitDrawImageStretched(kit, 0, 0, 5, 5, img, 1), -1);
    EXPECT_EQ(KitDrawImageThroughRule(kit, 0, 0, img, 1, img, 10, 64), -1);
}

TEST_F(Draw, ImageDrawnOntoItselfReadsTheOldPixels) {
    const Image before = G(target);
    // copy holds the same pixels in a separate graph and gives the result a draw must produce when
    // source and target do not alias.
    const KitGraphHandle copy = Graph(before.w, before.h, [&](int x, int y) { return before.Row32(y)[x]; });
    KitSetDrawTarget(kit, target);
    KitSetBlendMode(kit, BlendMode::Alpha, 200);
    // Drawing target onto itself one pixel down and right overlaps source and destination, so a
    // draw that read pixels it had already written would differ from the copy draw.
    ASSERT_EQ(KitDrawImage(kit, 1, 1, target, 1), 0);
    const Image viaSelf = G(target);
    G(target) = before;
    ASSERT_EQ(KitDrawImage(kit, 1, 1, copy, 1), 0);
    EXPECT_TRUE(SamePixels(viaSelf, G(target)));
}

// --- Stretched draws ---------------------------------------------------------

// The documented sampling: target column i of an n-wide rectangle maps to
// source position ((2i + 1) * size) / (2n) (pixel centres), in 1/65536.
int64_t Centre(int64_t i, int64_t size, int64_t n, int64_t scale) {
    // __int128 keeps (2i + 1) * size * scale from overflowing when n nears 2^32 and scale is
    // 65536. Example: 7 source columns over n = 14 gives 7 / 28 = 0 for i = 0 and 189 / 28 = 6 for
    // i = 13, so the end columns map to the end pixels.
    return int64_t((__int128(2 * i + 1) * size * scale) / (2 * n));
}

// Premultiplied bilinear sample, as docs/pixels.md defines it.
uint32_t BilinearModel(const Image& src, int64_t i, int64_t k, int64_t dw, int64_t dh, bool srcAlpha) {
    auto tap = [](int64_t i, int64_t size, int64_t n) {
        // Moving back half a pixel gives the left tap; positions before the first centre are
        // negative but never below -32768, so their floor is -1.
        const int64_t pos = Centre(i, size, n, 65536) - 32768;
        const int64_t left = pos < 0 ? -1 : pos / 65536;
        // The weight is the fractional part in 1/128 steps (0..127) toward the right neighbour.
        return std::pair{left, int((pos - left * 65536) >> 9)};
    };
    const auto [x0, wx] = tap(i, src.w, dw);
    const auto [y0, wy] = tap(k, src.h, dh);
    auto premul = [&](int64_t x, int64_t y, int c) -> int {
        // Coordinates are clamped, so taps past an edge repeat the edge pixel.
        const uint32_t px = src.Row32(int(std::clamp<int64_t>(y, 0, src.h - 1)))
                                [std::clamp<int64_t>(x, 0, src.w - 1)];
        // Without source alpha every pixel counts as opaque; colour is multiplied by alpha before
        // mixing, so fully transparent pixels add no colour.
        const int a = srcAlpha ? int(px >> 24) : 255;
        return c == 3 ? a : int(kernels::Div255(((px >> (8 * c)) & 255) * uint32_t(a)));
    };
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        // Vertical mix of the left column, with the two weights summing to 128.
        const int l = premul(x0, y0, c) * (128 - wy) + premul(x0, y0 + 1, c) * wy;
        const int r = premul(x0 + 1, y0, c) * (128 - wy) + premul(x0 + 1, y0 + 1, c) * wy;
        // Both mixes together scale by 128 * 128 = 16384, so adding 8192 and shifting by 14 rounds
        // to nearest; channel 3 yields the mixed alpha.
        out |= uint32_t((l * (128 - wx) + r * wx + 8192) >> 14) << (8 * c);
    }
    return out;
}

TEST_F(Draw, StretchedNearestAndBilinearFollowTheModel) {
    const KitGraphHandle img = RandomGraph(7, 5);
    const Image src = G(img);
    // Covers a 1x1 target, down- and upscales, and two rectangles spanning nearly all of int whose
    // right edge still fits in int (INT_MIN + 4294967295 is INT_MAX).
    const Rect rects[] = {{2, 3, 14, 10},  {1, 1, 3, 2},    {-4, -3, 13, 11},  {6, 4, 1, 1},
                          {-40, -30, 70, 55}, {5, 5, 7, 5},  {10, 2, 30, 3},
                          {INT_MIN, INT_MIN, 4294967295LL, 4294967295LL},
                          {-1000000000, 3, 2000000000, 9}};
    for (const Rect& r : rects) {
        for (int filter : {0, 1}) {
            KitSetFilterMode(kit, filter);
            // x2 and y2 are exclusive corners.
            const int x2 = int(r.x + r.w), y2 = int(r.y + r.h);
            auto draw = [&](int t) {
                return KitDrawImageStretched(kit, int(r.x), int(r.y), x2, y2, img, t);
            };
            auto model = [&](int64_t x, int64_t y, uint32_t d, const BlendParams& p) {
                // dw and dh are recomputed in int64 from the int corners.
                const int64_t i = x - r.x, k = y - r.y, dw = x2 - r.x, dh = y2 - r.y;
                if (i < 0 || k < 0 || i >= dw || k >= dh) return d;
                if (filter == 0) {
                    const uint32_t s =
                        src.Row32(int(Centre(k, src.h, dh, 1)))[Centre(i, src.w, dw, 1)];
                    return BlendPixel(d, s, p);
                }
                // Bilinear at an exact 1:1 size copies pixels straight instead of going through
                // the premultiplied path.
                if (dw == src.w && dh == src.h) return BlendPixel(d, src.Row32(int(k))[i], p);
                // Otherwise the premultiplied sample is blended by the premultiplied blend, so
                // source alpha is not applied twice.
                return kernels::BlendPremultipliedPixel(d, BilinearModel(src, i, k, dw, dh, p.srcAlpha),
                                                        p);
            };
            const std::string what = "stretch " + std::to_string(r.x) + "," + std::to_string(r.y) +
                                     " " + std::to_string(r.w) + "x" + std::to_string(r.h) +
                                     " filter " + std::to_string(filter);
            Check(what.c_str(), draw, model);
        }
    }
}

TEST_F(Draw, StretchedDegenerateRectanglesDrawNothing) {
    const KitGraphHandle img = RandomGraph(5, 5);
    const Image before = kit.backBuffer;
    for (int filter : {0, 1}) {
        KitSetFilterMode(kit, filter);
        EXPECT_EQ(KitDrawImageStretched(kit, 10, 10, 4, 15, img, 1), 0);  // inverted
        EXPECT_EQ(KitDrawImageStretched(kit, 10, 10, 15, 10, img, 1), 0);  // empty
        // Inverted again, with the corners at both ends of int.
        EXPECT_EQ(KitDrawImageStretched(kit, INT_MAX, 0, INT_MIN, 5, img, 1), 0);
    }
    // No pixel changed across all six calls.
    EXPECT_TRUE(SamePixels(kit.backBuffer, before));
}

TEST_F(Draw, BilinearKeepsTransparentColourOut) {
    // Opaque white beside fully transparent red: the samples between them
    // are white at falling opacity, never pink.
    const KitGraphHandle img = Graph(2, 1, [](int x, int) { return x == 0 ? 0xFFFFFFFFu : 0x00FF0000u; });
    // An opaque black background, so any colour in the result came from the drawn image.
    for (int y = 0; y < kit.backBuffer.h; ++y) std::fill_n(kit.backBuffer.Row32(y), kit.backBuffer.w, 0xFF000000u);
    KitSetFilterMode(kit, 1);
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    ASSERT_EQ(KitDrawImageStretched(kit, 0, 0, 8, 1, img, 1), 0);
    for (int x = 0; x < 8; ++x) {
        const uint32_t px = kit.backBuffer.Row32(0)[x];
        // Red equals blue only if the transparent red pixel added no colour; mixing colours before
        // premultiplying would tint the fade red.
        EXPECT_EQ((px >> 16) & 255, px & 255) << x;  // red == blue: grey
    }
    // Column 0 samples before the first source centre; both taps clamp to the white pixel, so it
    // stays pure white.
    EXPECT_EQ(kit.backBuffer.Row32(0)[0], 0xFFFFFFFFu);
    // Column 7: pos = 15 * 2 * 65536 / 16 - 32768 = 90112, so the left tap is 1 and the right tap
    // 2 clamps to 1; both are the transparent pixel, and the black shows unchanged.
    EXPECT_EQ(kit.backBuffer.Row32(0)[7], 0xFF000000u);
}

// --- Boxes -------------------------------------------------------------------

TEST_F(Draw, BoxesFilledAndOutlinedFollowTheModel) {
    // Neutral brightness, so the box colour reaches the pixels unscaled.
    KitSetBrightness(kit, 255, 255, 255);
    // Corners in either order, one-pixel and zero-width boxes, boxes past the edges, one spanning
    // int, and the whole back buffer.
    const int boxes[][4] = {{2, 3, 9, 8},      {4, 4, 5, 5},       {4, 2, 5, 9},   {3, 6, 12, 7},
                            {6, 2, 8, 10},     {9, 8, 2, 3},       {-5, -5, 6, 6}, {15, 10, 40, 30},
                            {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 24, 18}, {3, 3, 3, 9}};
    for (const auto& b : boxes) {
        for (int filled : {0, 1}) {
            // The lambda's transparency argument is ignored; filled goes into that parameter slot.
            auto draw = [&](int) { return KitDrawBox(kit, b[0], b[1], b[2], b[3], 0xAA336699, filled); };
            auto model = [&](int64_t x, int64_t y, uint32_t d, const BlendParams& p) {
                // Corners are normalised, and the box covers l..r-1 by t..bo-1, so {3, 3, 3, 9}
                // has zero width and draws nothing while {4, 4, 5, 5} is one pixel.
                const int64_t l = std::min(b[0], b[2]), r = std::max(b[0], b[2]);
                const int64_t t = std::min(b[1], b[3]), bo = std::max(b[1], b[3]);
                if (x < l || x >= r || y < t || y >= bo) return d;
                const bool edge = x == l || x == r - 1 || y == t || y == bo - 1;
                if (!filled && !edge) return d;
                // The colour's alpha byte 0xAA is not used: the box is drawn as opaque and only
                // the state's opacity blends it.
                return BlendPixel(d, 0xFF336699, Params(false, p.opacity));
            };
            Check("box", draw, model);
        }
    }
}

// --- Rule draws --------------------------------------------------------------

class RuleDraw : public Draw {
protected:
    // A grey ramp rule as the transitions make them: an 8-bit image whose
    // palette entry i is grey i.
    KitGraphHandle Rule(int w, int h, const std::function<int(int, int)>& value) {
        const KitSoftImageHandle soft = KitCreateSoftImagePal8(kit, w, h);
        // Arguments are index, red, green, blue, alpha: entry i is opaque grey i, so each stored
        // index is the rule value.
        for (int i = 0; i < 256; ++i) KitSetSoftImagePalette(kit, soft, i, i, i, i, 255);
        uint8_t* px = KitSoftImagePixels(kit, soft);
        for (int y = 0; y < h; ++y) {
            // The pitch counts bytes with rows padded to 4, so rows are indexed by y * pitch, not
            // y * w.
            for (int x = 0; x < w; ++x) px[y * KitSoftImagePitch(kit, soft) + x] = uint8_t(value(x, y));
        }
        const KitGraphHandle g = KitCreateRuleImageFromSoft(kit, soft);
        KitDeleteSoftImage(kit, soft);
        return g;
    }
};

TEST_F(RuleDraw, FactorFromRuleValueBorderAndRange) {
    const KitGraphHandle img = RandomGraph(11, 9);
    const Image src = G(img);
    // Random values 0..255, one for each pixel of the same-sized image.
    const KitGraphHandle rule = Rule(11, 9, [this](int, int) { return int(rng() % 256); });
    const Image ruleImg = G(rule);
    // Borders and ranges include values outside 0..255 and a negative range; whatever RuleFactor
    // gives for them is what the draw must match.
    for (int border : {-3, 0, 1, 100, 128, 254, 255, 300}) {
        for (int range : {-1, 1, 2, 64, 255, 999}) {
            for (auto [x, y] : {std::pair{2, 3}, {-4, -2}, {18, 12}}) {
                auto draw = [&](int t) {
                    return KitDrawImageThroughRule(kit, x, y, img, t, rule, border, range);
                };
                auto model = [&](int64_t px, int64_t py, uint32_t d, const BlendParams& p) {
                    const int64_t i = px - x, k = py - y;
                    // The rule is read at the same offsets as the image, so both clip alike.
                    if (!PixelSource(src, i, k)) return d;
                    // Rule pixels are grey, so Brightness returns the stored value.
                    const int r = kernels::Brightness(ruleImg.Row32(int(k))[i]);
                    return BlendPixel(d, src.Row32(int(k))[i], p, kernels::RuleFactor(r, border, range));
                };
                Check("rule", draw, model);
            }
        }
    }
}

TEST_F(RuleDraw, EndpointsAndHardEdge) {
    const KitGraphHandle img = RandomGraph(16, 12);
    // x * 16 + y stays at or below 251 on 16x12, so every pixel has a distinct value and the
    // modulo never wraps.
    const KitGraphHandle rule = Rule(16, 12, [](int x, int y) { return (x * 16 + y) % 256; });
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    const Image before = kit.backBuffer;
    // Border 0: exactly the plain draw.
    ASSERT_EQ(KitDrawImage(kit, 2, 2, img, 1), 0);
    const Image plain = kit.backBuffer;
    kit.backBuffer = before;
    // Border 0 with range 64 must match the plain draw exactly.
    ASSERT_EQ(KitDrawImageThroughRule(kit, 2, 2, img, 1, rule, 0, 64), 0);
    EXPECT_TRUE(SamePixels(kit.backBuffer, plain));
    // Border 255: nothing.
    kit.backBuffer = before;
    ASSERT_EQ(KitDrawImageThroughRule(kit, 2, 2, img, 1, rule, 255, 64), 0);
    EXPECT_TRUE(SamePixels(kit.backBuffer, before));
    // Range 1: every pixel either fully drawn or untouched, split at the
    // rule value 128 for border 128.
    kit.backBuffer = before;
    ASSERT_EQ(KitDrawImageThroughRule(kit, 2, 2, img, 1, rule, 128, 1), 0);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint32_t got = kit.backBuffer.Row32(y + 2)[x + 2];
            // Values of 128 and above show the image: (8, 0) has 128 and is drawn, (7, 11) has 123
            // and is not.
            const bool shown = (x * 16 + y) % 256 >= 128;
            EXPECT_EQ(got, (shown ? plain : before).Row32(y + 2)[x + 2]) << x << "," << y;
        }
    }
}

TEST_F(RuleDraw, OutsideASmallerRuleNothingIsDrawn) {
    const KitGraphHandle img = RandomGraph(12, 10);
    // A 5x4 rule of value 200; with border 0 the image is drawn at full strength wherever the rule
    // exists.
    const KitGraphHandle rule = Rule(5, 4, [](int, int) { return 200; });
    const Image before = kit.backBuffer;
    // Transparency 0 draws source pixels opaque, hence the OR with 0xFF000000 in the expectation.
    ASSERT_EQ(KitDrawImageThroughRule(kit, 1, 1, img, 0, rule, 0, 64), 0);
    for (int y = 0; y < kit.backBuffer.h; ++y) {
        for (int x = 0; x < kit.backBuffer.w; ++x) {
            // Only the 5x4 area under the rule at offset (1, 1) changes; the rest of the 12x10
            // image is not drawn.
            const bool inRule = x >= 1 && x < 6 && y >= 1 && y < 5;
            const uint32_t want = inRule ? G(img).Row32(y - 1)[x - 1] | 0xFF000000 : before.Row32(y)[x];
            ASSERT_EQ(kit.backBuffer.Row32(y)[x], want) << x << "," << y;
        }
    }
}

// --- Vector and scalar kernels through whole draws --------------------------

TEST_F(Draw, RandomDrawsGiveTheSamePixelsOnBothKernelPaths) {
    std::vector<KitGraphHandle> images;
    // Six images from 1x1 to 40x30, used both as sources and as rules.
    for (int i = 0; i < 6; ++i) images.push_back(RandomGraph(1 + int(rng() % 40), 1 + int(rng() % 30)));
    // A 61x47 target, larger than any image, holding random non-opaque pixels so the target's
    // alpha takes part.
    const KitGraphHandle big = KitCreateEmptyImage(kit, 61, 47, 0);
    FillRandom(G(big), false);
    const Image start = G(big);
    // Coordinates from -40 to 79, reaching past every edge of the target.
    auto coord = [this] { return int(rng() % 120) - 40; };
    std::vector<std::function<void()>> ops;
    // Every random value is taken here and captured by value, so both replays below run the same
    // 400 operations.
    for (int i = 0; i < 400; ++i) {
        const KitGraphHandle img = images[rng() % images.size()];
        const int kind = int(rng() % 5);
        const BlendMode mode = rng() % 2 != 0 ? BlendMode::Alpha : BlendMode::None;
        const int op = int(rng() % 256);
        const int br = int(rng() % 256), filter = int(rng() % 2), t = int(rng() % 2);
        const int a = coord(), b = coord(), c = coord(), d = coord(), e = coord(), f = coord();
        const KitGraphHandle rule = images[rng() % images.size()];
        ops.push_back([=, this] {
            KitSetBlendMode(kit, mode, op);
            KitSetBrightness(kit, br, 255, 255 - br);
            KitSetFilterMode(kit, filter);
            switch (kind) {
                case 0: KitDrawImage(kit, a, b, img, t); break;
                // op & 1 picks mirroring; the source coordinates are divided by 4 to stay near the
                // images.
                case 1: KitDrawImageRect(kit, a, b, c / 4, d / 4, e, f, img, t, op & 1); break;
                case 2: KitDrawImageStretched(kit, a, b, c, d, img, t); break;
                // op * 0x10101 makes a grey colour with red, green and blue all equal to op.
                case 3: KitDrawBox(kit, a, b, c, d, uint32_t(op * 0x10101), t); break;
                // The range runs from 1 to 64.
                case 4: KitDrawImageThroughRule(kit, a, b, img, t, rule, op, 1 + br / 4); break;
            }
        });
    }
    KitSetDrawTarget(kit, big);
    // Return values are ignored; only the final pixels are compared.
    for (auto& op : ops) op();
    const Image vector = G(big);
    // Back to the same starting pixels for the scalar replay.
    G(big) = start;
    kernels::SetForceScalar(true);
    for (auto& op : ops) op();
    // Both paths must agree bit for bit after all 400 operations.
    EXPECT_TRUE(SamePixels(vector, G(big)));
}

}  // namespace
}  // namespace kove
