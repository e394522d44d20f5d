// The quick-button bar over the test game's window: growth while hovered
// and back, which buttons may be hovered when, what each button asks of
// the other subsystems, the skip and auto switches, and the panic picture
// (shown only when it can be read).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/screen_stack.h"
#include "main/subsystem.h"
#include "platform/os.h"
#include "tests/platform/image_writers.h"
#include "tests/window/window_rig.h"
#include "text/message_text.h"
#include "window/text_window.h"

namespace kove::testing {
namespace {

// Magenta is a button's normal picture, cyan its hovered one.
constexpr uint32_t kMagenta = 0xFFFF00FF, kCyan = 0xFF00FFFF;

// Buttons 1..16 of 40 × 20 in a row from (0, 0) of the screen (magenta,
// cyan when hovered), or only button 9 at (600, 20).
class BarRig : public WindowScript {
public:
    // Button pictures are named SYS_QBnnA for normal and SYS_QBnnB for hovered. Positions are
    // relative to the screen and indexed from 0 while buttons are numbered from 1. The first Frame
    // shows the window; the play context is set to in-game only after that.
    explicit BarRig(bool allButtons = true) : WindowScript("@WIN_OPEN 0\n") {
        Engine& e = E();
        auto& v = e.st.config.values.ints;
        v[cfgval::kQuickScreenRelative] = 1;
        for (int n = 1; n <= kQuickButtons; ++n) {
            if (!allButtons && n != 9) continue;
            char name[16];
            std::snprintf(name, sizeof name, "SYS_QB%02d", n);
            pictures[std::string(name) + "A"] = {40, 20, kMagenta};
            pictures[std::string(name) + "B"] = {40, 20, kCyan};
            // With all buttons loaded, button n covers x from 40(n−1) to 40n at y 0, so the row
            // ends at x 640.
            v[size_t(cfgval::QuickX(n - 1))] = allButtons ? 40 * (n - 1) : 600;
            v[size_t(cfgval::QuickY(n - 1))] = allButtons ? 0 : 20;
        }
        LoadWindowImages(e);
        e.services.text = &text_;
        RegisterQuickBar(e);
        Frame();  // the window is shown
        S(svar::kPlayContext) = kInGame;
    }
    // Moves the mouse, runs the hover check, and returns the hovered button's number, or 0 when
    // none is hovered.
    int Hover(int x, int y) {
        KitSetMousePos(K(), x, y);
        QuickButtonHover(E());
        return E().st.window.quickHovered;
    }
    // The box around every pixel of `colour` in the top 100 rows.
    std::vector<int> BoxOf(uint32_t colour) {
        // The box starts inverted, so a colour that is never found leaves it equal to kNone.
        std::vector<int> b{800, 600, -1, -1};
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 800; ++x)
                if (Pixel(x, y) == colour) {
                    b[0] = std::min(b[0], x), b[1] = std::min(b[1], y);
                    b[2] = std::max(b[2], x + 1), b[3] = std::max(b[3], y + 1);
                }
        return b;
    }

private:
    // The real text service, over the fake the engine starts with.
    MessageTextService text_;
};

const std::vector<int> kNone{800, 600, -1, -1};

// Growth is traced with a limit of 100: the first frame gives 110 %, and nine more frames reach
// 200 %, which then holds. Once left, the button shows its normal picture at 195 % and shrinks by
// 5 % a frame: 195 − 18 × 5 = 105 %, and 100 % one frame later.
TEST(QuickButtons, AHoveredButtonGrowsToTheLimitAndShrinksBackShowingItsNormalPicture) {
    BarRig rig(false);
    rig.E().st.config.quickButtonHoverLimit = 100;
    // Entering the button plays system sound 4 once.
    EXPECT_EQ(rig.Hover(620, 30), 9);
    EXPECT_EQ(rig.fakes.Count("PlaySystemSound 4"), 1);
    rig.Frame();
    EXPECT_EQ(rig.BoxOf(kCyan), (std::vector<int>{620 - 22, 30 - 11, 620 + 22, 30 + 11})) << "110 %";
    rig.Frames(9);
    EXPECT_EQ(rig.BoxOf(kCyan), (std::vector<int>{580, 10, 660, 50})) << "twice the size";
    rig.Frame();
    EXPECT_EQ(rig.BoxOf(kCyan), (std::vector<int>{580, 10, 660, 50})) << "no further";
    // A point outside every button hovers none.
    EXPECT_EQ(rig.Hover(100, 100), 0);
    rig.Frame();
    EXPECT_EQ(rig.BoxOf(kCyan), kNone);
    EXPECT_EQ(rig.BoxOf(kMagenta), (std::vector<int>{620 - 39, 30 - 19, 620 + 39, 30 + 19})) << "195 %";
    rig.Frames(18);
    EXPECT_NE(rig.BoxOf(kMagenta), (std::vector<int>{600, 20, 640, 40})) << "still 105 %";
    rig.Frame();
    EXPECT_EQ(rig.BoxOf(kMagenta), (std::vector<int>{600, 20, 640, 40}));
}

// Which button the mouse over button n hovers in each situation.
TEST(QuickButtons, ButtonsThatCannotActNowAreNotHoveredAndAReplayHidesTheSavingOnes) {
    const struct {
        const char* situation;
        int menu, context, blocked, skipMode, read;
        std::vector<int> notHovered;
    } cases[] = {
        {"in game, read text", 0, kInGame, 0, 0, 1, {}},
        {"unread text, skipping read text only", 0, kInGame, 0, 0, 0, {1}},
        {"unread text, skipping everything", 0, kInGame, 0, 2, 0, {}},
        {"system menu control 1", 1, kInGame, 0, 0, 1, {6, 8}},
        {"system menu control 2", 2, kInGame, 0, 0, 1, {5, 6, 7, 8}},
        {"a replayed scene", 0, kReplayingScene, 0, 0, 1, {5, 6, 7, 8, 11}},
        {"clicks blocked", 0, kInGame, 1, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    // A fresh rig for each situation; the mouse is put at each button's centre, (40(n−1) + 20,
    // 10), and the list of buttons not hovered is compared.
    for (const auto& c : cases) {
        BarRig rig;
        rig.S(svar::kMenuControl) = c.menu, rig.S(svar::kPlayContext) = c.context;
        rig.S(svar::kClicksBlocked) = c.blocked, rig.S(svar::kMessageRead) = c.read;
        rig.Vars().G[gvar::kSkipMode] = c.skipMode;
        std::vector<int> refused;
        for (int n = 1; n <= kQuickButtons; ++n)
            if (rig.Hover(40 * (n - 1) + 20, 10) != n) refused.push_back(n);
        EXPECT_EQ(refused, c.notHovered) << c.situation;
    }
    // A replay does not draw the saving buttons and the status button.
    BarRig rig;
    rig.S(svar::kPlayContext) = kReplayingScene;
    rig.Frame();
    for (int n : {5, 6, 7, 8, 11}) EXPECT_NE(rig.Pixel(40 * (n - 1) + 20, 10), kMagenta) << n;
    // Button 9, at x 340, is still drawn during the replay.
    EXPECT_EQ(rig.Pixel(40 * 8 + 20, 10), kMagenta);
}

// Each action plays system sound 9 first, then the listed calls in order. An empty list means the
// current menu control allows only the sound.
TEST(QuickButtons, EachButtonAsksItsOwner) {
    const struct {
        int n, menu, context;
        std::vector<std::string> calls;
    } cases[] = {
        {3, 0, kInGame, {"ShowRestOfMessage", "OpenBacklog 2"}},
        {5, 0, kInGame, {"ShowRestOfMessage", "QuickSave", "ShowSavedNotice"}},
        {5, 1, kInGame, {}},
        {6, 1, kInGame, {"ShowRestOfMessage", "QuickLoad"}},
        {6, 2, kInGame, {}},
        {7, 0, kInGame, {"OpenSaveScreen"}},
        {8, 2, kInGame, {"ShowRestOfMessage"}},
        {8, 1, kInGame, {"ShowRestOfMessage", "OpenLoadScreen"}},
        {9, 2, kInGame, {"OpenConfigScreen"}},
        {9, 3, kInGame, {}},
        {10, 0, kInGame, {"ReplayVoice"}},
        {12, 0, kInGame, {"ShowRestOfMessage", "OpenStatusScreen"}},
        {14, 0, kInGame, {"AskConfirmation 0"}},
        {15, 0, kReplayingScene, {"AskConfirmation 1"}},
    };
    for (const auto& c : cases) {
        BarRig rig;
        rig.S(svar::kMenuControl) = c.menu, rig.S(svar::kPlayContext) = c.context;
        rig.fakes.Install(rig.E());  // the message text's fake answers too
        // The log is cleared so that only the calls made by the action are compared.
        rig.fakes.log.clear();
        QuickButtonAction(rig.E(), c.n);
        std::vector<std::string> expected{"PlaySystemSound 9"};
        expected.insert(expected.end(), c.calls.begin(), c.calls.end());
        EXPECT_EQ(rig.fakes.log, expected) << "button " << c.n;
    }
    // While a screen is open, button 9 does nothing, not even the sound.
    BarRig rig;
    OpenScreen(rig.E(), ScreenId::Config);
    rig.fakes.log.clear();
    QuickButtonAction(rig.E(), 9);
    EXPECT_TRUE(rig.fakes.log.empty()) << "nothing while a screen is open";
}

// Button 2, at x 60, is the hide button. A click on it is taken, the WindowHidden overlay goes on
// top, the window-shown variable drops to 0, and a fade starts.
TEST(QuickButtons, AClickOnAButtonIsTakenAndTheHideButtonHidesTheWindow) {
    BarRig rig;
    KitSetMousePos(rig.K(), 40 + 20, 10);
    EXPECT_TRUE(QuickButtonPress(rig.E()));
    EXPECT_EQ(TopOverlay(rig.E()), ScreenId::WindowHidden);
    EXPECT_EQ(rig.S(svar::kWindowShown), 0);
    EXPECT_TRUE(rig.E().st.window.fade.running);
    LeaveScreen(rig.E(), ScreenId::WindowHidden);
    rig.Frames(60);
    KitSetMousePos(rig.K(), 40 + 20, 10);
    EXPECT_FALSE(QuickButtonPress(rig.E())) << "a hidden window has no buttons";
    SetWindowShown(rig.E(), 1);
    KitSetMousePos(rig.K(), 700, 10);
    // x 700 lies past the last button, which ends at x 640.
    EXPECT_FALSE(QuickButtonPress(rig.E())) << "beside the bar";
}

// Skip by the skip setting (G65) and whether the message was read; the auto
// countdown from the speed, or from the AUTO_SPD step values with the
// setting kept inside the table.
TEST(QuickButtons, SkipAndAutoSwitches) {
    // Each case gives the skip setting and whether the message was read, then the expected
    // SkipMode and skipRequested. Setting 0 skips only read text; setting 1 always requests a skip
    // but skips only read text; setting 2 skips unread text too. The voice stops once per skip,
    // and auto is always switched off.
    const struct {
        int setting, read;
        int skipMode, skipRequested;
    } skips[] = {
        {0, 1, 1, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {1, 0, 0, 1}, {2, 0, 1, 0},
    };
    for (const auto& c : skips) {
        BarRig rig;
        rig.Vars().G[gvar::kSkipMode] = c.setting, rig.S(svar::kMessageRead) = c.read;
        rig.R().autoMode = 3;
        QuickButtonAction(rig.E(), kQuickSkip);
        EXPECT_EQ(rig.R().SkipMode, c.skipMode) << c.setting << " " << c.read;
        EXPECT_EQ(rig.R().skipRequested, c.skipRequested) << c.setting << " " << c.read;
        EXPECT_EQ(rig.S(svar::kSkipping), c.skipMode);
        EXPECT_EQ(rig.R().autoMode, 0);
        EXPECT_EQ(rig.fakes.Count("StopVoice"), c.skipMode);
    }
    // Without a table, speeds 255, 0 and 127 give countdowns 1, 16 and 9. With the table {0, 128,
    // 255}, settings 1 and 200 give 8 and 1, and −5 gives 16.
    const struct {
        std::vector<int> table;
        int setting, countdown;
    } autos[] = {
        {{}, 255, 1}, {{}, 0, 16}, {{}, 127, 9}, {{0, 128, 255}, 1, 8}, {{0, 128, 255}, 200, 1}, {{0, 128, 255}, -5, 16},
    };
    for (const auto& c : autos) {
        BarRig rig;
        rig.E().st.window.autoSpeeds = c.table;
        rig.Vars().G[gvar::kAutoSpeed] = c.setting;
        // Starting skip on checks that switching auto on turns skip off.
        rig.R().SkipMode = 1;
        QuickButtonAction(rig.E(), kQuickAuto);
        EXPECT_EQ(rig.R().autoMode, c.countdown) << c.setting;
        EXPECT_EQ(rig.R().SkipMode, 0);
        EXPECT_EQ(rig.R().autoCountdown, 0) << "the script does not wait";
        // Pressing auto again while text is typing switches auto off and finishes the typing.
        rig.R().textTyping = 1;
        QuickButtonAction(rig.E(), kQuickAuto);
        EXPECT_EQ(rig.R().autoMode, 0);
        EXPECT_EQ(rig.R().textTyping, 2) << "the glyphs appearing finish";
    }
    // Switched on while the script waits for a click: 5 × (level + 1) frames.
    BarRig rig;
    // Speed 127 gives level 9, which is the 9 expected in the countdowns above, so the wait is 5 ×
    // 10 = 50 frames.
    rig.Vars().G[gvar::kAutoSpeed] = 127;
    rig.R().waitKind = kWaitClick;
    QuickButtonAction(rig.E(), kQuickAuto);
    EXPECT_EQ(rig.R().autoCountdown, 5 * (9 + 1));
}

// Without its picture the panic button changes nothing; with it the
// picture is the whole frame until a click, and the game is heard again
// after it.
TEST(QuickButtons, ThePanicPictureIsShownOnlyWhenItCanBeRead) {
    BarRig rig;
    TempDirectory game;
    ASSERT_TRUE(game.Create());
    // The game folder starts empty, so there is no panic picture.
    rig.E().st.config.gameDirectory = game.Path();
    rig.fakes.Install(rig.E());  // the message text's fake answers too
    RegisterQuickBar(rig.E());
    rig.fakes.log.clear();
    // The story stays on top, only the sound plays, and the reported error names PANIC.BMP.
    QuickButtonAction(rig.E(), kQuickPanic);
    EXPECT_EQ(TopOverlay(rig.E()), ScreenId::Story);
    EXPECT_EQ(rig.fakes.log, std::vector<std::string>{"PlaySystemSound 9"}) << "no volumes, the message as it was";
    EXPECT_NE(rig.Errors().find("PANIC.BMP"), std::string::npos) << rig.Errors();

    BmpFileLayout bmp{8, 8, 24};
    bmp.data = BmpRows(8, 8, 24, false, [](int, int) { return 0x00FF00u; });
    const std::vector<uint8_t> bytes = WriteBmp(bmp);
    // The picture is written as panic.bmp in lowercase, yet it is shown below, so the lookup does
    // not depend on matching the error's uppercase name.
    ASSERT_TRUE(WriteFileAtomic(game.Path() + "/panic.bmp", bytes.data(), bytes.size()));
    QuickButtonAction(rig.E(), kQuickPanic);
    EXPECT_EQ(TopOverlay(rig.E()), ScreenId::Panic);
    // Showing the panic picture finishes the message and applies the volumes once.
    EXPECT_EQ(rig.fakes.Count("ShowRestOfMessage"), 1);
    EXPECT_EQ(rig.fakes.Count("ApplyVolumes"), 1);
    rig.Frame();
    EXPECT_EQ(rig.Pixel(3, 3), kGreen);
    EXPECT_EQ(rig.Pixel(100, 500), kBlack) << "nothing else";
    RestoreGraphics(rig.E(), 1);
    rig.Frame();
    EXPECT_EQ(rig.Pixel(3, 3), kGreen) << "read again after an image restore";
    LeaveScreen(rig.E(), ScreenId::Panic);
    rig.E().screens.Of(ScreenId::Panic).Close(rig.E());
    // Closing the panic screen applies the volumes a second time, and the normal frame returns.
    EXPECT_EQ(rig.fakes.Count("ApplyVolumes"), 2);
    rig.Frame();
    EXPECT_EQ(rig.Pixel(10, 500), kGrey);
}

}  // namespace
}  // namespace kove::testing
