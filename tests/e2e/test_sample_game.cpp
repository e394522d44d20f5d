// The sample game through the player program: the real start-up, the
// frame loop and the interpreter, seen through --trace and --dump-state.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

TEST(E2ESampleGame, RunsItsStartScript) {
    std::string dir = TempDir("sample");
    auto r = RunKove({"--headless", "--frames", "721", "--data-dir", dir, "--input", kSampleInput, "--trace",
                      dir + "/trace.txt", "--dump-state", dir + "/state.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string state = ReadFile(dir + "/state.txt");
    for (const char* line : {"V10=3\n", "F100=1\n", "S16=60\n"})
        EXPECT_NE(state.find(line), std::string::npos) << line << " not in\n" << state;
    std::string trace = ReadFile(dir + "/trace.txt");
    for (const char* record : {" _START ", " LOOP", " CALL", " GREET ", " CALL2", " STOP"})
        EXPECT_NE(trace.find(record), std::string::npos) << record;
    // Two runs with the same input are the same, record for record.
    auto again = RunKove({"--headless", "--frames", "721", "--data-dir", dir, "--input", kSampleInput, "--trace",
                          dir + "/trace2.txt"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadFile(dir + "/trace2.txt"), trace);
}

// One frame number everywhere: the trace numbers records by the frame that
// is presented, as --frames and --shot count, so a scroll's frames and
// the warm-up count too.
TEST(E2ESampleGame, TheTraceCountsPresentedFrames) {
    std::string dir = TempDir("sample_frames");
    auto r = RunKove({"--headless", "--frames", "1291", "--data-dir", dir, "--input", kSampleInput, "--trace",
                      dir + "/trace.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(ReadFile(dir + "/trace.txt"));
    long long first = -1, last = -1, scroll = -1, afterScroll = -1;
    for (std::string line; std::getline(in, line);) {
        long long frame = std::stoll(line);
        if (first < 0) first = frame;
        if (scroll >= 0 && afterScroll < 0) afterScroll = frame;
        if (line.ends_with(" SCROLL")) scroll = frame;
        last = frame;
    }
    EXPECT_GE(first, 12) << "the warm-up frames come first";
    EXPECT_LT(last, 1291);
    ASSERT_GE(scroll, 0);
    EXPECT_GT(afterScroll, scroll + 20) << "the scroll's frames are counted";
}

// The window closes (--frames ends the run) while the sample game's
// scrolling picture passes: the run ends there, normally, and
// no record after the scroll runs.
TEST(E2ESampleGame, ClosingTheWindowDuringAScrollEndsTheRun) {
    std::string dir = TempDir("sample_close");
    auto r = RunKove({"--headless", "--frames", "1203", "--data-dir", dir, "--input", kSampleInput, "--trace",
                      dir + "/trace.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string trace = ReadFile(dir + "/trace.txt");
    ASSERT_FALSE(trace.empty());
    trace.pop_back();  // the last line end
    EXPECT_TRUE(trace.ends_with(" SCROLL")) << trace.substr(trace.rfind('\n') + 1);
}

// The sample game's end: a menu of two answers. demo/run.input takes the
// first, lights the blue star of the click map and clicks it (ending A);
// demo/run-b.input takes the second (ending B). At the ending's last line
// V21 keeps the answer, V22 the star, V20 the ending; after it the game
// starts anew at its title (seen again after ending A), where only the
// flag of the ending reached (E1 or E2) is left.
TEST(E2ESampleGame, EachAnswerOfTheLastMenuLeadsToItsEndingAndBackToTheTitle) {
    struct Case {
        const char* input;
        int lastLineFrame;                      // the ending's last line waits for its click
        std::vector<std::string> atLastLine;    // in the state dump then
        std::vector<std::string> atTitle;       // in the state dump back at the title
        const char* absent;                     // in neither
    };
    const Case cases[] = {{"run.input", 3100, {"V20=1", "V21=1", "V22=2", "E1=1"}, {"E1=1"}, "E2="},
                          {"run-b.input", 3040, {"V20=2", "V21=2", "E2=1"}, {"E2=1"}, "E1="}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const bool mapRun = c.input == std::string("run.input");
        for (bool atTitle : {false, true}) {
            std::string dir = TempDir(std::string("sample_ending_") + c.input + (atTitle ? "_title" : ""));
            std::vector<std::string> args = {"--headless", "--frames",
                                             atTitle ? "3300" : std::to_string(c.lastLineFrame), "--data-dir", dir,
                                             "--input", std::string(KOVE_SOURCE_DIR) + "/demo/" + c.input,
                                             "--dump-state", dir + "/state.txt"};
            // The open menu, the map with the blue star under the pointer,
            // and the title again.
            if (mapRun && atTitle) {
                args.insert(args.end(), {"--shot", "2891:" + dir + "/menu.png", "--shot", "2961:" + dir + "/map.png",
                                         "--shot", "3250:" + dir + "/title.png"});
            }
            auto r = RunKove(args);
            ASSERT_EQ(r.status, 0) << r.err;
            std::string state = ReadFile(dir + "/state.txt");
            for (const std::string& line : atTitle ? c.atTitle : c.atLastLine)
                EXPECT_TRUE(HasLine(state, line)) << line << " not in\n" << state;
            EXPECT_EQ(state.find(c.absent), std::string::npos) << state;
            if (atTitle) {
                EXPECT_EQ(state.find("V20="), std::string::npos) << state;
            }
            if (mapRun && atTitle) {
                EXPECT_EQ(CompareWithGolden(dir + "/menu.png", "sample_menu"), "");
                EXPECT_EQ(CompareWithGolden(dir + "/map.png", "sample_click_map"), "");
                EXPECT_EQ(CompareWithGolden(dir + "/title.png", "sample_title"), "");
            }
        }
    }
}

}  // namespace
}  // namespace kove::e2e
