#include <gtest/gtest.h>

#include <vector>

#include "platform/kit_sound.h"
#include "platform/os.h"
#include "platform/sound_decode.h"
#include "platform/sound_set.h"
#include "tests/platform/wav_fixture.h"
#include "tests/support/headless_kit.h"

namespace kove {
namespace {

// A mono WAV of `frames` frames of a tone.
std::vector<uint8_t> ToneWav(int rate, int frames) {
    std::vector<int16_t> mono;
    auto stereo = testing::wav::Tone(rate, frames);
    for (size_t i = 0; i < stereo.size(); i += 2) mono.push_back(stereo[i]);
    return testing::wav::MakeWav({.channels = 1, .rate = rate}, testing::wav::Bytes16(mono));
}

using KitSound = testing::HeadlessKitTest;

TEST_F(KitSound, HeadlessFramesRenderSixteenMillisecondsEach) {
    EXPECT_EQ(HeadlessSoundFrames(0), 0);
    EXPECT_EQ(HeadlessSoundFrames(1), 705);
    EXPECT_EQ(HeadlessSoundFrames(5), 3528);
    EXPECT_EQ(HeadlessSoundFrames(1000), 705600);  // 16 s

    // A one-second tone plays for ⌈44100 / 705.6⌉ = 63 frames.
    std::string err;
    KitSoundHandle tone = KitLoadSound(K(), ToneWav(44100, 44100), &err);
    ASSERT_NE(tone, kKitNoSound) << err;
    ASSERT_EQ(KitPlaySound(K(), tone, kKitPlayOnce, 1), 0);
    int frames = 0;
    while (KitSoundPlaying(K(), tone) && frames < 1000) {
        KitFlip(K());
        ++frames;
    }
    EXPECT_EQ(frames, 63);

    // Looping, it never ends; stopped, it does.
    KitPlaySound(K(), tone, kKitPlayLoop, 1);
    for (int i = 0; i < 200; ++i) KitFlip(K());
    EXPECT_TRUE(KitSoundPlaying(K(), tone));
    KitStopSound(K(), tone);
    EXPECT_FALSE(KitSoundPlaying(K(), tone));
}

TEST_F(KitSound, HandlesVolumesAndBadInput) {
    std::string err;
    EXPECT_EQ(KitLoadSound(K(), std::vector<uint8_t>{1, 2, 3}, &err), kKitNoSound);
    EXPECT_FALSE(err.empty());
    KitSoundHandle a = KitLoadSound(K(), ToneWav(22050, 100), &err);
    ASSERT_NE(a, kKitNoSound) << err;
    EXPECT_EQ(KitSoundVolume(K(), a), 255);
    KitSetSoundVolume(K(), 300, a);
    EXPECT_EQ(KitSoundVolume(K(), a), 255);
    KitSetSoundVolume(K(), -4, a);
    EXPECT_EQ(KitSoundVolume(K(), a), 0);
    KitSetSoundLoopStart(K(), 2, a);  // in range; and out of it, harmless
    KitSetSoundLoopStart(K(), 99999, a);

    KitDeleteSound(K(), a);
    KitDeleteSound(K(), a);
    KitDeleteSound(K(), kKitNoSound);
    for (KitSoundHandle gone : {a, kKitNoSound, KitSoundHandle{12345}}) {
        EXPECT_EQ(KitPlaySound(K(), gone, kKitPlayOnce, 1), -1);
        EXPECT_EQ(KitSoundVolume(K(), gone), -1);
        EXPECT_FALSE(KitSoundPlaying(K(), gone));
        KitSetSoundVolume(K(), 10, gone);
        KitStopSound(K(), gone);
    }
    KitSoundHandle b = KitLoadSound(K(), ToneWav(22050, 100), &err);
    EXPECT_NE(b, a);  // never reused
    KitSleepMs(K(), 100000);  // headless: returns at once
}

// The audio file holds exactly what the mixer made, frame after frame.
TEST(KitSoundFile, HoldsTheMixOfEveryPresentedFrame) {
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    const std::string path = dir.Path() + "/out.wav";
    const auto wav = ToneWav(22050, 3000);
    KitConfig config;
    config.headless = true;
    config.audioOutPath = path;
    std::string err;
    auto kit = KitCreate(config, &err);
    ASSERT_TRUE(kit) << err;
    ASSERT_EQ(KitInit(*kit), 0) << KitInitError(*kit);
    KitFlip(*kit);  // a silent frame first
    KitSoundHandle tone = KitLoadSound(*kit, wav);
    KitSetSoundVolume(*kit, 200, tone);
    KitPlaySound(*kit, tone, kKitPlayOnce, 1);
    constexpr int kFrames = 12;
    for (int i = 1; i < kFrames; ++i) KitFlip(*kit);
    KitEnd(*kit);

    // The same sound through a mixer of its own.
    PcmSound pcm;
    ASSERT_TRUE(DecodeSound(wav, &pcm, &err)) << err;
    Mixer mixer;
    const int id = mixer.AddSound(std::move(pcm));
    mixer.SetGain(id, KitSoundGain(200));
    std::vector<int16_t> expect(size_t(HeadlessSoundFrames(kFrames)) * 2, 0);
    const int64_t first = HeadlessSoundFrames(1);
    mixer.Play(id, false, true);
    mixer.Render(expect.data() + first * 2, int(HeadlessSoundFrames(kFrames) - first));

    std::string text;
    ASSERT_TRUE(ReadWholeFile(path, &text));
    ASSERT_EQ(text.size(), 44 + expect.size() * 2);
    std::vector<int16_t> got(expect.size());
    for (size_t i = 0; i < got.size(); ++i)
        got[i] = int16_t(uint8_t(text[44 + 2 * i]) | uint8_t(text[45 + 2 * i]) << 8);
    EXPECT_EQ(got, expect);
}

// With a window a sound ends by the wall clock, through the sound device
// or, when none opens, the silent sink. (E2E: it opens SDL's dummy video.)
TEST(E2EKitSound, WindowSoundsEndWithOrWithoutADevice) {
    for (const char* audioDriver : {"dummy", "no-such-audio-driver"}) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", audioDriver, 1);
        std::string err;
        auto kit = KitCreate(KitConfig{}, &err);
        ASSERT_TRUE(kit) << err;
        ASSERT_EQ(KitInit(*kit), 0) << KitInitError(*kit);
        KitSoundHandle tone = KitLoadSound(*kit, ToneWav(22050, 2205), &err);  // 100 ms
        ASSERT_NE(tone, kKitNoSound) << err;
        KitPlaySound(*kit, tone, kKitPlayOnce, 1);
        EXPECT_TRUE(KitSoundPlaying(*kit, tone)) << audioDriver;
        // Far longer than the sound: it must have ended by then.
        const int start = KitNowMs(*kit);
        while (KitSoundPlaying(*kit, tone) && KitMsDiff(KitNowMs(*kit), start) < 5000) {
            KitFlip(*kit);
            KitSleepMs(*kit, 5);
        }
        EXPECT_FALSE(KitSoundPlaying(*kit, tone)) << audioDriver;
        KitEnd(*kit);
    }
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace kove
