// The anchor every benchmark compares with: copying the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

static void BM_Memcpy_FullFrame(benchmark::State& state) {
    const size_t bytes = 1280 * 720 * 4;
    std::vector<unsigned char> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy_FullFrame);
