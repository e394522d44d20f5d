// The sound path, each part against its anchor in the same run:
//   - decoding a 10 s stereo Ogg Vorbis sound whole (KitLoadSound) against
//     a bare ov_open_callbacks + ov_read loop over the same bytes;
//   - the mixer's resampler (one source, 48 kHz stereo or 22.05 kHz mono,
//     1 s of 44.1 kHz output in 16 ms blocks) against libswresample
//     converting the same input;
//   - one SoundFrameStep with every channel busy, against one ApplyVolumes
//     call (the volume pass the step makes) and a memcpy of a frame's
//     sample block;
//   - the worst voice lookup (found in kv_cv after kv_cv9 .. kv_cv1 are
//     missing) against 10 stat() calls on the paths tried.
// Median of three repetitions.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <vorbis/vorbisfile.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/sound_game.h"
#include "demo/tools/ogg_encode.h"
#include "file/archive_set.h"
#include "file/game_files.h"
#include "platform/kit_sound.h"
#include "platform/mixer.h"
#include "platform/os.h"
#include "sound/sound.h"

namespace kove {
namespace {

constexpr int kRate = 44100;
constexpr double kOggSeconds = 10;
// The project's encoding quality (demo/tools/make_sounds.cpp).
constexpr float kOggQuality = 0.3f;

// Samples of one channel, −1..1.
using Channel = std::vector<float>;

// Encodes one or two channels as Ogg Vorbis in memory (fixed serial: the
// same bytes every run).
std::vector<uint8_t> EncodeOgg(const std::vector<Channel>& channels, int rate) {
    std::vector<uint8_t> out;
    if (!demo::EncodeOgg(channels, rate, kOggQuality, 1, &out)) return {};
    return out;
}

// A major chord (a different voicing on each channel) with a little
// noise, so the encoder has real work; the noise comes from a fixed seed.
std::vector<Channel> Chord(double seconds, int channels) {
    std::mt19937 rng(7);
    const double notes[2][3] = {{220.0, 277.18, 329.63}, {440.0, 554.37, 659.26}};
    std::vector<Channel> out(size_t(channels), Channel(size_t(seconds * kRate)));
    for (size_t k = 0; k < out[0].size(); ++k) {
        const double t = double(k) / kRate;
        for (int c = 0; c < channels; ++c) {
            double v = 0;
            for (double hz : notes[c]) v += 0.2 * std::sin(2 * std::numbers::pi * hz * t);
            v += 0.05 * (double(rng()) / double(UINT32_MAX) - 0.5);
            out[size_t(c)][k] = float(v);
        }
    }
    return out;
}

const std::vector<uint8_t>& TenSecondOgg() {
    static const std::vector<uint8_t> bytes = EncodeOgg(Chord(kOggSeconds, 2), kRate);
    return bytes;
}

// libvorbisfile's callbacks over bytes in memory: the bare loop's reader.
struct BareReader {
    const std::vector<uint8_t>* bytes;
    size_t pos = 0;
    static size_t Read(void* dst, size_t size, size_t count, void* self) {
        auto* r = static_cast<BareReader*>(self);
        const size_t n = std::min(size * count, r->bytes->size() - r->pos);
        std::memcpy(dst, r->bytes->data() + r->pos, n);
        r->pos += n;
        return size ? n / size : 0;
    }
    static int Seek(void* self, ogg_int64_t offset, int whence) {
        auto* r = static_cast<BareReader*>(self);
        const int64_t base = whence == SEEK_CUR ? int64_t(r->pos) : whence == SEEK_END ? int64_t(r->bytes->size()) : 0;
        if (base + offset < 0 || base + offset > int64_t(r->bytes->size())) return -1;
        r->pos = size_t(base + offset);
        return 0;
    }
    static long Tell(void* self) { return long(static_cast<BareReader*>(self)->pos); }
};

// Decodes every sample through ov_read into one 4096-frame buffer
// (nothing kept); returns the frames decoded.
int64_t BareVorbisDecode(const std::vector<uint8_t>& bytes) {
    BareReader reader{&bytes};
    OggVorbis_File vf;
    const ov_callbacks callbacks{BareReader::Read, BareReader::Seek, nullptr, BareReader::Tell};
    if (ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks) != 0) return -1;
    static char buffer[4096 * 4];
    int64_t bytesOut = 0;
    int section = 0;
    while (long got = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &section)) {
        if (got < 0) break;
        bytesOut += got;
    }
    benchmark::DoNotOptimize(buffer);
    ov_clear(&vf);
    return bytesOut / 4;
}

void BM_Sound_OggDecode10s(benchmark::State& state) {
    bench::HeadlessKit kit(64, 64);
    const std::vector<uint8_t>& ogg = TenSecondOgg();
    KitSoundHandle handle = kKitNoSound;
    int64_t bareFrames = 0;
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            handle = KitLoadSound(kit.kit(), ogg);
            benchmark::DoNotOptimize(handle);
        },
        [&] { bareFrames = BareVorbisDecode(ogg); },
        {.untimed = [&] { KitDeleteSound(kit.kit(), std::exchange(handle, kKitNoSound)); }});
    if (handle == kKitNoSound || bareFrames < int64_t(kOggSeconds * kRate))
        state.SkipWithError("the Ogg did not decode");
    bench::Counters(state, t)
        .Ms("ms_per_sound")
        .AnchorMs("bare_ov_read_ms")
        .Value("ours_vs_bare", t.ours / std::max(t.Anchor(), 1e-9))
        .Value("ogg_bytes", double(ogg.size()));
}
BENCHMARK(BM_Sound_OggDecode10s)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// ---------------------------------------------------------------------------
// The resampler

constexpr int kBlockFrames = kRate / 60;  // one 60 Hz frame's output
constexpr int kBlocksPerSecond = 60;

// Two seconds of a chord as s16 at `rate`, interleaved.
PcmSound ChordPcm(int rate, int channels) {
    PcmSound p{{}, rate, channels};
    const int frames = 2 * rate;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double t = double(i) / rate;
            const double v = 0.3 * std::sin(2 * std::numbers::pi * 220 * (c + 1) * t) +
                             0.2 * std::sin(2 * std::numbers::pi * 330 * t);
            p.samples.push_back(int16_t(std::lround(v * 32767)));
        }
    return p;
}

void Resample(benchmark::State& state, int rate, int channels) {
    const PcmSound pcm = ChordPcm(rate, channels);
    Mixer mixer;
    const int id = mixer.AddSound(pcm);
    std::vector<int16_t> out(size_t(kBlockFrames) * Mixer::kChannels);

    // libswresample: the same input, s16 at its rate and layout to s16
    // stereo at 44.1 kHz, with its default (windowed-sinc) filter.
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, channels);
    av_channel_layout_default(&outLayout, Mixer::kChannels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, kRate, &inLayout, AV_SAMPLE_FMT_S16, rate, 0,
                            nullptr) != 0 ||
        swr_init(swr) != 0) {
        state.SkipWithError("libswresample would not start");
        swr_free(&swr);
        return;
    }
    // One second of input gives one second of output (and what the filter
    // held back from the last second).
    std::vector<int16_t> swrOut(size_t(kRate + 4096) * Mixer::kChannels);
    const int inFrames = rate;
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            for (int b = 0; b < kBlocksPerSecond; ++b) {
                mixer.Render(out.data(), kBlockFrames);
                benchmark::DoNotOptimize(out.data());
            }
        },
        [&] {
            const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(pcm.samples.data())};
            uint8_t* dst[] = {reinterpret_cast<uint8_t*>(swrOut.data())};
            const int got = swr_convert(swr, dst, kRate + 4096, in, inFrames);
            benchmark::DoNotOptimize(got);
            benchmark::DoNotOptimize(swrOut.data());
        },
        {.untimed = [&] { mixer.Play(id, true, true); }});
    swr_free(&swr);
    bench::Counters(state, t)
        .Ms("ms_per_second")
        .AnchorMs("swr_ms_per_second")
        .Value("x_realtime", t.iterations / std::max(t.ours, 1e-9))
        .Value("swr_x_realtime", t.iterations / std::max(t.Anchor(), 1e-9))
        .Vs("swr_vs_ours");
}

void BM_Sound_Resample48kStereo(benchmark::State& state) { Resample(state, 48000, 2); }
void BM_Sound_Resample22kMono(benchmark::State& state) { Resample(state, 22050, 1); }
BENCHMARK(BM_Sound_Resample48kStereo)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Sound_Resample22kMono)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// ---------------------------------------------------------------------------
// The engine's sound: a game folder with plain sound folders

// A mono 16-bit WAV at 44.1 kHz of `frames` samples (a square wave).
std::vector<uint8_t> ToneWav(int frames) {
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) {
        for (int k = 0; k < 4; ++k) w.push_back(uint8_t(v >> (8 * k)));
    };
    auto u16 = [&](uint16_t v) {
        for (int k = 0; k < 2; ++k) w.push_back(uint8_t(v >> (8 * k)));
    };
    const uint32_t data = uint32_t(frames) * 2;
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16), u16(1), u16(1), u32(kRate), u32(kRate * 2), u16(2), u16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (int k = 0; k < frames; ++k) u16(uint16_t(k % 100 < 50 ? 4000 : -4000));
    return w;
}

// Long enough that nothing ends while the benchmark runs (no frame is
// presented, so no samples are consumed).
constexpr int kEngineSoundFrames = kRate / 10;

void BM_Sound_FrameStepAllChannels(benchmark::State& state) {
    bench::SoundGame game;
    Engine& e = game.engine();
    const std::vector<uint8_t> wav = ToneWav(kEngineSoundFrames);
    game.Put("kv_cv", "VOICE.ogg", wav);
    game.Put("kv_cv", "BACK.ogg", wav);
    game.Put("kv_se", "HIT.ogg", wav);
    game.Put("kv_se", "SSE01.ogg", wav);
    for (int k = 0; k < kLoopChannels; ++k) game.Put("kv_se", "LOOP" + std::to_string(k) + ".ogg", wav);
    for (int k = 0; k < kExtraSoundSlots; ++k) game.Put("kv_se", "EXTRA" + std::to_string(k) + ".ogg", wav);
    game.Put("kv_ogm", "BGM01.OGG", EncodeOgg(Chord(2, 2), kRate));

    PlayBackgroundVoice(e, "BACK");
    PlayVoice(e, "VOICE");
    PlayEffect(e, "HIT");
    for (int k = 0; k < kSystemSoundSlots; ++k) PlaySystemSound(e, 1);
    PlayMusic(e, 1);
    // Fades of an hour: one step of level a frame, restarted when done.
    constexpr int kHourMs = 3600 * 1000;
    for (int k = 0; k < kLoopChannels; ++k) FadeInLoop(e, "LOOP" + std::to_string(k), k, kHourMs);
    for (int k = 0; k < kExtraSoundSlots; ++k) PlayExtraSound(e, "EXTRA" + std::to_string(k));
    SoundState& s = e.st.sound;
    bool busy = s.voice && s.effect && s.backgroundVoice && s.music;
    for (const auto& x : s.system) busy = busy && x;
    for (const auto& x : s.loop) busy = busy && x;
    for (const auto& x : s.extra) busy = busy && x;
    if (!busy) {
        state.SkipWithError("a channel did not start");
        return;
    }
    bench::CopyAnchor copy(size_t(kBlockFrames) * kKitSoundChannels * sizeof(int16_t));
    const bench::Timing t =
        bench::RunTimed(state, [&] { SoundFrameStep(e); }, {[&] { ApplyVolumes(e); }, copy}, {.untimed = [&] {
                            for (int k = 0; k < kLoopChannels; ++k)
                                if (s.loopStep[size_t(k)] == 0) s.loopLevel[size_t(k)] = 0, s.loopStep[size_t(k)] = 1;
                        }});
    busy = s.voice && s.music && s.extra[kExtraSoundSlots - 1] && s.loop[kLoopChannels - 1];
    if (!busy) state.SkipWithError("a channel stopped while the benchmark ran");
    bench::Counters(state, t)
        .Ns("us_per_step", 1e3)
        .AnchorNs("apply_volumes_us", 1e3, 0)
        .AnchorNs("memcpy_frame_block_us", 1e3, 1)
        .Value("step_vs_apply_volumes", t.ours / std::max(t.Anchor(0), 1e-9));
}
BENCHMARK(BM_Sound_FrameStepAllChannels)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The worst voice lookup: PlayVoice of a short voice (0.01 s WAV) that
// only kv_cv holds, after kv_cv9 .. kv_cv1 (archives and folders) are
// missing. Absent archives and absent folders are remembered after the
// first lookup.
void BM_Sound_VoiceLookupWorstCase(benchmark::State& state) {
    bench::SoundGame game;
    Engine& e = game.engine();
    game.Put("kv_cv", "A001.ogg", ToneWav(kRate / 100));
    PlayVoice(e, "A001");  // fills the archive cache
    if (!e.st.sound.voice) {
        state.SkipWithError("the voice was not found");
        return;
    }
    std::vector<std::string> tried;
    for (int k = kFolderSlots - 1; k >= 1; --k)
        tried.push_back(game.Dir() + "/kv_cv" + std::to_string(k) + "/A001.ogg");
    tried.push_back(game.Dir() + "/kv_cv/A001.ogg");
    const auto& prefixes = e.st.file.archives.voicePrefixes;
    const bench::Timing t = bench::RunTimed(state, [&] { PlayVoice(e, "A001"); },
                                            {[&] {
                                                 struct stat st;
                                                 for (const std::string& path : tried)
                                                     benchmark::DoNotOptimize(::stat(path.c_str(), &st));
                                             },
                                             [&] {
                                                 std::vector<uint8_t> bytes;
                                                 for (int k = kFolderSlots - 1; k >= 0; --k)
                                                     if (ReadGameFile(e, "", prefixes[size_t(k)] + "A001.ogg", &bytes))
                                                         break;
                                                 benchmark::DoNotOptimize(bytes.data());
                                             }});
    if (!e.st.sound.voice) state.SkipWithError("the voice was lost");
    bench::Counters(state, t)
        .Ns("us_per_voice", 1e3)
        .AnchorNs("stat_x10_us", 1e3, 0)
        .AnchorNs("read_game_file_x10_us", 1e3, 1)
        .Value("ours_vs_stat_x10", t.ours / std::max(t.Anchor(0), 1e-9));
}
BENCHMARK(BM_Sound_VoiceLookupWorstCase)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace kove
