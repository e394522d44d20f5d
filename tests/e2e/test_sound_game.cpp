// The game's sound heard from outside: small games built with kovetool,
// played headless with `--audio-out`, their WAV read back block by block.
// Frame f of a headless run renders the sample frames
// [⌊3528f/5⌋, ⌊3528(f+1)/5⌋) of the WAV, after the frame's script ran,
// so a sound a command starts in frame f begins at the first sample of
// block f. Sounds are tones made here (44.1 kHz mono WAV bytes, stored
// under .ogg names: sounds are recognised by content) and two real Ogg
// files from the freedesktop sound theme.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/kit_sound.h"
#include "platform/mixer.h"
#include "platform/sound_decode.h"
#include "script/variables.h"
#include "sound/sound_state.h"
#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kThemeFolder = "/usr/share/sounds/freedesktop/stereo/";

// A mono tone: a sine of `period` samples and `amplitude`.
std::vector<int16_t> Tone(int frames, int period, int amplitude) {
    std::vector<int16_t> s(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        s[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2 * std::numbers::pi * (i % period) / period)));
    return s;
}

// A channel whose setting and the master volume are both 255 is heard at
// 255 · 255 / 256.
constexpr int kFullHeard = 255 * 255 / 256;

// A sample as the mixer plays it at volume v.
int Scaled(int sample, int v) { return (sample * KitSoundGain(v)) >> 15; }

// Sound effects, voices, loops and Ogg music (game/kv_*).
class E2ESoundGame : public SoundGameTest {
protected:
    void PutTone(const std::string& path, const std::vector<int16_t>& tone) { Put(path, WavBytes(tone, 1)); }
};

// A real Ogg of the sound theme, decoded by our decoder.
PcmSound ThemeSound(const std::string& name, std::string* bytes) {
    *bytes = ReadFile(kThemeFolder + name);
    PcmSound pcm;
    std::string err;
    EXPECT_TRUE(DecodeSound({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, &pcm, &err))
        << kThemeFolder << name << " (package sound-theme-freedesktop): " << err;
    return pcm;
}

// A real bell as a sound effect: `UNTIL SE` holds the script until the
// bell's last block has been rendered, and no longer; Ctrl held skips the
// wait while the bell plays on.
TEST_F(E2ESoundGame, AnEffectWaitEndsWithTheEffectAndCtrlSkipsIt) {
    Build("@SE BELL\n@UNTIL SE\n!V1=1\n");
    std::string bytes;
    const PcmSound bell = ThemeSound("bell.oga", &bytes);
    ASSERT_EQ(bell.rate, Mixer::kRate);
    ASSERT_EQ(bell.channels, 2);
    Put("kv_se/BELL.ogg", bytes);
    const int bellBlocks = BlockOf(bell.Frames()) + 1;

    const Played p = Play(20 + bellBlocks);
    const int se = p.FrameOf("SE"), let = p.FrameOf("LET");
    ASSERT_GE(se, 0);
    const int64_t start = BlockStart(se), end = start + bell.Frames();
    EXPECT_EQ(p.MismatchMono(0, start, [](int64_t) { return 0; }), "");
    EXPECT_EQ(p.Mismatch(start, end, [&](int64_t i) {
        const size_t k = size_t(i - start) * 2;
        return std::pair{Scaled(bell.samples[k], kFullHeard), Scaled(bell.samples[k + 1], kFullHeard)};
    }), "");
    EXPECT_EQ(p.MismatchMono(end, p.Frames(), [](int64_t) { return 0; }), "");
    // The frame after the last block sees the effect ended and ends the
    // wait; the script goes on in the frame after that.
    const int lastBlock = BlockOf(end - 1);
    EXPECT_EQ(let, lastBlock + 2);
    EXPECT_TRUE(HasLine(p.state, "V1=1")) << p.state;

    const Played skipped = Play(20 + bellBlocks, "0 keydown ctrl\n");
    ASSERT_GE(skipped.FrameOf("SE"), 0);
    ASSERT_GE(skipped.FrameOf("LET"), 0);
    EXPECT_LE(skipped.FrameOf("LET"), skipped.FrameOf("SE") + 1);
}

// Sounds that are not there are reported (a missing music track is
// silent and not reported) and the game goes on; the track asked for is
// still what S808 and S851 name. A name never leaves its sound folder,
// even for a file of the game folder.
TEST_F(E2ESoundGame, MissingSoundsAreReportedAndTheGameGoesOn) {
    Build("@CV NOPE\n@SE NOPE\n@SELOOP NOPE,1\n@MUSIC 7\n@CV ..\\HELLO\n");
    PutTone("kv_cv/OTHER.ogg", Tone(3000, 100, 9000));
    PutTone("HELLO.ogg", Tone(3000, 100, 9000));
    const Played p = Play(25);
    for (const std::string* log : {&p.result.err, &p.errLog}) {
        EXPECT_EQ(Count(*log, "CV: NOPE がない"), 1) << *log;
        EXPECT_EQ(Count(*log, "CV: ..\\HELLO がない"), 1) << *log;
        EXPECT_EQ(Count(*log, "SE: NOPE がない"), 2) << *log;
        EXPECT_EQ(Count(*log, "BGM07"), 0) << *log;
        EXPECT_EQ(Count(*log, "MUSIC"), 0) << *log;
    }
    EXPECT_EQ(p.Peak(0, p.Frames()), 0);
    EXPECT_TRUE(HasLine(p.state, SLine(svar::kMusicPlaying, 7))) << p.state;
    EXPECT_TRUE(HasLine(p.state, SLine(svar::kMusicAskedFor, 7))) << p.state;
}

// A loop sounds past its length and fades out within the fade's frames
// (0 ms is 2000 ms: 33 frames at 60 Hz).
TEST_F(E2ESoundGame, ALoopKeepsSoundingAndFadesOut) {
    const int kLength = 5000, kFadeFrames = 2000 / 60;
    const std::vector<int16_t> tone = Tone(kLength, 100, 12000);
    Build("@SELOOP TONE,1\n" + WaitFrames(40, "W1") + "@LPSEFO 0,1\n");
    PutTone("kv_se/TONE.ogg", tone);
    const Played p = Play(13 + 40 + kFadeFrames + 8);
    const int loop = p.FrameOf("SELOOP"), fade = p.FrameOf("LPSEFO");
    ASSERT_GE(loop, 0);
    ASSERT_GE(fade, 0);
    const int64_t start = BlockStart(loop);
    ASSERT_GT(BlockStart(fade) - start, 4 * kLength);
    EXPECT_EQ(p.MismatchMono(start, BlockStart(fade),
                             [&](int64_t i) { return Scaled(tone[size_t((i - start) % kLength)], kFullHeard); }),
              "");
    int before = p.BlockPeak(fade - 1);
    for (int f = fade; f < fade + kFadeFrames; ++f) {
        EXPECT_LE(p.BlockPeak(f), before) << "block " << f;
        before = p.BlockPeak(f);
    }
    EXPECT_GT(p.BlockPeak(fade + kFadeFrames - 3), 0);
    EXPECT_EQ(p.Peak(BlockStart(fade + kFadeFrames), p.Frames()), 0);
}

// Which setting a loop's volume and mute come from.
TEST_F(E2ESoundGame, ALoopFollowsTheLoopOrTheEffectSettings) {
    const std::string loopVolume0 = SetG(gvar::Volume(kVolumeLoop), 0);
    const std::string effectVolume0 = SetG(gvar::kEffectVolume, 0), effectMute = SetG(gvar::kEffectOff, 1);
    const std::string volumeSource = "sound.volume_source = 1\n";
    struct Case {
        std::string config, settings;
        bool heard;
    } const cases[] = {
        {"", loopVolume0, false},             // the loop volume at 0
        {"", effectVolume0, true},            // the effect volume is not the loop's
        {volumeSource, loopVolume0, true},    // the switch: the effect volume governs
        {volumeSource, effectVolume0, false},
        {volumeSource, effectMute, false},    // and the effect mute
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config + c.settings);
        Build(c.settings + "@SELOOP TONE,1\n", c.config);
        PutTone("kv_se/TONE.ogg", Tone(3000, 100, 12000));
        const Played p = Play(25);
        EXPECT_EQ(p.Peak(0, p.Frames()) > 0, c.heard);
        EXPECT_EQ(Problems(p.errLog), "");
    }
}

// The background voice falls silent while a voice speaks, running on
// unheard, and is heard again from where it has got to.
TEST_F(E2ESoundGame, TheBackgroundVoiceIsDuckedUnderAVoiceAndRunsOn) {
    const int kAmbLength = 3000, kHelloLength = 9000;
    const std::vector<int16_t> amb = Tone(kAmbLength, 60, 6000), hello = Tone(kHelloLength, 100, 10000);
    Build("@BGCV AMB\n" + WaitFrames(10, "W1") + "@CV HELLO\n");
    PutTone("kv_cv/AMB.ogg", amb);
    PutTone("kv_cv/HELLO.ogg", hello);
    const Played p = Play(13 + 10 + BlockOf(kHelloLength) + 15);
    const int bg = p.FrameOf("BGCV"), cv = p.FrameOf("CV");
    ASSERT_GE(bg, 0);
    ASSERT_GE(cv, 0);
    const int64_t ambStart = BlockStart(bg), helloStart = BlockStart(cv), helloEnd = helloStart + kHelloLength;
    auto ambient = [&](int64_t i) { return Scaled(amb[size_t((i - ambStart) % kAmbLength)], kFullHeard); };
    EXPECT_EQ(p.MismatchMono(ambStart, helloStart, ambient), "");
    EXPECT_EQ(p.MismatchMono(helloStart, helloEnd,
                             [&](int64_t i) { return Scaled(hello[size_t(i - helloStart)], kFullHeard); }),
              "");
    // The voice's end is seen in the frame after its last block.
    const int back = BlockOf(helloEnd - 1) + 1;
    EXPECT_EQ(p.MismatchMono(helloEnd, BlockStart(back), [](int64_t) { return 0; }), "");
    EXPECT_EQ(p.MismatchMono(BlockStart(back), p.Frames(), ambient), "");
}

// Ogg music loops from its configured start; asking for the track that
// plays changes nothing, stopping it and asking again starts it over.
TEST_F(E2ESoundGame, MusicLoopsFromItsStartAndRestartsOnlyAfterAStop) {
    std::string bytes;
    const PcmSound track = ThemeSound("complete.oga", &bytes);
    ASSERT_EQ(track.rate, Mixer::kRate);
    ASSERT_EQ(track.channels, 2);
    const int64_t kLoopMs = 200, loopFrame = kLoopMs * Mixer::kRate / 1000, n = track.Frames();
    const int trackBlocks = BlockOf(n) + 1;
    Build("@MUSIC 1\n" + WaitFrames(trackBlocks + 10, "W1") + "@MUSIC 1\n" + WaitFrames(20, "W2") +
              "@MUSIC 0\n@MUSIC 1\n",
          "music.loop_start[0] = " + std::to_string(kLoopMs) + "\n");
    Put("kv_ogm/BGM01.OGG", bytes);
    const Played p = Play(13 + trackBlocks + 10 + 20 + 30);
    const int first = p.FrameOf("MUSIC", 0), again = p.FrameOf("MUSIC", 1), restart = p.FrameOf("MUSIC", 3);
    ASSERT_GE(first, 0);
    ASSERT_GT(again, first + trackBlocks);
    ASSERT_GT(restart, again);
    // Sample frame k of the track as it plays, looping.
    auto music = [&](int64_t from) {
        return [&, from](int64_t i) {
            int64_t k = i - from;
            if (k >= n) k = loopFrame + (k - n) % (n - loopFrame);
            return std::pair{Scaled(track.samples[size_t(2 * k)], kFullHeard),
                             Scaled(track.samples[size_t(2 * k + 1)], kFullHeard)};
        };
    };
    EXPECT_EQ(p.MismatchMono(0, BlockStart(first), [](int64_t) { return 0; }), "");
    EXPECT_EQ(p.Mismatch(BlockStart(first), BlockStart(restart), music(BlockStart(first))), "");
    EXPECT_EQ(p.Mismatch(BlockStart(restart), p.Frames(), music(BlockStart(restart))), "");
    EXPECT_TRUE(HasLine(p.state, SLine(svar::kMusicPlaying, 1))) << p.state;
}

// "All sound off" keeps every channel from starting, unreported; the
// effect mute silences effects only.
TEST_F(E2ESoundGame, AllSoundOffSilencesEveryChannelAndTheEffectMuteOnlyEffects) {
    const std::vector<int16_t> tone = Tone(3000, 100, 12000), hello = Tone(3000, 80, 9000);
    Build(SetG(gvar::kAllSoundOff, 1) + "@SE TONE\n@CV HELLO\n@SELOOP TONE,1\n@MULTI TONE\n@MULTI HELLO\n@BGCV HELLO\n@MUSIC 1\n");
    PutTone("kv_se/TONE.ogg", tone);
    PutTone("kv_cv/HELLO.ogg", hello);
    PutTone("kv_ogm/BGM01.OGG", tone);
    const Played off = Play(25);
    ASSERT_GE(off.FrameOf("BGCV"), 0);
    EXPECT_EQ(off.Peak(0, off.Frames()), 0);
    EXPECT_EQ(Problems(off.errLog), "");

    Build(SetG(gvar::kEffectOff, 1) + "@SE TONE\n" + WaitFrames(3, "W1") + "@CV HELLO\n");
    PutTone("kv_se/TONE.ogg", tone);
    PutTone("kv_cv/HELLO.ogg", hello);
    const Played muted = Play(25);
    const int cv = muted.FrameOf("CV");
    ASSERT_GT(cv, muted.FrameOf("SE"));
    const int64_t start = BlockStart(cv);
    EXPECT_EQ(muted.Peak(0, start), 0);
    EXPECT_EQ(muted.MismatchMono(start, start + 3000,
                                 [&](int64_t i) { return Scaled(hello[size_t(i - start)], kFullHeard); }),
              "");
    EXPECT_EQ(Problems(muted.errLog), "");
}

// While the window is inactive nothing is heard, unless the player lets
// sound play on; a loop runs on meanwhile.
TEST_F(E2ESoundGame, AnInactiveWindowIsSilentUnlessSoundPlaysInTheBackground) {
    const int kLength = 3000;
    const std::vector<int16_t> tone = Tone(kLength, 100, 12000);
    for (int background : {0, 1}) {
        SCOPED_TRACE(background);
        Build("@SELOOP TONE,1\n", "default.sound_in_background = " + std::to_string(background) + "\n");
        PutTone("kv_se/TONE.ogg", tone);
        const Played p = Play(140, "50 focus out\n100 focus in\n");
        const int loop = p.FrameOf("SELOOP");
        ASSERT_GE(loop, 0);
        ASSERT_LT(loop, 45);
        const int64_t start = BlockStart(loop);
        auto looped = [&](int64_t i) { return Scaled(tone[size_t((i - start) % kLength)], kFullHeard); };
        if (background) {
            EXPECT_EQ(p.MismatchMono(start, p.Frames(), looped), "");
            continue;
        }
        EXPECT_EQ(p.MismatchMono(start, BlockStart(49), looped), "");
        EXPECT_EQ(p.Peak(BlockStart(51), BlockStart(99)), 0);
        // Back in front, the master volume rises a step a millisecond (16
        // frames to full), then the loop is heard where it has run to.
        int last = 0;
        for (int b = 99; b < 118; ++b) {
            const int peak = p.Peak(BlockStart(b), BlockStart(b + 1));
            EXPECT_GE(peak, last) << "block " << b;
            last = peak;
        }
        EXPECT_GT(last, 0);
        EXPECT_EQ(p.MismatchMono(BlockStart(118), p.Frames(), looped), "");
    }
}

// Voices from folder archives kovetool builds, in every version, stored
// or compressed, scrambled or plain.
TEST_F(E2ESoundGame, VoicesPlayFromFolderArchivesOfEveryKind) {
    const std::vector<int16_t> hello = Tone(6000, 100, 9000);
    Build("@CV HELLO\n");
    WriteFile(root_ + "/src/HELLO.ogg", WavBytes(hello, 1));
    struct Case {
        int version;
        const char* compress;
        bool plain;
    } const cases[] = {
        {1, "off", false}, {1, "off", true},  {4, "on", false},  {4, "off", true},
        {5, "on", false},  {5, "auto", true}, {6, "on", false}, {6, "off", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.compress + (c.plain ? " plain" : " scrambled"));
        std::vector<std::string> args = {"archive", "create", "--kind", "folder", "-o", "game/kv_cv.kov",
                                         "--version", std::to_string(c.version), "--compress", c.compress};
        if (c.plain) args.push_back("--plain");
        args.push_back("src/HELLO.ogg");
        Tool(args);
        const Played p = Play(30);
        const int cv = p.FrameOf("CV");
        ASSERT_GE(cv, 0);
        const int64_t start = BlockStart(cv);
        EXPECT_EQ(p.MismatchMono(0, p.Frames(), [&](int64_t i) {
            return i >= start && i < start + 6000 ? Scaled(hello[size_t(i - start)], kFullHeard) : 0;
        }), "");
        EXPECT_EQ(Problems(p.errLog), "");
    }
}

// Where sounds are looked for: an archive is the only place looked in,
// its subfolders are reached, names do not climb out of their folder, and
// kv_se2 comes before kv_se.
TEST_F(E2ESoundGame, AnArchiveHidesItsFolderAndTheLaterEffectArchiveWins) {
    const std::vector<int16_t> hello = Tone(3000, 100, 9000), quiet = Tone(3000, 50, 3000),
                               loud = Tone(3000, 50, 12000);
    Build("@CV HELLO\n" + WaitFrames(2, "W1") + "@CV CH1\\HELLO\n" + WaitFrames(8, "W2") + "@CV ..\\HELLO\n" +
          WaitFrames(2, "W3") + "@SE TONE\n");
    WriteFile(root_ + "/cv/OTHER.ogg", WavBytes(quiet, 1));
    WriteFile(root_ + "/cv/CH1/HELLO.ogg", WavBytes(hello, 1));
    WriteFile(root_ + "/se/TONE.ogg", WavBytes(quiet, 1));
    WriteFile(root_ + "/se2/TONE.ogg", WavBytes(loud, 1));
    Tool({"archive", "create", "--kind", "folder", "-o", "game/kv_cv.kov", "cv"});
    Tool({"archive", "create", "--kind", "folder", "-o", "game/kv_se.kov", "se"});
    Tool({"archive", "create", "--kind", "folder", "-o", "game/kv_se2.kov", "se2"});
    PutTone("kv_cv/HELLO.ogg", loud);  // hidden by the archive
    PutTone("HELLO.ogg", loud);        // outside the voices
    const Played p = Play(45);
    const int sub = p.FrameOf("CV", 1), se = p.FrameOf("SE");
    ASSERT_GE(sub, 0);
    ASSERT_GE(se, 0);
    EXPECT_EQ(Count(p.errLog, "CV: HELLO がない"), 1) << p.errLog;
    EXPECT_EQ(Count(p.errLog, "CV: ..\\HELLO がない"), 1) << p.errLog;
    const int64_t subStart = BlockStart(sub), seStart = BlockStart(se);
    EXPECT_EQ(p.MismatchMono(0, seStart, [&](int64_t i) {
        return i >= subStart && i < subStart + 3000 ? Scaled(hello[size_t(i - subStart)], kFullHeard) : 0;
    }), "");
    EXPECT_EQ(p.MismatchMono(seStart, seStart + 3000,
                             [&](int64_t i) { return Scaled(loud[size_t(i - seStart)], kFullHeard); }),
              "");
}

// Damaged archives never stop the game and are reported: a damaged header
// leaves the archive out (the plain folder is read), a damaged entry fails
// its read.
TEST_F(E2ESoundGame, DamagedArchivesAreReportedOrLeftOut) {
    const std::vector<int16_t> hello = Tone(3000, 100, 9000);
    Build("@CV HELLO\n");
    WriteFile(root_ + "/src/HELLO.ogg", WavBytes(hello, 1));
    Tool({"archive", "create", "--kind", "folder", "--version", "6", "--compress", "on", "--plain", "-o",
          "kv_cv.kov", "src/HELLO.ogg"});
    const std::string healthy = ReadFile(root_ + "/kv_cv.kov");
    ASSERT_EQ(healthy.substr(0, 2), "DX");
    // Version 6 header: "DX", u16 version, u32 table size, u64 data start,
    // u64 table start, …; the one entry's data (a compressed block, its
    // raw size first) is at the data start.
    const size_t kVersionAt = 2, kDataStartAt = 8, kTableStartAt = 16;
    const size_t dataStart = size_t(Peek(healthy, kDataStartAt, 8));
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        bool plainPlays;
        const char* report;
    } const cases[] = {
        {"bad magic", [](std::string& b) { b[0] = 'X'; }, true, "not a folder archive"},
        {"version 7", [&](std::string& b) { Poke(b, kVersionAt, 7, 2); }, true, "folder archive version 7 is not read"},
        {"table past the end", [&](std::string& b) { Poke(b, kTableStartAt, b.size() + 100, 8); }, true,
         "table block past the end"},
        {"raw size of 3 GB", [&](std::string& b) { Poke(b, dataStart, 3000000000u, 4); }, false,
         "HELLO.OGG: raw size over 256 MiB"},
    };
    PutTone("kv_cv/HELLO.ogg", hello);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string damaged = healthy;
        c.damage(damaged);
        Put("kv_cv.kov", damaged);
        const Played p = Play(25);
        const int cv = p.FrameOf("CV");
        ASSERT_GE(cv, 0);
        const int64_t start = BlockStart(cv);
        EXPECT_EQ(p.MismatchMono(0, p.Frames(), [&](int64_t i) {
            return c.plainPlays && i >= start && i < start + 3000 ? Scaled(hello[size_t(i - start)], kFullHeard) : 0;
        }), "");
        EXPECT_NE(p.errLog.find("kv_cv.kov: " + std::string(c.report)), std::string::npos) << p.errLog;
    }
}

}  // namespace
}  // namespace kove::e2e
