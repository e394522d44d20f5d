// Draws of the CPU compositor on full 1280x720 frames, each timed in the
// same loop as its anchors: pixman doing the closest operation it has on
// the same pictures, and memcpy of the frame's bytes. Counters:
//   px/s         our pixels per second (mean over the iterations)
//   best_px/s    the same for the fastest iteration (least disturbed by
//                other programs on a shared machine)
//   pixman_px/s  pixman's on the same work
//   vs_pixman    pixman time / our time (above 1: we are faster)
//   vs_memcpy    memcpy time / our time
// The iteration time reported is ours alone. Times are the CPU time of
// this process (std::clock), so that other programs on a busy machine do
// not count; the benchmark is single-threaded.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <functional>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_pictures.h"
#include "bench/pixman_pictures.h"
#include "platform/kit_internal.h"
#include "platform/pixel_kernels.h"

namespace kove {
namespace {

constexpr int kW = 1280, kH = 720;

using bench::PixmanPicture;
using bench::Premultiplied;
using bench::RandomPicture;

KitGraphHandle GraphOf(Kit& kit, int w, int h, const std::vector<uint32_t>& px) {
    const KitSoftImageHandle soft = KitCreateSoftImageARGB(kit, w, h);
    std::memcpy(KitSoftImagePixels(kit, soft), px.data(), px.size() * 4);
    const KitGraphHandle g = KitCreateImageFromSoft(kit, soft);
    KitDeleteSoftImage(kit, soft);
    return g;
}

// A headless kit whose back buffer holds a random opaque picture.
struct Frame {
    bench::HeadlessKit headless{kW, kH};
    Kit& kit = headless.kit();
    Frame() {
        const auto bg = RandomPicture(kW, kH, 255, 1);
        std::memcpy(kit.backBuffer.data.data(), bg.data(), bg.size() * 4);
    }
};

// Times ours, pixman and memcpy in turn every iteration, so that the load
// of a shared machine falls on all three alike.
void TimeAgainstPixman(benchmark::State& state, const std::function<void()>& ours,
                       const std::function<void()>& pixman) {
    bench::CopyAnchor copy(size_t(kW) * kH * 4);
    const double pixels = double(kW) * kH;
    bench::Counters(state, bench::RunTimed(state, ours, {pixman, [&] { copy(); }}))
        .Rate("px/s", pixels)
        .BestRate("best_px/s", pixels)
        .AnchorRate("pixman_px/s", pixels, 0)
        .Vs("vs_pixman", 0)
        .Vs("vs_memcpy", 1)
        .Value("avx2", kernels::UsingAvx2() ? 1 : 0);
}

// Full-frame draw of a picture with random alpha. Pixman: the same picture
// premultiplied, OVER an x8r8g8b8 frame.
void BM_Draw_Alpha(benchmark::State& state) {
    Frame f;
    const auto src = RandomPicture(kW, kH, -1, 2);
    const KitGraphHandle g = GraphOf(f.kit, kW, kH, src);
    KitSetBlendMode(f.kit, BlendMode::Alpha, 255);
    PixmanPicture ps(PIXMAN_a8r8g8b8, kW, kH, Premultiplied(src));
    PixmanPicture pd(PIXMAN_x8r8g8b8, kW, kH, RandomPicture(kW, kH, 255, 1));
    TimeAgainstPixman(
        state, [&] { KitDrawImage(f.kit, 0, 0, g, 1); },
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, ps.img, nullptr, pd.img, 0, 0, 0, 0, 0, 0, kW, kH); });
}
BENCHMARK(BM_Draw_Alpha)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Opaque picture at opacity 128. Pixman: x8r8g8b8 OVER with a solid mask.
void BM_Draw_Opacity(benchmark::State& state) {
    Frame f;
    const auto src = RandomPicture(kW, kH, 255, 3);
    const KitGraphHandle g = GraphOf(f.kit, kW, kH, src);
    KitSetBlendMode(f.kit, BlendMode::Alpha, 128);
    PixmanPicture ps(PIXMAN_x8r8g8b8, kW, kH, src);
    PixmanPicture pd(PIXMAN_x8r8g8b8, kW, kH, RandomPicture(kW, kH, 255, 1));
    const pixman_color_t half = {0, 0, 0, 0x8080};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    TimeAgainstPixman(
        state, [&] { KitDrawImage(f.kit, 0, 0, g, 0); },
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, ps.img, mask, pd.img, 0, 0, 0, 0, 0, 0, kW, kH); });
    pixman_image_unref(mask);
}
BENCHMARK(BM_Draw_Opacity)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Opaque copy of a whole frame. Pixman: SRC between x8r8g8b8 images.
void BM_Draw_Opaque(benchmark::State& state) {
    Frame f;
    const auto src = RandomPicture(kW, kH, 255, 4);
    const KitGraphHandle g = GraphOf(f.kit, kW, kH, src);
    PixmanPicture ps(PIXMAN_x8r8g8b8, kW, kH, src);
    PixmanPicture pd(PIXMAN_x8r8g8b8, kW, kH, RandomPicture(kW, kH, 255, 1));
    TimeAgainstPixman(
        state, [&] { KitDrawImage(f.kit, 0, 0, g, 0); },
        [&] { pixman_image_composite32(PIXMAN_OP_SRC, ps.img, nullptr, pd.img, 0, 0, 0, 0, 0, 0, kW, kH); });
}
BENCHMARK(BM_Draw_Opaque)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 640x360 with random alpha stretched to the full frame. Pixman: the same
// picture premultiplied, scaled by a transform with bilinear filtering and
// padded edges (our edges clamp), OVER the frame.
void StretchBench(benchmark::State& state, int filter) {
    constexpr int sw = kW / 2, sh = kH / 2;
    Frame f;
    const auto src = RandomPicture(sw, sh, -1, 5);
    const KitGraphHandle g = GraphOf(f.kit, sw, sh, src);
    KitSetBlendMode(f.kit, BlendMode::Alpha, 255);
    KitSetFilterMode(f.kit, filter);
    PixmanPicture ps(PIXMAN_a8r8g8b8, sw, sh, Premultiplied(src));
    PixmanPicture pd(PIXMAN_x8r8g8b8, kW, kH, RandomPicture(kW, kH, 255, 1));
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
    pixman_image_set_transform(ps.img, &t);
    pixman_image_set_filter(ps.img, filter ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(ps.img, PIXMAN_REPEAT_PAD);
    TimeAgainstPixman(
        state, [&] { KitDrawImageStretched(f.kit, 0, 0, kW, kH, g, 1); },
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, ps.img, nullptr, pd.img, 0, 0, 0, 0, 0, 0, kW, kH); });
}
void BM_Stretch_Bilinear(benchmark::State& state) { StretchBench(state, 1); }
void BM_Stretch_Nearest(benchmark::State& state) { StretchBench(state, 0); }
BENCHMARK(BM_Stretch_Bilinear)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stretch_Nearest)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A transition frame: the captured screen drawn opaque through a random
// rule at border 128, range 64. Pixman (closest): OVER through an a8 mask
// holding the factors, which it need not work out.
void BM_Draw_Rule(benchmark::State& state) {
    Frame f;
    const auto src = RandomPicture(kW, kH, 255, 6);
    const KitGraphHandle g = GraphOf(f.kit, kW, kH, src);
    const KitGraphHandle rule = KitCreateRuleImageFromSoft(f.kit, [&] {
        const KitSoftImageHandle s = KitCreateSoftImageARGB(f.kit, kW, kH);
        const auto px = RandomPicture(kW, kH, 255, 7);
        std::memcpy(KitSoftImagePixels(f.kit, s), px.data(), px.size() * 4);
        return s;
    }());
    KitSetBlendMode(f.kit, BlendMode::Alpha, 255);
    const kernels::RuleParams factors = kernels::MakeRuleParams(128, 64);
    std::vector<uint32_t> maskBytes(size_t(kW) * kH / 4);
    const Image& r = *f.kit.graph.Get(rule);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            reinterpret_cast<uint8_t*>(maskBytes.data())[size_t(y) * kW + x] = factors.table[r.Row32(y)[x] & 255];
        }
    }
    PixmanPicture ps(PIXMAN_x8r8g8b8, kW, kH, src);
    PixmanPicture pm(PIXMAN_a8, kW, kH, std::move(maskBytes), 1);
    PixmanPicture pd(PIXMAN_x8r8g8b8, kW, kH, RandomPicture(kW, kH, 255, 1));
    TimeAgainstPixman(
        state, [&] { KitDrawImageThroughRule(f.kit, 0, 0, g, 0, rule, 128, 64); },
        [&] { pixman_image_composite32(PIXMAN_OP_OVER, ps.img, pm.img, pd.img, 0, 0, 0, 0, 0, 0, kW, kH); });
}
BENCHMARK(BM_Draw_Rule)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kove
