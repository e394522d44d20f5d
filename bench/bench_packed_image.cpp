// Packed pictures and archive lookups, each timed beside its anchor in the
// same loop:
//   PackedDecode  our decoder vs the platform's PNG decoder (libpng) on the
//                 same picture; counters MB/s (decoded bytes per second),
//                 png_MB/s and vs_png (PNG time / our time).
//   PackedEncode  our encoder (stages chosen automatically) vs libpng's
//                 writer at zlib's default level 6; counters bytes,
//                 png_bytes, MB/s and png_MB/s.
//   ArchiveLookup one picture name looked up across a full archive set
//                 (JPEG archive, nine append archives, ten graphics
//                 archives of 2000 entries each; the name is in graphics
//                 slot 0, the last one searched) vs a scan of the same
//                 indexes in search order; counters ns/lookup, scan_ns.
// Pictures: "scene" is built like a game frame (gradient sky, flat shapes
// with smooth edges, a translucent text box with glyph-like strokes);
// "noisy" has two bits of noise in every pixel, the worst case for a
// format without entropy coding. Times are this process's CPU time.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_pictures.h"
#include "bench/libpng_anchor.h"
#include "file/archive.h"
#include "file/archive_set.h"
#include "file/packed_image.h"
#include "platform/image_codec.h"
#include "platform/sjis.h"

namespace kove {
namespace {

constexpr int kW = 1280, kH = 720;
constexpr double kFrameMB = double(kW) * kH * 4 / 1e6;  // a frame's decoded bytes, in MB

uint32_t Mix(uint32_t a, uint32_t b, int t) {  // t in 0..256
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        int ca = int((a >> s) & 255), cb = int((b >> s) & 255);
        out |= uint32_t(ca + (cb - ca) * t / 256) << s;
    }
    return out;
}

std::vector<uint32_t> ScenePicture() {
    std::mt19937 rng(11);
    std::vector<uint32_t> px(size_t(kW) * kH);
    struct Disc {
        int x, y, r;
        uint32_t colour;
    };
    std::vector<Disc> discs;
    for (int i = 0; i < 12; ++i)
        discs.push_back({int(rng() % kW), int(rng() % 500), 30 + int(rng() % 120), 0xFF000000u | uint32_t(rng() & 0xFFFFFF)});
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Sky: a gradient that changes slowly down and across.
            uint32_t v = Mix(0xFF2040A0u, 0xFFF0C080u, y * 256 / kH);
            v = Mix(v, 0xFF80A0E0u, x * 64 / kW);
            for (const Disc& d : discs) {
                double dist = std::sqrt(double((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y)));
                double cover = std::clamp(double(d.r) - dist + 0.5, 0.0, 1.0);  // smooth edge
                if (cover > 0) v = Mix(v, d.colour, int(cover * 256));
            }
            // Text box with strokes.
            if (y >= 520 && y < 700 && x >= 40 && x < 1240) {
                v = (Mix(v, 0xFF101020u, 180) & 0x00FFFFFFu) | 0xC8000000u;
                int cx = (x - 60) % 28, cy = (y - 540) % 40;
                bool glyphRow = y >= 540 && y < 680 && cy < 24;
                bool stroke = glyphRow && x >= 60 && x < 1220 && ((cx == 3 || cx == 4) || (cy == 10 && cx < 20) ||
                                                                   ((x / 28 + y / 40) % 3 == 0 && cx == cy % 20));
                if (stroke) v = 0xFFF8F8F8u;
            }
            px[size_t(y) * kW + size_t(x)] = v;
        }
    return px;
}

const std::vector<uint32_t>& Picture(int which) {
    static const std::vector<uint32_t> scene = ScenePicture(), noisy = bench::GradientPicture(kW, kH, false);
    return which == 0 ? scene : noisy;
}
const char* PictureName(int which) { return which == 0 ? "scene" : "noisy"; }

void BM_PackedDecode(benchmark::State& state) {
    const auto& pic = Picture(int(state.range(0)));
    state.SetLabel(PictureName(int(state.range(0))));
    std::vector<uint8_t> packed, png;
    if (!EncodePackedImage(kW, kH, pic.data(), kW, {}, &packed, nullptr) ||
        !EncodePngMemory(kW, kH, pic.data(), kW, true, &png, nullptr)) {
        state.SkipWithError("encode failed");
        return;
    }
    DecodedImage ours, anchor;
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            DecodePackedImage(packed.data(), packed.size(), "bench", &ours, nullptr);
            benchmark::DoNotOptimize(ours.pixels.data());
        },
        [&] {
            DecodePngMemory(png.data(), png.size(), "bench", &anchor, nullptr);
            benchmark::DoNotOptimize(anchor.pixels.data());
        });
    if (ours.pixels != pic) state.SkipWithError("decoded pixels differ");
    bench::Counters(state, t).Rate("MB/s", kFrameMB).AnchorRate("png_MB/s", kFrameMB).Vs("vs_png");
}
BENCHMARK(BM_PackedDecode)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PackedEncode(benchmark::State& state) {
    const auto& pic = Picture(int(state.range(0)));
    state.SetLabel(PictureName(int(state.range(0))));
    std::vector<uint8_t> ours, anchor;
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            EncodePackedImage(kW, kH, pic.data(), kW, {}, &ours, nullptr);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            bench::EncodePngWithLibpng(kW, kH, pic.data(), &anchor);
            benchmark::DoNotOptimize(anchor.data());
        });
    bench::Counters(state, t)
        .Value("bytes", double(ours.size()))
        .Value("png_bytes", double(anchor.size()))
        .Rate("MB/s", kFrameMB)
        .AnchorRate("png_MB/s", kFrameMB);
}
BENCHMARK(BM_PackedEncode)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The set: every slot of the picture search order filled.
const ArchiveSet& FullSet() {
    static const ArchiveSet set = [] {
        ArchiveSet s;
        auto make = [](const ArchiveLayout& layout, const ArchiveFormat& format, const std::string& prefix, int type) {
            std::vector<ArchiveInput> entries;
            for (int i = 0; i < 2000; ++i) {
                ArchiveInput in;
                in.name = prefix + "_" + std::to_string(i);
                in.type = uint8_t(type);
                entries.push_back(std::move(in));
            }
            std::vector<uint8_t> bytes;
            BuildArchive(layout, entries, &bytes, nullptr);
            return ParseArchiveIndex(bytes.data(), bytes.size(), prefix, format, nullptr);
        };
        s.jpeg = make(JpegArchiveLayout(), JpegArchiveFormat(), "jpg", 0);
        for (int k = 1; k < kAppendSlots; ++k)
            s.append[size_t(k)] = make(AppendArchiveLayout(), AppendArchiveFormat(), "apnd" + std::to_string(k), 1);
        for (int k = 0; k < kGraphicsSlots; ++k)
            s.graphics[size_t(k)] = make(GraphicsArchiveLayout(), GraphicsArchiveFormat(), "gra" + std::to_string(k), 0);
        return s;
    }();
    return set;
}

// The anchor: each index read in order until the name is met.
int ScanIndex(const std::optional<ResourceArchive>& a, const std::string& upper, int type) {
    if (!a) return -1;
    for (int i = 0; i < a->EntryCount(); ++i)
        if (a->names[size_t(i)] == upper && (type < 0 || a->types[size_t(i)] == type)) return i;
    return -1;
}

void BM_ArchiveLookup(benchmark::State& state) {
    const ArchiveSet& set = FullSet();
    const std::string names[] = {"gra0_1999", "Gra0_5", "gra0_1000", "missing_name"};
    constexpr int kLookups = 2000;
    int found = 0;
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            for (int k = 0; k < kLookups; ++k) found += bool(FindImageEntry(set, names[k & 3]));
        },
        [&] {
            for (int k = 0; k < kLookups / 20; ++k) {
                const std::string upper = SjisUpperAscii(names[k & 3]);
                int i = ScanIndex(set.jpeg, upper, -1);
                for (int s = kAppendSlots - 1; i < 0 && s >= 1; --s) i = ScanIndex(set.append[size_t(s)], upper, 1);
                for (int s = kGraphicsSlots - 1; i < 0 && s >= 0; --s) i = ScanIndex(set.graphics[size_t(s)], upper, -1);
                found += i >= 0;
            }
        });
    benchmark::DoNotOptimize(found);
    bench::Counters(state, t).Ns("ns/lookup", kLookups).AnchorNs("scan_ns", kLookups / 20);
}
BENCHMARK(BM_ArchiveLookup)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kove
