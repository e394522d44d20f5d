// The anchor every benchmark compares with: copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/bench_harness.h"

static void BM_Memcpy_FullFrame(benchmark::State& state) {
    const size_t bytes = 1280 * 720 * 4;
    kove::bench::CopyAnchor copy(bytes);
    for (auto _ : state) copy();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy_FullFrame);
