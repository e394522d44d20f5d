// The script-state commands run headless: how each ends its slice, what
// it changes, the faults it reports and ignores, and WEB's opener.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "compile/expression.h"
#include "script_rig.h"

namespace kove {
namespace {

using testing::ReadText;
using testing::ScriptRig;

// The frame numbers of the trace lines, in order.
std::vector<int> TraceFrames(const std::string& trace) {
    std::vector<int> frames;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) frames.push_back(std::stoi(line));
    return frames;
}

// How many frames after `command` the record behind it runs.
int FramesToNextRecord(ScriptRig& rig, int limit = 100) {
    rig.RunToHalt(limit);
    const std::vector<int> frames = TraceFrames(rig.Trace());
    EXPECT_GE(frames.size(), 2u);
    return frames.size() >= 2 ? frames[1] - frames[0] : -1;
}

TEST(ScriptCommands, EachCommandEndsItsSliceOrLetsTheNextRecordRun) {
    struct Case {
        const char* line;
        bool stops;
    } cases[] = {
        {"@VSYNC", true},          {"@GAME", true},           {"@MAINTENANCE 0", true},
        {"@SLEEP 0", true},        {"@WEB javascript:x", true},
        {"@XFADE 1", false},       {"@DICT 3", false},        {"@SPECIAL 2", false},
        {"@GAMEINIT", false},      {"@SAVECTRL 1", false},    {"@DBG_MODE 1", false},
        {"@WATCH ON", false},      {"@WATCH 1,V2", false},    {"@READFLAG 1,0,3", false},
        // Screens not built yet: reported, and ending the slice as they will.
        {"@GAMECLR", true},        {"@EXITGAME", true},       {"@LOAD 1", true},
        {"@CONFIG", true},         {"@VIEWER 1", true},       {"@MAP town", true},
        {"@SETNAME who,1", true},  {"@ROLLMODE 0", false},    {"@SEENFLAG 1,a,b", false},
    };
    for (const Case& c : cases) {
        ScriptRig rig({{"_start", std::string(c.line) + "\n!V1=1\n@end\n"}});
        EXPECT_EQ(FramesToNextRecord(rig), c.stops ? 1 : 0) << c.line;
    }
}

// Timed waits count 16 ms a frame: 500 ms is cleared after 32 frames and
// the script goes on in the 33rd. Skipping and fast effects leave the wait
// out, unless S3 forbids cutting waits.
TEST(ScriptCommands, SleepWaitsItsFramesUnlessLeftOut) {
    struct Case {
        int skip, fastEffects, noCutting, frames;
    } cases[] = {
        {0, 0, 0, 33}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 1, 33}, {1, 0, 1, 33},
    };
    for (const Case& c : cases) {
        ScriptRig rig({{"_start", "@SLEEP 500\n!V1=1\n@end\n"}});
        rig.E().st.run.SkipMode = c.skip;
        rig.Vars().G[gvar::kFastEffects] = c.fastEffects;
        rig.Vars().S[svar::kNoCutting] = c.noCutting;
        EXPECT_EQ(FramesToNextRecord(rig), c.frames) << c.skip << c.fastEffects << c.noCutting;
    }
}

TEST(ScriptCommands, StateCommandsWriteTheirVariables) {
    ScriptRig rig({{"_start",
                    "!V1=5\n!S14=1\n@GAMEINIT\n!V2=V1+1\n"
                    "@SAVECTRL 3\n@DBG_MODE 7\n@WATCH ON\n@WATCH 2,V7\n@WATCH 19,S5\n@WATCH 4,V1\n@WATCH OFF\n"
                    "@READFLAG 1,3,6\n@READFLAG 0,4,4\n@end\n"}});
    rig.RunToHalt();
    // GAMEINIT cleared V1 and S14 and set up a new game (S16 the display
    // rate again).
    EXPECT_EQ(rig.Vars().V[1], 0);
    EXPECT_EQ(rig.Vars().V[2], 1);
    EXPECT_EQ(rig.Vars().S[svar::kWindowShown], 0);
    EXPECT_GT(rig.Vars().S[svar::kDisplayHz], 0);
    EXPECT_EQ(rig.Vars().S[svar::kMenuControl], 3);
    const DebugState& d = rig.E().st.debug;
    EXPECT_EQ(d.debugMode, 7);
    EXPECT_EQ(d.watchOn, 0);
    EXPECT_EQ(d.watchSlots[2], kBankV + 7 + 1);
    EXPECT_EQ(d.watchSlots[19], kBankS + 5 + 1);
    EXPECT_EQ(d.watchSlots[4], 2);
    const ReadFlags& f = rig.E().st.save.readFlags;
    EXPECT_EQ((std::vector<bool>{f.Test(2), f.Test(3), f.Test(4), f.Test(5), f.Test(6), f.Test(7)}),
              (std::vector<bool>{false, true, false, true, true, false}));
}

// SHAKE sets up the shake composition runs: 80 ms by default makes 8 steps,
// one every third frame, and the script waits until it ends.
TEST(ScriptCommands, ShakeHoldsTheScriptUntilItEnds) {
    ScriptRig rig({{"_start", "@SHAKE 0,0,0\n!V1=1\n@end\n"}});
    rig.Frame();
    const ShakeState& s = rig.E().st.graph.shake;
    EXPECT_EQ(s.type, 1);
    EXPECT_EQ(s.amplitude, 10);
    EXPECT_EQ(s.divisor, 8);
    EXPECT_EQ(FramesToNextRecord(rig), 24);
    EXPECT_EQ(s.type, 0);

    ScriptRig skipping({{"_start", "@SHAKE 2,300,300\n@STOP\n"}});
    skipping.E().st.run.SkipMode = 1;
    skipping.Frame();
    // Low bytes of the fields: amplitude 300 & 255 = 44, 44 ms / 20 under 2.
    EXPECT_EQ(skipping.E().st.graph.shake.type, 3);
    EXPECT_EQ(skipping.E().st.graph.shake.amplitude, 44);
    EXPECT_EQ(skipping.E().st.graph.shake.divisor, 2);
}

// Faults are reported once each and change nothing.
TEST(ScriptCommands, OutOfRangeOperandsAreReportedAndIgnored) {
    struct Case {
        const char* line;
        const char* report;  // the one report expected in the log; empty: none
    } cases[] = {
        {"@WATCH 50,V1", "WATCH: slot 50 は範囲外です (0..19)"},
        {"@WATCH 3,7", "WATCH: variable 55107 は範囲外です (0..55099)"},
        {"@SHAKE 5,1,1", "SHAKE: kind 5 は範囲外です (0..2)"},
        {"@READFLAG 1,10,5", ""},
        {"@READFLAG 1,-10,-5", "READFLAG: 行の範囲が既読フラグの外に出ています: -10..-5"},
    };
    for (const Case& c : cases) {
        ScriptRig rig({{"_start", std::string(c.line) + "\n@STOP\n"}});
        rig.Frame();
        const std::string errors = rig.Errors();
        if (*c.report) {
            EXPECT_NE(errors.find(c.report), std::string::npos) << c.line << ": " << errors;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        } else {
            EXPECT_EQ(errors, "") << c.line;
        }
        const DebugState& d = rig.E().st.debug;
        EXPECT_TRUE(std::all_of(d.watchSlots.begin(), d.watchSlots.end(), [](int v) { return v == 0; })) << c.line;
        EXPECT_EQ(rig.E().st.graph.shake.type, 0) << c.line;
        const auto& bytes = rig.E().st.save.readFlags.Bytes();
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << c.line;
    }
    // A range reaching past both ends marks only the lines there are.
    ScriptRig rig({{"_start", "@READFLAG 1,-5,600000\n@STOP\n"}});
    rig.Frame();
    const ReadFlags& f = rig.E().st.save.readFlags;
    EXPECT_TRUE(f.Test(0));
    EXPECT_TRUE(f.Test(ReadFlags::kFlags - 1));
}

// The thumbnail picture a called script chose is forgotten when it
// returns; the caller's own stays.
TEST(ScriptCommands, ReturningFromACallForgetsTheThumbnailPicture) {
    ScriptRig rig({{"_start", "@CALL sub\n@STOP\n@SAVE_THMB mine\n@STOP\n@end\n"},
                   {"sub", "@SAVE_THMB pic\n@STOP\n@RETURN\n"}});
    std::string& name = rig.E().st.graph.saveThumbnailName;
    rig.Frame();
    EXPECT_FALSE(name.empty());
    rig.Frame();
    EXPECT_EQ(name, "");
    rig.Frames(2);
    EXPECT_FALSE(name.empty());
}

// WEB hands exactly one argument to the opener KOVE_URL_OPENER names: web
// addresses as written and documents of the game folder by their full
// path. Anything else is reported and never reaches it. (The compiler
// cuts a line at "//", so the addresses are put into the compiled
// script's strings directly, as a hand-made script would hold them.)
TEST(ScriptCommands, WebOpensOnlyAddressesAndDocumentsOfTheGame) {
    const std::vector<std::string> texts = {"/etc/passwd", "../x", "javascript:alert(1)", "file:///etc/passwd",
                                            "run.sh", "https://example.org", "readme.txt"};
    std::string source;
    for (size_t k = 0; k < texts.size(); ++k) source += "@WEB T" + std::to_string(k) + "\n";
    ScriptRig rig({{"_start", source + "@end\n"}});
    for (std::string& s : rig.Script().slots[0].strings)
        if (s.size() >= 2 && s[0] == 'T') s = texts[size_t(std::stoi(s.substr(1)))];
    const std::string dir = rig.DataDir();
    const std::string game = dir + "/game", log = dir + "/opened.txt", opener = dir + "/opener.sh";
    ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    std::ofstream(game + "/readme.txt") << "hello\n";
    std::ofstream(game + "/run.sh") << "#!/bin/sh\n";
    chmod((game + "/run.sh").c_str(), 0755);
    // One line per call: the argument count, then each argument.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$#\" >> '" << log << "'\n"
                          << "for a in \"$@\"; do printf ' [%s]' \"$a\" >> '" << log << "'; done\n"
                          << "echo >> '" << log << "'\n";
    chmod(opener.c_str(), 0755);
    rig.E().st.config.gameDirectory = game;
    setenv("KOVE_URL_OPENER", opener.c_str(), 1);
    rig.RunToHalt();
    unsetenv("KOVE_URL_OPENER");

    // The opener runs on its own: wait (a while at most) for both calls.
    std::string opened;
    for (int tries = 0; tries < 500 && std::count(opened.begin(), opened.end(), '\n') < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        opened = ReadText(log);
    }
    std::vector<std::string> calls;
    std::istringstream in(opened);
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"1 [" + game + "/readme.txt]", "1 [https://example.org]"}));

    const std::string errors = rig.Errors();
    for (size_t k = 0; k < 5; ++k)
        EXPECT_NE(errors.find("WEB: 開けません: " + texts[k] + "\n"), std::string::npos) << texts[k];
}

}  // namespace
}  // namespace kove
