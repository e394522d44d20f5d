// The interpreter on a tight compiled loop and the evaluator on a long
// expression, each timed in the same loop as its anchor: plain C++ doing the
// same arithmetic. Counters:
//   records/s, tokens/s   ours (mean over the iterations)
//   best_records/s, best_tokens/s   the fastest iteration (least disturbed
//                         by other programs on a shared machine)
//   vs_anchor             anchor time / our time (how far we are from the
//                         arithmetic alone; below 1 as an interpreter must be)
//   allocs/record, allocs/expr   heap allocations while ours runs (must be 0)
// Times are the CPU time of this process (std::clock); single-threaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "compile/compiled_script.h"
#include "compile/compiler.h"
#include "compile/expression.h"
#include "main/engine.h"
#include "platform/kit.h"
#include "script/evaluator.h"
#include "script/interpreter.h"

namespace {

std::atomic<uint64_t> gAllocations{0};

}  // namespace

// Counting allocations: every operator new of the program goes through here.
void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kove;

struct BenchEngine {
    std::unique_ptr<Kit, void (*)(Kit*)> kit{nullptr, nullptr};
    std::unique_ptr<Engine> e;

    explicit BenchEngine(const std::string& source) {
        KitConfig c;
        c.headless = true;
        std::string err;
        kit = KitCreate(c, &err);
        e = std::make_unique<Engine>(*kit);
        e->subsystems.Add<Interpreter>(*e);
        CompileResult r = CompileScriptSource(source, {}, {});
        auto file = WriteCompiledScript(r.script);
        if (r.HasFatal() || !file || !LoadScriptFromBytes(*e, *file, "bench", 0)) std::abort();
        e->st.run.mainMode = kModeScript;
    }
};

double Seconds(std::clock_t a, std::clock_t b) { return double(b - a) / CLOCKS_PER_SEC; }

struct Timing {
    double ours = 0, anchor = 0, best = 1e30;
    uint64_t allocations = 0;
};

// Times ours, then the anchor, every iteration, so that the load of a
// shared machine falls on both alike.
Timing RunTimed(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& anchor) {
    Timing t;
    for (auto _ : state) {
        const uint64_t before = gAllocations.load(std::memory_order_relaxed);
        const std::clock_t t0 = std::clock();
        ours();
        const std::clock_t t1 = std::clock();
        t.allocations += gAllocations.load(std::memory_order_relaxed) - before;
        anchor();
        const std::clock_t t2 = std::clock();
        state.SetIterationTime(Seconds(t0, t1));
        t.ours += Seconds(t0, t1);
        if (t1 > t0) t.best = std::min(t.best, Seconds(t0, t1));
        t.anchor += Seconds(t1, t2);
    }
    return t;
}

// An endless loop: LOOP, '{', the increment, '}' for every turn.
constexpr const char* kLoopSource = "!D1=0\r\n@LOOP\r\n{\r\n!D1=D1+1\r\n}\r\n";
constexpr int kRecordsPerIteration = 1 << 15;

void BM_Interpreter_TightLoop(benchmark::State& state) {
    BenchEngine b(kLoopSource);
    Engine& e = *b.e;
    for (int i = 0; i < 16; ++i) RunScriptStep(e, 0);  // past the set-up
    int32_t d1 = 0, v0 = 0;
    Timing t = RunTimed(
        state,
        [&] {
            for (int i = 0; i < kRecordsPerIteration; ++i) benchmark::DoNotOptimize(RunScriptStep(e, 0));
        },
        [&] {
            // The same turn in C++: test V0=V0, enter, add one, jump back.
            for (int i = 0; i < kRecordsPerIteration / 4; ++i) {
                benchmark::DoNotOptimize(v0);
                if (v0 == v0) d1 = int32_t(uint32_t(d1) + 1u);
                benchmark::DoNotOptimize(d1);
            }
        });
    if (e.st.run.mainMode != kModeScript) state.SkipWithError("the loop stopped");
    const double records = double(state.iterations()) * kRecordsPerIteration;
    state.counters["records/s"] = records / t.ours;
    state.counters["best_records/s"] = kRecordsPerIteration / t.best;
    state.counters["vs_anchor"] = t.anchor / t.ours;
    state.counters["allocs/record"] = double(t.allocations) / records;
}
BENCHMARK(BM_Interpreter_TightLoop)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 50 tokens: variables of several banks, constants of every width and every
// arithmetic operator, evaluated as an assignment.
constexpr const char* kExpression =
    "D1=D2+V3*5-B4/3+S16%7+70000-D2*2+F9+G3-V3+L5+300+D2/V3-1+R4*2+D3%9-V3+3";
constexpr int kExpressionsPerIteration = 1024;

void BM_Evaluator_Expression(benchmark::State& state) {
    BenchEngine b("!V0=0\r\n");
    Engine& e = *b.e;
    auto& v = e.st.vars;
    v.D[2] = 1000;
    v.V[3] = 7;
    v.B[4] = 9;
    v.S[16] = 60;
    std::vector<uint8_t> bytes;
    std::vector<ExpressionError> errors;
    CompileExpression(kExpression, bytes, errors);
    size_t end = 0;
    auto tokens = DecodeExpression(bytes.data(), bytes.size(), 0, &end);
    if (!tokens || !errors.empty()) std::abort();
    int32_t result = 0;
    Timing t = RunTimed(
        state,
        [&] {
            for (int i = 0; i < kExpressionsPerIteration; ++i) {
                size_t pos = 0;
                EvaluateExpression(e, kEvalAssign, bytes, &pos);
                benchmark::DoNotOptimize(v.D[1]);
            }
        },
        [&] {
            // The same arithmetic left to right over the same banks.
            for (int i = 0; i < kExpressionsPerIteration; ++i) {
                benchmark::DoNotOptimize(v.D[2]);
                int32_t x = v.D[2] + v.V[3];
                x = (x * 5 - v.B[4]) / 3 + v.S[16];
                x = (x % 7 + 70000 - v.D[2]) * 2;
                x = (x + v.F[9] + v.G[3] - v.V[3] + v.L[5] + 300 + v.D[2]) / v.V[3];
                x = ((x - 1 + v.R[4]) * 2 + v.D[3]) % 9 - v.V[3] + 3;
                result = x;
                benchmark::DoNotOptimize(result);
            }
        });
    if (result != v.D[1]) state.SkipWithError("the anchor computes something else");
    const double n = double(tokens->size()) * kExpressionsPerIteration;
    state.counters["tokens"] = double(tokens->size());
    state.counters["tokens/s"] = n * double(state.iterations()) / t.ours;
    state.counters["best_tokens/s"] = n / t.best;
    state.counters["vs_anchor"] = t.anchor / t.ours;
    state.counters["allocs/expr"] = double(t.allocations) / (double(state.iterations()) * kExpressionsPerIteration);
}
BENCHMARK(BM_Evaluator_Expression)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
