// `kovetool build` of the sample game's project when nothing changed: the
// whole check that every output is up to date (the scan of the project,
// reading the record of the last build, the configuration's compile
// settings, a stat() of every input). Its anchor is the least any such
// check must do: walking the project folder and stat()ing every file in it.
// Counters:
//   ms         milliseconds per build (target: well under 1000)
//   files      the files of the project
//   vs_anchor  anchor time / our time
// Times are the CPU time of this process (std::clock).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "bench/bench_harness.h"
#include "platform/os.h"
#include "project/project_build.h"

namespace kove {
namespace {

namespace fs = std::filesystem;

// A copy of the sample game's project (build/demo-project, links
// followed), built once.
struct SampleProject {
    TempDirectory dir;
    std::string project;
    int files = 0;
    SampleProject() {
        if (!dir.Create()) std::abort();
        project = dir.Path() + "/demo-project";
        const fs::path source = fs::path(KOVE_BINARY_DIR) / "demo-project";
        fs::create_directories(project);
        for (const char* part : {"config.txt", "scripts", "pictures", "sounds", "music", "movies"})
            fs::copy(source / part, fs::path(project) / part, fs::copy_options::recursive);
        BuildReport first = BuildProject(project, {});
        if (!first.ok) {
            std::fprintf(stderr, "bench: the sample project does not build (%zu errors)\n", first.errors.size());
            std::abort();
        }
        for (auto& e : fs::recursive_directory_iterator(project)) files += e.is_regular_file() ? 1 : 0;
    }
};

void BM_ProjectBuildUnchanged(benchmark::State& state) {
    static SampleProject sample;
    std::optional<BuildReport> report;
    bench::TimedOptions options;
    options.untimed = [&] { report.reset(); };
    const bench::Timing t = bench::RunTimed(
        state, [&] { report.emplace(BuildProject(sample.project, {})); },
        [&] {
            size_t bytes = 0;
            for (auto& e : fs::recursive_directory_iterator(sample.project)) {
                struct stat st {};
                if (stat(e.path().c_str(), &st) == 0) bytes += size_t(st.st_size);
            }
            benchmark::DoNotOptimize(bytes);
        },
        options);
    if (report && report->made != 0) state.SkipWithError("the second build made something");
    bench::Counters(state, t).Value("files", sample.files).Ms("ms").Vs("vs_anchor");
}
BENCHMARK(BM_ProjectBuildUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kove
