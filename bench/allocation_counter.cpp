// Counting allocations: every operator new of the benchmark program goes
// through here, so that a benchmark can tell how many its code made
// (TimedOptions::allocationCount).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "bench/bench_harness.h"

namespace {

std::atomic<uint64_t> gAllocations{0};

}  // namespace

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kove::bench {

uint64_t AllocationCount() { return gAllocations.load(std::memory_order_relaxed); }

}  // namespace kove::bench
