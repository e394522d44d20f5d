// What every benchmark program shares: a headless kit (and an engine on it)
// for our code to run on, the loop that times our code and its anchors on
// the same input in turn every iteration, so that the load of a shared
// machine falls on all of them alike, and the counters made from those
// times. Times are the CPU time of this process (std::clock), so other
// programs on a busy machine do not count; the time reported for an
// iteration is ours alone.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/engine.h"
#include "platform/kit.h"

namespace kove::bench {

// A headless kit with a w × h back buffer, initialised. With input-script
// text it plays that script as its input. Stops the program when the kit
// cannot be made (a bad input script): no benchmark can run without it.
class HeadlessKit {
public:
    HeadlessKit(int w, int h, const std::string& inputScript = {}) {
        KitConfig c;
        c.headless = true;
        c.inputScriptText = inputScript;
        c.inputScriptName = "bench input";
        std::string err;
        kit_ = KitCreate(c, &err);
        if (!kit_ || KitSetScreenMode(*kit_, w, h, 32, 60) != 0 || KitInit(*kit_) != 0) {
            std::fprintf(stderr, "bench: no headless kit of %dx%d: %s\n", w, h, err.c_str());
            std::abort();
        }
    }
    Kit& kit() const { return *kit_; }

private:
    std::unique_ptr<Kit, void (*)(Kit*)> kit_{nullptr, nullptr};
};

// A headless kit and an engine on it whose game is w × h.
class HeadlessEngine : public HeadlessKit {
public:
    HeadlessEngine(int w, int h, const std::string& inputScript = {})
        : HeadlessKit(w, h, inputScript), engine_(std::make_unique<Engine>(kit())) {
        engine_->st.config.gameWidth = w;
        engine_->st.config.gameHeight = h;
    }
    Engine& engine() const { return *engine_; }

private:
    std::unique_ptr<Engine> engine_;
};

inline double Seconds(std::clock_t from, std::clock_t to) { return double(to - from) / CLOCKS_PER_SEC; }

// Totals of a timed run.
struct Timing {
    double ours = 0;              // seconds of ours over all iterations
    double best = 1e30;           // seconds of ours' fastest iteration (of those the clock saw)
    std::vector<double> anchors;  // seconds of each anchor over all iterations, in the order given
    double iterations = 0;
    uint64_t allocations = 0;  // made while ours ran (counted only with TimedOptions::allocationCount)

    double Anchor(size_t k = 0) const { return anchors.at(k); }
};

// The operator new calls the program has made so far (every one is
// counted: allocation_counter.cpp replaces the global operator new).
uint64_t AllocationCount();

struct TimedOptions {
    // Runs at the start of each iteration, outside every timing: moving the
    // input on, or dropping the previous result so that freeing it is not
    // timed.
    std::function<void()> untimed;
    // Reads the program's count of allocations; with it, Timing::allocations
    // counts those made while ours ran.
    uint64_t (*allocationCount)() = nullptr;
};

// Each iteration runs ours, then each anchor in turn, each timed alone.
inline Timing RunTimed(benchmark::State& state, const std::function<void()>& ours,
                       const std::vector<std::function<void()>>& anchors, const TimedOptions& options = {}) {
    Timing t;
    t.anchors.assign(anchors.size(), 0.0);
    // marks[0] before ours, marks[1] after it, marks[k + 2] after anchor k.
    std::vector<std::clock_t> marks(anchors.size() + 2);
    for (auto _ : state) {
        if (options.untimed) options.untimed();
        const uint64_t before = options.allocationCount ? options.allocationCount() : 0;
        marks[0] = std::clock();
        ours();
        marks[1] = std::clock();
        if (options.allocationCount) t.allocations += options.allocationCount() - before;
        for (size_t k = 0; k < anchors.size(); ++k) {
            anchors[k]();
            marks[k + 2] = std::clock();
        }
        const double mine = Seconds(marks[0], marks[1]);
        // Never zero: the benchmark library runs on until the time adds up.
        state.SetIterationTime(std::max(mine, 1e-9));
        t.ours += mine;
        if (marks[1] > marks[0]) t.best = std::min(t.best, mine);
        for (size_t k = 0; k < anchors.size(); ++k) t.anchors[k] += Seconds(marks[k + 1], marks[k + 2]);
    }
    t.iterations = double(state.iterations());
    return t;
}

inline Timing RunTimed(benchmark::State& state, const std::function<void()>& ours,
                       const std::function<void()>& anchor, const TimedOptions& options = {}) {
    return RunTimed(state, ours, std::vector<std::function<void()>>{anchor}, options);
}

// Sets a benchmark's counters from its timing, each under the name given.
// "Per iteration" counts are what ours (or the anchor) does in one
// iteration; `anchor` picks an anchor by its place in RunTimed's list.
class Counters {
public:
    Counters(benchmark::State& state, const Timing& t) : state_(state), t_(t) {}

    // Items per second: ours over all iterations, ours in its fastest
    // iteration, the anchor's over all iterations.
    Counters& Rate(const char* name, double perIteration) {
        return Set(name, perIteration * t_.iterations / Positive(t_.ours));
    }
    Counters& BestRate(const char* name, double perIteration) { return Set(name, perIteration / Positive(t_.best)); }
    Counters& AnchorRate(const char* name, double perIteration, size_t anchor = 0) {
        return Set(name, perIteration * t_.iterations / Positive(t_.Anchor(anchor)));
    }
    // Milliseconds per iteration: ours (mean), ours (fastest), the anchor's.
    Counters& Ms(const char* name) { return Set(name, t_.ours / Positive(t_.iterations) * 1e3); }
    Counters& BestMs(const char* name) { return Set(name, t_.best * 1e3); }
    Counters& AnchorMs(const char* name, size_t anchor = 0) {
        return Set(name, t_.Anchor(anchor) / Positive(t_.iterations) * 1e3);
    }
    // Nanoseconds per item: ours, the anchor's.
    Counters& Ns(const char* name, double perIteration) {
        return Set(name, t_.ours / Positive(t_.iterations * perIteration) * 1e9);
    }
    Counters& AnchorNs(const char* name, double perIteration, size_t anchor = 0) {
        return Set(name, t_.Anchor(anchor) / Positive(t_.iterations * perIteration) * 1e9);
    }
    // The anchor's time / ours (above 1: ours is faster).
    Counters& Vs(const char* name, size_t anchor = 0) { return Set(name, t_.Anchor(anchor) / Positive(t_.ours)); }
    // Allocations made while ours ran, per item.
    Counters& Allocations(const char* name, double perIteration) {
        return Set(name, double(t_.allocations) / Positive(t_.iterations * perIteration));
    }
    // Any other figure.
    Counters& Value(const char* name, double value) { return Set(name, value); }

private:
    static double Positive(double x) { return std::max(x, 1e-9); }
    Counters& Set(const char* name, double value) {
        state_.counters[name] = value;
        return *this;
    }
    benchmark::State& state_;
    const Timing t_;
};

// The memcpy anchor: each call copies `bytes` between two buffers of its own.
class CopyAnchor {
public:
    explicit CopyAnchor(size_t bytes) : from_(bytes, 1), to_(bytes) {}
    void operator()() {
        std::memcpy(to_.data(), from_.data(), from_.size());
        benchmark::DoNotOptimize(to_.data());
        benchmark::ClobberMemory();
    }

private:
    std::vector<uint8_t> from_, to_;
};

}  // namespace kove::bench
