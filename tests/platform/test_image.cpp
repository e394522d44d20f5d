// Soft images, graph images, the draw state and screen grabs.
#include <gtest/gtest.h>

#include <climits>
#include <type_traits>
#include <utility>

#include "kit_images.h"
#include "platform/kit.h"
#include "platform/owned_image.h"

namespace kove {
namespace {

using testing::SamePixels;

// Handing an operation the wrong kind of handle, a plain number, or the
// movie volume and graph the wrong way round does not compile.
static_assert(!std::is_invocable_v<decltype(KitDrawImage)&, Kit&, int, int, KitSoftImageHandle, int>);
// A plain int where a graph handle is expected is rejected as well.
static_assert(!std::is_invocable_v<decltype(KitDrawImage)&, Kit&, int, int, int, int>);
// A graph handle cannot be freed as a soft image or turned into a graph as if it were one.
static_assert(!std::is_invocable_v<decltype(KitDeleteSoftImage)&, Kit&, KitGraphHandle>);
static_assert(!std::is_invocable_v<decltype(KitCreateImageFromSoft)&, Kit&, KitGraphHandle>);
static_assert(!std::is_invocable_v<decltype(KitSetMovieVolume)&, Kit&, KitGraphHandle, int>);
// Volume first, then the graph, is the order that compiles.
static_assert(std::is_invocable_v<decltype(KitSetMovieVolume)&, Kit&, int, KitGraphHandle>);

class Images : public testing::KitImages {
protected:
    // The pitch is in bytes, so the row offset is added to the byte pointer before casting to
    // 32-bit pixels.
    uint32_t* Row(KitSoftImageHandle soft, int y) {
        return reinterpret_cast<uint32_t*>(KitSoftImagePixels(kit, soft) +
                                           y * KitSoftImagePitch(kit, soft));
    }
    KitSoftImageHandle RandomSoft(int w, int h) {
        const KitSoftImageHandle s = KitCreateSoftImageARGB(kit, w, h);
        // Fills the kit's own image directly, not through the pixel pointer.
        FillRandom(*kit.soft.Get(s), false);
        return s;
    }
};

TEST_F(Images, SizesFormatsAndPitches) {
    struct Case {
        int w, h;
        bool ok;
    };
    // Each side must be 1 to 16384; zero, negative, INT_MIN and 16385 fail for all three soft
    // formats and for empty graphs.
    const Case cases[] = {{0, 5, false},     {5, 0, false},     {-1, 5, false}, {5, -1, false},
                          {16385, 1, false}, {1, 16385, false}, {INT_MIN, 1, false},
                          {1, 1, true},      {16384, 1, true},  {5, 3, true}};
    for (const Case& c : cases) {
        for (auto make : {KitCreateSoftImageARGB, KitCreateSoftImageXRGB, KitCreateSoftImagePal8}) {
            const KitSoftImageHandle s = make(kit, c.w, c.h);
            EXPECT_EQ(s != kKitNoSoftImage, c.ok) << c.w << "x" << c.h;
        }
        EXPECT_EQ(KitCreateEmptyImage(kit, c.w, c.h, 0) != kKitNoGraph, c.ok) << c.w << "x" << c.h;
    }
    const KitSoftImageHandle argb = KitCreateSoftImageARGB(kit, 5, 3);
    const KitSoftImageHandle xrgb = KitCreateSoftImageXRGB(kit, 5, 3);
    const KitSoftImageHandle pal = KitCreateSoftImagePal8(kit, 5, 3);
    // 5 pixels of 4 bytes each.
    EXPECT_EQ(KitSoftImagePitch(kit, argb), 20);
    EXPECT_EQ(KitSoftImagePitch(kit, pal), 8);  // rows padded to 4 bytes
    EXPECT_EQ(KitSoftImageFormat(kit, xrgb), KitPixelFormat::XRGB);
    EXPECT_EQ(KitSoftImageFormat(kit, pal), KitPixelFormat::Pal8);
    EXPECT_EQ(Row(argb, 2)[4], 0u);            // ARGB starts transparent
    EXPECT_EQ(Row(xrgb, 2)[4], 0xFF000000u);   // XRGB starts opaque black
    int w = 0, h = 0;
    EXPECT_EQ(KitSoftImageSize(kit, pal, &w, &h), 0);
    // Checks both sizes at once: 5 wide and 3 high give 503.
    EXPECT_EQ(w * 100 + h, 503);
    // Every query on an unknown handle reports -1 or nullptr.
    EXPECT_EQ(KitSoftImageSize(kit, KitSoftImageHandle{9999}, &w, &h), -1);
    EXPECT_EQ(KitSoftImagePixels(kit, KitSoftImageHandle{9999}), nullptr);
    EXPECT_EQ(KitSoftImagePitch(kit, KitSoftImageHandle{9999}), -1);
    EXPECT_EQ(KitImageSize(kit, KitGraphHandle{9999}, &w, &h), -1);
}

TEST_F(Images, HandlesAreNeverReused) {
    const KitSoftImageHandle s1 = KitCreateSoftImageARGB(kit, 2, 2);
    KitDeleteSoftImage(kit, s1);
    const KitSoftImageHandle s2 = KitCreateSoftImageARGB(kit, 2, 2);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(KitSoftImagePixels(kit, s1), nullptr);
    const KitGraphHandle g1 = KitCreateEmptyImage(kit, 2, 2, 0);
    KitDeleteImage(kit, g1, 0);
    // Made from s2, which is still alive.
    const KitGraphHandle g2 = KitCreateImageFromSoft(kit, s2);
    // Frees g2 along with every other graph.
    KitDeleteAllImages(kit, 0);
    const KitGraphHandle g3 = KitCreateEmptyImage(kit, 2, 2, 0);
    // Handles made after a delete or a delete-all are distinct from earlier ones.
    EXPECT_NE(g1, g2);
    EXPECT_NE(g3, g1);
    EXPECT_NE(g3, g2);
    // g2 is stale after the delete-all; g3, made later, is live.
    EXPECT_EQ(KitImageSize(kit, g2, nullptr, nullptr), -1);
    EXPECT_EQ(KitImageSize(kit, g3, nullptr, nullptr), 0);
}

// An owner frees the one image it holds, once: moving hands it over,
// replacing frees the old one, release() lets it go unfreed.
TEST_F(Images, OwnersFreeTheirOwnImageOnce) {
    const KitSoftImageHandle soft = KitCreateSoftImageARGB(kit, 2, 2);
    KitGraphHandle released = kKitNoGraph, replaced = kKitNoGraph, kept = kKitNoGraph;
    {
        OwnedSoftImage first(kit, soft);
        OwnedSoftImage second(std::move(first));
        // A moved-from owner tests false.
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), soft);
        OwnedGraph graph(kit, KitCreateImageFromSoft(kit, soft));
        replaced = graph.get();
        OwnedGraph other(kit, KitCreateEmptyImage(kit, 2, 2, 0));
        kept = other.get();
        // Move assignment frees graph's old image, then takes other's.
        graph = std::move(other);
        EXPECT_EQ(KitImageSize(kit, replaced, nullptr, nullptr), -1);
        EXPECT_EQ(graph.get(), kept);
        // release() hands back the handle, and the temporary's destructor leaves the image alive.
        released = OwnedGraph(kit, KitCreateEmptyImage(kit, 3, 3, 0)).release();
    }
    // Leaving the scope freed the soft image held by second and the graph that now held kept.
    EXPECT_EQ(KitSoftImagePixels(kit, soft), nullptr);
    EXPECT_EQ(KitImageSize(kit, kept, nullptr, nullptr), -1);
    EXPECT_EQ(KitImageSize(kit, released, nullptr, nullptr), 0);
    // Only the released graph is left.
    EXPECT_EQ(kit.graph.images.size(), 1u);
    EXPECT_TRUE(kit.soft.images.empty());
}

// After KitDeleteAllImages an owner's handle is stale: resetting or
// dropping it frees nothing, and images made since are left alone.
TEST_F(Images, OwnersOfImagesTheKitAlreadyFreedFreeNothing) {
    OwnedGraph stale(kit, KitCreateEmptyImage(kit, 2, 2, 0));
    OwnedGraph alsoStale(kit, KitCreateEmptyImage(kit, 2, 2, 0));
    KitDeleteAllImages(kit, 0);
    const KitGraphHandle later = KitCreateEmptyImage(kit, 2, 2, 0);
    // Handles are never reused, so stale handles match no live image and these resets free nothing
    // live.
    stale.Reset();
    alsoStale.Reset(kit, KitCreateEmptyImage(kit, 2, 2, 0));
    EXPECT_EQ(KitImageSize(kit, later, nullptr, nullptr), 0);
    EXPECT_EQ(KitImageSize(kit, alsoStale.get(), nullptr, nullptr), 0);
    // later, plus the image alsoStale now holds.
    EXPECT_EQ(kit.graph.images.size(), 2u);
}

TEST_F(Images, FillClampsAndKeepsXrgbOpaque) {
    const KitSoftImageHandle argb = KitCreateSoftImageARGB(kit, 3, 2);
    const KitSoftImageHandle xrgb = KitCreateSoftImageXRGB(kit, 3, 2);
    // Arguments are red, green, blue, alpha: 300 clamps to 255 and -5 to 0, giving alpha 0x34, red
    // 0xFF, green 0, blue 0x12.
    KitFillSoftImage(kit, argb, 300, -5, 0x12, 0x34);
    // XRGB stores alpha 255 whatever alpha is passed.
    KitFillSoftImage(kit, xrgb, 1, 2, 3, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(Row(argb, y)[x], 0x34FF0012u);
            EXPECT_EQ(Row(xrgb, y)[x], 0xFF010203u);
        }
    }
    // A palette image takes the index whose entry holds the colour.
    const KitSoftImageHandle pal = KitCreateSoftImagePal8(kit, 3, 2);
    KitSetSoftImagePalette(kit, pal, 7, 10, 20, 30, 255);
    // Index 256 is past the 256 entries, so the call changes nothing.
    KitSetSoftImagePalette(kit, pal, 256, 1, 1, 1, 1);  // ignored
    KitFillSoftImage(kit, pal, 10, 20, 30, 255);
    // Byte 5 is x = 1 of the second row, since the 3-pixel rows are padded to a pitch of 4.
    EXPECT_EQ(KitSoftImagePixels(kit, pal)[5], 7);
}

TEST_F(Images, BlitClipsOnBothImages) {
    const KitSoftImageHandle src = RandomSoft(7, 5);
    const Image srcImg = *kit.soft.Get(src);
    const KitSoftImageHandle dst = RandomSoft(10, 8);
    const Image start = *kit.soft.Get(dst);
    const int rects[][6] = {// srcX, srcY, w, h, dstX, dstY
                            {0, 0, 7, 5, 1, 1},     {-2, -1, 5, 4, 0, 0},   {3, 2, 9, 9, 6, 5},
                            {0, 0, 7, 5, -4, -3},   {0, 0, 7, 5, 9, 7},     {0, 0, 7, 5, 10, 0},
                            {0, 0, -3, 4, 0, 0},    {6, 4, 1, 1, 0, 0},     {INT_MIN, 0, INT_MAX, 5, 0, 0},
                            {0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {0, 0, INT_MAX, INT_MAX, -3, -2}};
    for (const auto& r : rects) {
        *kit.soft.Get(dst) = start;
        KitBlitSoftImage(kit, r[0], r[1], r[2], r[3], src, r[4], r[5], dst);
        Image want = start;
        for (int y = 0; y < want.h; ++y) {
            for (int x = 0; x < want.w; ++x) {
                // int64 keeps the INT_MIN and INT_MAX offsets from overflowing; a pixel is copied
                // only where it lies inside both the rectangle and the source.
                const int64_t j = int64_t(x) - r[4], k = int64_t(y) - r[5];
                const int64_t sx = r[0] + j, sy = r[1] + k;
                if (j < 0 || k < 0 || j >= r[2] || k >= r[3]) continue;
                if (sx < 0 || sy < 0 || sx >= srcImg.w || sy >= srcImg.h) continue;
                want.Row32(y)[x] = srcImg.Row32(int(sy))[sx];
            }
        }
        EXPECT_TRUE(SamePixels(*kit.soft.Get(dst), want)) << r[0] << " " << r[1] << " " << r[2];
    }
}

TEST_F(Images, BlitConvertsBetweenFormats) {
    const KitSoftImageHandle pal = KitCreateSoftImagePal8(kit, 2, 1);
    KitSetSoftImagePalette(kit, pal, 1, 10, 20, 30, 40);
    KitSoftImagePixels(kit, pal)[1] = 1;
    const KitSoftImageHandle argb = KitCreateSoftImageARGB(kit, 2, 1);
    KitBlitSoftImage(kit, 0, 0, 2, 1, pal, 0, 0, argb);
    EXPECT_EQ(Row(argb, 0)[0], 0u);  // entry 0 was never set
    // Entry 1 holds red 10, green 20, blue 30 and alpha 40, stored as 0x28 alpha, 0x0A, 0x14,
    // 0x1E.
    EXPECT_EQ(Row(argb, 0)[1], 0x280A141Eu);
    const KitSoftImageHandle xrgb = KitCreateSoftImageXRGB(kit, 2, 1);
    KitBlitSoftImage(kit, 0, 0, 2, 1, argb, 0, 0, xrgb);
    // The XRGB target forces alpha to 0xFF and keeps the colour.
    EXPECT_EQ(Row(xrgb, 0)[1], 0xFF0A141Eu);
    // Colours are never turned into palette indices.
    KitBlitSoftImage(kit, 0, 0, 2, 1, argb, 0, 0, pal);
    EXPECT_EQ(KitSoftImagePixels(kit, pal)[0], 0);
    // Overlapping rectangles of one image copy the old pixels.
    const KitSoftImageHandle row = KitCreateSoftImageARGB(kit, 5, 1);
    for (int x = 0; x < 5; ++x) Row(row, 0)[x] = uint32_t(x);
    // Source and destination overlap by three pixels; the result equals the old row shifted right
    // by one, so the copy never reads a pixel it already wrote.
    KitBlitSoftImage(kit, 0, 0, 4, 1, row, 1, 0, row);
    EXPECT_EQ(std::vector<uint32_t>(Row(row, 0), Row(row, 0) + 5), (std::vector<uint32_t>{0, 0, 1, 2, 3}));
}

TEST_F(Images, GraphsFromSoftImages) {
    const KitSoftImageHandle argb = KitCreateSoftImageARGB(kit, 2, 1);
    Row(argb, 0)[0] = 0x12345678;
    Row(argb, 0)[1] = 0x00FFFFFF;
    const KitSoftImageHandle xrgb = KitCreateSoftImageXRGB(kit, 2, 1);
    Row(xrgb, 0)[0] = 0x00345678;  // a stray alpha byte does not matter
    const KitSoftImageHandle pal = KitCreateSoftImagePal8(kit, 3, 1);
    KitSetSoftImagePalette(kit, pal, 200, 255, 0, 0, 128);
    KitSoftImagePixels(kit, pal)[2] = 200;

    const Image& a = G(KitCreateImageFromSoft(kit, argb));
    EXPECT_EQ(a.Row32(0)[0], 0x12345678u);
    EXPECT_EQ(a.Row32(0)[1], 0x00FFFFFFu);
    EXPECT_EQ(G(KitCreateImageFromSoft(kit, xrgb)).Row32(0)[0], 0xFF345678u);
    // Palette entry 200 gives red with alpha 128.
    EXPECT_EQ(G(KitCreateImageFromSoft(kit, pal)).Row32(0)[2], 0x80FF0000u);
    EXPECT_EQ(KitCreateImageFromSoft(kit, KitSoftImageHandle{9999}), kKitNoGraph);

    // Rule values: brightness, exact for grey, through the palette.
    struct Case {
        uint32_t px;
        uint32_t value;
    };
    // Grey pixels give their own level whatever their alpha (0x80FEFDFC gives 253); pure red,
    // green and blue give 76, 149 and 28.
    const Case cases[] = {{0x00000000, 0},   {0xFFFFFFFF, 255}, {0x00808080, 128}, {0x12010101, 1},
                          {0xFFFF0000, 76},  {0xFF00FF00, 149}, {0xFF0000FF, 28},  {0x80FEFDFC, 253}};
    for (const Case& c : cases) {
        const KitSoftImageHandle s = KitCreateSoftImageARGB(kit, 1, 1);
        Row(s, 0)[0] = c.px;
        const Image& rule = G(KitCreateRuleImageFromSoft(kit, s));
        // Rule pixels are stored as opaque grey, with the value in all three colour channels.
        EXPECT_EQ(rule.Row32(0)[0], 0xFF000000u | c.value * 0x010101u) << std::hex << c.px;
    }
    const Image& palRule = G(KitCreateRuleImageFromSoft(kit, pal));
    // The palette rule reads pixel 2 through entry 200, which is pure red.
    EXPECT_EQ(palRule.Row32(0)[2], 0xFF4C4C4Cu);  // red through the palette: 76
    EXPECT_EQ(KitCreateRuleImageFromSoft(kit, KitSoftImageHandle{9999}), kKitNoGraph);
}

TEST_F(Images, DrawStateIsClampedAndClearFillsTheTarget) {
    // Opacity clamps to 0..255 at both ends.
    KitSetBlendMode(kit, BlendMode::Alpha, 300);
    EXPECT_EQ(kit.draw.opacity, 255);
    KitSetBlendMode(kit, BlendMode::Alpha, -5);
    EXPECT_EQ(kit.draw.opacity, 0);
    KitSetBrightness(kit, -1, 256, 128);
    // Brightness clamps per channel: -1 becomes 0 and 256 becomes 255, packed here with 128 as
    // 255128.
    EXPECT_EQ(kit.draw.brightR * 1000000 + kit.draw.brightG * 1000 + kit.draw.brightB, 255128);
    KitClearDrawTarget(kit);
    for (int y = 0; y < kit.backBuffer.h; ++y) {
        // Clearing the back buffer gives opaque black.
        for (int x = 0; x < kit.backBuffer.w; ++x) ASSERT_EQ(kit.backBuffer.Row32(y)[x], 0xFF000000u);
    }
    const KitGraphHandle g = RandomGraph(3, 3);
    KitSetDrawTarget(kit, g);
    KitClearDrawTarget(kit);
    // A graph target clears to fully transparent.
    EXPECT_EQ(G(g).Row32(2)[2], 0u);
    // The view points at the graph's own pixel storage.
    EXPECT_EQ(KitImageView(kit, g).pixels, G(g).data.data());
    EXPECT_EQ(KitImageView(kit, KitGraphHandle{9999}).pixels, nullptr);
    EXPECT_EQ(KitBackBufferView(kit).w, 24);
}

TEST_F(Images, GrabScreenCopiesExactlyTheRectangle) {
    const Image bb = kit.backBuffer;
    struct Case {
        int x1, y1, x2, y2, gw, gh;
        int result;
    };
    // The graph must have exactly the rectangle's size: (2, 3)-(12, 9) needs 10x6, so 11x6 and
    // 10x5 fail. Inverted corners fail too, as does a span from INT_MIN to INT_MAX.
    const Case cases[] = {
        {2, 3, 12, 9, 10, 6, 0},          {-3, -2, 5, 4, 8, 6, 0},     {20, 15, 30, 20, 10, 5, 0},
        {0, 0, 24, 18, 24, 18, 0},        {100, 100, 101, 101, 1, 1, 0},
        {2, 3, 12, 9, 11, 6, -1},         {2, 3, 12, 9, 10, 5, -1},   {12, 9, 2, 3, 10, 6, -1},
        {INT_MIN, 0, INT_MAX, 1, 1, 1, -1}};
    for (const Case& c : cases) {
        const KitGraphHandle g = RandomGraph(c.gw, c.gh);
        const Image before = G(g);
        ASSERT_EQ(KitGrabScreen(kit, c.x1, c.y1, c.x2, c.y2, g), c.result) << c.x1 << "," << c.y1;
        if (c.result != 0) {
            // A failed grab leaves the graph untouched.
            EXPECT_TRUE(SamePixels(G(g), before));
            continue;
        }
        for (int y = 0; y < c.gh; ++y) {
            for (int x = 0; x < c.gw; ++x) {
                const int bx = c.x1 + x, by = c.y1 + y;
                const bool inside = bx >= 0 && by >= 0 && bx < bb.w && by < bb.h;
                // Parts of the rectangle outside the back buffer come out opaque black.
                ASSERT_EQ(G(g).Row32(y)[x], inside ? bb.Row32(by)[bx] : 0xFF000000u) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(KitGrabScreen(kit, 0, 0, 1, 1, KitGraphHandle{9999}), -1);
}

}  // namespace
}  // namespace kove
