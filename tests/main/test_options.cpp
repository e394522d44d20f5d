#include <gtest/gtest.h>

#include "main/options.h"

namespace kove {
namespace {

bool Parse(std::vector<const char*> args, PlayerOptions* o, std::string* err) {
    args.insert(args.begin(), "kove");
    return ParsePlayerOptions(static_cast<int>(args.size()), args.data(), o, err);
}

TEST(PlayerOptions, ParsesEveryOption) {
    PlayerOptions o;
    std::string err;
    ASSERT_TRUE(Parse({"--headless", "--frames", "30", "--input=in.txt", "--shot", "29:/tmp/a.png",
                       "--shot", "3:b.png", "--shots-every", "10:shots", "--seed", "42",
                       "--windowed", "--data-dir", "d", "game"},
                      &o, &err))
        << err;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 30);
    EXPECT_EQ(o.inputFile, "in.txt");
    ASSERT_EQ(o.shots.size(), 2u);
    EXPECT_EQ(o.shots[0].first, 29);
    EXPECT_EQ(o.shots[0].second, "/tmp/a.png");
    EXPECT_EQ(o.shotsEvery, 10);
    EXPECT_EQ(o.shotsDir, "shots");
    EXPECT_EQ(o.seed, 42u);
    EXPECT_TRUE(o.windowed);
    EXPECT_EQ(o.dataDir, "d");
    EXPECT_EQ(o.gameDir, "game");
}

TEST(PlayerOptions, RefusesBadArguments) {
    const std::vector<std::vector<const char*>> bad = {
        {"--bogus"},       {"--frames"},          {"--frames", "-1"},   {"--frames", "x"},
        {"--shot", "5"},   {"--shot", "a:b.png"}, {"--shots-every", "0:d"},
        {"--headless=1"},  {"a", "b"},            {"--seed", "99999999999"},
    };
    for (auto& args : bad) {
        PlayerOptions o;
        std::string err;
        EXPECT_FALSE(Parse(args, &o, &err)) << args[0];
        EXPECT_FALSE(err.empty());
    }
}

TEST(PlayerOptions, HelpNamesEveryOption) {
    std::string help = PlayerHelpText();
    for (const char* opt : {"--headless", "--frames", "--input", "--shot", "--shots-every", "--seed",
                            "--windowed", "--data-dir", "--version", "--help"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
}

}  // namespace
}  // namespace kove
