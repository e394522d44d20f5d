// Archive music heard from outside: tracks made here as PCM, coded with
// `kovetool wady encode`, packed into kv_bgm.kov with `kovetool archive
// create --kind music`, played by `MUSIC n` in a headless run and read
// back from `--audio-out` sample by sample.
//
// The expected sound is built without the player's reader: the track's
// coded data is decoded once from the start (states 0), and the loop is
// put together from that decode. It matches the player only when the
// loop states the encoder stored are the decoder's states at the loop
// start, and when the refills of the four-second buffer land every
// second where it belongs.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/kit_sound.h"
#include "platform/mixer.h"
#include "script/variables.h"
#include "sound/sound_state.h"
#include "sound/wady.h"
#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

constexpr int kRate = Mixer::kRate;
// Headless frames a second: 44100 sample frames in blocks of 705.6.
constexpr double kFramesPerSecond = 62.5;
// The frames a run needs to reach its start script and run `MUSIC`.
constexpr int kStartFrames = 13;

// With master and music both at 255 the track is heard at 5420 − 255·255÷12
// hundredths of a decibel.
constexpr int kFullCentibels = 2;

int Frames(double seconds) { return int(std::lround(seconds * kFramesPerSecond)); }

// A sample at an attenuation `gain` (Q15), as the mixer scales it.
int Heard(int sample, int gain) { return (sample * gain) >> 15; }

// A track whose every second sounds different (rising and falling
// envelopes under two sines), so a loop that lands in the wrong place
// shows. `noiseFrom` on: loud noise from that frame to the end.
std::vector<int16_t> MakePcm(int frames, int channels, int noiseFrom = -1) {
    std::vector<int16_t> s(size_t(frames) * size_t(channels));
    uint32_t seed = 12345;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            double v;
            if (noiseFrom >= 0 && i >= noiseFrom) {
                seed = seed * 1664525u + 1013904223u;
                v = (int(seed >> 16) % 40001) - 20000;
            } else {
                const double rise = double(i) / frames, period = c == 0 ? 97 : 61;
                v = (c == 0 ? 3000 + 6000 * rise : 8000 - 4000 * rise) * std::sin(2 * std::numbers::pi * i / period);
            }
            s[size_t(i) * size_t(channels) + size_t(c)] = int16_t(std::lround(v));
        }
    return s;
}

// A coded track as the player should sound it.
struct Reference {
    WadyHeader header;
    std::vector<int16_t> linear;  // the whole data decoded once from the start
    int64_t wrapFrame = 0, loopFrame = 0, dataFrames = 0;
    bool silentAfterWrap = false;

    // Sample frame k (from the track's start) of channel c; whole clips
    // play once, loops go from the wrap frame back to the loop frame.
    int At(int64_t k, int c) const {
        if (header.wholeClip) return k < dataFrames ? linear[size_t(k * header.channels + c)] : 0;
        if (k >= wrapFrame) {
            if (silentAfterWrap) return 0;
            k = loopFrame + (k - wrapFrame) % (wrapFrame - loopFrame);
        }
        return linear[size_t(k * header.channels + c)];
    }
};

Reference Decode(const std::string& track) {
    Reference r;
    const auto* bytes = reinterpret_cast<const uint8_t*>(track.data());
    std::string why;
    const std::optional<WadyHeader> h = ParseWadyHeader({bytes, track.size()}, track.size(), &why);
    EXPECT_TRUE(h) << why;
    if (!h) return r;
    r.header = *h;
    r.dataFrames = h->DataFrames();
    r.wrapFrame = h->wrapPoint / uint32_t(h->channels);
    r.loopFrame = h->loopStart / uint32_t(h->channels);
    r.linear.resize(size_t(r.dataFrames) * size_t(h->channels));
    std::array<int16_t, kWadyMaxChannels> states{};
    DecodeWady(bytes + kWadyHeaderSize, r.linear.data(), size_t(r.dataFrames), h->channels, h->scale, states);
    return r;
}

class E2EMusicGame : public SoundGameTest {
protected:
    // Codes `pcm` with kovetool into kv_bgm.kov as M01 (extra encoder
    // arguments in `options`) and returns the expected sound.
    Reference PutTrack(const std::vector<int16_t>& pcm, int channels, const std::vector<std::string>& options) {
        WriteFile(root_ + "/src/M01.wav", WavBytes(pcm, channels));
        std::vector<std::string> args = {"wady", "encode", "src/M01.wav", "work/M01.wady"};
        args.insert(args.end(), options.begin(), options.end());
        Tool(args);
        Tool({"archive", "create", "--kind", "music", "-o", "game/kv_bgm.kov", "work/M01.wady"});
        return Decode(ReadFile(root_ + "/work/M01.wady"));
    }

    // The run's sound from block `from` on, as `ref` played from there at
    // `gain(block)`: empty when it matches (±1).
    static std::string Compare(const Played& p, const Reference& ref, int from,
                               const std::function<int(int)>& gain) {
        const int64_t start = BlockStart(from);
        return p.Mismatch(start, p.Frames(), [&](int64_t i) {
            const int g = gain(BlockOf(i));
            const int64_t k = i - start;
            const int l = Heard(ref.At(k, 0), g);
            return std::pair{l, ref.header.channels == 2 ? Heard(ref.At(k, 1), g) : l};
        });
    }
    static std::string Compare(const Played& p, const Reference& ref, int from, int gain = -1) {
        if (gain < 0) gain = KitAttenuationGain(kFullCentibels);
        return Compare(p, ref, from, [gain](int) { return gain; });
    }
};

std::string SetS(int n, int value) { return "!S" + std::to_string(n) + "=" + std::to_string(value) + "\n"; }

// A looping mono track: the first six seconds, then [1 s, 6 s) again and
// again, through three wraps and a dozen refills.
TEST_F(E2EMusicGame, AMonoTrackLoopsFromItsLoopStart) {
    Build("@MUSIC 1\n");
    const Reference ref = PutTrack(MakePcm(6 * kRate, 1), 1, {"--loop-start", std::to_string(kRate)});
    ASSERT_FALSE(ref.header.wholeClip);
    const Played p = Play(kStartFrames + Frames(17));
    const int music = p.FrameOf("MUSIC");
    ASSERT_GE(music, 0);
    ASSERT_GT(p.Frames() - BlockStart(music), 16 * kRate);  // past the third wrap
    EXPECT_EQ(p.Peak(0, BlockStart(music)), 0);
    EXPECT_EQ(Compare(p, ref, music), "");
    EXPECT_EQ(Problems(p.errLog), "");
}

// A stereo track with a loop end before its data's end: what lies after
// the loop end (loud noise) is never heard.
TEST_F(E2EMusicGame, AStereoTrackWrapsAtItsLoopEnd) {
    Build("@MUSIC 1\n");
    const int loopEnd = 11 * kRate / 2;
    const Reference ref = PutTrack(MakePcm(13 * kRate / 2, 2, loopEnd), 2,
                                   {"--loop-start", std::to_string(kRate), "--loop-end", std::to_string(loopEnd)});
    ASSERT_EQ(ref.wrapFrame, loopEnd);
    const Played p = Play(kStartFrames + Frames(11.5));
    const int music = p.FrameOf("MUSIC");
    ASSERT_GE(music, 0);
    EXPECT_EQ(Compare(p, ref, music), "");
    // The expected sound itself stays under the tone's loudness.
    EXPECT_LT(p.Peak(0, p.Frames()), 9000);
}

// A track under four seconds plays once: the track, then silence, and
// asking for it again while it counts as playing starts nothing.
TEST_F(E2EMusicGame, AShortTrackPlaysOnceAndIsNotStartedAgain) {
    const int wait = Frames(4.5);
    Build("@MUSIC 1\n" + WaitFrames(wait, "W1") + "@MUSIC 1\n");
    const Reference ref = PutTrack(MakePcm(3 * kRate, 1), 1, {});
    ASSERT_TRUE(ref.header.wholeClip);
    const Played p = Play(kStartFrames + wait + Frames(1.5));
    const int first = p.FrameOf("MUSIC"), again = p.FrameOf("MUSIC", 1);
    ASSERT_GE(first, 0);
    ASSERT_GT(BlockStart(again), BlockStart(first) + 4 * kRate);
    EXPECT_EQ(Compare(p, ref, first), "");
    EXPECT_TRUE(HasLine(p.state, SLine(svar::kMusicPlaying, 1))) << p.state;
    EXPECT_TRUE(HasLine(p.state, SLine(svar::kMusicAskedFor, 1))) << p.state;
    EXPECT_EQ(Problems(p.errLog), "");
}

// Under the credits roll a stereo track falls silent at its first wrap;
// a mono one loops on.
TEST_F(E2EMusicGame, TheCreditsRollSilencesAStereoTrackAfterItsFirstWrap) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        Build(SetS(svar::kMusicOnce, 1) + "@MUSIC 1\n");
        Reference ref = PutTrack(MakePcm(5 * kRate, channels), channels, {"--loop-start", std::to_string(kRate)});
        ref.silentAfterWrap = channels == 2;
        const Played p = Play(kStartFrames + Frames(8));
        const int music = p.FrameOf("MUSIC");
        ASSERT_GE(music, 0);
        EXPECT_EQ(Compare(p, ref, music), "");
        const int64_t wrap = BlockStart(music) + ref.wrapFrame;
        EXPECT_EQ(p.Peak(wrap, p.Frames()) > 0, channels == 1);
    }
}

// `MUSIC -10`: the level rises by 10 of 1000 a frame, from 10 in the
// frame of the command; the attenuation goes from 0.02 dB to silence
// with it, and the track stops once the level passes 1000.
TEST_F(E2EMusicGame, AFadeReachesSilenceAndStopsTheTrack) {
    const int kRateOfFade = 10, kLevelEnd = 1000, kSilent = 9999;
    const int wait = Frames(2);
    Build("@MUSIC 1\n" + WaitFrames(wait, "W1") + "@MUSIC -" + std::to_string(kRateOfFade) + "\n");
    const Reference ref = PutTrack(MakePcm(6 * kRate, 1), 1, {"--loop-start", std::to_string(kRate)});
    const int fadeFrames = kLevelEnd / kRateOfFade;
    const Played p = Play(kStartFrames + wait + fadeFrames + 12);
    const int music = p.FrameOf("MUSIC"), fade = p.FrameOf("MUSIC", 1);
    ASSERT_GE(music, 0);
    ASSERT_GT(fade, music);
    auto gain = [&](int block) {
        if (block < fade) return KitAttenuationGain(kFullCentibels);
        const int level = std::min((block - fade + 1) * kRateOfFade, kLevelEnd);
        return KitAttenuationGain(kFullCentibels + (kSilent - kFullCentibels) * level / kLevelEnd);
    };
    EXPECT_EQ(Compare(p, ref, music, gain), "");
    for (int f = fade + 1; f < fade + fadeFrames; ++f) EXPECT_LE(p.BlockPeak(f), p.BlockPeak(f - 1)) << "block " << f;
    EXPECT_LT(p.BlockPeak(fade + fadeFrames / 2) * 50, p.BlockPeak(fade));
    EXPECT_GT(p.BlockPeak(fade + fadeFrames - 20), 0);
    // Level 1000 is silence; the frame after, the track stops.
    EXPECT_EQ(p.Peak(BlockStart(fade + fadeFrames - 1), p.Frames()), 0);
    // The state dump leaves out what is 0: no track plays.
    EXPECT_EQ(Count("\n" + p.state, "\nS" + std::to_string(svar::kMusicPlaying) + "="), 0) << p.state;
    EXPECT_TRUE(HasLine(p.state, SLine(svar::kMusicAskedFor, 1))) << p.state;
}

// The music volume at 0 is silence; the master volume at 128 is an
// attenuation of 5420 − 128·255÷12 = 2700 hundredths of a decibel.
TEST_F(E2EMusicGame, TheMasterAndMusicVolumesSetTheAttenuation) {
    const int kHalfMasterCentibels = 2700;
    struct Case {
        int setting, value, centibels;
    } const cases[] = {
        {gvar::Volume(kVolumeMusic), 0, -1},
        {gvar::kMasterVolume, 128, kHalfMasterCentibels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SetG(c.setting, c.value));
        Build(SetG(c.setting, c.value) + "@MUSIC 1\n");
        const Reference ref = PutTrack(MakePcm(5 * kRate, 1), 1, {});
        const Played p = Play(kStartFrames + Frames(1));
        const int music = p.FrameOf("MUSIC");
        ASSERT_GE(music, 0);
        if (c.centibels < 0) {
            EXPECT_EQ(p.Peak(0, p.Frames()), 0);
            continue;
        }
        EXPECT_EQ(Compare(p, ref, music, KitAttenuationGain(c.centibels)), "");
        // Against the full-volume peak of the same stretch.
        int full = 0;
        for (int64_t k = 0; k < p.Frames() - BlockStart(music); ++k)
            full = std::max(full, std::abs(Heard(ref.At(k, 0), KitAttenuationGain(kFullCentibels))));
        const double ratio = double(p.Peak(0, p.Frames())) / full;
        EXPECT_NEAR(ratio, std::pow(10.0, -(kHalfMasterCentibels - kFullCentibels) / 2000.0), 0.001);
    }
}

// Damaged tracks never stop the game: each is reported once, naming the
// archive entry and why, and nothing is heard. The archive is made with
// a sound track; its header is damaged in place.
TEST_F(E2EMusicGame, DamagedTracksAreReportedAndSilent) {
    Build("@MUSIC 1\n");
    PutTrack(MakePcm(3 * kRate, 1), 1, {});
    const std::string healthy = ReadFile(game_ + "/kv_bgm.kov");
    const size_t at = healthy.find("WADY");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(healthy.find("WADY", at + 1), std::string::npos);
    // Header fields (sound/wady.h).
    const size_t kChannelsAt = at + 6, kRateAt = at + 8, kDataLengthAt = at + 12, kLoopEndAt = at + 20;
    const uint64_t dataLength = Peek(healthy, kDataLengthAt, 4);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* reason;
    } const cases[] = {
        {"magic WADX", [&](std::string& b) { b[at + 3] = 'X'; }, "not a WADY track"},
        {"no channels", [&](std::string& b) { Poke(b, kChannelsAt, 0, 2); }, "has 0 channels"},
        {"three channels", [&](std::string& b) { Poke(b, kChannelsAt, 3, 2); }, "has 3 channels"},
        {"rate 0", [&](std::string& b) { Poke(b, kRateAt, 0, 4); }, "has a sample rate of 0"},
        {"96 kHz stereo",
         [&](std::string& b) {
             Poke(b, kChannelsAt, 2, 2);
             Poke(b, kRateAt, 96000, 4);
         },
         "codes 192000 samples a second"},
        {"data past the entry", [&](std::string& b) { Poke(b, kDataLengthAt, dataLength + 1, 4); },
         "runs past the end of the track"},
        {"loop end past the data", [&](std::string& b) { Poke(b, kLoopEndAt, dataLength + 2, 4); },
         "lies past its data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = healthy;
        c.damage(damaged);
        Put("kv_bgm.kov", damaged);
        const Played p = Play(kStartFrames + 5);
        ASSERT_GE(p.FrameOf("MUSIC"), 0);
        EXPECT_EQ(p.Peak(0, p.Frames()), 0);
        const std::string problems = Problems(p.errLog);
        EXPECT_EQ(Count(problems, "\n"), 1) << problems;
        EXPECT_TRUE(problems.find("kv_bgm.kov M01: ") != std::string::npos &&
                    problems.find(c.reason) != std::string::npos)
            << problems;
    }
}

}  // namespace
}  // namespace kove::e2e
