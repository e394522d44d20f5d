// Soft-image kernels and a whole transition frame at 1280x720, each timed
// in the same loop as pixman doing the nearest operation it has on the same
// pictures. Counters:
//   px/s         our pixels per second
//   pixman_px/s  pixman's on the same work
//   vs_pixman    pixman time / our time (above 1: we are faster)
//   frame_ms     (transition) our mean time per frame in milliseconds
// Times are this process's CPU time (std::clock), single-threaded.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_pictures.h"
#include "bench/pixman_pictures.h"
#include "graph/soft_kernels.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "platform/pixel_kernels.h"

namespace kove {
namespace {

using bench::Premultiplied;
using bench::PixmanPicture;

constexpr int kW = 1280, kH = 720;

// A full frame of random pixels; alpha as RandomPicture takes it.
std::vector<uint32_t> Noise(int alpha, uint32_t seed) { return bench::RandomPicture(kW, kH, alpha, seed); }

KitSoftImageHandle SoftOf(Kit& kit, const std::vector<uint32_t>& px) {
    const KitSoftImageHandle s = KitCreateSoftImageARGB(kit, kW, kH);
    std::memcpy(KitSoftImagePixels(kit, s), px.data(), px.size() * 4);
    return s;
}

// Ours and pixman's in turn each iteration, so a busy machine slows both.
void Alternate(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& anchor) {
    const bench::Timing t = bench::RunTimed(state, ours, [&] {
        anchor();
        benchmark::ClobberMemory();
    });
    const double pixels = double(kW) * kH;
    bench::Counters(state, t)
        .Rate("px/s", pixels)
        .AnchorRate("pixman_px/s", pixels)
        .Vs("vs_pixman")
        .Ms("frame_ms")
        .Value("avx2", kernels::UsingAvx2() ? 1 : 0);
}

// BlendImage of a full frame with random alpha. Pixman: the same picture
// premultiplied, OVER an a8r8g8b8 frame.
void BM_SoftBlendImage(benchmark::State& state) {
    bench::HeadlessKit headless(kW, kH);
    Kit& kit = headless.kit();
    const auto src = Noise(-1, 1);
    const KitSoftImageHandle s = SoftOf(kit, src), d = SoftOf(kit, Noise(255, 2));
    PixmanPicture ps(PIXMAN_a8r8g8b8, kW, kH, Premultiplied(src));
    PixmanPicture pd(PIXMAN_a8r8g8b8, kW, kH, Noise(255, 2));
    Alternate(
        state, [&] { BlendImage(kit, d, 0, 0, s); },
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, ps.img, nullptr, pd.img, 0, 0, 0, 0, 0, 0, kW, kH); });
}
BENCHMARK(BM_SoftBlendImage)->UseManualTime()->Unit(benchmark::kMicrosecond);

// GreyCopy of a full frame. Pixman has no grey conversion; its nearest
// full-frame pass is a SRC copy between 32-bit pictures.
void BM_SoftGreyCopy(benchmark::State& state) {
    bench::HeadlessKit headless(kW, kH);
    Kit& kit = headless.kit();
    const KitSoftImageHandle s = SoftOf(kit, Noise(255, 3)), d = SoftOf(kit, Noise(255, 4));
    PixmanPicture ps(PIXMAN_x8r8g8b8, kW, kH, Noise(255, 3));
    PixmanPicture pd(PIXMAN_x8r8g8b8, kW, kH, Noise(255, 4));
    Alternate(
        state, [&] { GreyCopy(kit, d, 0, 0, 0, s); },
        [&] { pixman_image_composite32(PIXMAN_OP_SRC, ps.img, nullptr, pd.img, 0, 0, 0, 0, 0, 0, kW, kH); });
}
BENCHMARK(BM_SoftGreyCopy)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One frame of a rule transition (type 6, soft edge) in the middle of its
// run: the grabbed screen drawn through a random rule. Pixman (closest):
// OVER through an a8 mask that already holds the factors.
void BM_TransitionRuleFrame(benchmark::State& state) {
    bench::HeadlessEngine headless(kW, kH);
    Kit& kit = headless.kit();
    Engine& e = headless.engine();
    e.st.vars.S[16] = 60;
    auto& t = e.st.transition;
    t.ruleSoft.Reset(kit, SoftOf(kit, Noise(255, 5)));
    t.ruleGraph.Reset(kit, KitCreateRuleImageFromSoft(kit, t.ruleSoft.get()));
    BeginTransition(e, 6);
    const kernels::RuleParams factors = kernels::MakeRuleParams(128, 64);
    std::vector<uint32_t> mask(size_t(kW) * kH / 4);
    const auto rule = Noise(255, 5);
    for (size_t i = 0; i < rule.size(); ++i)
        reinterpret_cast<uint8_t*>(mask.data())[i] = factors.table[kernels::Brightness(rule[i])];
    PixmanPicture ps(PIXMAN_x8r8g8b8, kW, kH, Noise(255, 6));
    PixmanPicture pm(PIXMAN_a8, kW, kH, std::move(mask), 1);
    PixmanPicture pd(PIXMAN_x8r8g8b8, kW, kH, Noise(255, 7));
    Alternate(
        state,
        [&] {
            t.type = 6;
            t.progress = 135;  // border 128 after this frame's step
            StepTransition(e);
            DrawTransition(e);
        },
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, ps.img, pm.img, pd.img, 0, 0, 0, 0, 0, 0, kW, kH); });
    EndTransition(e);
}
BENCHMARK(BM_TransitionRuleFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kove
