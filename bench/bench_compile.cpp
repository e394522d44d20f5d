// The script compiler: source lines per second on one core, for a script
// of 1×, 2× and 4× the base size (the time per line must stay flat), each
// timed in the same loop as its anchor: copying the same bytes and
// splitting them into lines. And a mode-1 build over an unchanged folder of
// 500 scripts (nothing to compile), against listing the folder and reading
// the times of its files. Counters:
//   lines/s       our source lines per second (mean over the iterations)
//   best_lines/s  the same for the fastest iteration
//   ns/line       our time per line (flat from 1× to 4×: linear growth)
//   vs_anchor     anchor time / our time
//   ms            mode 1: milliseconds per run of the whole folder
// Times are the CPU time of this process (std::clock).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "compile/compile_driver.h"
#include "compile/compiler.h"
#include "platform/os.h"
#include "platform/sjis.h"

namespace kove {
namespace {

constexpr int kBaseLines = 8000;

// A script in the shape games have: mostly speaker and message lines, with
// graphics and sound commands, assignments, conditions, blocks, loops and
// choices, a label every 200 lines.
std::string SyntheticScript(int lines) {
    static const std::string body = Utf8ToSjis(
        ">#HERO\n"
        "「今日はいい天気だね。散歩にでも行こうか」\n"
        "@BG bg_park_day,1500\n"
        "@SPR chara_a_smile,,chara_b_normal,20\n"
        "@CV voice_0123\n"
        "「うん、行こう！　お弁当も持っていこうよ」\n"
        "!V10=V10+1\n"
        "@IF V10>3 && F20=0 !F20=1\n"
        "@SE se_door,1\n"
        "@LOOP V11<3\n"
        "{\n"
        "\t!V11=V11+1\n"
        "\tふたりは公園の中をゆっくりと歩いた。\n"
        "}\n"
        "@SELECT\n"
        "{\n"
        "<ベンチに座る\n"
        "\t!V12=1\n"
        "<(F20=1)もう少し歩く\n"
        "\t!V12=2\n"
        "}\n"
        "; comment line\n"
        "\n");
    static const int bodyLines = int(std::count(body.begin(), body.end(), '\n'));
    std::string out;
    int written = 0, label = 0;
    while (written < lines) {
        if (written % 200 < bodyLines) {
            out += ":L" + std::to_string(label++) + "\n";
            ++written;
        }
        out += body;
        written += bodyLines;
    }
    return out;
}

const DefineTable& Globals() {
    static const DefineTable globals = ReadGlobalDefines(Utf8ToSjis("defines\n#HERO\tアリス\n#FRIEND\tボブ\n"));
    return globals;
}

void BM_CompileSource(benchmark::State& state) {
    const std::string source = SyntheticScript(kBaseLines * int(state.range(0)));
    const double lines = double(SplitSourceLines(source).size());
    std::string copy(source.size(), '\0');
    std::optional<CompileResult> r;
    bench::TimedOptions options;
    options.untimed = [&] { r.reset(); };
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            r.emplace(CompileScriptSource(source, Globals(), {}));
            benchmark::DoNotOptimize(r->script.code.data());
        },
        [&] {
            std::memcpy(copy.data(), source.data(), source.size());
            auto split = SplitSourceLines(copy);
            benchmark::DoNotOptimize(split.data());
        },
        options);
    bench::Counters(state, t)
        .Rate("lines/s", lines)
        .BestRate("best_lines/s", lines)
        .Ns("ns/line", lines)
        .Value("code_bytes", r ? double(r->script.code.size()) : 0)
        .Vs("vs_anchor");
}
BENCHMARK(BM_CompileSource)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// A folder of 500 compiled scripts whose sources did not change.
struct UnchangedFolder {
    TempDirectory temp;
    std::string dir;
    UnchangedFolder() {
        temp.Create();
        dir = temp.Path();
        WriteFileAtomic(dir + "/_DEF.S", Utf8ToSjis("defines\n#HERO\tアリス\n"));
        const std::string script = SyntheticScript(60);
        for (int i = 0; i < 500; ++i) WriteFileAtomic(dir + "/scene" + std::to_string(i) + ".S", script);
        // Sources in the past, compiled files now.
        for (auto& e : std::filesystem::directory_iterator(dir))
            std::filesystem::last_write_time(e.path(), std::filesystem::file_time_type::clock::now() -
                                                           std::chrono::hours(1));
        CompileFolderOptions all;
        all.all = true;
        CompileFolder(dir, all);
    }
};

void BM_CompileFolderUnchanged(benchmark::State& state) {
    static UnchangedFolder folder;
    std::optional<CompileFolderReport> r;
    bench::TimedOptions options;
    options.untimed = [&] { r.reset(); };
    const bench::Timing t = bench::RunTimed(
        state, [&] { r.emplace(CompileFolder(folder.dir, {})); },
        [&] {
            // Anchor: list the folder and read each file's time.
            size_t count = 0;
            for (auto& e : std::filesystem::directory_iterator(folder.dir)) {
                auto time = std::filesystem::last_write_time(e.path());
                benchmark::DoNotOptimize(time);
                ++count;
            }
            benchmark::DoNotOptimize(count);
        },
        options);
    bench::Counters(state, t).Value("scripts", r ? r->upToDate : 0).Ms("ms").Vs("vs_anchor");
}
BENCHMARK(BM_CompileFolderUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kove
