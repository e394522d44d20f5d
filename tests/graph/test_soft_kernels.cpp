// Soft-image kernels: the blend's own rounding, clipping at every edge with
// a guard band of untouched pixels around the target, and the AVX2 rows
// against the scalar references.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "graph/soft_kernels.h"
#include "platform/pixel_kernels.h"
#include "tests/support/headless_kit.h"

namespace kove {
namespace {

// The generator is seeded with 777, so the random pictures are the same on every run.
class SoftKernels : public testing::HeadlessKitTest {
protected:
    std::mt19937 rng{777};

    // Resets the forced-scalar switch, so a test that forced it does not affect later tests.
    void TearDown() override { kernels::SetForceScalar(false); }

    // An XRGB picture gets its alpha byte set to FF, so its pixels read back opaque.
    KitSoftImageHandle Make(int w, int h, uint32_t fill, KitPixelFormat f = KitPixelFormat::ARGB) {
        KitSoftImageHandle s = f == KitPixelFormat::XRGB ? KitCreateSoftImageXRGB(K(), w, h)
                                                         : KitCreateSoftImageARGB(K(), w, h);
        EXPECT_NE(s, kKitNoSoftImage);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Px(s, x, y) = f == KitPixelFormat::XRGB ? fill | 0xFF000000 : fill;
        return s;
    }
    // Independent draws clear the alpha of about a quarter of the pixels and set it to FF in about
    // a quarter. The data then has alpha 0 and alpha 255 next to random alphas.
    KitSoftImageHandle Random(int w, int h) {
        KitSoftImageHandle s = Make(w, h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t v = rng();
                if (rng() % 4 == 0) v &= 0x00FFFFFF;
                if (rng() % 4 == 1) v |= 0xFF000000;
                Px(s, x, y) = v;
            }
        return s;
    }
    // The row starts pitch bytes times y into the buffer, then x counts 32-bit pixels. The result
    // is a reference, so tests can write through it.
    uint32_t& Px(KitSoftImageHandle s, int x, int y) {
        return reinterpret_cast<uint32_t*>(KitSoftImagePixels(K(), s) + y * KitSoftImagePitch(K(), s))[x];
    }
    // Flattens row by row and drops the pitch padding, so two pictures compare as plain vectors.
    std::vector<uint32_t> Pixels(KitSoftImageHandle s) {
        int w = 0, h = 0;
        KitSoftImageSize(K(), s, &w, &h);
        std::vector<uint32_t> v;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) v.push_back(Px(s, x, y));
        return v;
    }
};

TEST_F(SoftKernels, BlendRoundsByShiftAndKeepsDestinationAlpha) {
    struct Case {
        uint32_t dst, src, want;
    };
    const Case cases[] = {
        // Alpha 0 leaves the colour; the destination alpha byte stays.
        {0x7F102030, 0x00FFFFFF, 0x7F0F1F2F},  // (255 * d) >> 8 loses one step
        // Blue 200 at alpha 128 over blue 100: (127 * 100 + 200 * 128) >> 8 = 149.
        {0xFF000064, 0x800000C8, 0xFF000095},
        // Alpha 255 gives src * 255 >> 8: one less than src, 0 stays 0.
        {0x12FFFFFF, 0xFF80FF00, 0x127FFE00},
        {0x00000000, 0x80FFFFFF, 0x007F7F7F},
    };
    // Each case runs through both the scalar and the vector kernels. The width of 9 is one 8-pixel
    // block plus one pixel left over.
    for (const Case& c : cases) {
        for (bool scalar : {true, false}) {
            kernels::SetForceScalar(scalar);
            KitSoftImageHandle d = Make(9, 1, c.dst), s = Make(9, 1, c.src);
            BlendImage(K(), d, 0, 0, s);
            for (int x = 0; x < 9; ++x) EXPECT_EQ(Px(d, x, 0), c.want) << std::hex << c.dst << " " << c.src;
        }
    }
}

// Every kernel that places a picture: a 5x4 source onto a 7x6 target at
// positions past every edge; pixels outside the clipped rectangle keep the
// guard value.
TEST_F(SoftKernels, PlacingKernelsClipAtEveryEdge) {
    const uint32_t guard = 0xFF0A0B0C;
    const int W = 7, H = 6, sw = 5, sh = 4;
    // The 5x4 source goes from wholly left of the target (x -6, ending at -1) to wholly right of
    // it (x 8). Vertically it runs from wholly above (y -5) to wholly below (y 7), so every
    // partial overlap in between is tried.
    for (int y = -5; y <= H + 1; ++y) {
        for (int x = -6; x <= W + 1; ++x) {
            for (int kind = 0; kind < 3; ++kind) {
                KitSoftImageHandle d = Make(W, H, guard), s = Make(sw, sh, 0xFF336699);
                if (kind == 0) BlendImage(K(), d, x, y, s);
                if (kind == 1) GreyCopy(K(), d, x, y, 0, s);
                if (kind == 2) CopyImage(K(), d, x, y, s);
                // Copy keeps 0xFF336699. Blend at alpha 255 gives each channel times 255 >> 8:
                // 0x33 becomes 0x32, 0x66 becomes 0x65, 0x99 becomes 0x98. Grey mode 0 gives the
                // mean (0x33 + 0x66 + 0x99) / 3 = 0x66 in every channel.
                const uint32_t inside = kind == 1 ? 0xFF666666 : kind == 0 ? 0xFF326598 : 0xFF336699;
                for (int j = 0; j < H; ++j)
                    for (int i = 0; i < W; ++i) {
                        const bool in = i >= x && i < x + sw && j >= y && j < y + sh;
                        ASSERT_EQ(Px(d, i, j), in ? inside : guard) << kind << " at " << x << "," << y;
                    }
                KitDeleteSoftImage(K(), d);
                KitDeleteSoftImage(K(), s);
            }
        }
    }
}

TEST_F(SoftKernels, BlendRectReadsOnlyInsideTheSource) {
    KitSoftImageHandle d = Make(6, 6, 0xFF000000), s = Make(4, 4, 0xFFFFFFFF);
    // A 5x5 part starting at (2, -1) of a 4x4 source: only source columns
    // 2..3 and rows 0..3 exist; they land at x 1..2, y 1..4.
    BlendRect(K(), d, 1, 0, s, 2, -1, 5, 5);
    for (int j = 0; j < 6; ++j)
        for (int i = 0; i < 6; ++i) {
            const bool in = i >= 1 && i <= 2 && j >= 1 && j <= 4;
            // White at alpha 255 over black gives 255 * 255 >> 8 = 254, or 0xFE, per channel.
            EXPECT_EQ(Px(d, i, j), in ? 0xFFFEFEFEu : 0xFF000000u) << i << "," << j;
        }
}

// The corners may come in any order, and the larger ones are exclusive, so (1, 1, 4, 3) covers
// columns 1..3 and rows 1..2. The frame is worked out before clipping. For (-3, -2, 2, 2) only the
// right column 1 (rows 0..1) and the bottom row 1 (columns 0..1) fall inside, which leaves row 0
// with only column 1.
TEST_F(SoftKernels, FillAndFrameOrderCornersAndClip) {
    struct Case {
        int x1, y1, x2, y2;
        const char* fill;   // 5x4 picture, '#' = value
        const char* frame;
    };
    const Case cases[] = {
        {1, 1, 4, 3, "......###..###......", "......###..###......"},
        {4, 3, 1, 0, ".###..###..###......", ".###..#.#..###......"},  // inverted
        {-3, -2, 2, 2, "##...##.............", ".#...##............."},  // edges outside
        {0, 0, 5, 4, "####################", "######...##...######"},
        {2, 2, 2, 3, "....................", "...................."},  // empty
        {9, 9, 20, 20, "....................", "...................."},
    };
    for (const Case& c : cases) {
        for (int op = 0; op < 2; ++op) {
            // The starting value differs from the drawn colour, so every written pixel can be
            // spotted.
            KitSoftImageHandle p = Make(5, 4, 0x01010101);
            (op ? FrameRect : FillRect)(K(), p, c.x1, c.y1, c.x2, c.y2, 0x80FF0000);
            std::string got;
            // Only an exact match counts, so this also checks that the colour is stored as given,
            // alpha 0x80 included, not blended.
            for (uint32_t v : Pixels(p)) got += v == 0x80FF0000 ? '#' : '.';
            EXPECT_EQ(got, op ? c.frame : c.fill) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
        }
    }
    // The 1x1 picture; an XRGB picture stays opaque.
    KitSoftImageHandle one = Make(1, 1, 0, KitPixelFormat::XRGB);
    // The colour has alpha 00, yet the XRGB picture still reads back with alpha FF.
    FrameRect(K(), one, 0, 0, 1, 1, 0x00123456);
    EXPECT_EQ(Px(one, 0, 0), 0xFF123456u);
}

// ReadPixel gives 0 outside the picture or for no handle. CloneImage makes an XRGB copy whose
// alpha bytes read FF.
TEST_F(SoftKernels, ReadPixelCopiesAndClones) {
    KitSoftImageHandle s = Random(3, 2);
    EXPECT_EQ(ReadPixel(K(), s, 2, 1), Px(s, 2, 1));
    EXPECT_EQ(ReadPixel(K(), s, 3, 0), 0u);
    EXPECT_EQ(ReadPixel(K(), s, -1, 0), 0u);
    EXPECT_EQ(ReadPixel(K(), kKitNoSoftImage, 0, 0), 0u);

    KitSoftImageHandle c = CloneImage(K(), s);
    ASSERT_NE(c, kKitNoSoftImage);
    EXPECT_EQ(KitSoftImageFormat(K(), c), KitPixelFormat::XRGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Px(c, x, y), Px(s, x, y) | 0xFF000000);
    EXPECT_EQ(CloneImage(K(), kKitNoSoftImage), kKitNoSoftImage);

    // Corners in any order; the larger ones exclusive.
    KitSoftImageHandle d = Make(4, 4, 0);
    // Corners (3, 2) and (1, 0) select source columns 1..2 and rows 0..1, placed at (1, 1).
    // Destination pixel (x, y) therefore holds source pixel (x, y - 1).
    CopyRect(K(), d, 1, 1, s, 3, 2, 1, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool in = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            EXPECT_EQ(Px(d, x, y), in ? Px(s, x, y - 1) : 0u) << x << "," << y;
        }
}

// Blending a picture onto itself at (1, 1) must equal blending a saved copy of the old pixels.
// Rows already written over must not be read back as source.
TEST_F(SoftKernels, BlendOntoItselfReadsTheOldPixels) {
    KitSoftImageHandle p = Random(9, 3);
    // The reference: an ARGB copy of the old pixels blended in.
    KitSoftImageHandle old = Make(9, 3, 0);
    KitBlitSoftImage(K(), 0, 0, 9, 3, p, 0, 0, old);
    KitSoftImageHandle want = Make(9, 3, 0);
    KitBlitSoftImage(K(), 0, 0, 9, 3, p, 0, 0, want);
    BlendImage(K(), want, 1, 1, old);
    BlendImage(K(), p, 1, 1, p);
    EXPECT_EQ(Pixels(p), Pixels(want));
}

TEST_F(SoftKernels, VectorRowsMatchTheScalarReferences) {
    if (!kernels::HaveAvx2()) GTEST_SKIP() << "no AVX2";
    // The lengths sit around the 8-pixel block size (1, 7, 8, 9) and go on to larger ones,
    // covering whole blocks and leftovers.
    for (int n : {1, 7, 8, 9, 31, 64, 257}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint32_t> src(static_cast<size_t>(n)), dst(static_cast<size_t>(n));
            for (auto& v : src) v = rng() % 3 == 0 ? (rng() & 0xFF000000) | (rng() & 0xFFFFFF) : rng();
            for (auto& v : dst) v = rng();
            auto a = dst, b = dst;
            soft_kernels::scalar::BlendRow(a.data(), src.data(), n);
            soft_kernels::avx2::BlendRow(b.data(), src.data(), n);
            ASSERT_EQ(a, b) << n;
            a = b = dst;
            soft_kernels::scalar::GreyRow(a.data(), src.data(), n);
            soft_kernels::avx2::GreyRow(b.data(), src.data(), n);
            ASSERT_EQ(a, b) << n;
        }
    }
    // Every alpha against every channel value, in 8-pixel rows.
    std::vector<uint32_t> src(256 * 256), dst(256 * 256);
    // The 65536 source pixels pair every alpha with every value in red and blue, and with its
    // complement in green. The destination alpha stays fixed at 0x3C.
    for (uint32_t a = 0; a < 256; ++a)
        for (uint32_t v = 0; v < 256; ++v) {
            src[a * 256 + v] = a << 24 | v << 16 | (255 - v) << 8 | v;
            dst[a * 256 + v] = (255 - v) << 16 | v << 8 | (v ^ 0x5A) | 0x3C000000;
        }
    auto a = dst, b = dst;
    soft_kernels::scalar::BlendRow(a.data(), src.data(), int(src.size()));
    soft_kernels::avx2::BlendRow(b.data(), src.data(), int(src.size()));
    EXPECT_EQ(a, b);
    a = b = dst;
    soft_kernels::scalar::GreyRow(a.data(), src.data(), int(src.size()));
    soft_kernels::avx2::GreyRow(b.data(), src.data(), int(src.size()));
    EXPECT_EQ(a, b);
}

// Sizes and offsets are random, with offsets from -30 to 29 and -15 to 14, so placements cross the
// edges. results[0] is the default run and results[1] the forced-scalar run, and they must match
// exactly.
TEST_F(SoftKernels, WholePicturesMatchWithAndWithoutVectors) {
    for (int round = 0; round < 30; ++round) {
        const int dw = 1 + int(rng() % 40), dh = 1 + int(rng() % 20);
        const int sw = 1 + int(rng() % 40), sh = 1 + int(rng() % 20);
        const int x = int(rng() % 60) - 30, y = int(rng() % 30) - 15;
        KitSoftImageHandle src = Random(sw, sh), base = Random(dw, dh);
        std::vector<uint32_t> results[2];
        for (int scalar = 0; scalar < 2; ++scalar) {
            kernels::SetForceScalar(scalar == 1);
            KitSoftImageHandle d = Make(dw, dh, 0);
            KitBlitSoftImage(K(), 0, 0, dw, dh, base, 0, 0, d);
            BlendImage(K(), d, x, y, src);
            GreyCopy(K(), d, y, x, 0, src);
            results[scalar] = Pixels(d);
        }
        ASSERT_EQ(results[0], results[1]) << round;
    }
}

// Blend and grey copy leave the palette picture's zero indexes as they are. FillRect stores 7
// inside columns 1..2 and rows 0..1, which ReadPixel reads back. The calls with no handle or an
// unknown handle must simply return.
TEST_F(SoftKernels, PaletteAndBadHandlesAreLeftAlone) {
    KitSoftImageHandle pal = KitCreateSoftImagePal8(K(), 6, 2);
    KitSoftImageHandle s = Random(3, 3);
    BlendImage(K(), pal, 0, 0, s);
    GreyCopy(K(), pal, 0, 0, 0, s);
    FillRect(K(), pal, 1, 0, 3, 2, 7);
    EXPECT_EQ(ReadPixel(K(), pal, 0, 0), 0u);
    EXPECT_EQ(ReadPixel(K(), pal, 2, 1), 7u);
    BlendImage(K(), kKitNoSoftImage, 0, 0, s);
    FillRect(K(), KitSoftImageHandle{12345}, 0, 0, 3, 3, 1);
    // Mode 1 is passed here; only mode 0 changes pixels.
    GreyCopy(K(), s, 0, 0, 1, s);  // other modes do nothing
}

}  // namespace
}  // namespace kove
