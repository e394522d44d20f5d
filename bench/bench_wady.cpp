// Music tracks (WADY): decoding one second of 44.1 kHz stereo, against
// copying the decoded bytes and against libvorbisfile decoding the same
// second from Ogg Vorbis; and the reader refilling one second across
// several wraps, with the allocations it makes (none are allowed).
//
// The archive-music player on a headless engine with the sound subsystem
// started, reading a track file through the page cache: the frame step
// that refills a second across four wraps (against a memcpy of the second
// and the reader producing it from memory), a frame step with nothing to
// refill (against a memcpy of a frame's samples), and twenty seconds of
// frames, rendered and stepped, counting the allocations made after the
// track opened (none are allowed).
#include <vorbis/vorbisfile.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/sound_game.h"
#include "demo/tools/ogg_encode.h"
#include "file/archive_set.h"
#include "platform/kit_internal.h"
#include "platform/sound_set.h"
#include "sound/music_stream.h"
#include "sound/wady.h"

namespace {

using namespace kove;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kScale = 4;
constexpr float kOggQuality = 0.4f;
constexpr int kOggSerial = 1;
constexpr double kPeak = 24000;

// One second of a chord with a little noise, the same each run.
std::vector<std::vector<float>> Music(int frames) {
    std::vector<std::vector<float>> channels(kChannels, std::vector<float>(size_t(frames)));
    uint32_t noise = 12345;
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < frames; ++i) {
            noise = noise * 1664525u + 1013904223u;
            double v = 0;
            for (double hz : {220.0, 277.2, 329.6}) v += std::sin(2 * std::numbers::pi * hz * (i + 50 * c) / kRate);
            channels[size_t(c)][size_t(i)] = float(0.3 * v + 0.02 * (double(noise >> 8) / (1 << 24) - 0.5));
        }
    return channels;
}

std::vector<int16_t> Interleaved(const std::vector<std::vector<float>>& channels) {
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& ch : channels) pcm.push_back(int16_t(std::lround(ch[i] * kPeak)));
    return pcm;
}

std::vector<uint8_t> Track(const std::vector<int16_t>& pcm, uint32_t loopStart, uint32_t loopEnd) {
    std::string error;
    auto track = EncodeWady(pcm, kChannels, kRate, kScale, loopStart, loopEnd, &error);
    if (track.empty()) {
        std::fprintf(stderr, "bench_wady: %s\n", error.c_str());
        std::abort();
    }
    return track;
}

// libvorbisfile reading an Ogg file held in memory.
struct MemoryOgg {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
};
size_t OggRead(void* dst, size_t size, size_t count, void* source) {
    auto* m = static_cast<MemoryOgg*>(source);
    const size_t n = std::min(size * count, m->bytes->size() - m->pos);
    std::memcpy(dst, m->bytes->data() + m->pos, n);
    m->pos += n;
    return size ? n / size : 0;
}
int OggSeek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemoryOgg*>(source);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->bytes->size());
    if (base + offset < 0 || base + offset > int64_t(m->bytes->size())) return -1;
    m->pos = size_t(base + offset);
    return 0;
}
long OggTell(void* source) { return long(static_cast<MemoryOgg*>(source)->pos); }

void BM_Wady_DecodeOneSecond(benchmark::State& state) {
    const auto music = Music(kRate);
    const auto pcm = Interleaved(music);
    const auto track = Track(pcm, 0, 0);
    std::vector<uint8_t> ogg;
    if (!demo::EncodeOgg(music, kRate, kOggQuality, kOggSerial, &ogg)) {
        state.SkipWithError("libvorbisenc refused the sound");
        return;
    }
    MemoryOgg memory{&ogg};
    OggVorbis_File vf;
    const ov_callbacks callbacks = {OggRead, OggSeek, nullptr, OggTell};
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) {
        state.SkipWithError("libvorbisfile cannot open the Ogg");
        return;
    }
    const size_t outBytes = pcm.size() * sizeof(int16_t);
    std::vector<int16_t> out(pcm.size());
    std::vector<char> oggOut(outBytes);
    const WadyCodeTable codes(kScale);
    bench::CopyAnchor copy(outBytes);
    const auto t = bench::RunTimed(
        state,
        [&] {
            std::array<int16_t, kWadyMaxChannels> states{};
            DecodeWady(codes, track.data() + kWadyHeaderSize, out.data(), size_t(kRate), kChannels, states);
            benchmark::DoNotOptimize(out.data());
        },
        {copy, [&] {
             ov_raw_seek(&vf, 0);
             int section = 0;
             size_t at = 0;
             long n;
             while ((n = ov_read(&vf, oggOut.data() + at, int(std::min<size_t>(4096, outBytes - at)), 0, 2, 1,
                                 &section)) > 0 && at < outBytes)
                 at += size_t(n);
             benchmark::DoNotOptimize(oggOut.data());
         }});
    ov_clear(&vf);
    bench::Counters(state, t)
        .Ms("ms_per_second")
        .AnchorMs("memcpy_ms", 0)
        .AnchorMs("vorbisfile_ms", 1)
        .Value("ours_over_memcpy", t.ours / std::max(t.Anchor(0), 1e-9))
        .Vs("vorbisfile_vs_ours", 1)
        .Rate("samples_per_s", double(pcm.size()));
}

// Five seconds whose loop is a quarter second: every second refilled
// wraps four times.
constexpr uint32_t kLoopStart = 4 * kRate + kRate / 2;
constexpr uint32_t kLoopEnd = 4 * kRate + 3 * kRate / 4;

std::vector<uint8_t> WrappingTrack() { return Track(Interleaved(Music(5 * kRate)), kLoopStart, kLoopEnd); }

// A reader over a track in memory, producing a second at a time.
struct MemoryReader {
    explicit MemoryReader(const std::vector<uint8_t>& track)
        : header(ParseWadyHeader(track, track.size(), &error)), source(track) {
        if (header) reader.emplace(*header, source);
    }
    void ProduceSecond() {
        reader->Produce(second.data(), size_t(kRate));
        benchmark::DoNotOptimize(second.data());
    }

    std::string error;
    std::optional<WadyHeader> header;
    WadyMemorySource source;
    std::optional<WadyReader> reader;
    std::vector<int16_t> second = std::vector<int16_t>(size_t(kRate) * kChannels);
};

// The anchor copies the same second.
void BM_Wady_ReaderWrappingSecond(benchmark::State& state) {
    const auto track = WrappingTrack();
    MemoryReader memory(track);
    if (!memory.reader) {
        state.SkipWithError(memory.error.c_str());
        return;
    }
    bench::CopyAnchor copy(memory.second.size() * sizeof(int16_t));
    bench::TimedOptions options;
    options.allocationCount = bench::AllocationCount;
    const auto t = bench::RunTimed(
        state, [&] { memory.ProduceSecond(); },
        copy, options);
    bench::Counters(state, t)
        .Ms("ms_per_second")
        .BestMs("best_ms_per_second")
        .AnchorMs("memcpy_ms")
        .Value("wraps_per_second", double(memory.reader->Wraps()) / std::max(t.iterations, 1.0))
        .Allocations("allocations_per_second", 1);
}

// ---------------------------------------------------------------------------
// The player

// One 60 Hz frame's output, rounded down: the player only sees the cursor.
constexpr int kBlockFrames = kRate / 60;
// The player's buffer: four quarters of one second.
constexpr int kQuarters = 4;
constexpr int kSecondsCounted = 20;
constexpr int kBlocksCounted = kSecondsCounted * 60;
const char kTrackFile[] = "track.wady";

// A track written to a game folder and opened by the player as it would
// find it in the music archive; the mixer is played a frame's block at a
// time, the frame step after each block.
class MusicPlayer {
public:
    explicit MusicPlayer(const std::vector<uint8_t>& track) {
        game_.Put("", kTrackFile, track);
        auto file = std::make_shared<RandomAccessFile>();
        entry_.archivePath = game_.Dir() + "/" + kTrackFile;
        entry_.size = track.size();
        open_ = file->Open(entry_.archivePath);
        entry_.file = file;
        open_ = open_ && OpenMusicStream(E(), entry_, 1);
    }
    bool Open() const { return open_; }
    Engine& E() { return game_.engine(); }
    MusicStreamState& M() { return E().st.sound.stream; }

    void Render() {
        E().kit.sound->mixer.Render(block_.data(), kBlockFrames);
        benchmark::DoNotOptimize(block_.data());
    }
    // The step, counting the quarters it refills.
    void Step() {
        const int next = M().nextQuarter;
        MusicStreamFrameStep(E());
        refills_ += uint64_t((M().nextQuarter - next + kQuarters) % kQuarters);
    }
    // Plays frames until the cursor has just left the quarter filled next:
    // the next step refills it.
    void PlayToRefill() {
        for (;;) {
            Render();
            if (PlayQuarter() != M().nextQuarter) return;
            Step();
        }
    }
    // Plays one frame whose step has nothing to refill (the refill a
    // crossed quarter asks for is made first).
    void PlayToPlainStep() {
        Render();
        while (PlayQuarter() != M().nextQuarter) {
            Step();
            Render();
        }
    }
    uint64_t Refills() const { return refills_; }
    uint64_t Wraps() { return M().reader ? M().reader->Wraps() : 0; }

private:
    int PlayQuarter() {
        return int(KitStreamPlayCursor(E().kit, M().buffer.get()) / M().rate % kQuarters);
    }

    bench::SoundGame game_;
    MusicEntry entry_;
    bool open_ = false;
    std::vector<int16_t> block_ = std::vector<int16_t>(size_t(kBlockFrames) * kChannels);
    uint64_t refills_ = 0;
};

// The worst step: one second refilled across four wraps from the file.
void BM_MusicStream_RefillStep(benchmark::State& state) {
    const auto track = WrappingTrack();
    MusicPlayer player(track);
    MemoryReader memory(track);
    if (!player.Open() || !memory.reader) {
        state.SkipWithError("the track did not open");
        return;
    }
    bench::CopyAnchor copy(memory.second.size() * sizeof(int16_t));
    bench::TimedOptions options;
    options.untimed = [&] { player.PlayToRefill(); };
    options.allocationCount = bench::AllocationCount;
    uint64_t refills = 0, wraps = 0;
    const auto t = bench::RunTimed(
        state,
        [&] {
            const uint64_t r = player.Refills(), w = player.Wraps();
            player.Step();
            refills += player.Refills() - r;
            wraps += player.Wraps() - w;
        },
        {copy, [&] { memory.ProduceSecond(); }},
        options);
    bench::Counters(state, t)
        .Ms("ms_per_step")
        .BestMs("best_ms_per_step")
        .AnchorMs("memcpy_second_ms", 0)
        .AnchorMs("produce_from_memory_ms", 1)
        .Value("step_vs_produce_from_memory", t.ours / std::max(t.Anchor(1), 1e-9))
        .Value("refills_per_step", double(refills) / std::max(t.iterations, 1.0))
        .Value("wraps_per_step", double(wraps) / std::max(t.iterations, 1.0))
        .Allocations("allocations_per_step", 1);
}

// The common frame: a step with nothing to refill.
void BM_MusicStream_PlainStep(benchmark::State& state) {
    MusicPlayer player(WrappingTrack());
    if (!player.Open()) {
        state.SkipWithError("the track did not open");
        return;
    }
    bench::CopyAnchor copy(size_t(kBlockFrames) * kChannels * sizeof(int16_t));
    bench::TimedOptions options;
    options.untimed = [&] { player.PlayToPlainStep(); };
    uint64_t refills = 0;
    const auto t = bench::RunTimed(
        state,
        [&] {
            const uint64_t r = player.Refills();
            player.Step();
            refills += player.Refills() - r;
        },
        copy, options);
    bench::Counters(state, t)
        .Ns("us_per_step", 1e3)
        .AnchorNs("memcpy_frame_block_us", 1e3)
        .Value("refills", double(refills));
}

// Twenty seconds of frames, each rendered and stepped: the allocations
// made from just after the track opened, and per twenty seconds from then
// on. The anchor copies twenty seconds of output.
void BM_MusicStream_TwentySecondsAllocations(benchmark::State& state) {
    MusicPlayer player(WrappingTrack());
    if (!player.Open()) {
        state.SkipWithError("the track did not open");
        return;
    }
    const auto play = [&] {
        for (int b = 0; b < kBlocksCounted; ++b) {
            player.Render();
            player.Step();
        }
    };
    const uint64_t before = bench::AllocationCount();
    play();
    const uint64_t firstSpan = bench::AllocationCount() - before;
    const uint64_t refillsBefore = player.Refills();
    bench::CopyAnchor copy(size_t(kSecondsCounted) * kRate * kChannels * sizeof(int16_t));
    bench::TimedOptions options;
    options.allocationCount = bench::AllocationCount;
    const auto t = bench::RunTimed(state, play, copy, options);
    bench::Counters(state, t)
        .Ms("ms_per_20s")
        .AnchorMs("memcpy_20s_ms")
        .Value("allocations_first_20s_after_open", double(firstSpan))
        .Allocations("allocations_per_20s", 1)
        .Value("refills_per_20s", double(player.Refills() - refillsBefore) / std::max(t.iterations, 1.0));
}

}  // namespace

BENCHMARK(BM_Wady_DecodeOneSecond)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Wady_ReaderWrappingSecond)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MusicStream_RefillStep)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MusicStream_PlainStep)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_MusicStream_TwentySecondsAllocations)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
