// The mixer rendering one 16 ms block (705 frames) of 20 playing sources,
// against SDL_MixAudioFormat summing the same 20 blocks and against
// copying them. Median of three runs.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "bench/bench_harness.h"
#include "platform/mixer.h"

namespace {

// Sixteen milliseconds at 44.1 kHz is 705.6 frames, rounded down to 705.
constexpr int kBlockFrames = 705;
constexpr int kSources = 20;
constexpr int kSoundFrames = 44100;

// Builds one second's worth of interleaved samples of amplitude 3000; channel c is shifted one
// sample per channel, so the two channels of a stereo tone differ slightly.
kove::PcmSound Tone(int rate, int channels, int hz) {
    kove::PcmSound p{{}, rate, channels};
    for (int i = 0; i < kSoundFrames; ++i)
        for (int c = 0; c < channels; ++c)
            p.samples.push_back(int16_t(std::lround(3000 * std::sin(2 * std::numbers::pi * hz * (i + c) / rate))));
    return p;
}

// rate: every source at 44.1 kHz (no resampling) or at 48 kHz (all resampled).
void MixTwentySources(benchmark::State& state, int rate) {
    kove::Mixer mixer;
    std::vector<kove::PcmSound> sounds;
    for (int k = 0; k < kSources; ++k) {
        // Tones run from 200 Hz up in 37 Hz steps (the twentieth is 903 Hz), and each gain sits
        // 100 below the one before.
        sounds.push_back(Tone(rate, 2, 200 + 37 * k));
        int id = mixer.AddSound(sounds.back());
        mixer.SetGain(id, kove::Mixer::kUnityGain - k * 100);
        mixer.Play(id, true, true);
    }
    const size_t blockBytes = size_t(kBlockFrames) * kove::Mixer::kChannels * sizeof(int16_t);
    std::vector<int16_t> out(size_t(kBlockFrames) * kove::Mixer::kChannels);
    std::vector<uint8_t> sdlOut(blockBytes);
    // Copies as many bytes as the twenty source blocks that the SDL anchor reads, so both anchors
    // touch the same amount of input.
    kove::bench::CopyAnchor copy(blockBytes * kSources);
    const auto t = kove::bench::RunTimed(
        state,
        [&] {
            mixer.Render(out.data(), kBlockFrames);
            benchmark::DoNotOptimize(out.data());
        },
        {[&] {
             // SDL_MixAudioFormat adds into its destination, so the buffer must be cleared each
             // time or the sums would pile up across iterations; the clearing counts in the
             // anchor's time.
             std::fill(sdlOut.begin(), sdlOut.end(), 0);
             for (auto& s : sounds)
                 SDL_MixAudioFormat(sdlOut.data(), reinterpret_cast<const Uint8*>(s.samples.data()), AUDIO_S16SYS,
                                    Uint32(blockBytes), SDL_MIX_MAXVOLUME);
             benchmark::DoNotOptimize(sdlOut.data());
         },
         copy});
    // Anchor 0 is the SDL sum and anchor 1 the copy, in the order passed to RunTimed.
    kove::bench::Counters(state, t)
        .Ns("ns_per_block", 1)
        .AnchorNs("sdl_mix_ns_per_block", 1, 0)
        .AnchorNs("memcpy_ns_per_block", 1, 1)
        .Vs("sdl_mix_vs_ours", 0);
}

void BM_Mixer_TwentySources_Block(benchmark::State& state) { MixTwentySources(state, 44100); }
void BM_Mixer_TwentyResampledSources_Block(benchmark::State& state) { MixTwentySources(state, 48000); }

}  // namespace

BENCHMARK(BM_Mixer_TwentySources_Block)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_Mixer_TwentyResampledSources_Block)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly(true);
