#include "debug/diagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>

#include "main/engine.h"
#include "platform/font.h"
#include "platform/kit_internal.h"
#include "platform/os.h"

namespace kove {
namespace {

namespace fs = std::filesystem;

constexpr int kCellBytes = kDebugCell * kDebugCell;

class DiagnosticsTest : public ::testing::Test {
protected:
    DiagnosticsTest() : engine(kit) {}

    // A soft image filled with one pixel value.
    KitSoftImageHandle Image(int w, int h, uint32_t fill) {
        KitSoftImageHandle img = KitCreateSoftImageARGB(kit, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(img, x, y, fill);
        return img;
    }
    uint32_t Pixel(KitSoftImageHandle img, int x, int y) {
        uint32_t v;
        std::memcpy(&v, KitSoftImagePixels(kit, img) + size_t(y) * KitSoftImagePitch(kit, img) + size_t(x) * 4, 4);
        return v;
    }
    void Set(KitSoftImageHandle img, int x, int y, uint32_t v) {
        std::memcpy(KitSoftImagePixels(kit, img) + size_t(y) * KitSoftImagePitch(kit, img) + size_t(x) * 4, &v, 4);
    }
    // A made-up debug font: every glyph is one full-ink pixel at its
    // cell's top-left corner, so each drawn character leaves one mark.
    void MarkerFont() {
        engine.st.debug.glyphs.assign(size_t(kDebugFontSlots) * kCellBytes, 0);
        for (int s = 0; s < kDebugFontSlots; ++s) engine.st.debug.glyphs[size_t(s) * kCellBytes] = 0xFF;
    }
    // x positions of the marks in row y.
    std::vector<int> Marks(KitSoftImageHandle img, int y) {
        int w = 0, h = 0;
        KitSoftImageSize(kit, img, &w, &h);
        std::vector<int> xs;
        for (int x = 0; x < w; ++x)
            if (Pixel(img, x, y) != 0) xs.push_back(x);
        return xs;
    }
    // Leftmost column with ink, -1 for none.
    int LeftInk(KitSoftImageHandle img) {
        int w = 0, h = 0;
        KitSoftImageSize(kit, img, &w, &h);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y)
                if (Pixel(img, x, y) != 0) return x;
        return -1;
    }

    Kit kit;
    Engine engine;
};

TEST_F(DiagnosticsTest, GlyphSlots) {
    struct Case {
        int code, slot;
    } cases[] = {{' ', 0},       {'A', 33},      {0xDF, 191},    {0x8140, 192},  {0x82A0, 477},  {0x889F, 1610},
                 {0x9FFC, 6050}, {0xE040, 6051}, {0xEFFC, 9074}, {0x8120, -1},   {0x81FD, -1},   {0xA040, -1},
                 {0xF040, -1},   {31, -1},       {0x10000, -1}};
    for (auto c : cases) EXPECT_EQ(DebugGlyphSlot(c.code), c.slot) << std::hex << c.code;
}

TEST_F(DiagnosticsTest, GreyLevelsMaskTheColour) {
    engine.st.debug.glyphs.assign(size_t(kDebugFontSlots) * kCellBytes, 0);
    uint8_t* cell = engine.st.debug.glyphs.data() + size_t(DebugGlyphSlot('A')) * kCellBytes;
    cell[0] = 0xFF;
    cell[1] = 0x80;
    cell[15 * 16 + 15] = 0x01;
    KitSoftImageHandle img = Image(20, 20, 0x12345678);
    DrawDebugGlyph(engine, 'A', 0xFF808080, 2, img, 3);
    EXPECT_EQ(Pixel(img, 2, 3), 0xFF808080u);
    EXPECT_EQ(Pixel(img, 3, 3), 0x80808080u);
    EXPECT_EQ(Pixel(img, 4, 3), 0x12345678u);  // grey 0 leaves the pixel alone
    EXPECT_EQ(Pixel(img, 17, 18), 0x01000000u);  // 0x01010101 AND 0xFF808080
    // Clipped at every edge, codes without a glyph draw nothing.
    DrawDebugGlyph(engine, 'A', 0xFFFFFFFF, -1, img, -1);
    DrawDebugGlyph(engine, 'A', 0xFFFFFFFF, 19, img, 19);
    EXPECT_EQ(Pixel(img, 19, 19), 0xFFFFFFFFu);
    DrawDebugGlyph(engine, 'A', 0xFFFFFFFF, 5, img, 0);
    EXPECT_EQ(Pixel(img, 5, 0), 0xFFFFFFFFu);
    for (int code : {0x1F, 0x7F, 0xA0, 0xE0, 0x8120, 0xF040, -5}) {
        KitSoftImageHandle blank = Image(20, 20, 0);
        MarkerFont();
        DrawDebugGlyph(engine, code, 0xFFFFFFFF, 0, blank, 0);
        EXPECT_EQ(Pixel(blank, 0, 0), 0u) << std::hex << code;
    }
    DrawDebugGlyph(engine, 'A', 0xFFFFFFFF, 0, KitSoftImageHandle{9999}, 0);  // bad handle: nothing happens
}

TEST_F(DiagnosticsTest, TextWidthLimitsTheBytesDrawn) {
    MarkerFont();
    struct Case {
        std::string text;
        int width;
        std::vector<int> marks;
    } cases[] = {
        {"ABCDEFGHIJ", 80, {0, 8, 16, 24, 32, 40, 48, 56}},
        {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8", 80, {0, 16, 32, 48}},  // あいうえお
        {"AB", 87, {0, 8}},
        {"ABC", 16, {}},   // 16 / 8 - 2 = 0
        {"ABC", -40, {}},
        {"A\x82\xA0" "B", 200, {0, 8, 24}},
        // 72 / 8 - 2 = 7 bytes: the fourth double-byte character would need an 8th.
        {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6", 72, {0, 16, 32}},
        {"\tA", 80, {8}},  // a leading control character leaves its cell empty
        {"A\x82", 80, {0}},  // a lone lead byte at the end takes a cell and draws nothing
    };
    for (const auto& c : cases) {
        KitSoftImageHandle img = Image(200, 4, 0);
        DrawDebugText(engine, c.text, 0, 1, img, 0xFFFFFFFF, c.width);
        EXPECT_EQ(Marks(img, 1), c.marks) << c.text << " width " << c.width;
    }
}

TEST_F(DiagnosticsTest, PaletteImagesAreLeftAlone) {
    MarkerFont();
    KitSoftImageHandle pal = KitCreateSoftImagePal8(kit, 16, 16);
    ASSERT_NE(pal, kKitNoSoftImage);
    DrawDebugText(engine, "AAAA", 0, 0, pal, 0xFFFFFFFF, 200);
    DrawCanvasText(engine, "AAAA", 0, 0, 12, pal, 0xFFFFFFFF);
    const uint8_t* p = KitSoftImagePixels(kit, pal);
    EXPECT_EQ(std::accumulate(p, p + KitSoftImagePitch(kit, pal) * 16, 0), 0);
}

class DebugFontTest : public DiagnosticsTest {
protected:
    void SetUp() override {
        if (!HasJapaneseFont()) GTEST_SKIP() << MissingJapaneseFontMessage();
    }
    int Ink(int code) {
        const uint8_t* cell = engine.st.debug.glyphs.data() + size_t(DebugGlyphSlot(code)) * kCellBytes;
        return std::accumulate(cell, cell + kCellBytes, 0);
    }
};

TEST_F(DebugFontTest, BuildsTheFontFromTheGothicFace) {
    ASSERT_TRUE(BuildDebugFont(engine));
    ASSERT_EQ(engine.st.debug.glyphs.size(), size_t(kDebugFontSlots) * kCellBytes);
    for (int code : {int('A'), int('g'), 0xB1, 0x82A0, 0x889F, 0xE040}) EXPECT_GT(Ink(code), 255 * 8) << std::hex << code;
    for (int code : {int(' '), 0x8140, 0x8540}) EXPECT_EQ(Ink(code), 0) << std::hex << code;
    EXPECT_EQ(std::accumulate(engine.st.debug.glyphs.begin() + 95 * kCellBytes,  // codes 127..160
                              engine.st.debug.glyphs.begin() + 129 * kCellBytes, 0),
              0);
    // A half-width letter stays in the left half of its cell; 'g' reaches
    // below the baseline but stays inside the cell.
    const uint8_t* a = engine.st.debug.glyphs.data() + size_t(DebugGlyphSlot('A')) * kCellBytes;
    int right = 0;
    for (int r = 0; r < 16; ++r)
        for (int c = 9; c < 16; ++c) right += a[r * 16 + c];
    EXPECT_EQ(right, 0);
    // Drawing with the built font: あ at width 80 lands inside its two cells.
    KitSoftImageHandle img = Image(80, 16, 0);
    DrawDebugText(engine, "\x82\xA0", 0, 0, img, 0xFF00FF00, 80);
    int inked = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 80; ++x) {
            uint32_t p = Pixel(img, x, y);
            EXPECT_EQ(p & ~0xFF00FF00u, 0u);
            if (p) {
                ++inked;
                EXPECT_LT(x, 16);
            }
        }
    EXPECT_GT(inked, 20);
}

TEST_F(DebugFontTest, CanvasTextPlacesCharactersByHalfWidthPosition) {
    struct Case {
        std::string prefix;
        int size, shift;
    } cases[] = {
        {" ", 12, 8},               // round(1 × 12 × 2 / 3)
        {" ", 10, 7},               // round(6.67)
        {"\x82\xA0", 10, 13},       // あ counts two: round(13.33)
        {"\x01", 10, 7},            // a control character draws nothing but counts
        {"  ", 11, 15},             // round(14.67)
    };
    for (const auto& c : cases) {
        KitSoftImageHandle alone = Image(120, 40, 0), shifted = Image(120, 40, 0);
        DrawCanvasText(engine, "A", 10, 2, c.size, alone, 0xFFFFFFFF);
        std::string text = c.prefix + "A";
        KitSoftImageHandle probe = Image(120, 40, 0);
        DrawCanvasText(engine, c.prefix, 10, 2, c.size, probe, 0xFFFFFFFF);
        DrawCanvasText(engine, text, 10, 2, c.size, shifted, 0xFFFFFFFF);
        // Compare only the A: clear what the prefix alone draws.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x)
                if (Pixel(probe, x, y)) Set(shifted, x, y, 0);
        ASSERT_GE(LeftInk(alone), 0);
        EXPECT_EQ(LeftInk(shifted) - LeftInk(alone), c.shift) << c.size;
    }
    // Clipped to the image on every side.
    KitSoftImageHandle small = Image(6, 6, 0);
    DrawCanvasText(engine, "\x82\xA0\x82\xA0", -8, -8, 24, small, 0xFF808080);
    DrawCanvasText(engine, "AAAA", 4, 4, 24, small, 0xFF808080);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(Pixel(small, x, y) & ~0xFF808080u, 0u);
    DrawCanvasText(engine, "A", 0, 0, 0, small, 0xFFFFFFFF);  // size 0 draws nothing
}

class ReportTest : public DiagnosticsTest {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.Create()); }
    std::string Log(const char* name = "ERR_LOG.TXT") {
        std::ifstream in(tmp_.Path() + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    TempDirectory tmp_;
};

TEST_F(ReportTest, LineFormats) {
    EXPECT_EQ(FormatErrorLine(kReportRuntime, "start", 12, "no label"), "start.S(12): no label");
    EXPECT_EQ(FormatErrorLine(kReportCompile, "start.txt", 3, "bad"), "start.txt(3):(COMPILE) bad");
    EXPECT_EQ(FormatErrorLine(kReportDefine, "_DEF", 7, "dup"), "_DEF(7):(DEFINE) dup");
}

// The log keeps the engine's own lines; the terminal says in English what
// went wrong, with the file and line an editor can jump to, and the
// engine's own text behind it.
TEST_F(ReportTest, ReportsGoToStderrAndTheLogAsUtf8) {
    engine.dataDirectory = tmp_.Path();
    engine.st.debug.scriptName = "\x82\xA0start";  // あstart
    engine.st.debug.scriptLine = 42;
    ::testing::internal::CaptureStderr();
    ReportError(engine, kReportRuntime, "\x89\xE6\x91\x9C bg01", "no picture bg01");  // 画像 bg01
    ReportError(engine, kReportCompile, "x");
    ReportErrorAt(engine, kReportDefine, "_DEF", 5, "y");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "あstart.S:42: no picture bg01 (画像 bg01)\nあstart(42):(COMPILE) x\n_DEF(5):(DEFINE) y\n");
    const std::string logged = "あstart.S(42): 画像 bg01\nあstart(42):(COMPILE) x\n_DEF(5):(DEFINE) y\n";
    EXPECT_EQ(Log(), logged);
    EXPECT_EQ(engine.st.debug.reportCount, 3);

    // Without a data folder the report still reaches stderr; a message
    // already in English is not repeated.
    engine.dataDirectory.clear();
    ::testing::internal::CaptureStderr();
    ReportError(engine, kReportRuntime, "z", "z");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "あstart.S:42: z\n");
    EXPECT_EQ(Log(), logged);

    // Before any script runs there is no place to name.
    engine.dataDirectory = tmp_.Path();
    engine.st.debug.scriptLine = 0;
    ::testing::internal::CaptureStderr();
    ReportError(engine, kReportRuntime, "w");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "kove: w\n");
    EXPECT_EQ(Log(), logged + "w\n");
}

TEST_F(ReportTest, AFullLogIsMovedAside) {
    engine.dataDirectory = tmp_.Path();
    std::ofstream(tmp_.Path() + "/ERR_LOG.TXT", std::ios::binary) << std::string(4u << 20, 'x');
    ::testing::internal::CaptureStderr();
    ReportError(engine, kReportRuntime, "next");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Log(), "next\n");
    EXPECT_EQ(fs::file_size(tmp_.Path() + "/ERR_LOG.OLD.TXT"), 4u << 20);
}

}  // namespace
}  // namespace kove
