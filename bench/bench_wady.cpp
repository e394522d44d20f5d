// Music tracks (WADY): decoding one second of 44.1 kHz stereo, against
// copying the decoded bytes and against libvorbisfile decoding the same
// second from Ogg Vorbis; and the reader refilling one second across
// several wraps, with the allocations it makes (none are allowed).
#include <vorbis/vorbisfile.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "bench/bench_harness.h"
#include "demo/tools/ogg_encode.h"
#include "sound/wady.h"

namespace {

using namespace kove;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kScale = 4;
constexpr float kOggQuality = 0.4f;
constexpr int kOggSerial = 1;
constexpr double kPeak = 24000;

// One second of a chord with a little noise, the same each run.
std::vector<std::vector<float>> Music(int frames) {
    std::vector<std::vector<float>> channels(kChannels, std::vector<float>(size_t(frames)));
    uint32_t noise = 12345;
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < frames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            double v = 0;
            for (double hz : {220.0, 277.2, 329.6}) v += std::sin(2 * std::numbers::pi * hz * (i + 50 * c) / kRate);
            channels[size_t(c)][size_t(i)] = float(0.3 * v + 0.02 * (double(noise >> 8) / (1 << 24) - 0.5));
        }
    return channels;
}

std::vector<int16_t> Interleaved(const std::vector<std::vector<float>>& channels) {
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& ch : channels) pcm.push_back(int16_t(std::lround(ch[i] * kPeak)));
    return pcm;
}

std::vector<uint8_t> Track(const std::vector<int16_t>& pcm, uint32_t loopStart, uint32_t loopEnd) {
    std::string error;
    auto track = EncodeWady(pcm, kChannels, kRate, kScale, loopStart, loopEnd, &error);
    if (track.empty()) {
        std::fprintf(stderr, "bench_wady: %s\n", error.c_str());
        std::abort();
    }
    return track;
}

// libvorbisfile reading an Ogg file held in memory.
struct MemoryOgg {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};
size_t OggRead(void* dst, size_t size, size_t count, void* source) {
    auto* m = static_cast<MemoryOgg*>(source);
    const size_t n = std::min(size * count, m->bytes->size() - m->pos);
    std::memcpy(dst, m->bytes->data() + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
}
int OggSeek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemoryOgg*>(source);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->bytes->size());
    if (base + offset < 0 || base + offset > int64_t(m->bytes->size())) return -1;
    m->pos = size_t(base + offset);
    return 0;
}
long OggTell(void* source) { return long(static_cast<MemoryOgg*>(source)->pos); }

void BM_Wady_DecodeOneSecond(benchmark::State& state) {
    const auto music = Music(kRate);
    const auto pcm = Interleaved(music);
    const auto track = Track(pcm, 0, 0);
    std::vector<uint8_t> ogg;
    if (!demo::EncodeOgg(music, kRate, kOggQuality, kOggSerial, &ogg)) {
        state.SkipWithError("libvorbisenc refused the sound");
        return;
    }
    MemoryOgg memory{&ogg};
    OggVorbis_File vf;
    const ov_callbacks callbacks = {OggRead, OggSeek, nullptr, OggTell};
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) {
        state.SkipWithError("libvorbisfile cannot open the Ogg");
        return;
    }
    const size_t outBytes = pcm.size() * sizeof(int16_t);
    std::vector<int16_t> out(pcm.size());
    std::vector<char> oggOut(outBytes);
    const WadyCodeTable codes(kScale);
    bench::CopyAnchor copy(outBytes);
    const auto t = bench::RunTimed(
        state,
        [&] {
            std::array<int16_t, kWadyMaxChannels> states{};
            DecodeWady(codes, track.data() + kWadyHeaderSize, out.data(), size_t(kRate), kChannels, states);
            benchmark::DoNotOptimize(out.data());
        },
        {copy, [&] {
             ov_raw_seek(&vf, 0);
             int section = 0;
             size_t at = 0;
             long n;
             while ((n = ov_read(&vf, oggOut.data() + at, int(std::min<size_t>(4096, outBytes - at)), 0, 2, 1,
                                 &section)) > 0 && at < outBytes)
                 at += size_t(n);
             benchmark::DoNotOptimize(oggOut.data());
         }});
    ov_clear(&vf);
    bench::Counters(state, t)
        .Ms("ms_per_second")
        .AnchorMs("memcpy_ms", 0)
        .AnchorMs("vorbisfile_ms", 1)
        .Value("ours_over_memcpy", t.ours / std::max(t.Anchor(0), 1e-9))
        .Vs("vorbisfile_vs_ours", 1)
        .Rate("samples_per_s", double(pcm.size()));
}

// Five seconds whose loop is a quarter second: every second refilled
// wraps four times. The anchor copies the same second.
void BM_Wady_ReaderWrappingSecond(benchmark::State& state) {
    const auto pcm = Interleaved(Music(5 * kRate));
    const auto track = Track(pcm, 4 * kRate + kRate / 2, 4 * kRate + 3 * kRate / 4);
    std::string error;
    const auto header = ParseWadyHeader(track, track.size(), &error);
    if (!header) {
        state.SkipWithError(error.c_str());
        return;
    }
    WadyMemorySource source(track);
    WadyReader reader(*header, source);
    std::vector<int16_t> out(size_t(kRate) * kChannels);
    bench::CopyAnchor copy(out.size() * sizeof(int16_t));
    bench::TimedOptions options;
    options.allocationCount = bench::AllocationCount;
    const auto t = bench::RunTimed(
        state,
        [&] {
            reader.Produce(out.data(), size_t(kRate));
            benchmark::DoNotOptimize(out.data());
        },
        copy, options);
    bench::Counters(state, t)
        .Ms("ms_per_second")
        .BestMs("best_ms_per_second")
        .AnchorMs("memcpy_ms")
        .Value("wraps_per_second", double(reader.Wraps()) / std::max(t.iterations, 1.0))
        .Allocations("allocations_per_second", 1);
}

}  // namespace

BENCHMARK(BM_Wady_DecodeOneSecond)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Wady_ReaderWrappingSecond)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
