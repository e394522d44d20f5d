// The picture cache and the display caches, with a counting picture source.
#include <gtest/gtest.h>

#include "graph_rig.h"

namespace kove {
namespace {

using testing::GraphRig;
using testing::TestPicture;

std::string P(int i) { return "P" + std::to_string(i); }

TEST(ImageCache, HitsMissesAndTintedNamesThatNeverHit) {
    GraphRig rig;
    rig.pictures["A"] = {8, 2, 0xFF102030};
    Engine& e = rig.E();
    int w = 0, h = 0;
    KitSoftImageHandle first = LoadImageCached(e, "a", &w, &h);  // names compare upper-cased
    ASSERT_NE(first, kKitNoSoftImage);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(LoadImageCached(e, "A"), first);
    EXPECT_EQ(rig.reads["A"], 1);
    // A missing picture is reported and leaves the size untouched.
    w = h = -7;
    int reports = e.st.debug.reportCount;
    EXPECT_EQ(LoadImageCached(e, "MISSING", &w, &h), kKitNoSoftImage);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(e.st.debug.reportCount, reports + 1);

    // Under a tint every load reads the file again and the slot is never
    // found by name.
    e.st.vars.S[15] = 0x01808080;
    KitSoftImageHandle t1 = LoadImageCached(e, "A");
    KitSoftImageHandle t2 = LoadImageCached(e, "A");
    EXPECT_NE(t1, t2);
    EXPECT_EQ(rig.reads["A"], 3);
    EXPECT_EQ(rig.G().cache.name[0], kTintedSlotName);
    // The tint change emptied the cache, so slot 0 was reused; the untinted
    // picture is gone from memory (no one else held it).
    EXPECT_EQ(KitSoftImageSize(rig.K(), first, &w, &h), -1);
    // Back to no tint: the tinted pictures go, A is read once more.
    e.st.vars.S[15] = 0;
    ASSERT_NE(LoadImageCached(e, "A"), kKitNoSoftImage);
    EXPECT_EQ(rig.reads["A"], 4);
    EXPECT_EQ(rig.G().cache.count, 1);
}

TEST(ImageCache, TintChangeEmptiesTheDisplayCaches) {
    GraphRig rig;
    rig.pictures["BODY"] = {4, 4};
    rig.pictures["PART"] = {2, 2};
    Engine& e = rig.E();
    ASSERT_GE(AcquireSpriteImage(e, "BODY"), 0);
    ASSERT_GE(AcquirePartImage(e, "PART"), 0);
    ASSERT_GE(AcquireBackgroundPart(e, "PART"), 0);
    e.st.vars.S[15] = 0x00FFFFFF;
    LoadImageCached(e, "PART");
    for (DisplayCache* c : {&rig.G().spriteImages, &rig.G().partImages, &rig.G().backgroundParts})
        for (auto& entry : c->entries) {
            EXPECT_EQ(entry.age, 0);
            EXPECT_EQ(entry.graph.get(), kKitNoGraph);
            EXPECT_TRUE(entry.name.empty());
        }
}

TEST(ImageCache, TintArithmetic) {
    struct Case {
        int32_t tint;
        uint32_t in, out;
    };
    const Case cases[] = {
        // Grey tone, factors 255: the mean, times 255 >> 8.
        {0x00FFFFFF, 0x80306090, 0x805F5F5F},
        // Multiply by 128 halves every colour channel; alpha stays.
        {0x01808080, 0x40FF8001, 0x407F4000},
        // Separate factors per channel (red 0, green 255, blue 64).
        {0x0100FF40, 0xFF808080, 0xFF007F20},
        // Modes 2..7 leave the pixels as they are.
        {0x02101010, 0x12345678, 0x12345678},
        {0x07000000, 0x12345678, 0x12345678},
    };
    for (const Case& c : cases) {
        uint32_t px = c.in;
        ApplyTint(reinterpret_cast<uint8_t*>(&px), 1, c.tint);
        EXPECT_EQ(px, c.out) << std::hex << c.tint;
    }
}

TEST(ImageCache, FiftySlotsInRingOrder) {
    GraphRig rig;
    for (int i = 0; i < 52; ++i) rig.pictures[P(i)] = {2, 2};
    Engine& e = rig.E();
    for (int i = 0; i < 52; ++i) ASSERT_NE(LoadImageCached(e, P(i)), kKitNoSoftImage);
    const ImageCache& c = rig.G().cache;
    EXPECT_EQ(c.count, 50);
    EXPECT_EQ(c.name[0], "P50");
    EXPECT_EQ(c.name[1], "P51");
    EXPECT_EQ(c.insertAt, 2);
    // All 50 held pictures are found without reading again.
    for (int i = 2; i < 52; ++i) LoadImageCached(e, P(i));
    for (int i = 2; i < 52; ++i) EXPECT_EQ(rig.reads[P(i)], 1) << i;
    // An empty name empties the cache.
    EXPECT_EQ(LoadImageCached(e, ""), kKitNoSoftImage);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.totalKib, 0);
}

TEST(ImageCache, BudgetEvictsTheOldestBeforeReading) {
    for (int small : {0, 1}) {
        GraphRig rig;
        // 1000 × 1000 pictures: 3906 KiB each.
        for (int i = 0; i < 20; ++i) rig.pictures[P(i)] = {1000, 1000};
        Engine& e = rig.E();
        e.st.vars.G[64] = small;
        const int64_t budget = small ? 20000 : 40000;
        EXPECT_EQ(ImageBudgetKib(e), budget);
        const ImageCache& c = rig.G().cache;
        int over = 0;
        while (c.totalKib <= budget) ASSERT_NE(LoadImageCached(e, P(over++)), kKitNoSoftImage);
        // The picture just read may leave the total above the budget...
        EXPECT_EQ(c.count, over);
        EXPECT_EQ(c.totalKib, int64_t(over) * 3906);
        // ...until the next load, which first evicts the oldest.
        ASSERT_NE(LoadImageCached(e, P(over)), kKitNoSoftImage);
        EXPECT_EQ(c.count, over);
        EXPECT_EQ(c.name[0], P(1));
        EXPECT_EQ(c.name[size_t(over - 1)], P(over));
        EXPECT_LE(c.totalKib - 3906, budget);
        LoadImageCached(e, P(0));
        EXPECT_EQ(rig.reads[P(0)], 2) << "evicted pictures are read again";
    }
}

TEST(ImageCache, SizesCountIn64Bits) {
    EXPECT_EQ(PictureKib(1000, 1000), 3906);
    EXPECT_EQ(PictureKib(100000, 100000), 39062500);  // w × h × 4 overflows 32 bits
    EXPECT_EQ(PictureKib(16, 16), 1);
    EXPECT_EQ(PictureKib(15, 16), 0);
    EXPECT_EQ(PictureKib(-5, 10), 0);
}

TEST(DisplayCaches, SpriteMissReplacesTheSmallestAgeLowestIndexFirst) {
    GraphRig rig;
    for (int i = 0; i < 45; ++i) rig.pictures[P(i)] = {2, 2};
    Engine& e = rig.E();
    auto& entries = rig.G().spriteImages.entries;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(AcquireSpriteImage(e, P(i)), i);
        for (auto& entry : entries)
            if (entry.age > 0) entry.age = 10;  // as if shown every frame
    }
    // All ages equal: entry 0.
    EXPECT_EQ(AcquireSpriteImage(e, P(40)), 0);
    EXPECT_EQ(entries[0].name, "P40");
    // Ages 9 everywhere after ageing but entry 7 and 3 lower: the lower age
    // wins, then the lower index.
    for (auto& entry : entries) entry.age = 10;
    entries[7].age = 5;
    entries[3].age = 5;
    EXPECT_EQ(AcquireSpriteImage(e, P(41)), 3);
    // A hit refreshes the age to 10 and reads nothing.
    EXPECT_EQ(AcquireSpriteImage(e, P(41)), 3);
    EXPECT_EQ(entries[3].age, 10);
    EXPECT_EQ(rig.reads[P(41)], 1);
    // Entries age out after 10 acquisitions without a hit.
    for (auto& entry : entries) entry.age = 1;
    entries[5].age = 2;
    AcquireSpriteImage(e, P(42));
    EXPECT_EQ(entries[5].age, 1);
    EXPECT_EQ(entries[6].graph.get(), kKitNoGraph);
    EXPECT_TRUE(entries[6].name.empty());
}

TEST(DisplayCaches, PartCacheWithoutAFreeEntryFails) {
    GraphRig rig;
    for (int i = 0; i < 41; ++i) rig.pictures[P(i)] = {2, 2};
    Engine& e = rig.E();
    auto& entries = rig.G().partImages.entries;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(AcquirePartImage(e, P(i)), i);
        for (auto& entry : entries)
            if (entry.age > 0) entry.age = 39;  // every part still shown
    }
    int reports = e.st.debug.reportCount;
    EXPECT_EQ(AcquirePartImage(e, P(40)), -1);
    EXPECT_EQ(e.st.debug.reportCount, reports + 1);
    EXPECT_EQ(rig.reads[P(40)], 0) << "nothing is read without room";
    // A freed entry is the first free one after ageing.
    entries[12].age = 1;
    EXPECT_EQ(AcquirePartImage(e, P(40)), 12);
}

TEST(DisplayCaches, PicturesStayValidWhileHeld) {
    GraphRig rig;
    for (int i = 0; i < 3; ++i) rig.pictures[P(i)] = {2, 2, 0xFF000000u + uint32_t(i)};
    Engine& e = rig.E();
    int index = AcquireSpriteImage(e, P(0));
    ASSERT_EQ(index, 0);
    PlacedImage placed;
    SetPlaced(rig.G().spriteImages, index, &placed);
    KitSoftImageHandle soft = rig.G().spriteImages.entries[0].soft;
    // The picture cache lets go of it; the display entry still holds it.
    LoadImageCached(e, "");
    int w = 0, h = 0;
    EXPECT_EQ(KitSoftImageSize(rig.K(), soft, &w, &h), 0);
    EXPECT_NE(ResolvePlaced(rig.G().spriteImages, placed), nullptr);
    // The entry is reused for another picture: the placement no longer
    // resolves, so it can never show the other picture's pixels.
    rig.G().spriteImages.entries[0].age = 1;
    for (auto& entry : rig.G().spriteImages.entries)
        if (&entry != &rig.G().spriteImages.entries[0]) entry.age = 50;
    ASSERT_EQ(AcquireSpriteImage(e, P(1)), 0);
    EXPECT_EQ(ResolvePlaced(rig.G().spriteImages, placed), nullptr);
    EXPECT_EQ(KitSoftImageSize(rig.K(), soft, &w, &h), -1) << "freed with its last reference";
    // Flushing by an empty name drops every reference.
    EXPECT_EQ(AcquireSpriteImage(e, ""), -1);
    LoadImageCached(e, "");
    EXPECT_TRUE(rig.G().softRefs.empty());
}

}  // namespace
}  // namespace kove
