/*
 * Checks the headless input script. ParseInputScript turns lines of a frame number, a verb and its
 * arguments into InputEvents sorted by frame, and rejects a bad line with a message naming the
 * file and line. A headless kit built from such a script replays the events frame by frame through
 * KitProcessMessages and KitFlip, which is where focus and close take effect. KeyCodeFromName and
 * KitMsDiff are checked on their own.
 */
#include <gtest/gtest.h>

#include "platform/headless/input_script.h"
#include "platform/kit.h"

namespace kove {
namespace {

using K = InputEvent::Kind;

// The lines arrive out of frame order and come out sorted. Ten event lines give twelve events
// because click and key each add a release at the following frame, while comment and blank lines
// give none.
TEST(InputScript, ParsesEveryEventKindInFrameOrder) {
    const char* text =
        "# comment line\n"
        "\n"
        "5 click right 10 20\n"
        "2 move 3 4   # trailing comment\n"
        "7 key enter\n"
        "8 keydown 157\n"
        "9 wheel -2\n"
        "10 menu Save game\n"
        "11 drop /tmp/a b.s\n"
        "12 text こんにちは #1\n"
        "13 press middle 1 1\n"
        "14 release 1 1\n";
    std::vector<InputEvent> ev;
    std::string err;
    ASSERT_TRUE(ParseInputScript(text, "in.txt", &ev, &err)) << err;
    ASSERT_EQ(ev.size(), 12u);
    EXPECT_EQ(ev[0].kind, K::Move);
    EXPECT_EQ(ev[0].frame, 2);
    EXPECT_EQ(ev[1].kind, K::Press);
    // Right is button 2 and middle is 4; a release that names no button is button 1.
    EXPECT_EQ(ev[1].button, 2);
    EXPECT_EQ(ev[2].kind, K::Release);  // a click releases one frame later
    EXPECT_EQ(ev[2].frame, 6);
    EXPECT_EQ(ev[3].key, 28);
    EXPECT_EQ(ev[4].kind, K::KeyUp);
    EXPECT_EQ(ev[4].frame, 8);
    EXPECT_EQ(ev[5].key, 157);  // the key-up of frame 8 sorts before, stably
    EXPECT_EQ(ev[6].wheel, -2);
    EXPECT_EQ(ev[7].text, "Save game");
    EXPECT_EQ(ev[8].text, "/tmp/a b.s");
    EXPECT_EQ(ev[9].text, "こんにちは #1");  // text keeps everything after the verb
    EXPECT_EQ(ev[10].button, 4);
    EXPECT_EQ(ev[11].button, 1);
}

// Each expected text is a fragment of the error: either the file-and-line prefix, where blank
// lines still count (the third line gives in:3:), or the message for the bad part.
TEST(InputScript, BadLinesNameTheirLine) {
    const struct {
        const char* text;
        const char* expect;
    } cases[] = {
        {"1 move 1\n", "in:1:"},
        {"\n\nx move 1 2\n", "in:3:"},
        {"1 jump 1 2\n", "unknown event 'jump'"},
        {"1 key nosuchkey\n", "unknown key"},
        {"1 click sideways 1 2\n", "unknown mouse button"},
        {"1 wheel many\n", "in:1:"},
        {"1 menu\n", "in:1:"},
        {"-3 move 1 2\n", "in:1:"},
        {"1 key 300\n", "unknown key"},
        {"1 focus sideways\n", "focus in|out"},
        {"1 focus\n", "focus in|out"},
        {"1 close now\n", "usage: FRAME close"},
    };
    for (auto& c : cases) {
        std::vector<InputEvent> ev;
        std::string err;
        EXPECT_FALSE(ParseInputScript(c.text, "in", &ev, &err)) << c.text;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.text << " -> " << err;
    }
}

TEST(InputScript, FocusOutAndInSetTheWindowActiveFlag) {
    KitConfig config;
    config.headless = true;
    config.inputScriptText = "1 keydown a\n1 press 5 5\n2 focus out\n4 focus IN\n";
    std::string err;
    auto kit = KitCreate(config, &err);
    ASSERT_TRUE(kit) << err;
    std::vector<int> active;
    // Each pass handles the events due at the current frame, samples the active flag, then flips.
    // So focus out at frame 2 and focus IN at frame 4, where case does not matter, give
    // 1,1,0,0,1,1.
    for (int frame = 0; frame < 6; ++frame) {
        KitProcessMessages(*kit);
        active.push_back(KitIsWindowActive(*kit));
        if (frame == 1) {
            // Frame 1's keydown a is scan code 30, and press 5 5 names no button, so the left bit,
            // 1, is held.
            EXPECT_TRUE(KitKeyDown(*kit, 30) && KitMouseButtons(*kit) == 1);
        }
        KitFlip(*kit);
    }
    EXPECT_EQ(active, (std::vector<int>{1, 1, 0, 0, 1, 1}));
    // Going out let go of what was held, as a window does.
    EXPECT_FALSE(KitKeyDown(*kit, 30));
    EXPECT_EQ(KitMouseButtons(*kit), 0);
}

// The close button: from its frame on the window's events report a close.
TEST(InputScript, CloseEndsTheWindowAtItsFrame) {
    KitConfig config;
    config.headless = true;
    config.inputScriptText = "3 close\n";
    std::string err;
    auto kit = KitCreate(config, &err);
    ASSERT_TRUE(kit) << err;
    std::vector<int> results;
    for (int frame = 0; frame < 5; ++frame) {
        results.push_back(KitProcessMessages(*kit));
        KitFlip(*kit);
    }
    // From frame 3 on, every call reports -1, not just the first, so the close stays in effect.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, -1, -1}));
}

TEST(InputScript, KeyNamesMapToScanCodes) {
    const std::pair<const char*, int> cases[] = {
        {"esc", 1},     {"Enter", 28},     {"ctrl", 29},  {"rctrl", 157}, {"shift", 42},
        {"rshift", 54}, {"space", 57},     {"up", 200},   {"pageup", 201}, {"down", 208},
        {"pagedown", 209}, {"a", 30},      {"q", 16},     {"z", 44},      {"digit1", 2}, {"digit0", 11}, {"1", 1},
        {"f1", 59},     {"f12", 88},       {"200", 200},
    };
    // Names match regardless of case, and a bare number is the code itself, so "1" gives 1 while
    // digit1 gives 2.
    for (auto& [name, code] : cases) EXPECT_EQ(KeyCodeFromName(name), code) << name;
}

TEST(KitClock, DifferencesSurviveTheWrap) {
    EXPECT_EQ(KitMsDiff(100, 40), 60);
    EXPECT_EQ(KitMsDiff(40, 100), -60);
    // Differences are taken modulo 2^31: from 0x7FFFFFF0 it is 16 steps to 2^31, then 5 more,
    // giving 21.
    EXPECT_EQ(KitMsDiff(5, 0x7FFFFFF0), 21);  // later value wrapped past 2^31
    EXPECT_EQ(KitMsDiff(0x7FFFFFF0, 5), -21);
}

}  // namespace
}  // namespace kove
