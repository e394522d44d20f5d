// The sound channels on the headless kit: which setting each volume comes
// from, mutes, per-name factors, loop fades and cross-fades, the slots of
// system and extra sounds, music that is not restarted, the sound waits,
// and what is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "file/archive_set.h"
#include "file/folder_archive.h"
#include "platform/kit_internal.h"
#include "sound/sound.h"
#include "tests/sound/sound_rig.h"

namespace kove {
namespace {

TEST(Sound, LoopsFollowTheLoopSliderAndTheirMute) {
    struct Case {
        int volumeSource, g93, g94, g97, g98;
        int volume;  // -1: nothing plays
    } cases[] = {
        {0, 100, 200, 0, 0, 200 * 255 / 256},  // the loop slider, not a setting nothing writes
        {1, 100, 200, 0, 0, 100 * 255 / 256},  // the switch: the effect slider
        {0, 100, 200, 0, 1, -1},               // the loop mute
        {1, 100, 200, 1, 0, -1},               // the switch: the effect mute
        {1, 100, 200, 0, 1, 100 * 255 / 256},
        {0, 100, 0, 0, 0, -1},                 // no volume: nothing starts
    };
    for (const Case& c : cases) {
        SoundRig rig;
        rig.Put("kv_se", "AMB.ogg", ToneWav(44100));
        rig.E().st.config.values.ints[cfgval::kVolumeSource] = c.volumeSource;
        rig.G(gvar::Volume(3)) = c.g93, rig.G(gvar::Volume(4)) = c.g94;
        rig.G(gvar::kEffectOff) = c.g97, rig.G(gvar::kLoopOff) = c.g98;
        PlayLoop(rig.E(), "AMB", 1);
        EXPECT_EQ(rig.Volume(rig.St().loop[1]), c.volume) << c.volumeSource << " " << c.g98;
        EXPECT_EQ(rig.St().lastLoopName, "AMB") << "the name is kept for when the mute ends";
    }
}

TEST(Sound, VoiceFactorsSurviveEveryFrameAndEmptyNamesMatchNothing) {
    SoundRig rig;
    rig.Put("kv_cv", "ALICE01.ogg", ToneWav(44100));
    rig.Put("kv_cv", "BOB01.ogg", ToneWav(44100));
    rig.St().characterNames[3] = "alice";
    rig.G(gvar::CharacterVolume(3)) = 128;
    // Switches of unused (empty) prefixes and characters mute nothing.
    rig.G(gvar::PrefixMute(0)) = 1;
    rig.G(gvar::kCharacterMutes) = 1;
    PlayVoice(rig.E(), "ALICE01");
    const int expected = 255 * 128 / 256 * 255 / 256;
    EXPECT_EQ(rig.Volume(rig.St().voice), expected);
    rig.Frame();
    EXPECT_EQ(rig.Volume(rig.St().voice), expected) << "the frame's volume pass keeps the factor";
    PlayVoice(rig.E(), "BOB01");
    EXPECT_EQ(rig.Volume(rig.St().voice), 255 * 255 / 256);
    // Character 3 muted: her voices are not played (the voice before stays).
    rig.G(gvar::kCharacterMutes) = 1 << 3;
    const KitSoundHandle before = rig.St().voice.get();
    PlayVoice(rig.E(), "ALICE01");
    EXPECT_EQ(rig.St().voice.get(), before);
}

TEST(Sound, LoopsDuckWhileAVoiceSpeaks) {
    for (int ducking : {3, 11, -4}) {
        SoundRig rig;
        rig.Put("kv_se", "AMB.ogg", ToneWav(44100 * 3));
        rig.Put("kv_cv", "HELLO.ogg", ToneWav(44100));
        PlayLoop(rig.E(), "AMB", 0);
        rig.E().st.vars.S[svar::kLoopDucking] = ducking;
        PlayVoice(rig.E(), "HELLO");
        ApplyVolumes(rig.E());
        const int kept = 10 - std::clamp(ducking, 0, 10);
        EXPECT_EQ(rig.Volume(rig.St().loop[0]), 255 * kept / 10 * 255 / 256) << ducking;
    }
}

TEST(Sound, LoopFadesCountFramesOfTheDisplayRate) {
    SoundRig rig;
    rig.Put("kv_se", "AMB.ogg", ToneWav(44100 * 10));
    Engine& e = rig.E();
    PlayLoop(e, "AMB", 1);
    // 2000 ms at 60 Hz: 33 frames of −65536 / 33.
    FadeOutLoop(e, 1, 0);
    EXPECT_EQ(rig.St().loopStep[1], -65536 / 33);
    int frames = 0;
    while (rig.St().loop[1] && frames < 100) {
        SoundFrameStep(e);
        ++frames;
    }
    EXPECT_EQ(frames, 34);
    // A fade shorter than a frame, and a display rate of 0, divide by
    // nothing.
    e.st.vars.S[svar::kDisplayHz] = 0;
    FadeInLoop(e, "AMB", 2, 10);
    EXPECT_EQ(rig.St().loopStep[2], 65536);
    // Cross-fades alternate between channels 0 and 1.
    std::vector<int> used;
    for (int k = 0; k < 3; ++k) {
        CrossFadeLoop(e, "AMB", 500);
        used.push_back(rig.St().crossFadeChannel);
    }
    EXPECT_EQ(used, (std::vector<int>{1, 0, 1}));
}

// Muting and unmuting loops: the loop comes back on its own channel, and
// touching the settings again does not restart what plays.
TEST(Sound, SwitchesStopAndBringBackLoopsWithoutRestartingThem) {
    SoundRig rig;
    rig.Put("kv_se", "AMB.ogg", ToneWav(44100 * 3));
    Engine& e = rig.E();
    PlayLoop(e, "AMB", 3);
    ASSERT_TRUE(rig.St().loop[3]);
    rig.G(gvar::kLoopOff) = 1;
    ApplySoundSwitches(e);
    EXPECT_FALSE(rig.St().loop[3]);
    EXPECT_EQ(rig.St().lastLoopName, "AMB");
    rig.G(gvar::kLoopOff) = 0;
    ApplySoundSwitches(e);
    ASSERT_TRUE(rig.St().loop[3]);
    const KitSoundHandle playing = rig.St().loop[3].get();
    ApplySoundSwitches(e);
    EXPECT_EQ(rig.St().loop[3].get(), playing);
    for (int c = 0; c < kLoopChannels; ++c) {
        if (c == 3) continue;
        EXPECT_FALSE(rig.St().loop[size_t(c)]) << c;
    }
}

TEST(Sound, SystemAndExtraSoundsReuseTheirFirstSlot) {
    SoundRig rig;
    rig.Put("kv_se", "SSE04.ogg", ToneWav(44100));
    rig.Put("kv_se", "BELL.ogg", ToneWav(44100));
    Engine& e = rig.E();
    for (int k = 0; k < 5; ++k) PlaySystemSound(e, kSystemSoundHover);
    EXPECT_EQ(rig.St().systemNext, 1);
    for (int k = 0; k < 9; ++k) PlayExtraSound(e, "bell");
    for (const auto& s : rig.St().extra) EXPECT_TRUE(s);
    EXPECT_EQ(rig.St().extraName[0], "BELL");
    PlayExtraSound(e, "OFF");
    for (const auto& s : rig.St().extra) EXPECT_FALSE(s);
}

TEST(Sound, AllSoundOffSilencesEveryChannel) {
    SoundRig rig;
    rig.Put("kv_se", "BELL.ogg", ToneWav(44100));
    rig.Put("kv_cv", "HELLO.ogg", ToneWav(44100));
    PlayExtraSound(rig.E(), "BELL");
    rig.G(gvar::kAllSoundOff) = 1;
    PlayEffect(rig.E(), "BELL");
    PlayVoice(rig.E(), "HELLO");
    EXPECT_FALSE(rig.St().effect);
    EXPECT_FALSE(rig.St().voice);
    ApplyVolumes(rig.E());
    EXPECT_EQ(rig.Volume(rig.St().extra[0]), 0) << "a script may set G53 mid-sound";
}

// An inactive window silences everything; coming back, the master volume
// rises by one step a millisecond over the frames that follow.
TEST(Sound, WindowFocusSilencesThenRampsTheMasterBack) {
    SoundRig rig;
    rig.Put("kv_se", "BELL.ogg", ToneWav(44100 * 4));
    PlayEffect(rig.E(), "BELL");
    rig.E().kit.input.active = false;
    SoundFrameStep(rig.E());
    EXPECT_EQ(rig.Volume(rig.St().effect), 0);
    rig.E().kit.input.active = true;
    std::vector<int> heard;
    for (int f = 0; f < 18; ++f) {
        SoundFrameStep(rig.E());
        heard.push_back(rig.Volume(rig.St().effect));
    }
    EXPECT_EQ(heard[0], 16 * 255 / 256) << "one frame of 16 ms in";
    EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
    EXPECT_EQ(heard.back(), 255 * 255 / 256);
    EXPECT_EQ(rig.St().masterRamp, kNoRamp);
    rig.G(gvar::kSoundInBackground) = 1;
    rig.E().kit.input.active = false;
    SoundFrameStep(rig.E());
    EXPECT_EQ(rig.Volume(rig.St().effect), 255 * 255 / 256) << "the player lets sound play on";
}

// The extended layout: each type follows the entry the game maps to it;
// unmapped types and bad entries stay at full volume.
TEST(Sound, ExtendedLayoutFollowsTheMappedEntries) {
    SoundRig rig;
    rig.E().st.config.extendedVolume = 1;
    rig.G(gvar::LayoutVolume(3)) = 100;
    EXPECT_EQ(ChannelVolume(rig.E(), kVolumeVoice), 255);
    EXPECT_TRUE(SetVolumeLayoutEntry(rig.E(), kVolumeVoice, 3));
    EXPECT_EQ(ChannelVolume(rig.E(), kVolumeVoice), 100);
    EXPECT_FALSE(SetVolumeLayoutEntry(rig.E(), kVolumeVoice, gvar::kLayoutEntries));
    EXPECT_FALSE(SetVolumeLayoutEntry(rig.E(), kVolumeTypes, 0));
    EXPECT_EQ(ChannelVolume(rig.E(), kVolumeVoice), 100);
    EXPECT_EQ(ChannelVolume(rig.E(), kVolumeMusic), 255);
}

// Music: the track playing is not restarted by asking for it again, nor
// forgotten by a new game; stopping it and asking again restarts it.
TEST(Sound, MusicPlaysOnUntilStopped) {
    SoundRig rig;
    rig.Put("kv_ogm", "BGM01.OGG", ToneWav(44100 * 2));
    Engine& e = rig.E();
    PlayMusic(e, 1);
    ASSERT_TRUE(rig.St().music);
    const KitSoundHandle first = rig.St().music.get();
    PlayMusic(e, 1);
    EXPECT_EQ(rig.St().music.get(), first);
    e.st.vars.S.fill(0);  // a new game clears bank S
    e.subsystems.ResetGame(e);
    EXPECT_EQ(e.st.vars.S[svar::kMusicPlaying], 1);
    PlayMusic(e, 1);
    EXPECT_EQ(rig.St().music.get(), first);
    PlayMusic(e, 0);
    EXPECT_FALSE(rig.St().music);
    PlayMusic(e, 1);
    EXPECT_TRUE(rig.St().music);
    EXPECT_NE(rig.St().music.get(), first);
}

// Through scripts: a missing sound is reported and play goes on; a wait
// for an effect ends when it ends; a bad channel is refused.
TEST(Sound, ScriptsPlayWaitAndReport) {
    SoundRig rig(
        "@SE BELL\n@UNTIL SE\n!V1=1\n@CV NOPE\n@SELOOP AMB,9\n@MUSIC 7\n:IDLE\n@STOP\n@GO IDLE\n");
    rig.Put("kv_se", "BELL.ogg", ToneWav(44100 / 2));
    rig.Frame();
    EXPECT_EQ(rig.Vars().V[1], 0) << "the script waits for the effect";
    int frames = 1;
    while (rig.Vars().V[1] == 0 && frames < 200) {
        rig.Frame();
        ++frames;
    }
    // Half a second of sound is 32 frames of 705.6 samples.
    EXPECT_GE(frames, 31);
    EXPECT_LE(frames, 34);
    rig.Frames(3);
    const std::string errors = rig.Errors();
    EXPECT_NE(errors.find("CV: NOPE がない"), std::string::npos) << errors;
    EXPECT_NE(errors.find("SE: チャンネル 9"), std::string::npos) << errors;
    EXPECT_FALSE(rig.St().loop[1]);
    EXPECT_EQ(rig.E().st.vars.S[svar::kMusicPlaying], 7);
    EXPECT_EQ(rig.E().st.vars.S[svar::kMusicAskedFor], 7);
}


// A damaged folder archive is reported once and left out (the plain
// folder plays); a damaged entry is reported as such, not as missing.
TEST(Sound, DamagedFolderArchivesAreReported) {
    SoundRig rig("@CV HELLO\n@CV HELLO\n@SE TONE\n:IDLE\n@STOP\n@GO IDLE\n");
    const std::vector<uint8_t> hello = ToneWav(4410);
    rig.Put("kv_cv", "HELLO.ogg", hello);
    rig.Put(".", "kv_cv.kov", std::vector<uint8_t>(64, 'X'));
    // kv_se.kov holds TONE.ogg, its compressed block claiming 3 GB.
    FolderLayout layout;
    layout.scramble = false;
    layout.compression = FolderCompression::On;
    std::vector<uint8_t> archive;
    std::string error;
    ASSERT_TRUE(BuildFolderArchive(layout, {FolderNode{"TONE.ogg", false, ToneWav(4410), {}, {}}}, &archive, &error))
        << error;
    const size_t dataStart = size_t(archive[8]) | size_t(archive[9]) << 8 | size_t(archive[10]) << 16;
    for (int k = 0; k < 4; ++k) archive[dataStart + size_t(k)] = uint8_t(3000000000u >> (8 * k));
    rig.Put(".", "kv_se.kov", archive);
    rig.Frames(2);
    EXPECT_TRUE(rig.St().voice);
    const std::string errors = rig.Errors();
    const std::string refused = "kv_cv.kov: not a folder archive";
    const size_t at = errors.find(refused);
    ASSERT_NE(at, std::string::npos) << errors;
    EXPECT_EQ(errors.find(refused, at + 1), std::string::npos) << "reported once:\n" << errors;
    EXPECT_NE(errors.find("kv_se.kov: TONE.OGG: raw size over 256 MiB"), std::string::npos) << errors;
}

}  // namespace
}  // namespace kove
