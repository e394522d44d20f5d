// The player program end to end, headless.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

TEST(E2EPlayer, HelpVersionAndBadArguments) {
    auto help = RunKove({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* opt : {"--headless", "--frames", "--input", "--shot", "--data-dir"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    auto version = RunKove({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("kove "), std::string::npos);
    auto bad = RunKove({"--no-such-option"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--no-such-option"), std::string::npos);
}

// Two headless runs with the same input script (events at frames 3, 5 and 8) must write
// byte-identical shots of frame 10, and that shot must match its golden image.
TEST(E2EPlayer, TestScreenIsDeterministicAndMatchesGolden) {
    std::string dir = TempDir("shots");
    std::string input = dir + "/in.txt";
    WriteFile(input, "3 move 100 200\n5 keydown ctrl\n8 click left 300 300\n");
    std::vector<std::string> args = {"--headless", "--test-screen", "--frames", "12",
                                     "--input", input, "--data-dir", dir};
    // Each run copies the shared arguments and adds only its own --shot "frame:path", so the two
    // runs differ in nothing but where the shot goes.
    auto a = RunKove([&] { auto v = args; v.push_back("--shot"); v.push_back("10:" + dir + "/a.png"); return v; }());
    ASSERT_EQ(a.status, 0) << a.err;
    auto b = RunKove([&] { auto v = args; v.push_back("--shot"); v.push_back("10:" + dir + "/b.png"); return v; }());
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(ReadFile(dir + "/a.png"), ReadFile(dir + "/b.png"));
    EXPECT_EQ(CompareWithGolden(dir + "/a.png", "test_screen_frame10"), "");
}

TEST(E2EPlayer, AudioOutKeepsEveryFramesSamplesTheSameEachRun) {
    std::string dir = TempDir("audioout");
    auto run = [&](const std::string& wav) {
        return RunKove({"--headless", "--test-screen", "--frames", "20", "--data-dir", dir, "--audio-out", wav});
    };
    auto a = run(dir + "/a.wav");
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(run(dir + "/b.wav").status, 0);
    std::string wav = ReadFile(dir + "/a.wav");
    // 20 frames of 16 ms: ⌊3528 · 20 / 5⌋ stereo 16-bit sample frames.
    const size_t dataBytes = 4 * (3528 * 20 / 5);
    // A canonical WAV header is 44 bytes, so the file must be that header followed by exactly the
    // sample data.
    ASSERT_EQ(wav.size(), 44 + dataBytes);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(wav.substr(36, 4), "data");
    // Reads a little-endian 32-bit field at byte offset `at`; each char goes through uint8_t first
    // so a high byte cannot sign-extend into the upper bits.
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
               uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    // The RIFF size counts all bytes after its first eight: the 36 remaining header bytes plus the
    // data.
    EXPECT_EQ(le32(4), 36 + dataBytes);
    EXPECT_EQ(le32(24), 44100u);
    EXPECT_EQ(le32(40), dataBytes);
    EXPECT_EQ(wav, ReadFile(dir + "/b.wav"));

    // Without --headless the player refuses --audio-out as a bad argument, with status 2 and a
    // message naming the missing option.
    auto windowed = RunKove({"--test-screen", "--audio-out", dir + "/c.wav"});
    EXPECT_EQ(windowed.status, 2);
    EXPECT_NE(windowed.err.find("--audio-out needs --headless"), std::string::npos) << windowed.err;
}

// Blank lines still count, so the unknown "fly" event on the third line is reported as in.txt:3.
TEST(E2EPlayer, BadInputScriptNamesItsLine) {
    std::string dir = TempDir("badinput");
    WriteFile(dir + "/in.txt", "1 move 1 2\n\n3 fly 1 2\n");
    auto r = RunKove({"--headless", "--frames", "2", "--input", dir + "/in.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("in.txt:3:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kove::e2e
