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

TEST(E2EPlayer, TestScreenIsDeterministicAndMatchesGolden) {
    std::string dir = TempDir("shots");
    std::string input = dir + "/in.txt";
    WriteFile(input, "3 move 100 200\n5 keydown ctrl\n8 click left 300 300\n");
    std::vector<std::string> args = {"--headless", "--test-screen", "--frames", "12",
                                     "--input", input, "--data-dir", dir};
    auto a = RunKove([&] { auto v = args; v.push_back("--shot"); v.push_back("10:" + dir + "/a.png"); return v; }());
    ASSERT_EQ(a.status, 0) << a.err;
    auto b = RunKove([&] { auto v = args; v.push_back("--shot"); v.push_back("10:" + dir + "/b.png"); return v; }());
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(ReadFile(dir + "/a.png"), ReadFile(dir + "/b.png"));
    EXPECT_EQ(CompareWithGolden(dir + "/a.png", "test_screen_frame10"), "");
}

TEST(E2EPlayer, BadInputScriptNamesItsLine) {
    std::string dir = TempDir("badinput");
    WriteFile(dir + "/in.txt", "1 move 1 2\n\n3 fly 1 2\n");
    auto r = RunKove({"--headless", "--frames", "2", "--input", dir + "/in.txt"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("in.txt:3:"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kove::e2e
