/*
 * Checks the font layer against whatever Japanese fonts are installed. It covers face names
 * resolving to font files, the sorted list of installed families, antialiased glyph rendering with
 * metrics, and size and bold changes. It also covers the conversions from points and glyph kinds
 * to pixel sizes. FontTest cases are skipped with the missing-font message when no Japanese font
 * is found, while the plain Font tests run regardless.
 */
#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace kove {
namespace {

// Lowercases ASCII letters only and leaves UTF-8 bytes as they are, so file paths can be searched
// case-insensitively.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HasJapaneseFont()) GTEST_SKIP() << MissingJapaneseFontMessage();
    }
};

TEST_F(FontTest, MapsTheGameFaceNamesToInstalledFamilies) {
    for (const char* name : {"ＭＳ 明朝", "ＭＳ Ｐ明朝", "MS Mincho"})
        EXPECT_NE(Lower(ResolveFontFile(name)).find("mincho"), std::string::npos) << name;
    // Names without mincho, including an unknown face and the empty string, fall back to a gothic
    // file.
    for (const char* name : {"ＭＳ ゴシック", "ＭＳ Ｐゴシック", "メイリオ", "no such face", ""})
        EXPECT_NE(Lower(ResolveFontFile(name)).find("gothic"), std::string::npos) << name;
    auto families = InstalledJapaneseFamilies();
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    // A font is listed once, by its Japanese name when it has one; either
    // of its names is used as is.
    auto listed = [&](const char* name) { return std::find(families.begin(), families.end(), name) != families.end(); };
    // Checked only where IPAPGothic resolves to a file whose name contains ipagp.
    if (!ResolveFontFile("IPAPGothic").empty() && Lower(ResolveFontFile("IPAPGothic")).find("ipagp") != std::string::npos) {
        EXPECT_TRUE(listed("IPA Pゴシック"));
        EXPECT_FALSE(listed("IPAPGothic"));
        EXPECT_NE(ResolveFontFile("IPA Pゴシック").find("ipagp"), std::string::npos);
    }
}

TEST_F(FontTest, RendersAntialiasedGlyphsWithMetrics) {
    std::string error;
    auto face = OpenFont("ＭＳ ゴシック", 16, &error);
    ASSERT_TRUE(face) << error;
    EXPECT_EQ(face->PixelSize(), 16);
    FontMetrics m = face->Metrics();
    EXPECT_GT(m.ascent, 8);
    EXPECT_GT(m.descent, 0);
    EXPECT_GE(m.lineHeight, m.ascent + m.descent);

    auto a = face->RenderGlyph(U'あ');
    ASSERT_TRUE(a);
    // A full-width glyph advances by the whole pixel size.
    EXPECT_EQ(a->advance, 16);
    EXPECT_GT(a->w, 8);
    EXPECT_LE(a->w, 16);
    EXPECT_LE(a->top, m.ascent);
    ASSERT_EQ(a->grey.size(), size_t(a->w) * size_t(a->h));
    std::set<int> levels(a->grey.begin(), a->grey.end());
    EXPECT_TRUE(levels.count(0));
    EXPECT_GT(*levels.rbegin(), 200);
    EXPECT_GT(levels.size(), 8u);  // grey levels, not a two-level bitmap

    auto latin = face->RenderGlyph(U'A');
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->advance, 8);  // half width
    auto space = face->RenderGlyph(U' ');
    ASSERT_TRUE(space);
    EXPECT_EQ(space->w, 0);
    EXPECT_TRUE(space->grey.empty());
    EXPECT_GT(space->advance, 0);
    // A code point the face has no glyph for yields no glyph rather than an empty one.
    EXPECT_FALSE(face->RenderGlyph(char32_t(0x10FFFD)));
    EXPECT_FALSE(face->HasGlyph(char32_t(0x10FFFD)));
    EXPECT_TRUE(face->HasGlyph(U'亜'));
}

TEST_F(FontTest, SizeAndBold) {
    auto face = OpenFont("ＭＳ 明朝", 24);
    ASSERT_TRUE(face);
    // Sizes 0 and 5000 are rejected and leave the size at 24.
    EXPECT_FALSE(face->SetPixelSize(0));
    EXPECT_FALSE(face->SetPixelSize(5000));
    EXPECT_EQ(face->PixelSize(), 24);
    EXPECT_EQ(face->RenderGlyph(U'亜')->advance, 24);
    auto ink = [&] {
        auto g = face->RenderGlyph(U'亜');
        // Sums the grey levels as a long to measure the ink.
        return std::accumulate(g->grey.begin(), g->grey.end(), 0L);
    };
    long regular = ink();
    face->SetBold(true);
    // Bold adds ink to the same glyph at the same size.
    EXPECT_GT(ink(), regular);
    face->SetBold(false);
    ASSERT_TRUE(face->SetPixelSize(12));
    EXPECT_EQ(face->RenderGlyph(U'亜')->advance, 12);
}

TEST(Font, ReportsWhatIsMissing) {
    std::string error;
    EXPECT_FALSE(OpenFontFile("/no/such/font.ttf", 16, &error));
    EXPECT_NE(error.find("/no/such/font.ttf"), std::string::npos);
    std::string msg = MissingJapaneseFontMessage();
    EXPECT_NE(msg.find("fonts-ipafont-gothic"), std::string::npos);
    EXPECT_NE(msg.find("fonts-ipafont-mincho"), std::string::npos);
}

TEST(Font, PointsToPixels) {
    // Pixels are points * dpi / 72: 12 * 96 / 72 = 16 and 9 * 120 / 72 = 15.
    EXPECT_EQ(PointsToPixels(12, 96), 16);
    EXPECT_EQ(PointsToPixels(9, 120), 15);
    EXPECT_EQ(PointsToPixels(12, 0), 16);  // unknown resolution counts as 96
}

// Cache glyphs: the size in points at 96 per inch, whatever the screen;
// sized glyphs: the size in pixels.
TEST(Font, GlyphEmSizes) {
    struct Case {
        int size;
        GlyphEm kind;
        int em;
    };
    // Cache sizes are points * 96 / 72 rounded to nearest: 1 gives 1.33, so 1; 2 gives 2.67, so 3;
    // 20 gives 26.67, so 27. Zero and negative sizes give 0.
    const Case cases[] = {
        {24, GlyphEm::Cache, 32}, {12, GlyphEm::Cache, 16}, {1, GlyphEm::Cache, 1},  {2, GlyphEm::Cache, 3},
        {20, GlyphEm::Cache, 27}, {233, GlyphEm::Cache, 311}, {24, GlyphEm::Sized, 24}, {10, GlyphEm::Sized, 10},
        {0, GlyphEm::Cache, 0},   {-3, GlyphEm::Sized, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlyphEmPixels(c.size, c.kind), c.em) << c.size << (c.kind == GlyphEm::Cache ? " cache" : " sized");
}

}  // namespace
}  // namespace kove
