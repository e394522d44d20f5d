// The archive-music player on the headless kit: what the mixer renders,
// frame by frame, is the track as the reader produces it (wraps, loop
// starts and refills included), at the volume the settings give; whole
// clips play once; refused tracks leave it stopped; fades, pauses and
// resumes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/kit_internal.h"
#include "platform/sound_set.h"
#include "sound/music_stream.h"
#include "sound/wady.h"
#include "tests/sound/sound_rig.h"

namespace kove {
namespace {

// A frame's samples at 60 Hz, rounded down (the exact count does not
// matter: the player only sees the cursor).
constexpr int kBlock = 735;

// A chord with a slow sweep, so every second differs from the others.
std::vector<int16_t> Music(int rate, int channels, int seconds) {
    std::vector<int16_t> pcm;
    for (int i = 0; i < rate * seconds; ++i)
        for (int c = 0; c < channels; ++c) {
            const double t = double(i) / rate;
            pcm.push_back(int16_t(9000 * std::sin(2 * std::numbers::pi * (220 + 40 * t + 110 * c) * t) +
                                  4000 * std::sin(2 * std::numbers::pi * 330 * t)));
        }
    return pcm;
}

class MusicStream : public ::testing::Test {
protected:
    SoundRig rig;

    // Writes a track to the game folder and opens it as the player would
    // find it in the archive.
    bool Open(const std::vector<uint8_t>& track, int number = 1) {
        const std::string path = rig.DataDir() + "/track.wady";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(track.data()), std::streamsize(track.size()));
        auto file = std::make_shared<RandomAccessFile>();
        EXPECT_TRUE(file->Open(path));
        entry.archivePath = path;
        entry.offset = 0;
        entry.size = track.size();
        entry.file = file;
        return OpenMusicStream(rig.E(), entry, number);
    }
    // The mixer's next block, then the frame's sound step.
    std::vector<int16_t> Block() {
        std::vector<int16_t> out(size_t(kBlock) * 2);
        rig.E().kit.sound->mixer.Render(out.data(), kBlock);
        SoundFrameStep(rig.E());
        return out;
    }
    MusicStreamState& M() { return rig.St().stream; }

    MusicEntry entry;
};

std::vector<uint8_t> Encode(const std::vector<int16_t>& pcm, int channels, int rate, uint32_t loopStart = 0,
                            uint32_t loopEnd = 0) {
    std::string error;
    auto bytes = EncodeWady(pcm, channels, uint32_t(rate), 4, loopStart, loopEnd, &error);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

// What the reader says the track sounds like, as the mixer plays it at
// full settings (an attenuation of 2 hundredths of a decibel).
std::vector<int16_t> Expected(const std::vector<uint8_t>& track, size_t frames) {
    std::string error;
    const auto header = ParseWadyHeader(track, track.size(), &error);
    EXPECT_TRUE(header) << error;
    WadyMemorySource source(track);
    WadyReader reader(*header, source);
    std::vector<int16_t> pcm(frames * size_t(header->channels));
    reader.Produce(pcm.data(), frames);
    const int gain = KitAttenuationGain(MusicStreamAttenuation(255, 255, 0, true));
    std::vector<int16_t> out;
    for (size_t i = 0; i < frames; ++i) {
        const int16_t l = pcm[i * size_t(header->channels)], r = pcm[i * size_t(header->channels) + 1 - (header->channels == 1)];
        out.push_back(int16_t((l * gain) >> 15));
        out.push_back(int16_t((r * gain) >> 15));
    }
    return out;
}

TEST(MusicStreamVolume, AttenuationFollowsTheSettingsAndFadesToSilence) {
    struct Case {
        int master, music, fade;
        bool heard;
        int centibels;
    } cases[] = {
        {255, 255, 0, true, 2},       {128, 255, 0, true, 5420 - 128 * 255 / 12},
        {0, 255, 0, true, 9999},      {255, 0, 0, true, 9999},
        {255, 255, 0, false, 9999},   {255, 255, 500, true, 2 + (9999 - 2) / 2},
        {255, 255, 1000, true, 9999}, {40, 40, 1000, true, 9999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MusicStreamAttenuation(c.master, c.music, c.fade, c.heard), c.centibels)
            << c.master << " " << c.music << " " << c.fade;
}

// Seven seconds of stereo looping from second 2: the first four seconds
// are decoded at once, the rest a second at a time behind the cursor,
// wrapping twice within the 16 seconds heard.
TEST_F(MusicStream, PlaysTheTrackAsTheReaderProducesItAcrossRefillsAndWraps) {
    const auto track = Encode(Music(44100, 2, 7), 2, 44100, 2 * 44100);
    ASSERT_TRUE(Open(track));
    const int blocks = 16 * 60;
    const auto expected = Expected(track, size_t(blocks) * kBlock);
    std::vector<int16_t> heard;
    for (int b = 0; b < blocks; ++b) {
        const auto block = Block();
        heard.insert(heard.end(), block.begin(), block.end());
    }
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], expected[i]) << "sample frame " << i / 2 << " (" << double(i / 2) / 44100 << " s)";
    EXPECT_EQ(M().status, kStreamPlaying);
}

TEST_F(MusicStream, AShortTrackPlaysOnceAndIsNeverRefilled) {
    const auto track = Encode(Music(22050, 1, 3), 1, 22050);
    ASSERT_TRUE(Open(track));
    EXPECT_TRUE(M().wholeClip);
    bool loud = false;
    for (int b = 0; b < 60 * 3; ++b)
        for (int16_t v : Block()) loud = loud || v != 0;
    EXPECT_TRUE(loud);
    Block();  // the last samples of the third second
    for (int b = 0; b < 60 * 5; ++b)
        for (int16_t v : Block()) ASSERT_EQ(v, 0) << "block " << b;
    EXPECT_FALSE(KitSoundPlaying(rig.E().kit, M().buffer.get())) << "the buffer played once";
    EXPECT_EQ(M().status, kStreamPlaying) << "a played-out clip still counts as playing";
}

TEST_F(MusicStream, ARefusedTrackIsReportedAndLeavesThePlayerStopped) {
    auto track = Encode(Music(44100, 2, 5), 2, 44100);
    track[6] = 3;  // three channels
    EXPECT_FALSE(Open(track, 7));
    EXPECT_FALSE(MusicStreamOpen(rig.E()));
    EXPECT_EQ(M().status, kStreamStopped);
    EXPECT_NE(rig.Errors().find("M07"), std::string::npos) << rig.Errors();
    track.resize(20);
    EXPECT_FALSE(Open(track));
    EXPECT_FALSE(MusicStreamOpen(rig.E()));
}

TEST_F(MusicStream, FadesStopOnTheirLastStepAndPausesResumeWhereTheyStopped) {
    const auto track = Encode(Music(44100, 2, 6), 2, 44100);
    ASSERT_TRUE(Open(track));
    FadeOutMusicStream(rig.E(), 10);
    for (int step = 1; step < 100; ++step) {
        Block();
        ASSERT_TRUE(MusicStreamOpen(rig.E())) << "step " << step;
    }
    Block();
    EXPECT_FALSE(MusicStreamOpen(rig.E())) << "the 100th step ends a fade at rate 10";

    ASSERT_TRUE(Open(track));
    ResumeMusicStream(rig.E());  // not paused: nothing
    for (int b = 0; b < 10; ++b) Block();
    PauseMusicStream(rig.E());
    EXPECT_EQ(M().status, kStreamPaused);
    const int64_t at = KitStreamPlayCursor(rig.E().kit, M().buffer.get());
    for (int b = 0; b < 10; ++b)
        for (int16_t v : Block()) ASSERT_EQ(v, 0);
    EXPECT_EQ(KitStreamPlayCursor(rig.E().kit, M().buffer.get()), at);
    ResumeMusicStream(rig.E());
    EXPECT_EQ(M().status, kStreamPlaying);
    const auto expected = Expected(track, size_t(at) + kBlock);
    const auto block = Block();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), expected.end() - 2 * kBlock));
}

// Stereo tracks under the credits roll fall silent at their first wrap;
// mono tracks loop on.
TEST_F(MusicStream, PlayOnceSilencesStereoAfterItsFirstWrap) {
    rig.E().st.vars.S[size_t(svar::kMusicOnce)] = 1;
    ASSERT_TRUE(Open(Encode(Music(44100, 2, 5), 2, 44100)));
    int64_t loudAfterWrap = 0;
    for (int b = 0; b < 60 * 8; ++b) {
        const auto block = Block();
        if (b > 60 * 5 + 5)
            for (int16_t v : block) loudAfterWrap += v != 0;
    }
    EXPECT_EQ(loudAfterWrap, 0);
    EXPECT_EQ(M().status, kStreamPlaying);
}

}  // namespace
}  // namespace kove
