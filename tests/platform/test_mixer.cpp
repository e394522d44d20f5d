/*
 * Checks the Mixer, which sums sounds, streams and writable buffers into interleaved stereo 16-bit
 * output at 44.1 kHz, and the KitSoundGain and KitAttenuationGain curves that give its gains. A
 * source is added to get an id and may be given a gain or loop start. It is started with Play,
 * whose second argument loops and whose third restarts from the start instead of resuming. It is
 * heard only through Render, which advances every playing source by the frames asked for. The
 * helpers build mono or stereo PcmSounds whose samples make the output easy to read back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/kit_sound.h"
#include "platform/mixer.h"

namespace kove {
namespace {

PcmSound Mono(int rate, std::vector<int16_t> samples) { return PcmSound{std::move(samples), rate, 1}; }

// Frame i holds i * scale, so with scale 1 at 44100 Hz each left output sample equals the source
// frame being played.
PcmSound Ramp(int rate, int frames, int scale) {
    PcmSound p{{}, rate, 1};
    for (int i = 0; i < frames; ++i) p.samples.push_back(int16_t(i * scale));
    return p;
}

// Left carries 440 Hz and right 660 Hz at different amplitudes, so a swapped channel or a slipped
// position changes the output.
PcmSound StereoSine(int rate, int frames) {
    PcmSound p{{}, rate, 2};
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        p.samples.push_back(int16_t(std::lround(20000 * std::sin(2 * std::numbers::pi * 440 * t))));
        p.samples.push_back(int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * 660 * t))));
    }
    return p;
}

// Render fills frames stereo pairs, so the buffer holds twice as many samples.
std::vector<int16_t> Render(Mixer& m, int frames) {
    std::vector<int16_t> out(size_t(frames) * 2);
    m.Render(out.data(), frames);
    return out;
}

// The left channel of each output frame.
std::vector<int16_t> Left(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> l;
    for (size_t i = 0; i < stereo.size(); i += 2) l.push_back(stereo[i]);
    return l;
}

TEST(SoundGain, EndpointsAndCurve) {
    EXPECT_EQ(KitSoundGain(0), 0);
    EXPECT_EQ(KitSoundGain(255), 32768);
    EXPECT_EQ(KitSoundGain(-7), 0);  // clamped
    EXPECT_EQ(KitSoundGain(999), 32768);
    // 128: 5420 − 2730 = 2690 cB, 10^(−1.345) of full scale.
    EXPECT_EQ(KitSoundGain(128), 1481);
    // 254 is past the top of the curve (5420 − 5418 = 2 cB).
    EXPECT_EQ(KitSoundGain(254), 32693);
    // The curve never falls as the volume rises.
    for (int v = 1; v <= 255; ++v) EXPECT_LE(KitSoundGain(v - 1), KitSoundGain(v)) << v;
}

TEST(Mixer, MonoPlaysOnBothChannelsAtItsGain) {
    Mixer m;
    int id = m.AddSound(Mono(44100, {1000, -2000, 32767}));
    m.SetGain(id, 16384);
    m.Play(id, false, true);
    // Gain 16384 halves each sample: 32767 becomes 16383, so 16383.5 is not rounded up. Mono is
    // copied to both sides, and the fourth frame, past the three-frame sound, is silent.
    EXPECT_EQ(Render(m, 4), (std::vector<int16_t>{500, 500, -1000, -1000, 16383, 16383, 0, 0}));
    EXPECT_FALSE(m.Playing(id));
}

TEST(Mixer, SumSaturates) {
    Mixer m;
    int a = m.AddSound(PcmSound{{30000, -30000}, 44100, 2});
    int b = m.AddSound(PcmSound{{30000, -30000}, 44100, 2});
    int c = m.AddSound(PcmSound{{-1000, 1000}, 44100, 2});
    for (int id : {a, b, c}) m.Play(id, false, true);
    // Clamping comes after the whole sum: 30000 + 30000 − 1000 = 59000 gives 32767, whereas
    // clamping the first pair before adding the third would give 31767.
    EXPECT_EQ(Render(m, 1), (std::vector<int16_t>{32767, -32768}));
}

TEST(Mixer, ResampledLengthIsTheSoundsDuration) {
    // ⌈frames · 44100 / rate⌉ output frames, exactly.
    const struct {
        int rate, frames, expect;
    } cases[] = {
        {48000, 48000, 44100}, {32000, 32000, 44100}, {22050, 100, 200}, {11025, 3, 12},
        {44100, 1000, 1000},   {48000, 1, 1},         {8000, 7, 39},     {96000, 9600, 4410},
    };
    // Each sound holds a constant 1000, so interpolation cannot change it, and the count of 1000s
    // is exactly the frames it sounded. For example, 7 frames at 8000 Hz last 7 · 44100 / 8000 =
    // 38.59 output frames, so 39.
    for (auto& c : cases) {
        Mixer m;
        int id = m.AddSound(Mono(c.rate, std::vector<int16_t>(size_t(c.frames), 1000)));
        m.Play(id, false, true);
        // Fifty extra frames expose any overrun, and the second count checks that the sounding
        // frames are the first ones.
        auto left = Left(Render(m, c.expect + 50));
        int sounding = int(std::count(left.begin(), left.end(), int16_t(1000)));
        EXPECT_EQ(sounding, c.expect) << c.rate << " Hz, " << c.frames << " frames";
        EXPECT_EQ(std::count(left.begin(), left.begin() + c.expect, int16_t(1000)), c.expect);
        EXPECT_FALSE(m.Playing(id));
    }
}

TEST(Mixer, InterpolatesLinearlyAndHoldsTheLastFrame) {
    Mixer m;
    int id = m.AddSound(Mono(22050, {0, 1000}));
    m.Play(id, false, true);
    // At 22050 Hz each source frame spans two output frames: 0, the midpoint 500, 1000, then 1000
    // held rather than faded toward zero. The fifth frame, past ⌈2 · 44100 / 22050⌉ = 4, is
    // silence.
    EXPECT_EQ(Left(Render(m, 5)), (std::vector<int16_t>{0, 500, 1000, 1000, 0}));
}

TEST(Mixer, OutputDoesNotDependOnBlockSizes) {
    // One long render against many odd-sized ones, and a second mixer: the
    // fixed-point position carries across calls, bit for bit.
    auto play = [](std::vector<int> blocks) {
        Mixer m;
        int id = m.AddSound(StereoSine(48000, 4800));
        m.SetLoopStart(id, 1234);
        m.Play(id, true, true);
        std::vector<int16_t> all;
        for (int n : blocks) {
            auto part = Render(m, n);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    auto whole = play({20000});
    std::vector<int> odd;
    // Block sizes run 7, 8, 9 … up to 306 and start again at 7; the last one is cut so the blocks
    // add up to exactly 20000 frames.
    for (int total = 0; total < 20000; total += odd.back()) odd.push_back(std::min(7 + int(odd.size()) % 300, 20000 - total));
    EXPECT_EQ(play(odd), whole);
    // A fresh mixer must repeat the result, so no state carries over between mixers.
    EXPECT_EQ(play({20000}), whole);
}

TEST(Mixer, LoopWrapsToItsLoopStart) {
    const struct {
        int64_t loopStart;
        std::vector<int16_t> expect;
    } cases[] = {
        {4, {0, 1, 2, 3, 4, 5, 4, 5, 4, 5, 4, 5, 4}},
        {0, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}},
        {6, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}},   // past the end: the start
        {-1, {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0}},  // none: the start
        {5, {0, 1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5}},
    };
    // The six-frame ramp plays at the output rate, so the left channel reads back the position.
    // Loop start 4 wraps 5 to 4; a start at or past the end, or negative, wraps to 0; start 5
    // repeats the last frame.
    for (auto& c : cases) {
        Mixer m;
        int id = m.AddSound(Ramp(44100, 6, 1));
        m.SetLoopStart(id, c.loopStart);
        m.Play(id, true, true);
        EXPECT_EQ(Left(Render(m, 13)), c.expect) << c.loopStart;
        // A looping sound is still playing after thirteen frames.
        EXPECT_TRUE(m.Playing(id));
    }
}

TEST(Mixer, StopResumesAndAnEndedSoundStartsAgain) {
    Mixer m;
    int id = m.AddSound(Ramp(44100, 6, 1));
    m.Play(id, false, true);
    EXPECT_EQ(Left(Render(m, 2)), (std::vector<int16_t>{0, 1}));
    m.Stop(id);
    // A stopped sound renders silence and keeps its position, 2.
    EXPECT_EQ(Left(Render(m, 2)), (std::vector<int16_t>{0, 0}));
    m.Play(id, false, false);  // on from where it stopped
    // Resumed from 2, it plays to 5 and ends, so the fifth rendered frame is silent.
    EXPECT_EQ(Left(Render(m, 5)), (std::vector<int16_t>{2, 3, 4, 5, 0}));
    EXPECT_FALSE(m.Playing(id));
    m.Play(id, false, false);  // it ended: from the start
    EXPECT_EQ(Left(Render(m, 2)), (std::vector<int16_t>{0, 1}));
    m.Play(id, false, true);
    EXPECT_EQ(Left(Render(m, 1)), (std::vector<int16_t>{0}));
    m.Remove(id);
    EXPECT_FALSE(m.Play(id, false, true));
    EXPECT_NE(m.AddSound(Ramp(44100, 1, 1)), id);  // ids are never reused
}

TEST(Mixer, StreamedSoundPlaysLikeTheSameSoundInMemory) {
    // Past many stream chunks, resampled, wrapping to a loop start: the
    // stream's window must give the same samples as the whole sound.
    auto run = [](bool stream) {
        Mixer m;
        PcmSound pcm = StereoSine(48000, 10000);
        // PcmStream serves the same PcmSound through the stream interface. Each pass covers far
        // fewer output frames than the 30000 rendered, so the wrap back to frame 3000 happens
        // several times.
        int id = stream ? m.AddStream(std::make_unique<PcmStream>(std::move(pcm))) : m.AddSound(std::move(pcm));
        m.SetLoopStart(id, 3000);
        m.Play(id, true, true);
        return Render(m, 30000);
    };
    EXPECT_EQ(run(true), run(false));
}

TEST(Mixer, StreamThatGivesNothingStopsEvenWhenLooping) {
    class Empty final : public SoundStream {
    public:
        int Rate() const override { return 44100; }
        int Channels() const override { return 2; }
        int64_t Frames() const override { return -1; }
        // A read that returns no frames ends playback, and the looping flag does not start it
        // again.
        int Read(int16_t*, int) override { return 0; }
        bool SeekFrame(int64_t) override { return true; }
    };
    Mixer m;
    int id = m.AddStream(std::make_unique<Empty>());
    m.Play(id, true, true);
    EXPECT_EQ(Render(m, 3), std::vector<int16_t>(6, 0));
    EXPECT_FALSE(m.Playing(id));
}


// A stream buffer plays looped while it is written behind its cursor;
// writes outside it, or into other sources, are refused.
TEST(Mixer, BufferPlaysWhatIsWrittenBehindItsCursor) {
    Mixer m;
    // 0 means refused: a rate of 0, three channels and zero frames each give 0.
    EXPECT_EQ(m.AddBuffer(0, 1, 8), 0);
    EXPECT_EQ(m.AddBuffer(44100, 3, 8), 0);
    EXPECT_EQ(m.AddBuffer(44100, 1, 0), 0);
    const int id = m.AddBuffer(44100, 1, 4);
    ASSERT_NE(id, 0);
    const std::vector<int16_t> first{1, 2, 3, 4}, second{5, 6};
    EXPECT_TRUE(m.Write(id, 0, first.data(), 4));
    // Two frames written at 3 would reach frame 5 of a four-frame buffer.
    EXPECT_FALSE(m.Write(id, 3, second.data(), 2)) << "past the end";
    EXPECT_FALSE(m.Write(id, -1, second.data(), 1));
    m.Play(id, true, true);
    EXPECT_EQ(Left(Render(m, 3)), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(m.Position(id), 3);
    EXPECT_TRUE(m.Write(id, 0, second.data(), 2));  // behind the cursor
    // From cursor 3 it plays 4, wraps to frames 0 and 1 (now 5 and 6), then frame 2 (still 3).
    // After four frames the cursor is back at (3 + 4) mod 4 = 3.
    EXPECT_EQ(Left(Render(m, 4)), (std::vector<int16_t>{4, 5, 6, 3}));
    EXPECT_EQ(m.Position(id), 3);
    const int sound = m.AddSound(Mono(44100, {1, 2}));
    // Write works only on buffers, not on sounds, and Position on an unknown id gives -1.
    EXPECT_FALSE(m.Write(sound, 0, second.data(), 1));
    EXPECT_EQ(m.Position(9999), -1);
}

TEST(SoundGain, AttenuationInCentibels) {
    EXPECT_EQ(KitAttenuationGain(0), 32768);
    EXPECT_EQ(KitAttenuationGain(-5), 32768);
    // 2000 centibels is 20 dB, a tenth of 32768: 3276.8 rounds to 3277. Negative attenuation
    // clamps to unity.
    EXPECT_EQ(KitAttenuationGain(2000), 3277);  // -20 dB
    EXPECT_EQ(KitAttenuationGain(9999), 0);
    EXPECT_EQ(KitAttenuationGain(10000), 0);
}

}  // namespace
}  // namespace kove
