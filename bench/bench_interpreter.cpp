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

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "compile/compiled_script.h"
#include "compile/compiler.h"
#include "compile/expression.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/kit.h"
#include "script/evaluator.h"
#include "script/interpreter.h"

namespace {

using namespace kove;

// A headless engine running `source`, compiled and loaded as its script.
struct ScriptEngine : bench::HeadlessEngine {
    explicit ScriptEngine(const std::string& source) : HeadlessEngine(640, 480) {
        Engine& e = engine();
        e.subsystems.Add<Interpreter>(e);
        CompileResult r = CompileScriptSource(source, {}, {});
        auto file = WriteCompiledScript(r.script);
        if (r.HasFatal() || !file || !LoadScriptFromBytes(e, *file, "bench", 0)) std::abort();
        OpenScreen(e, ScreenId::Story);
    }
};

// Times ours, then the anchor, every iteration, counting the allocations
// made while ours runs.
bench::Timing TimeCountingAllocations(benchmark::State& state, const std::function<void()>& ours,
                                      const std::function<void()>& anchor) {
    bench::TimedOptions options;
    options.allocationCount = bench::AllocationCount;
    return bench::RunTimed(state, ours, anchor, options);
}

// An endless loop: LOOP, '{', the increment, '}' for every turn.
constexpr const char* kLoopSource = "!D1=0\r\n@LOOP\r\n{\r\n!D1=D1+1\r\n}\r\n";
constexpr int kRecordsPerIteration = 1 << 15;

void BM_Interpreter_TightLoop(benchmark::State& state) {
    ScriptEngine b(kLoopSource);
    Engine& e = b.engine();
    for (int i = 0; i < 16; ++i) RunScriptStep(e, 0);  // past the set-up
    int32_t d1 = 0, v0 = 0;
    const bench::Timing t = TimeCountingAllocations(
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
    if (!StoryShown(e)) state.SkipWithError("the loop stopped");
    bench::Counters(state, t)
        .Rate("records/s", kRecordsPerIteration)
        .BestRate("best_records/s", kRecordsPerIteration)
        .Vs("vs_anchor")
        .Allocations("allocs/record", kRecordsPerIteration);
}
BENCHMARK(BM_Interpreter_TightLoop)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 50 tokens: variables of several banks, constants of every width and every
// arithmetic operator, evaluated as an assignment.
constexpr const char* kExpression =
    "D1=D2+V3*5-B4/3+S16%7+70000-D2*2+F9+G3-V3+L5+300+D2/V3-1+R4*2+D3%9-V3+3";
constexpr int kExpressionsPerIteration = 1024;

void BM_Evaluator_Expression(benchmark::State& state) {
    ScriptEngine b("!V0=0\r\n");
    Engine& e = b.engine();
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
    const bench::Timing t = TimeCountingAllocations(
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
    const double tokensPerIteration = double(tokens->size()) * kExpressionsPerIteration;
    bench::Counters(state, t)
        .Value("tokens", double(tokens->size()))
        .Rate("tokens/s", tokensPerIteration)
        .BestRate("best_tokens/s", tokensPerIteration)
        .Vs("vs_anchor")
        .Allocations("allocs/expr", kExpressionsPerIteration);
}
BENCHMARK(BM_Evaluator_Expression)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
