// Drawing a typed message, timed in the same loop as its anchor:
//   BM_DrawMessageGlyphs  one frame of a shown page, six lines of 28 mixed
//                         kanji and kana (168 glyphs, the installed gothic
//                         face at font size 24) in an orange [C F80], drawn
//                         by DrawMessageGlyphs on a 1280 × 720 headless
//                         frame; anchor: the same 168 glyph graphs drawn
//                         with KitDrawImage at the same places, plain
//                         alpha, no brightness
//       ms, anchor_ms     mean time per frame, per anchor loop (target:
//                         under 0.3 ms for ours)
//       x_anchor          our time / the anchor's (target: at most 1.5)
//       allocs_per_frame  operator new calls while ours runs (must be 0)
//       glyphs            glyphs drawn per frame
// Times are the CPU time of this process (std::clock); single-threaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "main/engine.h"
#include "platform/font.h"
#include "platform/sjis.h"
#include "text/fonts.h"
#include "text/glyph_cache.h"
#include "text/message_state.h"
#include "text/message_text.h"

namespace kove {
namespace {

constexpr int kSize = 24;
constexpr int kCharsPerLine = 28;
const char* const kFace = "ＭＳ ゴシック";

const char* const kPage[] = {
    "[C F80]吾輩はここで始めて人間というものを見た。しかもあとで聞く",
    "[C F80]れは書生という人間中で一番獰悪な種族であったそうだ。この",
    "[C F80]いうのは時々我々を捕えて煮て食うという話である。しかしそ",
    "[C F80]は何という考もなかったから別段恐しいとも思わなかった。た",
    "[C F80]掌に載せられてスーと持ち上げられた時何だかフワフワした感",
    "[C F80]ったばかりである。掌の上で少し落ちついて書生の顔を見たの",
};

// A game whose window (text at 120, 460) shows the page at once, with the
// page's glyphs in the cache and the pre-drawn hiragana made from it.
void ShowPage(Engine& e) {
    std::vector<std::string> lines;
    std::vector<int> codes;
    for (const char* utf8 : kPage) {
        lines.push_back(Utf8ToSjis(utf8));
        for (size_t pos = 0; pos < lines.back().size();) codes.push_back(SjisNextChar(lines.back(), &pos));
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::erase_if(codes, [](int code) { return GlyphIndex(code) < 0; });
    std::string error;
    auto face = OpenFont(kFace, GlyphEmPixels(kSize, GlyphEm::Cache), &error);
    if (!face) {
        std::fprintf(stderr, "bench: %s\n", error.c_str());
        std::abort();
    }
    GlyphRasteriser r(std::move(face), GlyphStyle{});
    r.SetSize(kSize, false);
    RasteriseGlyphSlots(r, &e.st.startup.glyphCache, {}, codes);
    e.st.startup.glyphCellWidth = r.Cell().width;
    e.st.startup.glyphCellHeight = r.Cell().height;
    PrepareHiragana(e, HiraganaMode::Start);

    auto& S = e.st.vars.S;
    S[svar::kWindowX] = 80, S[svar::kWindowY] = 440;
    S[svar::kWindowTextX] = 40, S[svar::kWindowTextY] = 20;
    S[svar::kCharactersPerLine] = kCharsPerLine, S[svar::kLinesPerWindow] = 6;
    S[svar::kGlyphAdvance] = 36, S[svar::kLineHeight] = 38;
    RelayoutPage(e, 0xFFFFFFFF, lines);
}

void BM_DrawMessageGlyphs(benchmark::State& state) {
    bench::HeadlessEngine headless(1280, 720);
    Engine& e = headless.engine();
    Kit& kit = e.kit;
    ShowPage(e);
    const auto& glyphs = e.st.message.glyphs;
    if (glyphs.size() != std::size(kPage) * kCharsPerLine || glyphs.front().colour != 0xFFF08000u) {
        std::fprintf(stderr, "bench: the page has %zu glyphs\n", glyphs.size());
        std::abort();
    }
    // The anchor's draws: each glyph's graph where DrawMessageGlyphs puts it.
    struct Draw {
        int x, y;
        KitGraphHandle graph;
    };
    std::vector<Draw> draws;
    const auto& S = e.st.vars.S;
    const int ox = S[svar::kWindowX] + S[svar::kWindowTextX], oy = S[svar::kWindowY] + S[svar::kWindowTextY];
    for (const MessageGlyph& g : glyphs)
        draws.push_back({ox + g.x, oy + g.y,
                         g.hiragana ? e.st.glyphs.hiraganaGraphs[size_t(g.hiragana - 1)].get() : g.graph.get()});
    bench::TimedOptions options;
    options.allocationCount = bench::AllocationCount;
    auto t = bench::RunTimed(
        state, [&] { DrawMessageGlyphs(e, 255); },
        [&] {
            KitSetBlendMode(kit, BlendMode::Alpha, 255);
            for (const Draw& d : draws) KitDrawImage(kit, d.x, d.y, d.graph, 1);
        },
        options);
    bench::Counters(state, t)
        .Ms("ms")
        .AnchorMs("anchor_ms")
        .Value("x_anchor", t.ours / std::max(t.Anchor(), 1e-9))
        .Allocations("allocs_per_frame", 1)
        .Value("glyphs", double(glyphs.size()));
}
BENCHMARK(BM_DrawMessageGlyphs)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kove
