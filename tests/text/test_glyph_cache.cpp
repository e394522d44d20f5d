// The glyph cache: slot numbering, the halo, placing glyphs in their
// cells with the installed fonts, the cache file and its rebuilds, and
// text drawn into pictures.
#include "text/glyph_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>

#include "main/engine.h"
#include "platform/font.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "tests/support/headless_engine.h"
#include "text/fonts.h"

namespace kove {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Geometry

TEST(GlyphCache, SlotsOfCharacterCodes) {
    struct Case {
        int code, slot;
    };
    const Case cases[] = {
        {32, 0},       {'A', 33},     {223, 191},    {31, -1},      {224, -1},      {0x8140, 192},
        {0x817F, 255}, {0x82A0, 477}, {0x889F, 1610}, {0x9FFC, 6050}, {0xE040, 6051}, {0xEFFC, 9074},
        {0x813F, -1},  {0x81FD, -1},  {0xA040, -1},  {0xE03F, -1},  {0xF040, -1},   {-1, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(GlyphIndex(c.code), c.slot) << std::hex << c.code;
}

TEST(GlyphCache, CellsAndFileSize) {
    GlyphCell cell = CacheGlyphCell(24);
    EXPECT_EQ(cell.width, 36);
    EXPECT_EQ(cell.height, 46);
    EXPECT_EQ(cell.SlotBytes(), 3312u);
    EXPECT_EQ(GlyphCacheFileSize(cell), 30682496u);
    GlyphCell sized = SizedGlyphCell(24);
    EXPECT_EQ(sized.width, 36);
    EXPECT_EQ(sized.height, 44);
}

// A build rasterises each valid code once, in slot order, never 0x7F as a
// trail byte nor the single bytes 127..160.
TEST(GlyphCache, BuildCodesCoverTheAddressableSlots) {
    const auto& codes = GlyphCacheCodes();
    EXPECT_EQ(codes.size(), 158u + 47u * 188u);
    std::vector<int> slots;
    for (int c : codes) {
        slots.push_back(GlyphIndex(c));
        EXPECT_NE(c & 0xFF, 0x7F) << std::hex << c;
    }
    EXPECT_TRUE(std::is_sorted(slots.begin(), slots.end()));
    EXPECT_EQ(std::set<int>(slots.begin(), slots.end()).size(), slots.size());
    EXPECT_GE(slots.front(), 0);
    EXPECT_LT(slots.back(), 9075);
}

// ---------------------------------------------------------------------------
// Levels, placing and the halo

TEST(GlyphCache, CoverageLevels) {
    struct Case {
        int g, outline, primitive;
    };
    const Case cases[] = {{0, 0, 0},     {1, 0, 4},       {2, 4, 8},       {15, 16, 60},
                          {63, 64, 252}, {64, 64, 255},   {128, 128, 255}, {251, 252, 255},
                          {253, 252, 255}, {254, 255, 255}, {255, 255, 255}};
    for (const Case& c : cases) {
        EXPECT_EQ(GlyphLevels(false)[size_t(c.g)], c.outline) << c.g;
        EXPECT_EQ(GlyphLevels(true)[size_t(c.g)], c.primitive) << c.g;
    }
}

// Boxes past any side of the cell, and larger than the cell, are cut to
// it; nothing outside the plane is touched.
TEST(GlyphCache, PlacedBoxesAreCutToTheCell) {
    const GlyphCell cell{6, 5};
    struct Case {
        const char* name;
        int w, h, column, top;
        bool cut;
    };
    const Case cases[] = {
        {"inside", 2, 2, 1, 1, false},     {"left", 3, 2, -2, 1, true},     {"right", 3, 2, 5, 1, true},
        {"top", 2, 3, 1, -2, true},        {"bottom", 2, 3, 1, 4, true},    {"larger", 9, 8, -1, -1, true},
        {"far away", 2, 2, 100, -100, true}, {"exactly the cell", 6, 5, 0, 0, false},
    };
    std::array<uint8_t, 256> identity{};
    std::iota(identity.begin(), identity.end(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> src(size_t(c.w * c.h), 200);
        // Guards on both sides of the plane.
        std::vector<uint8_t> plane(cell.PlaneBytes() + 2 * 64, 0);
        uint8_t* grey = plane.data() + 64;
        EXPECT_EQ(PlaceGlyphBox(src.data(), c.w, c.h, c.w, c.column, c.top, identity.data(), cell, grey), c.cut);
        for (size_t i = 0; i < 64; ++i) {
            EXPECT_EQ(plane[i], 0);
            EXPECT_EQ(plane[plane.size() - 1 - i], 0);
        }
        for (int y = 0; y < cell.height; ++y)
            for (int x = 0; x < cell.width; ++x) {
                bool inside = x >= c.column && x < c.column + c.w && y >= c.top && y < c.top + c.h;
                EXPECT_EQ(grey[y * cell.width + x], inside ? 200 : 0) << x << "," << y;
            }
    }
}

// A flat area of v becomes 2v after a pass of 512 and 1.5v after one of
// 384, limited to 255; the border of the target is left alone.
TEST(GlyphCache, BlurPasses) {
    struct Case {
        int v, k, out;
    };
    const Case cases[] = {{10, 512, 20}, {100, 512, 200}, {101, 512, 201}, {200, 512, 255},
                          {100, 384, 150}, {170, 384, 255}, {0, 512, 0}};
    constexpr int w = 5, h = 4;
    for (const Case& c : cases) {
        std::vector<uint8_t> src(w * h, uint8_t(c.v)), dst(w * h, 7);
        BlurGlyphPlane(src.data(), dst.data(), w, h, c.k);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                EXPECT_EQ(dst[y * w + x], border ? 7 : c.out) << c.v << " k " << c.k << " at " << x << "," << y;
            }
    }
}

TEST(GlyphCache, HaloOfOnePixelSpreadsFourPixelsAndKeepsTheBorderClear) {
    constexpr int w = 13, h = 13;
    std::vector<uint8_t> cell(2 * w * h, 0), temp(w * h, 99);
    cell[6 * w + 6] = 255;
    BuildGlyphHalo(cell.data(), w, h, temp.data());
    const uint8_t* alpha = cell.data() + w * h;
    EXPECT_GT(alpha[6 * w + 6], 0);
    EXPECT_GT(alpha[6 * w + 2], 0);  // four passes reach four pixels out
    EXPECT_EQ(alpha[6 * w + 1], 0);
    EXPECT_EQ(alpha[1 * w + 6], 0);
    // A pixel next to the border: the halo is cut at the border.
    std::fill(cell.begin(), cell.end(), 0);
    cell[1 * w + 1] = 255;
    BuildGlyphHalo(cell.data(), w, h, temp.data());
    for (int i = 0; i < w; ++i) {
        EXPECT_EQ(alpha[i], 0);
        EXPECT_EQ(alpha[i * w], 0);
    }
    EXPECT_GT(alpha[1 * w + 1], 0);
}

// ---------------------------------------------------------------------------
// Real fonts

class GlyphFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasJapaneseFont()) GTEST_SKIP() << MissingJapaneseFontMessage();
    }
    static std::unique_ptr<GlyphRasteriser> Rasteriser(const char* face, int size, const GlyphStyle& style,
                                                       bool sized = false) {
        auto font = OpenFont(face, GlyphEmPixels(size, sized ? GlyphEm::Sized : GlyphEm::Cache));
        EXPECT_TRUE(font) << face;
        auto r = std::make_unique<GlyphRasteriser>(std::move(font), style);
        EXPECT_TRUE(r->SetSize(size, sized));
        return r;
    }
};

constexpr int kA = 0x82A0;    // あ
constexpr int kAsia = 0x889F;  // 亜

bool BorderIsClear(const uint8_t* plane, const GlyphCell& cell) {
    for (int x = 0; x < cell.width; ++x)
        if (plane[x] || plane[size_t(cell.height - 1) * cell.width + x]) return false;
    for (int y = 0; y < cell.height; ++y)
        if (plane[size_t(y) * cell.width] || plane[size_t(y) * cell.width + cell.width - 1]) return false;
    return true;
}

// A share of every font's repertoire in every cell size, plain, bold and
// moved up: the alpha border is always clear, grey levels are the stored
// ones, あ and 亜 have ink and a halo, a space has none.
TEST_F(GlyphFontTest, CellsOfTheInstalledFonts) {
    struct Case {
        const char* face;
        int size;
        GlyphStyle style;
    };
    const Case cases[] = {
        {"ＭＳ ゴシック", 24, {}},
        {"ＭＳ 明朝", 24, {}},
        {"ＭＳ ゴシック", 16, {.bold = true}},
        {"ＭＳ 明朝", 32, {.bold = true, .yAdjust = 4}},
        {"ＭＳ ゴシック", 24, {.yAdjust = 4, .raise = true}},
        {"ＭＳ 明朝", 12, {.primitive = true}},
    };
    std::vector<int> codes;
    const auto& all = GlyphCacheCodes();
    for (size_t i = 0; i < all.size(); i += 13) codes.push_back(all[i]);
    codes.insert(codes.end(), {' ', 'g', 'j', 'W', '_', kA, kAsia, 0x8140, 0x819F, 0x815B});
    std::set<int> stored;
    for (int v = 0; v < 256; ++v) stored.insert(GlyphLevels(false)[size_t(v)]);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " size " + std::to_string(c.size));
        auto r = Rasteriser(c.face, c.size, c.style);
        const GlyphCell cell = r->Cell();
        std::vector<uint8_t> bytes(cell.SlotBytes());
        for (int code : codes) {
            r->Rasterise(code, bytes.data());
            const uint8_t* grey = bytes.data();
            const uint8_t* alpha = grey + cell.PlaneBytes();
            ASSERT_TRUE(BorderIsClear(alpha, cell)) << std::hex << code;
            for (size_t i = 0; i < cell.PlaneBytes(); ++i)
                ASSERT_TRUE(stored.count(grey[i])) << std::hex << code << " level " << int(grey[i]);
            const uint8_t inkMax = *std::max_element(grey, grey + cell.PlaneBytes());
            const uint8_t haloMax = *std::max_element(alpha, alpha + cell.PlaneBytes());
            if (code == kA || code == kAsia) {
                EXPECT_EQ(inkMax, 255) << std::hex << code;
                EXPECT_GT(haloMax, 0) << std::hex << code;
            }
            if (code == ' ' || code == 0x8140) {
                EXPECT_EQ(inkMax | haloMax, 0);
            }
        }
    }
}

// The vertical adjustment moves the ink up by its pixels.
TEST_F(GlyphFontTest, VerticalAdjustmentMovesGlyphsUp) {
    auto firstInkRow = [](const std::vector<uint8_t>& bytes, const GlyphCell& cell) {
        for (int y = 0; y < cell.height; ++y)
            for (int x = 0; x < cell.width; ++x)
                if (bytes[size_t(y) * cell.width + x]) return y;
        return -1;
    };
    auto plain = Rasteriser("ＭＳ ゴシック", 24, {});
    auto moved = Rasteriser("ＭＳ ゴシック", 24, {.yAdjust = 4});
    std::vector<uint8_t> a(plain->Cell().SlotBytes()), b(a.size());
    plain->Rasterise(kAsia, a.data());
    moved->Rasterise(kAsia, b.data());
    EXPECT_EQ(firstInkRow(b, plain->Cell()), firstInkRow(a, plain->Cell()) - 4);
}

// Glyphs pushed out of their cell are cut and counted, never written
// past it.
TEST_F(GlyphFontTest, GlyphsPushedOutOfTheCellAreCut) {
    for (int yAdjust : {60, -60}) {
        auto r = Rasteriser("ＭＳ ゴシック", 24, {.yAdjust = yAdjust});
        std::vector<uint8_t> bytes(r->Cell().SlotBytes() + 64, 0xAB);
        r->Rasterise(kAsia, bytes.data());
        EXPECT_EQ(r->ClippedGlyphs(), 1) << yAdjust;
        for (size_t i = r->Cell().SlotBytes(); i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0xAB);
    }
}

// With the heart switch ◆ becomes kove's own heart: light in the middle,
// dark at the corners, and not the diamond.
TEST_F(GlyphFontTest, HeartReplacesTheDiamondWhenAskedFor) {
    const auto& heart = HeartPicture();
    ASSERT_EQ(heart.size(), size_t(kHeartPictureSide * kHeartPictureSide));
    EXPECT_EQ(heart[0], 0);
    EXPECT_EQ(heart[kHeartPictureSide - 1], 0);
    EXPECT_EQ(heart[size_t(kHeartPictureSide * kHeartPictureSide - 1)], 0);
    EXPECT_EQ(heart[size_t(kHeartPictureSide / 2 * kHeartPictureSide + kHeartPictureSide / 2)], 255);
    // The top middle is the notch between the lobes; the lobes are light.
    EXPECT_EQ(heart[size_t(8 * kHeartPictureSide + 32)], 0);
    EXPECT_EQ(heart[size_t(16 * kHeartPictureSide + 16)], 255);

    auto plain = Rasteriser("ＭＳ ゴシック", 24, {});
    auto withHeart = Rasteriser("ＭＳ ゴシック", 24, {.heart = true});
    std::vector<uint8_t> a(plain->Cell().SlotBytes()), b(a.size());
    plain->Rasterise(kHeartCode, a.data());
    withHeart->Rasterise(kHeartCode, b.data());
    EXPECT_NE(a, b);
    EXPECT_EQ(*std::max_element(b.begin(), b.begin() + ptrdiff_t(plain->Cell().PlaneBytes())), 255);
    // Other characters are as without the switch.
    plain->Rasterise(kA, a.data());
    withHeart->Rasterise(kA, b.data());
    EXPECT_EQ(a, b);
}

// ---------------------------------------------------------------------------
// The file

class GlyphFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Create());
        path_ = JoinPath(dir_.Path(), kGlyphCacheFileName);
        slots_.resize(size_t(kGlyphSlots) * cell_.SlotBytes());
        for (size_t i = 0; i < slots_.size(); ++i) slots_[i] = uint8_t(i * 7);
    }
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(dir_.Path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    TempDirectory dir_;
    std::string path_;
    const GlyphCell cell_ = CacheGlyphCell(1);  // 13 × 23
    const std::string face_ = Utf8ToSjis("ＭＳ ゴシック");
    std::vector<uint8_t> slots_;
};

TEST_F(GlyphFileTest, LayoutAndRoundTrip) {
    std::string error;
    ASSERT_TRUE(WriteGlyphCacheFile(path_, cell_, face_, slots_, &error)) << error;
    EXPECT_EQ(Listing(), std::vector<std::string>{kGlyphCacheFileName});  // no temporary file left
    auto bytes = ReadWholeFile(path_);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), GlyphCacheFileSize(cell_));
    const std::vector<uint8_t> head{13, 23, 0x82, 0x6C, 0x82, 0x72, 0x20, 0x83, 0x53, 0x83, 0x56, 0x83, 0x62, 0x83, 0x4E};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes->begin()));
    EXPECT_TRUE(std::all_of(bytes->begin() + 15, bytes->begin() + 128, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(slots_.begin(), slots_.end(), bytes->begin() + 128));

    std::vector<uint8_t> read;
    ASSERT_TRUE(ReadGlyphCacheFile(path_, cell_, face_, &read));
    EXPECT_EQ(read, slots_);
}

// A face name is compared as its first 120 bytes, and a 120-byte name
// fills its field without a terminator.
TEST_F(GlyphFileTest, LongFaceNamesCompareByTheirFirst120Bytes) {
    const std::string longName(130, 'F');
    ASSERT_TRUE(WriteGlyphCacheFile(path_, cell_, longName, slots_));
    std::vector<uint8_t> read;
    EXPECT_TRUE(ReadGlyphCacheFile(path_, cell_, longName.substr(0, 120), &read));
    EXPECT_TRUE(ReadGlyphCacheFile(path_, cell_, longName + "G", &read));
    EXPECT_FALSE(ReadGlyphCacheFile(path_, cell_, longName.substr(0, 119), &read));
}

// Anything but a file of exactly the right size with a matching header is
// refused, with the reason.
TEST_F(GlyphFileTest, MismatchingFilesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        GlyphCell cell;
        std::string face;
        const char* why;
    };
    const Case cases[] = {
        {"one byte short", [](auto& b) { b.pop_back(); }, cell_, face_, "bytes, not"},
        {"one byte long", [](auto& b) { b.push_back(0); }, cell_, face_, "bytes, not"},
        {"header only", [](auto& b) { b.resize(128); }, cell_, face_, "bytes, not"},
        {"empty", [](auto& b) { b.clear(); }, cell_, face_, "bytes, not"},
        {"cell width", [](auto& b) { b[0] = 14; }, cell_, face_, "another cell or face"},
        {"cell height", [](auto& b) { b[1] = 24; }, cell_, face_, "another cell or face"},
        {"face", [](auto&) {}, cell_, Utf8ToSjis("ＭＳ 明朝"), "another cell or face"},
        // Cell 13 × 23 and 269 × 23 have the same low bytes but not the same size.
        {"cell of the same low bytes", [](auto&) {}, {269, 23}, face_, "bytes, not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = GlyphCacheHeader(cell_, face_);
        bytes.insert(bytes.end(), slots_.begin(), slots_.end());
        c.damage(bytes);
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::vector<uint8_t> read;
        std::string why;
        EXPECT_FALSE(ReadGlyphCacheFile(path_, c.cell, c.face, &read, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    std::string why;
    std::vector<uint8_t> read;
    EXPECT_FALSE(ReadGlyphCacheFile(JoinPath(dir_.Path(), "missing"), cell_, face_, &read, &why));
    EXPECT_EQ(why, "not found");
}

// A folder where the file should be: nothing is written, the folder stays
// as it was, no temporary file is left, and the error names the file.
TEST_F(GlyphFileTest, AFolderInPlaceIsLeftAlone) {
    ASSERT_TRUE(MakeDirectories(path_));
    std::string error;
    EXPECT_FALSE(WriteGlyphCacheFile(path_, cell_, face_, slots_, &error));
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_TRUE(DirectoryExists(path_));
    EXPECT_TRUE(fs::is_empty(path_));
    EXPECT_EQ(Listing(), std::vector<std::string>{kGlyphCacheFileName});
    std::string why;
    std::vector<uint8_t> read;
    EXPECT_FALSE(ReadGlyphCacheFile(path_, cell_, face_, &read, &why));
    EXPECT_EQ(why, "is a folder");
    // A folder that does not exist: refused too.
    EXPECT_FALSE(WriteGlyphCacheFile(JoinPath(dir_.Path(), "no/such/_FONTSET.KOV"), cell_, face_, slots_, &error));
}

// ---------------------------------------------------------------------------
// The engine's cache: small glyphs so that a whole build stays quick.

class EngineGlyphTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasJapaneseFont()) GTEST_SKIP() << MissingJapaneseFontMessage();
        ASSERT_TRUE(registryDir_.Create());
        Engine& e = E();
        e.st.config.registrySection = "Game";
        e.st.config.registry.Open("Software\\GlyphTest", registryDir_.Path());
        e.st.config.fontSize = kSmall;
        e.st.config.fontBold = 1;
        e.st.config.fontYAdjust = 2;
        e.st.config.values.ints[size_t(cfgval::kFontFamily)] = 1;
        DiscoverFonts(e);
        e.st.glyphs.cachePath = Path();
    }
    Engine& E() { return rig_.E(); }
    std::string Path() const { return JoinPath(rig_.DataDir(), kGlyphCacheFileName); }
    static constexpr int kSmall = 4;
    testing::HeadlessEngine rig_;
    TempDirectory registryDir_;
};

TEST_F(EngineGlyphTest, BuiltOnceThenRead) {
    Engine& e = E();
    EXPECT_FALSE(LoadOrBuildGlyphCache(e));
    EXPECT_EQ(e.st.startup.glyphCacheValid, 1);
    EXPECT_EQ(FileSize(Path()), GlyphCacheFileSize(CacheGlyphCell(kSmall)));
    const auto built = e.st.startup.glyphCache;
    // あ has ink.
    const size_t g = CacheGlyphCell(kSmall).SlotBytes();
    EXPECT_TRUE(std::any_of(built.begin() + ptrdiff_t(477 * g), built.begin() + ptrdiff_t(478 * g),
                            [](uint8_t b) { return b != 0; }));
    // The settings the cache was made with are kept for the player.
    const Registry& reg = e.st.config.registry;
    EXPECT_EQ(reg.ReadString("Game", "FONT_NAME", "?"), e.st.startup.fontName);
    EXPECT_EQ(reg.ReadInt("Game", "FONT_BOLD", -1), 1);
    EXPECT_EQ(reg.ReadInt("Game", "FONT_ADJ", -1), 0);
    EXPECT_EQ(reg.ReadInt("Game", "FONT_Y_ADJ", -1), 2);

    // One glyph rasterised again into its slot is the built one.
    std::fill(e.st.startup.glyphCache.begin() + ptrdiff_t(477 * g), e.st.startup.glyphCache.begin() + ptrdiff_t(478 * g), 0);
    EXPECT_EQ(RasteriseGlyph(e, 0x82A0, 0), e.st.startup.glyphCache.data() + 477 * g);
    EXPECT_EQ(e.st.startup.glyphCache, built);
    EXPECT_EQ(RasteriseGlyph(e, 0x817F + 0x80, 0), nullptr);  // no slot

    struct stat before {};
    ASSERT_EQ(stat(Path().c_str(), &before), 0);
    e.st.startup.glyphCache.clear();
    EXPECT_TRUE(LoadOrBuildGlyphCache(e));
    EXPECT_EQ(e.st.startup.glyphCache, built);
    struct stat after {};
    ASSERT_EQ(stat(Path().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    // Another face: built again.
    e.st.startup.fontName = Utf8ToSjis("ＭＳ 明朝");
    EXPECT_FALSE(LoadOrBuildGlyphCache(e));
    auto head = ReadWholeFile(Path());
    ASSERT_TRUE(head);
    EXPECT_EQ(std::string(head->begin() + 2, head->begin() + 11), e.st.startup.fontName);
}

// Built before the data folder exists (a first start): kept in memory and
// written once the folder is made.
TEST_F(EngineGlyphTest, BuiltBeforeTheDataFolderIsWrittenWhenItIsMade) {
    Engine& e = E();
    e.dataDirectory = JoinPath(rig_.DataDir(), "later");
    e.st.glyphs.cachePath = JoinPath(e.dataDirectory, kGlyphCacheFileName);
    EXPECT_FALSE(LoadOrBuildGlyphCache(e));
    EXPECT_EQ(e.st.startup.glyphCacheValid, 1);
    EXPECT_FALSE(DirectoryExists(e.dataDirectory));
    ASSERT_TRUE(MakeDirectories(e.dataDirectory));
    WritePendingGlyphCache(e);
    EXPECT_EQ(FileSize(e.st.glyphs.cachePath), GlyphCacheFileSize(CacheGlyphCell(kSmall)));
    EXPECT_EQ(e.st.glyphs.writePending, 0);
}

// Sized glyphs: rasterised on demand, opaque where the ink is full; a
// full-width space only advances.
TEST_F(EngineGlyphTest, SizedTextIsOpaqueInkAndSpacesOnlyAdvance) {
    Engine& e = E();
    auto picture = [&] {
        KitSoftImageHandle p = KitCreateSoftImageARGB(e.kit, 80, 40);
        KitFillSoftImage(e.kit, p, 0, 0, 0, 0);
        return p;
    };
    auto pixels = [&](KitSoftImageHandle p) {
        const uint8_t* px = KitSoftImagePixels(e.kit, p);
        return std::vector<uint8_t>(px, px + size_t(KitSoftImagePitch(e.kit, p)) * 40);
    };
    KitSoftImageHandle both = picture(), one = picture();
    DrawSizedTextToImage(e, Utf8ToSjis("あ　あ"), 0, 0, both, 0x00FFFFFF, 16, 16);
    DrawSizedTextToImage(e, Utf8ToSjis("あ"), 0, 0, one, 0x00FFFFFF, 16, 16);
    DrawSizedTextToImage(e, Utf8ToSjis("あ"), 32, 0, one, 0x00FFFFFF, 16, 16);
    auto a = pixels(both);
    EXPECT_EQ(a, pixels(one));
    bool opaqueInk = false;
    for (size_t i = 0; i < a.size(); i += 4)
        if (a[i] == 255) {
            opaqueInk = true;
            EXPECT_EQ(a[i + 3], 255);
        }
    EXPECT_TRUE(opaqueInk);
    KitDeleteSoftImage(e.kit, both);
    KitDeleteSoftImage(e.kit, one);
}

TEST_F(EngineGlyphTest, DamagedFileIsRebuiltAndAFolderInPlaceKeepsTheCacheInMemory) {
    Engine& e = E();
    std::ofstream(Path(), std::ios::binary) << std::string(1000, 'x');
    EXPECT_FALSE(LoadOrBuildGlyphCache(e));
    EXPECT_EQ(FileSize(Path()), GlyphCacheFileSize(CacheGlyphCell(kSmall)));

    ASSERT_TRUE(RemoveFile(Path()));
    ASSERT_TRUE(MakeDirectories(Path()));
    e.st.startup.glyphCache.clear();
    EXPECT_FALSE(LoadOrBuildGlyphCache(e));
    EXPECT_EQ(e.st.startup.glyphCacheValid, 1);
    EXPECT_EQ(e.st.startup.glyphCache.size(), size_t(kGlyphSlots) * CacheGlyphCell(kSmall).SlotBytes());
    EXPECT_TRUE(DirectoryExists(Path()));
    EXPECT_TRUE(fs::is_empty(Path()));
}

// ---------------------------------------------------------------------------
// Text into pictures

class TextImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A cache of 3 × 3 cells (a made-up size) where every glyph is a
        // full grey square with a faint alpha plane.
        auto& st = E().st.startup;
        st.glyphCellWidth = kCell;
        st.glyphCellHeight = kCell;
        st.glyphCache.assign(size_t(kGlyphSlots) * 2 * kCell * kCell, 0);
        for (int slot = 0; slot < kGlyphSlots; ++slot) {
            uint8_t* c = st.glyphCache.data() + size_t(slot) * 2 * kCell * kCell;
            std::fill(c, c + kCell * kCell, uint8_t(kInk));
            std::fill(c + kCell * kCell, c + 2 * kCell * kCell, uint8_t(kHalo));
        }
    }
    Engine& E() { return rig_.E(); }
    KitSoftImageHandle Picture(int w, int h) {
        KitSoftImageHandle p = KitCreateSoftImageARGB(E().kit, w, h);
        KitFillSoftImage(E().kit, p, 0, 0, 0, 0);
        pictures_.push_back(p);
        return p;
    }
    uint32_t At(KitSoftImageHandle p, int x, int y) {
        return reinterpret_cast<const uint32_t*>(KitSoftImagePixels(E().kit, p) + size_t(y) * size_t(KitSoftImagePitch(E().kit, p)))[x];
    }
    // Columns of the first row that have ink.
    std::string InkRow(KitSoftImageHandle p, int y) {
        int w = 0, h = 0;
        KitSoftImageSize(E().kit, p, &w, &h);
        std::string s;
        for (int x = 0; x < w; ++x) s += (At(p, x, y) & 0xFFFFFF) ? '#' : '.';
        return s;
    }
    void TearDown() override {
        for (auto p : pictures_) KitDeleteSoftImage(E().kit, p);
    }
    static constexpr int kCell = 3, kInk = 200, kHalo = 0x40;
    testing::HeadlessEngine rig_;
    std::vector<KitSoftImageHandle> pictures_;
};

// grey × colour / 255, truncated, in blue, green and red; the alpha plane
// in alpha; OR-ed with what is there.
TEST_F(TextImageTest, GlyphPixelsAreGreyTimesColour) {
    auto p = Picture(4, 4);
    DrawGlyphToImage(E(), 'A', 0x00FF8001, 0, p, 0);
    EXPECT_EQ(At(p, 0, 0), uint32_t(0x40C86400 | 0));  // 200·255/255, 200·128/255 = 100, 200·1/255 = 0
    EXPECT_EQ(At(p, 3, 3), 0u);
}

// The pre-drawn hiragana: each glyph's cell as a white picture with its
// halo, and a graph of it; graphs made again from the kept pictures after
// every image was freed; pictures made again from a rebuilt cache; none
// without a cache.
TEST_F(TextImageTest, PreDrawnHiragana) {
    EXPECT_EQ(HiraganaNumber(kHiraganaFirst - 1), 0);
    EXPECT_EQ(HiraganaNumber(kHiraganaFirst), 1);
    EXPECT_EQ(HiraganaNumber(kHiraganaLast), kHiraganaCount);
    EXPECT_EQ(kHiraganaCount, 83);
    EXPECT_EQ(HiraganaNumber(kHiraganaLast + 1), 0);
    Engine& e = E();
    auto& st = e.st.startup;
    auto setGrey = [&](int code, uint8_t grey) {
        uint8_t* c = st.glyphCache.data() + size_t(GlyphIndex(code)) * 2 * kCell * kCell;
        std::fill(c, c + kCell * kCell, grey);
    };
    setGrey(kHiraganaLast, 77);
    PrepareHiragana(e, HiraganaMode::Start);
    auto& g = e.st.glyphs;
    for (int i = 0; i < kHiraganaCount; ++i) {
        ASSERT_NE(g.hiraganaPictures[size_t(i)].get(), kKitNoSoftImage) << i;
        int w = 0, h = 0;
        ASSERT_EQ(KitImageSize(e.kit, g.hiraganaGraphs[size_t(i)].get(), &w, &h), 0) << i;
        EXPECT_EQ(w, kCell);
        EXPECT_EQ(h, kCell);
    }
    EXPECT_EQ(At(g.hiraganaPictures[0].get(), 2, 2), 0x40C8C8C8u);
    EXPECT_EQ(At(g.hiraganaPictures[kHiraganaCount - 1].get(), 0, 0), 0x404D4D4Du);

    const KitSoftImageHandle kept = g.hiraganaPictures[5].get();
    KitDeleteAllImages(e.kit, 0);
    PrepareHiragana(e, HiraganaMode::Graphs);
    EXPECT_EQ(g.hiraganaPictures[5].get(), kept);
    int w = 0, h = 0;
    EXPECT_EQ(KitImageSize(e.kit, g.hiraganaGraphs[5].get(), &w, &h), 0);

    setGrey(kHiraganaLast, 99);
    PrepareHiragana(e, HiraganaMode::All);
    EXPECT_EQ(At(g.hiraganaPictures[kHiraganaCount - 1].get(), 1, 1), 0x40636363u);

    st.glyphCache.clear();
    PrepareHiragana(e, HiraganaMode::All);
    for (int i = 0; i < kHiraganaCount; ++i) {
        EXPECT_EQ(g.hiraganaPictures[size_t(i)].get(), kKitNoSoftImage);
        EXPECT_EQ(g.hiraganaGraphs[size_t(i)].get(), kKitNoGraph);
    }
}

// A long build shows a bar in the window, filled as far as it came, and
// presents it at once.
TEST_F(TextImageTest, BuildProgressInTheWindow) {
    Engine& e = E();
    const long long before = KitPresentedFrames(e.kit);
    ShowGlyphBuildProgress(e, 1, 4);
    EXPECT_EQ(KitPresentedFrames(e.kit), before + 1);
    // The bar spans the middle two thirds of the 640-pixel frame from its
    // middle row: a quarter of it filled.
    EXPECT_EQ(rig_.Pixel(107 + 20, 245) & 0xFFFFFF, 0xE0E0E0u);
    EXPECT_EQ(rig_.Pixel(107 + 200, 245) & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(rig_.Pixel(50, 245) & 0xFFFFFF, 0u);
    ShowGlyphBuildProgress(e, 0, 0);  // nothing to count: an empty bar
    EXPECT_EQ(rig_.Pixel(107 + 20, 245) & 0xFFFFFF, 0x404040u);
}

// Glyphs at every side of the picture and beyond are cut to it: a 1 × 1
// picture, negative positions, positions past the far edges.
TEST_F(TextImageTest, GlyphsAreCutToThePictureOnEverySide) {
    struct Case {
        int w, h, x, y;
        int inked;  // pixels with ink afterwards
    };
    const Case cases[] = {
        {1, 1, 0, 0, 1},   {1, 1, -2, -2, 1}, {1, 1, -3, 0, 0}, {1, 1, 1, 0, 0},  {5, 5, -1, 4, 2},
        {5, 5, 4, -1, 2},  {5, 5, 2, 2, 9},   {5, 5, 3, 3, 4},  {5, 5, INT32_MIN, INT32_MAX, 0},
    };
    for (const Case& c : cases) {
        auto p = Picture(c.w, c.h);
        DrawGlyphToImage(E(), 'A', 0x00FFFFFF, c.x, p, c.y);
        int inked = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) inked += (At(p, x, y) & 0xFFFFFF) != 0;
        EXPECT_EQ(inked, c.inked) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
}

TEST_F(TextImageTest, TextAdvancesByHalfWidthColumnsAndStopsAtTheEdge) {
    // advance 8: a single byte moves 4, a double byte 8.
    auto p = Picture(40, 3);
    DrawTextToImage(E(), Utf8ToSjis("aあb"), 1, 0, p, 8, 0x00FFFFFF);
    EXPECT_EQ(InkRow(p, 0), ".###.###.....###........................");
    // It goes on only while the next column starts inside the picture.
    auto q = Picture(14, 3);
    DrawTextToImage(E(), "abcdef", 0, 0, q, 8, 0x00FFFFFF);
    EXPECT_EQ(InkRow(q, 0), "###.###.###...");
    // The normal text colour.
    SVar(E(), svar::kNormalTextColour) = int32_t(0xFF0000FF);
    auto r = Picture(4, 3);
    DrawTextToImage(E(), "a", 0, 0, r, 8);
    EXPECT_EQ(At(r, 0, 0), uint32_t(0x400000C8));
}

// Bracketed parts are not drawn and take no room; "[C?RGB]" sets the
// colour from its own digits only; brackets are whole single-byte
// characters (ー is 0x81 0x5B, ‐ 0x81 0x5D).
TEST_F(TextImageTest, CentredTextWithBracketsAndColours) {
    struct Case {
        const char* name;
        std::string text;
        std::string ink;
        uint32_t first;  // the first glyph's colour (without alpha)
    };
    const Case cases[] = {
        {"plain", "ab", "......###.###.......", 0xC8C8C8},
        {"hidden part", "a[xyz]b", "......###.###.......", 0xC8C8C8},
        // Red 240, green 128, blue 0: 240·200/255 = 188, 128·200/255 = 100.
        {"colour", "[C:F80]ab", "......###.###.......", 0xBC6400},
        // The missing digits give 255.
        {"digits past the bracket", "[C:F]ab", "......###.###.......", 0xBCC8C8},
        {"long vowel mark is text", Utf8ToSjis("ーa"), "....###.....###.....", 0xC8C8C8},
        {"too wide", "abcdefghijk", "....................", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = Picture(20, 3);
        DrawCentredTextToImage(E(), c.text, 0, 8, p, 0x00FFFFFF);
        EXPECT_EQ(InkRow(p, 0), c.ink);
        size_t first = c.ink.find('#');
        if (first != std::string::npos) {
            EXPECT_EQ(At(p, int(first), 0) & 0xFFFFFF, c.first);
        }
    }
}

}  // namespace
}  // namespace kove
