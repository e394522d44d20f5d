// The glyph cache at font size 24 (em 32 pixels, the installed gothic
// face), each timed in the same loop as its anchor:
//   BM_BuildGlyphCache  rasterising every cache code into its cell, with
//                       the halo; anchor: FreeType alone loading and
//                       rendering the same code points at the same size
//       ms, freetype_ms   mean time per build, per anchor loop
//       x_freetype        our time / FreeType's (target: at most 2)
//       glyphs            code points rasterised per build
//   BM_LoadGlyphCache   reading _FONTSET.KOV (30.7 MB) into the cache;
//                       anchor: reading the same file whole
//       ms, read_ms, x_read   (target: about 1)
//   BM_DrawTextToImage  20 characters from the cache into a picture;
//                       anchor: KitDrawString of the same text (FreeType
//                       at run time, same em)
//       us, kit_us, vs_kit    KitDrawString time / ours (target: 10 or more)
//   BM_PrepareHiragana  the 83 pre-drawn hiragana pictures and graphs made
//                       from the cache; anchor: copying the same 83 cells
//       ms, copy_ms           (target: under 2 ms)
// Times are the CPU time of this process (std::clock); single-threaded.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "main/engine.h"
#include "platform/font.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "text/fonts.h"
#include "text/glyph_cache.h"

namespace kove {
namespace {

constexpr int kSize = 24;
const char* const kFace = "ＭＳ ゴシック";

std::unique_ptr<GlyphRasteriser> MakeRasteriser() {
    std::string error;
    auto face = OpenFont(kFace, GlyphEmPixels(kSize, GlyphEm::Cache), &error);
    if (!face) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::abort();
    }
    auto r = std::make_unique<GlyphRasteriser>(std::move(face), GlyphStyle{});
    r->SetSize(kSize, false);
    return r;
}

// FreeType alone: load and render each code point of the cache codes.
class FreeTypeLoop {
public:
    FreeTypeLoop() {
        const std::string file = ResolveFontFile(kFace);
        if (FT_Init_FreeType(&lib_) != 0 || FT_New_Face(lib_, file.c_str(), 0, &face_) != 0) std::abort();
        FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
        FT_Set_Pixel_Sizes(face_, 0, FT_UInt(GlyphEmPixels(kSize, GlyphEm::Cache)));
        for (int code : GlyphCacheCodes())
            if (auto cp = SjisCodeToUnicode(code)) points_.push_back(*cp);
    }
    ~FreeTypeLoop() {
        FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    void operator()() {
        for (char32_t cp : points_) {
            FT_UInt index = FT_Get_Char_Index(face_, FT_ULong(cp));
            if (index == 0 || FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) continue;
            FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face_->glyph->bitmap.buffer);
        }
    }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
    std::vector<char32_t> points_;
};

void BM_BuildGlyphCache(benchmark::State& state) {
    auto r = MakeRasteriser();
    FreeTypeLoop freetype;
    std::vector<uint8_t> slots;
    auto t = bench::RunTimed(state, [&] { RasteriseGlyphSlots(*r, &slots); }, [&] { freetype(); });
    bench::Counters(state, t)
        .Ms("ms")
        .AnchorMs("freetype_ms")
        .Value("x_freetype", t.ours / std::max(t.Anchor(), 1e-9))
        .Value("glyphs", double(GlyphCacheCodes().size()));
}
BENCHMARK(BM_BuildGlyphCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_LoadGlyphCache(benchmark::State& state) {
    TempDirectory dir;
    dir.Create();
    const std::string path = JoinPath(dir.Path(), kGlyphCacheFileName);
    const GlyphCell cell = CacheGlyphCell(kSize);
    const std::string face = Utf8ToSjis(kFace);
    std::vector<uint8_t> slots(size_t(kGlyphSlots) * cell.SlotBytes(), 1);
    if (!WriteGlyphCacheFile(path, cell, face, slots)) std::abort();
    std::vector<uint8_t> loaded;
    auto t = bench::RunTimed(
        state, [&] { ReadGlyphCacheFile(path, cell, face, &loaded); },
        [&] { benchmark::DoNotOptimize(ReadWholeFile(path)); }, {.untimed = [&] { loaded = {}; }});
    bench::Counters(state, t).Ms("ms").AnchorMs("read_ms").Value("x_read", t.ours / std::max(t.Anchor(), 1e-9));
}
BENCHMARK(BM_LoadGlyphCache)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DrawTextToImage(benchmark::State& state) {
    bench::HeadlessEngine headless(800, 100);
    Engine& e = headless.engine();
    const std::string text = Utf8ToSjis("吾輩は猫である。名前はまだ無い。どこで生");
    // The cache holds the glyphs of the text.
    auto r = MakeRasteriser();
    std::vector<int> codes;
    for (size_t pos = 0; pos < text.size();) codes.push_back(SjisNextChar(text, &pos));
    std::sort(codes.begin(), codes.end());
    RasteriseGlyphSlots(*r, &e.st.startup.glyphCache, {}, codes);
    e.st.startup.glyphCellWidth = r->Cell().width;
    e.st.startup.glyphCellHeight = r->Cell().height;
    KitSoftImageHandle picture = KitCreateSoftImageARGB(e.kit, 800, 60);
    KitSetFontSize(e.kit, GlyphEmPixels(kSize, GlyphEm::Cache));
    auto t = bench::RunTimed(
        state, [&] { DrawTextToImage(e, text, 0, 0, picture, 36, 0x00FFFFFF); },
        [&] { KitDrawString(e.kit, 0, 0, text, 0x00FFFFFF, 0); });
    bench::Counters(state, t)
        .Value("us", t.ours / std::max(t.iterations, 1.0) * 1e6)
        .Value("kit_us", t.Anchor() / std::max(t.iterations, 1.0) * 1e6)
        .Vs("vs_kit");
    KitDeleteSoftImage(e.kit, picture);
}
BENCHMARK(BM_DrawTextToImage)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_PrepareHiragana(benchmark::State& state) {
    bench::HeadlessEngine headless(800, 100);
    Engine& e = headless.engine();
    const GlyphCell cell = CacheGlyphCell(kSize);
    e.st.startup.glyphCellWidth = cell.width;
    e.st.startup.glyphCellHeight = cell.height;
    e.st.startup.glyphCache.assign(size_t(kGlyphSlots) * cell.SlotBytes(), 0x80);
    const size_t first = size_t(GlyphIndex(kHiraganaFirst)) * cell.SlotBytes();
    const size_t bytes = size_t(kHiraganaCount) * cell.SlotBytes();
    std::vector<uint8_t> copy(bytes);
    auto t = bench::RunTimed(
        state, [&] { PrepareHiragana(e, HiraganaMode::All); },
        [&] {
            std::copy_n(e.st.startup.glyphCache.begin() + ptrdiff_t(first), bytes, copy.begin());
            benchmark::DoNotOptimize(copy.data());
        });
    bench::Counters(state, t).Ms("ms").AnchorMs("copy_ms");
}
BENCHMARK(BM_PrepareHiragana)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kove
