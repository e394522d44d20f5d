// The quick-button bar's work in one frame: working out the hovered
// button and drawing all sixteen buttons (64x32 pictures with random alpha,
// the hovered one growing), timed in the same loop as the anchor: sixteen
// plain draws of the same pictures at the same places. The mouse moves
// along the bar, so the hovered button changes as in play. Counters:
//   us           our mean time per frame, in microseconds (target < 50)
//   best_us      our fastest frame
//   draws_us     the anchor's mean time per frame
//   vs_draws     anchor time / our time (1: the bar costs only its draws)
// Times are the CPU time of this process (std::clock); single-threaded.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_pictures.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "window/text_window.h"

namespace kove {
namespace {

constexpr int kW = 1280, kH = 720;
constexpr int kButtonW = 64, kButtonH = 32;
constexpr int kBarX = 40, kBarY = 640;

void BM_QuickButtonBar(benchmark::State& state) {
    bench::HeadlessEngine x(kW, kH);
    Engine& e = x.engine();
    std::map<std::string, std::vector<uint32_t>> pictures;
    uint32_t seed = 1;
    auto& v = e.st.config.values.ints;
    v[cfgval::kQuickScreenRelative] = 1;
    for (int n = 1; n <= kQuickButtons; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "SYS_QB%02d", n);
        for (const char* s : {"A", "B", "C"})
            pictures[std::string(name) + s] = bench::RandomPicture(kButtonW, kButtonH, -1, seed++);
        v[size_t(cfgval::QuickX(n - 1))] = kBarX + (kButtonW + 8) * (n - 1);
        v[size_t(cfgval::QuickY(n - 1))] = kBarY;
    }
    e.st.graph.pictureSource = [&pictures](Engine& en, const std::string& name) {
        auto it = pictures.find(name);
        if (it == pictures.end()) return kKitNoSoftImage;
        KitSoftImageHandle s = KitCreateSoftImageARGB(en.kit, kButtonW, kButtonH);
        std::memcpy(KitSoftImagePixels(en.kit, s), it->second.data(), it->second.size() * 4);
        return s;
    };
    e.st.config.quickButtonHoverLimit = 100;
    LoadQuickButtons(e, false);
    OpenScreen(e, ScreenId::Story);
    e.st.vars.S[svar::kWindowShown] = 1;
    e.st.vars.S[svar::kPlayContext] = kInGame;
    e.st.vars.S[svar::kMessageRead] = 1;
    KitSetDrawTarget(e.kit, kKitBackBuffer);
    int mouseX = 0;
    auto ours = [&] {
        KitSetMousePos(e.kit, mouseX, kBarY + kButtonH / 2);
        QuickButtonHover(e);
        DrawQuickButtons(e, 0);
    };
    auto anchor = [&] {
        for (int n = 1; n <= kQuickButtons; ++n)
            KitDrawImage(e.kit, v[size_t(cfgval::QuickX(n - 1))], kBarY, e.st.window.quick[size_t(n - 1)].a.get(), 1);
    };
    bench::TimedOptions options;
    options.untimed = [&] { mouseX = (mouseX + 7) % kW; };
    const bench::Timing t = bench::RunTimed(state, ours, anchor, options);
    const double perIteration = t.iterations > 0 ? 1e6 / t.iterations : 0;
    bench::Counters(state, t)
        .Value("us", t.ours * perIteration)
        .Value("best_us", t.best * 1e6)
        .Value("draws_us", t.Anchor() * perIteration)
        .Vs("vs_draws");
}
BENCHMARK(BM_QuickButtonBar)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kove
