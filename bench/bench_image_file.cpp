// PNG decoding and encoding of a full 1280x720 frame, each timed in the
// same loop as its anchor: libpng's own simplified API doing the same work
// (decode to BGRA; encode BGRA as RGBA) on the same bytes. Counters:
//   px/s       our pixels per second
//   libpng_px/s  the anchor's
//   vs_libpng  anchor time / our time (above 1: we are faster)
// Times are this process's CPU time (std::clock).
#include <benchmark/benchmark.h>
#include <png.h>

#include <functional>
#include <random>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/libpng_anchor.h"
#include "platform/image_codec.h"

namespace kove {
namespace {

constexpr int kW = 1280, kH = 720;

// Something like a game picture: smooth gradients, shapes, a little noise.
std::vector<uint32_t> FramePicture() {
    std::mt19937 rng(7);
    std::vector<uint32_t> px(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool disc = (x - 640) * (x - 640) + (y - 360) * (y - 360) < 200 * 200;
            const uint32_t r = disc ? 240 : uint32_t(x * 255 / kW);
            const uint32_t g = uint32_t(y * 255 / kH);
            const uint32_t b = uint32_t((x + y) & 255) ^ (rng() & 3);
            const uint32_t a = disc ? 255 : uint32_t(128 + (x & 127));
            px[size_t(y) * kW + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return px;
}

// Ours and libpng on the same picture in turn every iteration; returns the
// counters so that a benchmark can add its own.
bench::Counters TimeAgainstLibpng(benchmark::State& state, const std::function<void()>& ours,
                                  const std::function<void()>& libpng) {
    const double pixels = double(kW) * kH;
    bench::Counters counters(state, bench::RunTimed(state, ours, libpng));
    counters.Rate("px/s", pixels).AnchorRate("libpng_px/s", pixels).Vs("vs_libpng");
    return counters;
}

void BM_Png_Decode(benchmark::State& state) {
    const auto pic = FramePicture();
    std::vector<uint8_t> png;
    if (!EncodePngMemory(kW, kH, pic.data(), kW, true, &png, nullptr)) {
        state.SkipWithError("encode failed");
        return;
    }
    DecodedImage img;
    std::vector<uint8_t> anchorPixels(size_t(kW) * kH * 4);
    TimeAgainstLibpng(
        state,
        [&] {
            DecodePngMemory(png.data(), png.size(), "bench", &img, nullptr);
            benchmark::DoNotOptimize(img.pixels.data());
        },
        [&] {
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            png_image_begin_read_from_memory(&image, png.data(), png.size());
            image.format = PNG_FORMAT_BGRA;
            png_image_finish_read(&image, nullptr, anchorPixels.data(), 0, nullptr);
            benchmark::DoNotOptimize(anchorPixels.data());
        });
}
BENCHMARK(BM_Png_Decode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Png_Encode(benchmark::State& state) {
    const auto pic = FramePicture();
    std::vector<uint8_t> ours, anchor;
    TimeAgainstLibpng(
        state,
        [&] {
            EncodePngMemory(kW, kH, pic.data(), kW, true, &ours, nullptr);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            bench::EncodePngWithLibpng(kW, kH, pic.data(), &anchor);
            benchmark::DoNotOptimize(anchor.data());
        })
        .Value("bytes", double(ours.size()))
        .Value("libpng_bytes", double(anchor.size()));
}
BENCHMARK(BM_Png_Encode)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kove
