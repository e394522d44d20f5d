// The sample game through the player program: the real start-up, the
// frame loop and the interpreter, seen through --trace and --dump-state.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

TEST(E2ESampleGame, RunsItsStartScript) {
    std::string dir = TempDir("sample");
    auto r = RunKove({"--headless", "--frames", "620", "--data-dir", dir, "--input", kSampleInput, "--trace",
                      dir + "/trace.txt", "--dump-state", dir + "/state.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string state = ReadFile(dir + "/state.txt");
    for (const char* line : {"V10=3\n", "F100=1\n", "S16=60\n"})
        EXPECT_NE(state.find(line), std::string::npos) << line << " not in\n" << state;
    std::string trace = ReadFile(dir + "/trace.txt");
    for (const char* record : {" _START ", " LOOP", " CALL", " GREET ", " CALL2", " STOP"})
        EXPECT_NE(trace.find(record), std::string::npos) << record;
    // Two runs with the same input are the same, record for record.
    auto again = RunKove({"--headless", "--frames", "620", "--data-dir", dir, "--input", kSampleInput, "--trace",
                          dir + "/trace2.txt"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadFile(dir + "/trace2.txt"), trace);
}

// One frame number everywhere: the trace numbers records by the frame that
// is presented, as --frames and --shot count, so a scroll's own frames and
// the warm-up count too.
TEST(E2ESampleGame, TheTraceCountsPresentedFrames) {
    std::string dir = TempDir("sample_frames");
    auto r = RunKove({"--headless", "--frames", "1190", "--data-dir", dir, "--input", kSampleInput, "--trace",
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
    EXPECT_LT(last, 1190);
    ASSERT_GE(scroll, 0);
    EXPECT_GT(afterScroll, scroll + 20) << "the scroll's own frames are counted";
}

// The window closes (--frames ends the run) while the sample game's
// scrolling picture runs its own frames: the run ends there, normally, and
// no record after the scroll runs.
TEST(E2ESampleGame, ClosingTheWindowDuringAScrollEndsTheRun) {
    std::string dir = TempDir("sample_close");
    auto r = RunKove({"--headless", "--frames", "1102", "--data-dir", dir, "--input", kSampleInput, "--trace",
                      dir + "/trace.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string trace = ReadFile(dir + "/trace.txt");
    ASSERT_FALSE(trace.empty());
    trace.pop_back();  // the last line end
    EXPECT_TRUE(trace.ends_with(" SCROLL")) << trace.substr(trace.rfind('\n') + 1);
}

}  // namespace
}  // namespace kove::e2e
