/*
 * Tests the command-line parser and its help text. Each case hands an argument list to
 * ParsePlayerOptions through Parse, then checks either the filled-in PlayerOptions fields or that
 * parsing failed with a non-empty error message.
 */
#include <gtest/gtest.h>

#include "main/options.h"

namespace kove {
namespace {

bool Parse(std::vector<const char*> args, PlayerOptions* o, std::string* err) {
    // The parser takes argc/argv as main receives them, so a program name is put in front of the
    // test arguments.
    args.insert(args.begin(), "kove");
    return ParsePlayerOptions(static_cast<int>(args.size()), args.data(), o, err);
}

TEST(PlayerOptions, ParsesEveryOption) {
    PlayerOptions o;
    std::string err;
    ASSERT_TRUE(Parse({"--headless", "--frames", "30", "--input=in.txt", "--shot", "29:/tmp/a.png",
                       "--shot", "3:b.png", "--shots-every", "10:shots", "--seed", "42",
                       "--windowed", "--data-dir", "d", "--audio-out", "s.wav", "game"},
                      &o, &err))
        << err;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 30);
    EXPECT_EQ(o.inputFile, "in.txt");
    // Each --shot is kept, in the order given, as a frame and file pair.
    ASSERT_EQ(o.shots.size(), 2u);
    EXPECT_EQ(o.shots[0].first, 29);
    EXPECT_EQ(o.shots[0].second, "/tmp/a.png");
    EXPECT_EQ(o.shotsEvery, 10);
    EXPECT_EQ(o.shotsDir, "shots");
    EXPECT_EQ(o.seed, 42u);
    EXPECT_TRUE(o.windowed);
    EXPECT_EQ(o.dataDir, "d");
    EXPECT_EQ(o.audioOutFile, "s.wav");
    EXPECT_EQ(o.gameDir, "game");
    PlayerOptions w;
    // --watch takes the project folder as its value, so no game folder is given and gameDir stays
    // empty.
    ASSERT_TRUE(Parse({"--headless", "--watch", "proj"}, &w, &err)) << err;
    EXPECT_EQ(w.watchDir, "proj");
    EXPECT_EQ(w.gameDir, "");
}

TEST(PlayerOptions, RefusesBadArguments) {
    const std::vector<std::vector<const char*>> bad = {
        {"--bogus"},       {"--frames"},          {"--frames", "-1"},   {"--frames", "x"},
        {"--shot", "5"},   {"--shot", "a:b.png"}, {"--shots-every", "0:d"},
        {"--headless=1"},  {"a", "b"},            {"--seed", "99999999999"},
        // A shot past the last frame can never be taken, whatever the order.
        {"--frames", "30", "--shot", "30:a.png"}, {"--shot", "99:a.png", "--frames", "30"},
        // Sound goes to a file only headless.
        {"--audio-out", "a.wav"}, {"--headless", "--audio-out="},
        // --watch plays its project's game: no game folder, no test screen.
        {"--watch", "proj", "game"}, {"--watch"}, {"--watch", "proj", "--test-screen"},
    };
    for (auto& args : bad) {
        PlayerOptions o;
        std::string err;
        // The first argument names the failing case in the test output.
        EXPECT_FALSE(Parse(args, &o, &err)) << args[0];
        EXPECT_FALSE(err.empty());
    }
}

TEST(PlayerOptions, ShotPastTheLastFrameIsNamed) {
    PlayerOptions o;
    std::string err;
    // With --frames 40 the frames run 0 to 39, so the shot at 40 can never be taken. The error
    // must quote that option as typed.
    ASSERT_FALSE(Parse({"--shot", "3:a.png", "--shot", "40:late.png", "--frames", "40"}, &o, &err));
    EXPECT_NE(err.find("--shot 40:late.png"), std::string::npos) << err;
    EXPECT_NE(err.find("stops after frame 39"), std::string::npos) << err;
    // The last frame itself is fine, and so is any frame without --frames.
    PlayerOptions last, endless;
    // The same err string is reused here; it is only printed if a parse fails.
    EXPECT_TRUE(Parse({"--frames", "40", "--shot", "39:a.png"}, &last, &err)) << err;
    EXPECT_TRUE(Parse({"--shot", "100000:a.png"}, &endless, &err)) << err;
}

TEST(PlayerOptions, HelpNamesEveryOption) {
    std::string help = PlayerHelpText();
    // The list includes --version and --help, which the parsing test does not exercise.
    for (const char* opt : {"--headless", "--frames", "--input", "--shot", "--shots-every", "--seed",
                            "--windowed", "--data-dir", "--audio-out", "--watch", "--version", "--help"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
}

}  // namespace
}  // namespace kove
