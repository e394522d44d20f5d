// Building a framed box (a 500x40 choice box, a 1280x720 panel) from a
// 24x24 and a 48x48 frame picture, timed in the same loop as pixman
// putting the same nine pieces into a new picture: SRC composites, the
// centre and edge pieces with PIXMAN_REPEAT_NORMAL. Both make and free
// their picture every iteration. Before timing, the two boxes are compared
// pixel for pixel (the benchmark stops with an error if they differ).
// Counters:
//   us           our mean time per box, in microseconds
//   best_us      our fastest box
//   pixman_us    pixman's mean time per box
//   vs_pixman    pixman time / our time (above 1: we are faster)
//   mpx_s        box pixels per second, in millions
// Times are the CPU time of this process (std::clock); single-threaded.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_pictures.h"
#include "bench/pixman_pictures.h"
#include "graph/framed_box.h"

namespace kove {
namespace {

// A rectangle of a picture as a picture of its own.
std::vector<uint32_t> Cut(const std::vector<uint32_t>& px, int stride, int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    for (int r = 0; r < h; ++r)
        out.insert(out.end(), px.begin() + (y + r) * stride + x, px.begin() + (y + r) * stride + x + w);
    return out;
}

// pixman's framed box: the nine pieces of the frame cut once, composited
// into a new picture per box.
class PixmanBox {
public:
    PixmanBox(const std::vector<uint32_t>& px, int w0, int h0) : t_(w0 / 3), u_(h0 / 3) {
        const int xs[3] = {0, t_, w0 - t_}, ys[3] = {0, u_, h0 - u_};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                auto& piece = pieces_[j * 3 + i];
                piece = std::make_unique<bench::PixmanPicture>(PIXMAN_a8r8g8b8, t_, u_,
                                                               Cut(px, w0, xs[i], ys[j], t_, u_));
                pixman_image_set_repeat(piece->img, PIXMAN_REPEAT_NORMAL);
            }
    }
    pixman_image_t* Build(int w, int h) const {
        pixman_image_t* box = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, nullptr, 0);
        const int t = t_, u = u_;
        auto put = [&](int piece, int x, int y, int pw, int ph) {
            if (pw > 0 && ph > 0)
                pixman_image_composite32(PIXMAN_OP_SRC, pieces_[piece]->img, nullptr, box, 0, 0, 0, 0, x, y, pw, ph);
        };
        put(4, t, u, w - 2 * t, h - 2 * u);
        put(1, t, 0, w - 2 * t, u);
        put(7, t, h - u, w - 2 * t, u);
        put(3, 0, u, t, h - 2 * u);
        put(5, w - t, u, t, h - 2 * u);
        put(0, 0, 0, t, u);
        put(2, w - t, 0, t, u);
        put(6, 0, h - u, t, u);
        put(8, w - t, h - u, t, u);
        return box;
    }

private:
    int t_, u_;
    std::unique_ptr<bench::PixmanPicture> pieces_[9];
};

void BM_BuildFramedBox(benchmark::State& state) {
    const int w0 = int(state.range(0)), w = int(state.range(1)), h = int(state.range(2));
    bench::HeadlessKit headless(64, 64);
    Kit& kit = headless.kit();
    const std::vector<uint32_t> px = bench::RandomPicture(w0, w0, -1, 11);
    KitSoftImageHandle source = KitCreateSoftImageARGB(kit, w0, w0);
    std::memcpy(KitSoftImagePixels(kit, source), px.data(), px.size() * 4);
    PixmanBox pixman(px, w0, w0);

    {
        KitSoftImageHandle ours = BuildFramedBox(kit, source, w, h);
        pixman_image_t* theirs = pixman.Build(w, h);
        const bool same =
            std::memcmp(KitSoftImagePixels(kit, ours), pixman_image_get_data(theirs), size_t(w) * size_t(h) * 4) == 0;
        KitDeleteSoftImage(kit, ours);
        pixman_image_unref(theirs);
        if (!same) {
            state.SkipWithError("our box and pixman's differ");
            return;
        }
    }

    auto ours = [&] {
        KitSoftImageHandle box = BuildFramedBox(kit, source, w, h);
        benchmark::DoNotOptimize(KitSoftImagePixels(kit, box));
        KitDeleteSoftImage(kit, box);
    };
    auto anchor = [&] {
        pixman_image_t* box = pixman.Build(w, h);
        benchmark::DoNotOptimize(pixman_image_get_data(box));
        pixman_image_unref(box);
    };
    const bench::Timing t = bench::RunTimed(state, ours, anchor);
    const double perIteration = t.iterations > 0 ? 1e6 / t.iterations : 0;
    bench::Counters(state, t)
        .Value("us", t.ours * perIteration)
        .Value("best_us", t.best * 1e6)
        .Value("pixman_us", t.Anchor() * perIteration)
        .Vs("vs_pixman")
        .Rate("mpx_s", double(w) * h / 1e6);
    KitDeleteSoftImage(kit, source);
}
BENCHMARK(BM_BuildFramedBox)
    ->ArgNames({"src", "w", "h"})
    ->Args({24, 500, 40})
    ->Args({48, 500, 40})
    ->Args({24, 1280, 720})
    ->Args({48, 1280, 720})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kove
