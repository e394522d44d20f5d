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
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_pictures.h"
#include "bench/libpng_anchor.h"
#include "platform/image_codec.h"

namespace kove {
namespace {

constexpr int kW = 1280, kH = 720;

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
    const auto pic = bench::GradientPicture(kW, kH, true);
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
    const auto pic = bench::GradientPicture(kW, kH, true);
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
