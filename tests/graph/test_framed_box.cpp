// Framed boxes: the row-by-row build against the box put together piece by
// piece with soft-image copies (centre, edges, corners, in that order),
// sources of every shape, boxes smaller than their source, and the
// fallback for sources without thirds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "graph/framed_box.h"
#include "tests/support/headless_kit.h"

namespace kove {
namespace {

class FramedBox : public testing::HeadlessKitTest {
protected:
    uint32_t& Px(KitSoftImageHandle s, int x, int y) {
        return reinterpret_cast<uint32_t*>(KitSoftImagePixels(K(), s) + y * KitSoftImagePitch(K(), s))[x];
    }
    // Every pixel different and none transparent: the colour says where it
    // came from.
    KitSoftImageHandle Source(int w, int h) {
        KitSoftImageHandle s = KitCreateSoftImageARGB(K(), w, h);
        EXPECT_NE(s, kKitNoSoftImage);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Px(s, x, y) = 0x80000000u | uint32_t(y) << 8 | uint32_t(x);
        return s;
    }
    // The box as the frame is laid out piece by piece: transparent, the
    // inside tiled with the block (bx, by) of t x u every t, u; the top and
    // bottom edges every t; the left and right edges every u; then the four
    // corners. Every copy clipped to the box.
    KitSoftImageHandle PieceByPiece(KitSoftImageHandle src, int w, int h, int bx, int by) {
        int w0 = 0, h0 = 0;
        KitSoftImageSize(K(), src, &w0, &h0);
        const int t = w0 / 3, u = h0 / 3;
        KitSoftImageHandle box = KitCreateSoftImageARGB(K(), w, h);
        auto copy = [&](int sx, int sy, int dx, int dy) { KitBlitSoftImage(K(), sx, sy, t, u, src, dx, dy, box); };
        for (int y = u; y < h - u; y += u)
            for (int x = t; x < w - t; x += t) copy(bx, by, x, y);
        for (int x = t; x < w - t; x += t) {
            copy(t, 0, x, 0);
            copy(t, h0 - u, x, h - u);
        }
        for (int y = u; y < h - u; y += u) {
            copy(0, u, 0, y);
            copy(w0 - t, u, w - t, y);
        }
        copy(0, 0, 0, 0);
        copy(w0 - t, 0, w - t, 0);
        copy(0, h0 - u, 0, h - u);
        copy(w0 - t, h0 - u, w - t, h - u);
        return box;
    }
    ::testing::AssertionResult Same(KitSoftImageHandle a, KitSoftImageHandle b) {
        int aw = 0, ah = 0, bw = 0, bh = 0;
        KitSoftImageSize(K(), a, &aw, &ah);
        KitSoftImageSize(K(), b, &bw, &bh);
        if (aw != bw || ah != bh) return ::testing::AssertionFailure() << "sizes differ";
        for (int y = 0; y < ah; ++y)
            for (int x = 0; x < aw; ++x)
                if (Px(a, x, y) != Px(b, x, y))
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << Px(a, x, y)
                                                         << " != " << Px(b, x, y);
        return ::testing::AssertionSuccess();
    }
    int TransparentPixels(KitSoftImageHandle s) {
        int w = 0, h = 0, n = 0;
        KitSoftImageSize(K(), s, &w, &h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += (Px(s, x, y) >> 24) == 0;
        return n;
    }
};

struct BoxCase {
    int srcW, srcH, w, h;
};

// For 24 x 24 sources the inside block is the 8 x 8 block at (8, 8), the
// centre third: the layout games have always used.
TEST_F(FramedBox, MatchesThePieceByPieceLayoutForEverySourceShape) {
    const BoxCase cases[] = {
        {24, 24, 500, 40}, {24, 24, 100, 100}, {24, 24, 37, 29}, {24, 24, 20, 30}, {24, 24, 10, 7},
        {24, 24, 1, 1},    {3, 3, 7, 5},       {3, 3, 2, 2},     {48, 48, 500, 40}, {48, 48, 30, 20},
        {50, 31, 123, 77}, {50, 31, 40, 15},   {50, 31, 51, 32}, {5, 64, 300, 9},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.srcW << "x" << c.srcH << " -> " << c.w << "x" << c.h);
        KitSoftImageHandle src = Source(c.srcW, c.srcH);
        KitSoftImageHandle box = BuildFramedBox(K(), src, c.w, c.h);
        ASSERT_NE(box, kKitNoSoftImage);
        const int t = c.srcW / 3, u = c.srcH / 3;
        KitSoftImageHandle expected = PieceByPiece(src, c.w, c.h, t, u);
        EXPECT_TRUE(Same(box, expected));
        // Every box pixel comes from the (never transparent) source.
        EXPECT_EQ(TransparentPixels(box), 0);
        KitDeleteSoftImage(K(), expected);
        KitDeleteSoftImage(K(), box);
        KitDeleteSoftImage(K(), src);
    }
}

TEST_F(FramedBox, FallbackFrameGivesAnEvenlyFilledBox) {
    KitSoftImageHandle fallback = MakeFramedBoxFallback(K());
    KitSoftImageHandle tiny = Source(2, 2), flat = Source(30, 2);
    const uint32_t grey = uint32_t(kFramedBoxFallbackAlpha) << 24 | uint32_t(kFramedBoxFallbackGrey) * 0x010101u;
    // The fallback picture itself, sources without thirds, and no source.
    for (KitSoftImageHandle src : {fallback, tiny, flat, kKitNoSoftImage}) {
        SCOPED_TRACE(::testing::Message() << "source " << src);
        KitSoftImageHandle box = BuildFramedBox(K(), src, 500, 40);
        ASSERT_NE(box, kKitNoSoftImage);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 500; ++x) ASSERT_EQ(Px(box, x, y), grey) << x << "," << y;
        KitDeleteSoftImage(K(), box);
    }
}

TEST_F(FramedBox, OpaqueAndPaletteSourcesAreReadAsTheirColours) {
    // The same frame as ARGB pixels, as an XRGB picture (read opaque) and
    // as a palette picture whose colours are those pixels.
    KitSoftImageHandle argb = KitCreateSoftImageARGB(K(), 9, 6);
    KitSoftImageHandle xrgb = KitCreateSoftImageXRGB(K(), 9, 6);
    KitSoftImageHandle pal = KitCreateSoftImagePal8(K(), 9, 6);
    uint8_t* indexes = KitSoftImagePixels(K(), pal);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) {
            const int i = y * 9 + x;
            KitSetSoftImagePalette(K(), pal, i, i, 2 * i, 3 * i, 100 + i);
            indexes[y * KitSoftImagePitch(K(), pal) + x] = uint8_t(i);
            Px(argb, x, y) = uint32_t(100 + i) << 24 | uint32_t(i) << 16 | uint32_t(2 * i) << 8 | uint32_t(3 * i);
            Px(xrgb, x, y) = Px(argb, x, y) | 0xFF000000u;
        }
    KitSoftImageHandle expected = BuildFramedBox(K(), argb, 20, 14);
    KitSoftImageHandle fromPalette = BuildFramedBox(K(), pal, 20, 14);
    EXPECT_TRUE(Same(fromPalette, expected));
    KitSoftImageHandle fromOpaque = BuildFramedBox(K(), xrgb, 20, 14);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 20; ++x) Px(expected, x, y) |= 0xFF000000u;
    EXPECT_TRUE(Same(fromOpaque, expected));
}

TEST_F(FramedBox, NoBoxOfNoSize) {
    KitSoftImageHandle src = Source(24, 24);
    EXPECT_EQ(BuildFramedBox(K(), src, 0, 40), kKitNoSoftImage);
    EXPECT_EQ(BuildFramedBox(K(), src, 40, -1), kKitNoSoftImage);
}

}  // namespace
}  // namespace kove
