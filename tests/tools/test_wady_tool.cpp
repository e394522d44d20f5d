// kovetool wady and the music archive, run in-process.
#include <gtest/gtest.h>

#include <filesystem>

#include "../file/archive_test_util.h"
#include "file/archive.h"
#include "platform/sound_decode.h"
#include "sound/wady.h"
#include "tests/platform/wav_fixture.h"
#include "tool_test_util.h"

namespace kove {
namespace {

using testing::Bytes;
using testing::lastError;
using testing::TempFolder;
using testing::Tool;
using testing::ToolOutput;
namespace wav = testing::wav;

// Sample rate of every test WAV unless another is given.
constexpr int kRate = 8000;

// A stereo WAV of `frames` frames (440 Hz left, 880 Hz right).
std::string WriteToneWav(const TempFolder& dir, const std::string& name, int frames, int rate = kRate) {
    // Writes a 16-bit stereo tone into the temp folder and returns its path.
    return dir.Write(name, wav::MakeWav({.rate = rate}, wav::Bytes16(wav::Tone(rate, frames))));
}

// Parses the header over the track's full length. On failure it records a test failure with the
// parser's message and returns a default header, so the checks that follow can still run.
WadyHeader ParsedTrack(const Bytes& track) {
    std::string error;
    auto h = ParseWadyHeader(track, track.size(), &error);
    EXPECT_TRUE(h) << error;
    return h.value_or(WadyHeader{});
}

TEST(WadyTool, EncodeThenDecode) {
    TempFolder dir;
    const int frames = 5 * kRate;  // five seconds: a streamed, looping track
    const std::string in = WriteToneWav(dir, "tone.wav", frames);
    ASSERT_EQ(Tool({"wady", "encode", in, dir.File("M01.wady"), "--scale", "3", "--loop-start", "8000", "--loop-end",
                    "36000"}),
              0)
        << lastError;
    // A five-second track produces no warning, unlike the short track in the next test.
    EXPECT_EQ(lastError, "");
    const Bytes track = testing::ReadFile(dir.File("M01.wady"));
    const WadyHeader h = ParsedTrack(track);
    EXPECT_EQ(h.scale, 3);
    EXPECT_EQ(h.channels, 2);
    EXPECT_EQ(h.rate, uint32_t(kRate));
    // 8000 frames become 16000, and the loop end of 36000 frames becomes a wrap point of 72000.
    EXPECT_EQ(h.loopStart, 8000u * 2);  // stored in bytes
    EXPECT_EQ(h.wrapPoint, 36000u * 2);
    EXPECT_EQ(h.adjustments, 0u);

    ASSERT_EQ(Tool({"wady", "decode", dir.File("M01.wady"), dir.File("back.wav")}), 0) << lastError;
    PcmSound back;
    std::string error;
    ASSERT_TRUE(DecodeWav(testing::ReadFile(dir.File("back.wav")), &back, &error)) << error;
    EXPECT_EQ(back.rate, kRate);
    EXPECT_EQ(back.channels, 2);
    // The whole data, decoded once from the start.
    std::vector<int16_t> want(size_t(frames) * 2);
    std::array<int16_t, kWadyMaxChannels> states{};
    // Decodes all frames in one pass from just after the header, for 2 channels at scale 3, with
    // zeroed per-channel states. The decode command's output must match this exactly.
    DecodeWady(track.data() + kWadyHeaderSize, want.data(), size_t(frames), 2, 3, states);
    EXPECT_EQ(back.samples, want);
    const auto tone = wav::Tone(kRate, frames);
    // The coding is lossy, so each decoded sample may differ from the original tone by up to 256.
    for (size_t i = 0; i < tone.size(); ++i) ASSERT_LE(std::abs(tone[i] - back.samples[i]), 256) << i;
}

// A three-second clip encodes with a "plays once" note on stderr, and its header has wholeClip
// set.
TEST(WadyTool, ShortTrackIsNamedAsPlayedOnce) {
    TempFolder dir;
    const std::string in = WriteToneWav(dir, "jingle.wav", 3 * kRate);
    ASSERT_EQ(Tool({"wady", "encode", in, dir.File("M02.wady")}), 0) << lastError;
    EXPECT_NE(lastError.find("plays once"), std::string::npos) << lastError;
    EXPECT_TRUE(ParsedTrack(testing::ReadFile(dir.File("M02.wady"))).wholeClip);
}

// Problems with files give status 1 and name the file. Bad or misplaced options and missing
// arguments give status 2 and name the option or the expected arguments.
TEST(WadyTool, ErrorsNameTheFile) {
    TempFolder dir;
    const std::string tone = WriteToneWav(dir, "tone.wav", 100);
    const std::string fast = WriteToneWav(dir, "fast.wav", 100, 96000);
    const std::string text = dir.Write("notes.txt", Bytes{'h', 'i'});
    // No case may leave this track behind; that is checked after the loop.
    auto track = dir.File("t.wady");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string names;  // part of stderr
    } cases[] = {
        {{"wady", "encode", dir.File("none.wav"), track}, 1, "none.wav"},
        {{"wady", "encode", text, track}, 1, "notes.txt"},
        {{"wady", "encode", fast, track}, 1, "fast.wav: cannot be coded as a track: codes 192000 samples"},
        {{"wady", "encode", tone, track, "--loop-start", "100"}, 1, "tone.wav: cannot be coded"},
        {{"wady", "encode", tone, dir.File("no/such/folder/t.wady")}, 1, "t.wady"},
        {{"wady", "decode", tone, dir.File("x.wav")}, 1, "tone.wav: not a WADY track"},
        {{"wady", "encode", tone, track, "--scale", "0"}, 2, "--scale"},
        {{"wady", "encode", tone, track, "--scale", "4x"}, 2, "--scale"},
        {{"wady", "encode", tone, track, "--loop-end", "-1"}, 2, "--loop-end"},
        {{"wady", "decode", track, dir.File("x.wav"), "--scale", "2"}, 2, "for encode"},
        {{"wady", "encode", tone}, 2, "IN.wav and OUT.wady"},
        {{"wady"}, 2, "encode or decode"},
        {{"wady", "play"}, 2, "unknown action"},
    };
    for (const Case& c : cases) {
        int status;
        ToolOutput(c.args, &status);
        // The last argument identifies which case failed.
        EXPECT_EQ(status, c.status) << c.args.back();
        EXPECT_NE(lastError.find(c.names), std::string::npos) << lastError;
    }
    EXPECT_FALSE(FileExists(track));
    int status;
    const std::string help = ToolOutput({"wady", "--help"}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(help.find("--loop-start FRAMES"), std::string::npos);
}

// Two encoded tracks are packed into a music archive, read back, and extracted.
TEST(WadyTool, MusicArchiveTakesTracks) {
    TempFolder dir;
    const std::string tone = WriteToneWav(dir, "tone.wav", 5 * kRate);
    ASSERT_EQ(Tool({"wady", "encode", tone, dir.File("M01.wady")}), 0) << lastError;
    // The lowercase file name m12 is stored in the archive as M12.
    ASSERT_EQ(Tool({"wady", "encode", tone, dir.File("m12.wady"), "--scale", "9"}), 0) << lastError;
    ASSERT_EQ(Tool({"archive", "create", "--kind", "music", "-o", dir.File("kv_bgm.kov"), dir.File("M01.wady"),
                    dir.File("m12.wady")}),
              0)
        << lastError;
    EXPECT_EQ(lastError, "");
    std::string error;
    // The index lists names in the order given, and entry 1 holds the second track byte for byte.
    auto a = ReadArchiveIndex(dir.File("kv_bgm.kov"), UncheckedArchiveFormat(), &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(a->names, (std::vector<std::string>{"M01", "M12"}));
    Bytes entry;
    ASSERT_TRUE(ReadEntry(*a, 1, &entry, &error)) << error;
    EXPECT_EQ(entry, testing::ReadFile(dir.File("m12.wady")));
    // Extraction writes each entry as NAME.wady in the output folder.
    ASSERT_EQ(Tool({"archive", "extract", dir.File("kv_bgm.kov"), "-o", dir.File("out")}), 0) << lastError;
    EXPECT_EQ(testing::ReadFile(dir.File("out/M01.wady")), testing::ReadFile(dir.File("M01.wady")));

    // A name no MUSIC command plays is packed with a warning.
    std::filesystem::copy_file(dir.File("M01.wady"), dir.File("theme.wady"));
    // Neither a name without a number nor a one-digit number like M1 matches what MUSIC plays.
    // Both still pack, with status 0, but trigger a warning.
    std::filesystem::copy_file(dir.File("M01.wady"), dir.File("M1.wady"));
    for (const char* name : {"theme.wady", "M1.wady"}) {
        EXPECT_EQ(Tool({"archive", "create", "--kind", "music", "-o", dir.File("x.kov"), dir.File(name)}), 0);
        EXPECT_NE(lastError.find("played by no MUSIC command"), std::string::npos) << name << ": " << lastError;
    }

    // Anything the player would refuse is refused, and no archive is written.
    Bytes bad = testing::ReadFile(dir.File("M01.wady"));
    bad[6] = 3;  // three channels
    const std::string badTrack = dir.Write("M03.wady", bad);
    // The same header, cut to its first 30 bytes.
    const std::string cut = dir.Write("M04.wady", Bytes(bad.begin(), bad.begin() + 30));
    // Each bad input comes after a valid M01, yet it still fails the whole command with status 1
    // and is named as not a music track.
    for (const std::string& input : {badTrack, cut, tone}) {
        EXPECT_EQ(Tool({"archive", "create", "--kind", "music", "-o", dir.File("bad.kov"), dir.File("M01.wady"),
                        input}),
                  1);
        EXPECT_NE(lastError.find(input + ": not a music track"), std::string::npos) << lastError;
    }
    // None of the refused runs leaves an archive behind.
    EXPECT_FALSE(FileExists(dir.File("bad.kov")));
}

}  // namespace
}  // namespace kove
