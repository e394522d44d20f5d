// Message layout, timed in the same loop as its anchor:
//   BM_LayOutPage  a full page, three lines of 20 mixed kanji and kana
//                  (half of them hiragana) at 20 characters per line, laid
//                  out into a list of placed glyphs; anchor: FreeType
//                  rendering the same 60 characters (FontFace::RenderGlyph)
//                  at the glyph cache's size (font size 24, em 32 pixels)
//       us, freetype_us   mean time per page, per anchor loop
//       x_freetype        FreeType's time / ours (target: 10 or more, and
//                         under 500 us for ours)
//       glyphs            glyphs placed per page
// Times are the CPU time of this process (std::clock); single-threaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "platform/font.h"
#include "platform/sjis.h"
#include "text/glyph_cache.h"
#include "text/message_layout.h"

namespace kove {
namespace {

constexpr int kSize = 24;
constexpr int kCharsPerLine = 20;
const char* const kFace = "ＭＳ ゴシック";

const char* const kPage[] = {"吾輩は猫である。名前は未だ無い。何処で生", "れたか頓と見当が付かぬ。何でも薄暗い湿っ",
                             "た所でにゃーにゃー泣いて居た事丈は記憶す"};

class GlyphList : public MessageLayoutSink {
public:
    std::vector<PlacedGlyph> glyphs;
    void Glyph(const PlacedGlyph& g) override { glyphs.push_back(g); }
    bool Command(std::string_view) override { return false; }
    void LineEnd(int) override {}
};

void BM_LayOutPage(benchmark::State& state) {
    std::vector<std::string> lines;
    std::vector<char32_t> points;
    for (const char* utf8 : kPage) {
        lines.push_back(Utf8ToSjis(utf8));
        for (size_t pos = 0; pos < lines.back().size();)
            if (auto cp = SjisCodeToUnicode(SjisNextChar(lines.back(), &pos))) points.push_back(*cp);
    }
    std::string error;
    auto face = OpenFont(kFace, GlyphEmPixels(kSize, GlyphEm::Cache), &error);
    if (!face) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::abort();
    }
    GlyphList sink;
    sink.glyphs.reserve(kMaxMessageGlyphs);
    MessageLayout layout;
    layout.charsPerLine = kCharsPerLine;
    auto t = bench::RunTimed(
        state,
        [&] {
            ResetMessageLayout(&layout);
            sink.glyphs.clear();
            for (const auto& line : lines) {
                BeginMessageLine(&layout);
                LayOutMessageLine(&layout, line, sink);
            }
            benchmark::DoNotOptimize(sink.glyphs.data());
        },
        [&] {
            for (char32_t cp : points) benchmark::DoNotOptimize(face->RenderGlyph(cp));
        });
    bench::Counters(state, t)
        .Value("us", t.ours / std::max(t.iterations, 1.0) * 1e6)
        .Value("freetype_us", t.Anchor() / std::max(t.iterations, 1.0) * 1e6)
        .Vs("x_freetype")
        .Value("glyphs", double(sink.glyphs.size()));
}
BENCHMARK(BM_LayOutPage)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kove
