// Folder archives, each against its anchor in the same run (median of
// three repetitions):
//   - decompressing an entry against zlib's uncompress of the same
//     payload (compressed at zlib's default level): MB/s of output for
//     both, vs_zlib (above 1: ours is faster) and both compressed sizes;
//   - opening an archive of 10,000 files (header and table read,
//     unscrambled and checked) against reading the whole file;
//   - looking up one file in it against a stat() of a plain file;
//   - unscrambling bytes against copying them.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "bench/bench_harness.h"
#include "file/folder_archive.h"
#include "platform/os.h"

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

// An archive of 10,000 small stored files (scrambled, the newest
// version), written to a temporary folder: 100 folders of 100 files
// (10,100 entries), or all in the root (flat, as a voice archive is).
constexpr int kArchiveFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr int kArchiveFiles = kArchiveFolders * kFilesPerFolder;

// The path of file n (0 .. kArchiveFiles - 1) in the archive.
std::string EntryName(bool flat, int n) {
    char name[32];
    if (flat) std::snprintf(name, sizeof name, "V%05d.OGG", n);
    else std::snprintf(name, sizeof name, "D%03d\\V%05d.OGG", n / kFilesPerFolder, n);
    return name;
}

class BigArchive {
public:
    explicit BigArchive(bool flat) {
        std::vector<FolderNode> top;
        for (int n = 0; n < kArchiveFiles; ++n) {
            const std::string path = EntryName(flat, n);
            FolderNode file;
            file.name = path.substr(path.find('\\') + 1);
            file.data.assign(16, uint8_t(n));
            if (flat) {
                top.push_back(std::move(file));
                continue;
            }
            if (n % kFilesPerFolder == 0) {
                top.emplace_back();
                top.back().name = path.substr(0, path.find('\\'));
                top.back().directory = true;
            }
            top.back().children.push_back(std::move(file));
        }
        FolderLayout layout;
        layout.compression = FolderCompression::Off;
        std::vector<uint8_t> bytes;
        std::string error;
        dir_.Create();
        path_ = dir_.Path() + "/kv_cv.kov";
        plain_ = dir_.Path() + "/A001.ogg";
        if (!BuildFolderArchive(layout, top, &bytes, &error)) {
            std::fprintf(stderr, "bench: no archive: %s\n", error.c_str());
            std::abort();
        }
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(plain_, std::ios::binary).write("OggS", 4);
        size_ = bytes.size();
    }
    const std::string& Path() const { return path_; }
    const std::string& Plain() const { return plain_; }
    size_t Size() const { return size_; }

private:
    TempDirectory dir_;
    std::string path_, plain_;
    size_t size_ = 0;
};

const char* LayoutLabel(benchmark::State& state) { return state.range(0) ? "flat" : "100 folders"; }

void BM_FolderArchiveOpen10k(benchmark::State& state) {
    const bool flat = state.range(0) != 0;
    state.SetLabel(LayoutLabel(state));
    BigArchive big(flat);
    std::optional<FolderArchive> archive;
    const bench::Timing t = bench::RunTimed(
        state, [&] { archive = OpenFolderArchive(big.Path(), kDefaultFolderKey); },
        [&] { benchmark::DoNotOptimize(ReadWholeFile(big.Path())); }, {.untimed = [&] { archive.reset(); }});
    if (!archive || !FindFolderFile(*archive, EntryName(flat, kArchiveFiles - 1)))
        state.SkipWithError("the archive did not open");
    bench::Counters(state, t)
        .Ms("ms_per_open")
        .AnchorMs("read_whole_file_ms")
        .Value("archive_bytes", double(big.Size()));
}
BENCHMARK(BM_FolderArchiveOpen10k)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// 1,000 lookups an iteration, of files spread over the whole table,
// against 1,000 stat() calls of a plain file.
void BM_FolderArchiveLookup(benchmark::State& state) {
    constexpr int kLookups = 1000;
    const bool flat = state.range(0) != 0;
    state.SetLabel(LayoutLabel(state));
    BigArchive big(flat);
    const std::optional<FolderArchive> archive = OpenFolderArchive(big.Path(), kDefaultFolderKey);
    if (!archive) {
        state.SkipWithError("the archive did not open");
        return;
    }
    std::vector<std::string> names;
    std::mt19937 rng(3);
    for (int k = 0; k < kLookups; ++k) names.push_back(EntryName(flat, int(rng() % kArchiveFiles)));
    size_t found = 0;
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            for (const std::string& name : names) found += FindFolderFile(*archive, name).has_value();
        },
        [&] {
            struct stat st;
            for (int k = 0; k < kLookups; ++k) benchmark::DoNotOptimize(::stat(big.Plain().c_str(), &st));
        });
    if (found != size_t(kLookups) * size_t(t.iterations)) state.SkipWithError("a lookup failed");
    bench::Counters(state, t).Ns("ns_per_lookup", kLookups).AnchorNs("stat_ns", kLookups);
}
BENCHMARK(BM_FolderArchiveLookup)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_FolderUnscramble(benchmark::State& state) {
    std::vector<uint8_t> data = Payload(1);
    bench::CopyAnchor copy(data.size());
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            ApplyFolderKey(kDefaultFolderKey, 5, data.data(), data.size());
            benchmark::DoNotOptimize(data.data());
        },
        copy);
    bench::Counters(state, t)
        .Rate("MB/s", kPayloadMB)
        .AnchorRate("memcpy_MB/s", kPayloadMB)
        .Value("vs_memcpy", t.Anchor() / std::max(t.ours, 1e-9));
}
BENCHMARK(BM_FolderUnscramble)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kove
