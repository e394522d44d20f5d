/*
 * Tests `DecodeSound`, which turns WAV, MPEG layer III or Ogg bytes into a `PcmSound` with a rate,
 * a channel count and interleaved 16-bit samples. On failure it returns false and writes a reason
 * into `err`. WAV inputs are built by the fixture helpers, MP3 inputs by `SilentMp3`, and Ogg
 * inputs are read from an installed sound theme; tests that need those files skip when they are
 * absent. `OpenSoundStream` is checked against a whole decode of the same bytes, including
 * seeking. The last test feeds truncated and corrupted files and requires only a clean refusal or
 * a whole number of frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

#include "platform/os.h"
#include "platform/sound_decode.h"
#include "tests/platform/wav_fixture.h"

namespace kove {
namespace {

using namespace testing::wav;

TEST(WavDecode, SixteenAndEightBitPcm) {
    // With the default shape the decoder reports 22050 Hz stereo and must return the samples
    // unchanged.
    auto tone = Tone(22050, 500);
    PcmSound pcm;
    std::string err;
    ASSERT_TRUE(DecodeSound(MakeWav({}, Bytes16(tone)), &pcm, &err)) << err;
    EXPECT_EQ(pcm.rate, 22050);
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_EQ(pcm.samples, tone);

    WavShape eight{.channels = 1, .rate = 11025, .bits = 8};
    // 8-bit WAV samples are unsigned and are widened as (b − 128) × 256, so 0 → −32768, 128 → 0
    // and 255 → 127 × 256 = 32512.
    ASSERT_TRUE(DecodeSound(MakeWav(eight, {0, 128, 255}), &pcm, &err)) << err;
    EXPECT_EQ(pcm.channels, 1);
    EXPECT_EQ(pcm.samples, (std::vector<int16_t>{-32768, 0, 32512}));

    // WAVE_FORMAT_EXTENSIBLE whose sub-format is PCM.
    WavShape ext{.tag = 0xFFFE, .fmtSize = 40};
    auto b = MakeWav(ext, Bytes16(tone));
    // The fmt body starts at byte 20, after the 12-byte RIFF header and its own 8-byte header. Its
    // sub-format GUID starts 24 bytes in, so this byte sets that GUID to PCM.
    b[20 + 24] = 1;  // the sub-format GUID starts with the format tag
    ASSERT_TRUE(DecodeSound(b, &pcm, &err)) << err;
    EXPECT_EQ(pcm.samples, tone);
}

TEST(WavDecode, DataChunkCutShortPlaysWhatIsThere) {
    auto b = MakeWav({}, Bytes16(Tone(22050, 100)));
    b.resize(b.size() - 41);  // 41 bytes: 10 whole frames and one byte of the next
    PcmSound pcm;
    std::string err;
    ASSERT_TRUE(DecodeSound(b, &pcm, &err)) << err;
    // Stereo 16-bit frames are 4 bytes long, so 41 bytes removes 10 whole frames and spoils an
    // eleventh. 100 − 11 = 89, so the partial frame is dropped too.
    EXPECT_EQ(pcm.Frames(), 89);
}

TEST(WavDecode, RefusesWhatItCannotPlay) {
    auto data = Bytes16(Tone(22050, 10));
    // This file has no data chunk and is cut to 30 bytes, inside the 16-byte fmt body that would
    // end at byte 36.
    auto truncatedFmt = MakeWav({}, {}, true);
    truncatedFmt.resize(30);
    const struct {
        std::vector<uint8_t> bytes;
        const char* expect;
    } cases[] = {
        {MakeWav({.tag = 3, .bits = 32}, data), "not PCM"},
        {MakeWav({.bits = 24}, data), "24-bit"},
        {MakeWav({.channels = 6}, data), "6 channels"},
        {MakeWav({.channels = 0}, data), "0 channels"},
        {MakeWav({.rate = 0}, data), "sample rate"},
        {MakeWav({.blockAlign = 3}, data), "block size"},
        {MakeWav({.fmtSize = 12}, data), "too short"},
        {MakeWav({}, data, true), "no data chunk"},
        {MakeWav({}, {}), "no samples"},
        {truncatedFmt, "runs past the end"},
        {std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "no fmt chunk"},
    };
    // Each refusal must put a reason containing the expected phrase into `err`, not just return
    // false.
    for (auto& c : cases) {
        PcmSound pcm;
        std::string err;
        EXPECT_FALSE(DecodeSound(c.bytes, &pcm, &err)) << c.expect;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.expect << " -> " << err;
    }
}

TEST(SoundDecode, UnknownAndEmptyBytesAreRefusedWithAReason) {
    const std::vector<std::vector<uint8_t>> cases = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        {'O', 'g', 'g', 'S', 0, 0, 0},        // Ogg in name only
        {0xFF, 0xFB, 0x90, 0x00, 1, 2, 3},    // a frame sync and nothing after
        {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0},  // a tag and no audio
    };
    // For input that is unknown or holds no audio, any non-empty reason is enough.
    for (auto& bytes : cases) {
        PcmSound pcm;
        std::string err;
        EXPECT_FALSE(DecodeSound(bytes, &pcm, &err)) << bytes.size();
        EXPECT_FALSE(err.empty());
    }
}

// MPEG-1 layer III frames of silence: a header (128 kbit/s, 44.1 kHz, joint
// stereo) and zeros, 417 bytes each; each decodes to 1152 frames.
std::vector<uint8_t> SilentMp3(int frames, bool id3) {
    std::vector<uint8_t> b;
    if (id3) b = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};  // an empty tag
    for (int f = 0; f < frames; ++f) {
        // Zeros fill the rest of each frame. 417 is 144 × 128000 / 44100 rounded down, which is
        // the frame length when the header's padding bit is clear.
        b.insert(b.end(), {0xFF, 0xFB, 0x90, 0x64});
        b.resize(b.size() + 417 - 4, 0);
    }
    return b;
}

TEST(MpegDecode, FramesDecodeWithOrWithoutATag) {
    for (bool id3 : {false, true}) {
        PcmSound pcm;
        std::string err;
        ASSERT_TRUE(DecodeSound(SilentMp3(10, id3), &pcm, &err)) << err;
        EXPECT_EQ(pcm.rate, 44100);
        EXPECT_EQ(pcm.channels, 2);
        EXPECT_EQ(pcm.Frames(), 10 * 1152);
    }
}

const char* kSoundTheme = "/usr/share/sounds/freedesktop/stereo/";

std::vector<uint8_t> ThemeSound(const char* name) {
    std::string path = std::string(kSoundTheme) + name;
    std::string text;
    // A failed read gives an empty vector, and callers take that to mean the theme is not
    // installed.
    if (!ReadWholeFile(path, &text)) return {};
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(OggDecode, ThemeSoundsDecodeWhole) {
    const struct {
        const char* name;
        int64_t frames;
    } cases[] = {{"bell.oga", 6151}, {"dialog-information.oga", 2674}};
    for (auto& c : cases) {
        auto bytes = ThemeSound(c.name);
        if (bytes.empty()) GTEST_SKIP() << "sound-theme-freedesktop is not installed";
        PcmSound pcm;
        std::string err;
        ASSERT_TRUE(DecodeSound(bytes, &pcm, &err)) << c.name << ": " << err;
        EXPECT_EQ(pcm.rate, 44100) << c.name;
        EXPECT_EQ(pcm.channels, 2) << c.name;
        EXPECT_EQ(pcm.Frames(), c.frames) << c.name;
        // At least one sample louder than 1000 shows the decode produced sound rather than
        // silence.
        EXPECT_TRUE(std::any_of(pcm.samples.begin(), pcm.samples.end(), [](int16_t v) { return std::abs(v) > 1000; }));
    }
}

// `Read` takes a frame count and returns how many frames it filled, with 0 at the end. The buffer
// holds 1000 stereo frames, and only n × channels samples are copied from each call.
std::vector<int16_t> ReadAll(SoundStream& s) {
    std::vector<int16_t> all, chunk(1000 * 2);
    while (int n = s.Read(chunk.data(), 1000)) all.insert(all.end(), chunk.begin(), chunk.begin() + n * s.Channels());
    return all;
}

TEST(OggDecode, StreamGivesTheWholeDecodeAndSeeks) {
    auto bytes = ThemeSound("bell.oga");
    if (bytes.empty()) GTEST_SKIP() << "sound-theme-freedesktop is not installed";
    PcmSound whole;
    ASSERT_TRUE(DecodeSound(bytes, &whole, nullptr));
    std::string err;
    auto stream = OpenSoundStream(std::make_unique<MemorySoundReader>(bytes), &err);
    ASSERT_TRUE(stream) << err;
    // The stream knows its length before anything is read, and it must match the whole decode.
    EXPECT_EQ(stream->Frames(), 6151);
    EXPECT_EQ(ReadAll(*stream), whole.samples);
    // After seeking to frame 3000, the rest of the stream equals the whole decode from sample 6000
    // on, at two samples per frame.
    ASSERT_TRUE(stream->SeekFrame(3000));
    EXPECT_EQ(ReadAll(*stream), std::vector<int16_t>(whole.samples.begin() + 3000 * 2, whole.samples.end()));

    // Other sounds stream too, read whole.
    auto tone = Tone(22050, 300);
    auto wav = OpenSoundStream(std::make_unique<MemorySoundReader>(MakeWav({}, Bytes16(tone))), &err);
    ASSERT_TRUE(wav) << err;
    EXPECT_EQ(ReadAll(*wav), tone);
    // Unrecognised bytes give no stream at all.
    EXPECT_FALSE(OpenSoundStream(std::make_unique<MemorySoundReader>(std::vector<uint8_t>{1, 2, 3}), &err));
}

TEST(SoundDecode, DamagedSoundsNeverCrash) {
    // Every cut of a WAV and an Ogg file, and Ogg files with bytes
    // changed: each decodes or is refused with a reason.
    auto ogg = ThemeSound("dialog-information.oga");
    std::vector<std::vector<uint8_t>> inputs;
    auto wav = MakeWav({}, Bytes16(Tone(22050, 20)));
    // Every prefix of the WAV is tried, from empty to whole.
    for (size_t n = 0; n <= wav.size(); ++n) inputs.emplace_back(wav.begin(), wav.begin() + n);
    // Ogg prefixes are taken every 389 bytes. If the theme is missing, `ogg` is empty and adds
    // none.
    for (size_t n = 0; n < ogg.size(); n += 389) inputs.emplace_back(ogg.begin(), ogg.begin() + n);
    // A fixed seed makes the damaged copies the same on every run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int i = 0; i < 60 && !ogg.empty(); ++i) {
        auto damaged = ogg;
        for (int k = 0; k < 8; ++k) damaged[rng() % damaged.size()] = uint8_t(rng());
        inputs.push_back(std::move(damaged));
    }
    for (auto& bytes : inputs) {
        PcmSound pcm;
        std::string err;
        // A decode that succeeds must hold a whole number of frames.
        if (!DecodeSound(bytes, &pcm, &err)) EXPECT_FALSE(err.empty()) << bytes.size();
        else EXPECT_EQ(pcm.samples.size() % size_t(pcm.channels), 0u);
    }
}

}  // namespace
}  // namespace kove
