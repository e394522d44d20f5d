// Movie decoding at 1280x720: frames per second of our movie images (decode
// plus the conversion into the graph image's BGRA pixels), beside the
// real-time need of a 30 fps movie and, in the same loop, memcpy of the
// same frame bytes. The movie (two seconds of moving shapes over a textured
// background, MPEG-1) is written at the start with our own encoder.
// Arg: frames advanced per step (1 = every frame shown; 3 = a late update
// that decodes three frames and converts only the last; 10 = far behind,
// where frames nothing refers to are skipped undecoded).
// Counters:
//   fps           frames our player advances per second of CPU time
//   x_realtime    fps / 30 (above 1: keeps up on one core)
//   memcpy_fps    frame-sized memcpys per second (the anchor)
//   vs_memcpy     anchor time / our time
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "bench/bench_harness.h"
#include "platform/kit.h"
#include "platform/movie_encode.h"
#include "platform/os.h"

namespace kove {
namespace {

constexpr int kW = 1280, kH = 720, kFps = 30, kFrames = 60;

void Scene(int i, uint32_t* px, int pitch) {
    const int cx = 100 + i * 18, cy = 360 + int(200 * std::sin(i * 0.1));
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const int dx = x - cx, dy = y - cy;
            uint32_t r = uint32_t(x * 255 / kW), g = uint32_t(y * 255 / kH);
            uint32_t b = uint32_t(((x + i * 4) ^ (y - i * 2)) & 63) + 96;
            if (dx * dx + dy * dy < 120 * 120) r = 250, g = 210, b = 60;
            px[size_t(y) * pitch + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

struct MovieFile {
    TempDirectory dir;
    std::string path;
    bool ok = false;
    MovieFile() {
        if (!dir.Create()) return;
        path = dir.Path() + "/bench.mpg";
        std::string err;
        ok = EncodeMovie(path, kW, kH, kFps, kFrames, Scene, &err);
        if (!ok) std::fprintf(stderr, "bench_movie: %s\n", err.c_str());
    }
};

const MovieFile& Movie() {
    static MovieFile file;
    return file;
}

void BM_Movie_Decode720p(benchmark::State& state) {
    const int step = int(state.range(0));
    if (!Movie().ok) {
        state.SkipWithError("could not write the movie");
        return;
    }
    bench::HeadlessKit headless(kW, kH);
    Kit& kit = headless.kit();
    std::string err;
    const KitGraphHandle g = KitOpenMovie(kit, Movie().path, &err);
    if (g == kKitNoGraph) {
        state.SkipWithError(err.c_str());
        return;
    }
    bench::CopyAnchor copy(size_t(kW) * kH * 4);
    const int frameMs = 1000 / kFps + 1;  // past the next frame's start
    const int lastMs = (kFrames - 1) * 1000 / kFps;
    int pos = 0;
    bench::TimedOptions options;
    options.untimed = [&] {
        pos += frameMs * step;
        if (pos > lastMs) pos = 0;  // back to the start: the engine's loop
    };
    const bench::Timing t = bench::RunTimed(
        state, [&] { KitSeekMovie(kit, g, pos); }, [&] { copy(); }, options);
    bench::Counters(state, t)
        .Rate("fps", step)
        .Rate("x_realtime", double(step) / kFps)  // fps / 30
        .AnchorRate("memcpy_fps", 1)
        .Vs("vs_memcpy");
}
BENCHMARK(BM_Movie_Decode720p)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kove
