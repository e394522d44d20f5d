// Decompressing a folder-archive entry against zlib's uncompress of the
// same payload (compressed at zlib's default level). Counters: MB/s of
// output for ours and for zlib, vs_zlib (above 1: ours is faster), and
// both compressed sizes. Median of three repetitions.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

#include "bench/bench_harness.h"
#include "file/folder_archive.h"

namespace kove {
namespace {

constexpr size_t kPayloadBytes = size_t(8) << 20;
constexpr double kPayloadMB = double(kPayloadBytes) / 1e6;

// A payload with the mix of a game folder: script-like text with long
// repeats, and stretches of noise standing for already-compressed audio.
const std::vector<uint8_t>& Payload(int kind) {
    static std::vector<uint8_t> payloads[2];
    std::vector<uint8_t>& p = payloads[kind];
    if (!p.empty()) return p;
    std::mt19937 rng(42);
    const std::string words[] = {"the ", "voice ", "of ", "narrator ", "again ", "\r\n", "kv_cv\\A001.ogg ", "wait "};
    while (p.size() < kPayloadBytes) {
        if (kind == 1 && rng() % 4 == 0) {
            for (int i = 0; i < 4096; ++i) p.push_back(uint8_t(rng()));
        } else {
            for (int i = 0; i < 512; ++i)
                for (char c : words[rng() % 8]) p.push_back(uint8_t(c));
        }
    }
    p.resize(kPayloadBytes);
    return p;
}

void BM_FolderBlockDecode(benchmark::State& state) {
    const std::vector<uint8_t>& payload = Payload(int(state.range(0)));
    state.SetLabel(state.range(0) == 0 ? "text" : "text+noise");
    const std::vector<uint8_t> block = EncodeFolderBlock(payload.data(), payload.size());
    uLongf zSize = compressBound(uLong(payload.size()));
    std::vector<uint8_t> z(zSize);
    if (compress2(z.data(), &zSize, payload.data(), uLong(payload.size()), Z_DEFAULT_COMPRESSION) != Z_OK) {
        state.SkipWithError("zlib compress failed");
        return;
    }
    z.resize(zSize);
    std::vector<uint8_t> ours, anchor(payload.size());
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            DecodeFolderBlock(block.data(), block.size(), payload.size(), &ours);
            benchmark::DoNotOptimize(ours.data());
        },
        [&] {
            uLongf n = uLongf(anchor.size());
            uncompress(anchor.data(), &n, z.data(), uLong(z.size()));
            benchmark::DoNotOptimize(anchor.data());
        });
    if (ours != payload || anchor != payload) state.SkipWithError("decoded bytes differ");
    bench::Counters(state, t)
        .Rate("MB/s", kPayloadMB)
        .AnchorRate("zlib_MB/s", kPayloadMB)
        .Vs("vs_zlib")
        .Value("ours_bytes", double(block.size()))
        .Value("zlib_bytes", double(z.size()));
}
BENCHMARK(BM_FolderBlockDecode)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kove
