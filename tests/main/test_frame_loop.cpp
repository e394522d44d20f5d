// Frame step and input routing, driven by the headless kit's scripted input
// with recording fakes for the interpreter and the other subsystems.
#include <gtest/gtest.h>

#include <memory>

#include "main/engine.h"
#include "main/frame_loop.h"
#include "main/screen_stack.h"
#include "platform/kit_internal.h"
#include "tests/support/headless_engine.h"

namespace kove {
namespace {

// The interpreter as the frame loop sees it: each step is logged.
struct FakeScript final : ScriptService {
    std::vector<std::string>& log;
    std::function<int(Engine&)> step;  // the step's answer (default: stop the slice)
    std::string started;
    explicit FakeScript(std::vector<std::string>& l) : log(l) {}
    int RunStep(Engine& e, int) override {
        log.push_back("step");
        return step ? step(e) : 1;
    }
    void StartScript(Engine&, const std::string& name) override { started = name; }
};

struct Rig : testing::HeadlessEngine {
    std::vector<std::string>& log = fakes.log;
    FakeScript script{fakes.log};

    explicit Rig(const std::string& input = "", bool fakeScreens = true)
        : HeadlessEngine(Options{640, 480, input, fakeScreens}) {
        E().st.startup.windowScale = 1.0;
        OpenScreen(E(), ScreenId::Story);
        E().st.vars.S[1] = 1;  // in game
        E().services.script = &script;
        // Showing the rest of a message ends its typing.
        fakes.onCall = [](Engine& en, const std::string& call) {
            if (call == "ShowRestOfMessage") en.st.run.textTyping = 0;
        };
    }
    int Count(const std::string& what) const { return int(std::count(log.begin(), log.end(), what)); }
};

TEST(FrameLoop, LateFramesCountWholePeriodsUpToEight) {
    const std::pair<int, int> cases[] = {{0, 0}, {15, 0}, {16, 1}, {31, 1}, {32, 2}, {143, 8}, {144, 0}, {1000, 0}};
    for (auto [ms, late] : cases) EXPECT_EQ(LateFramesFor(ms), late) << ms;
}

TEST(FrameLoop, ClickWhileTypingShowsTheRestThenSecondClickEnds) {
    Rig rig("2 click left 10 10\n6 click left 10 10\n");
    rig.R().waitKind = 1;
    rig.R().textTyping = 1;
    rig.Frames(4);
    EXPECT_EQ(rig.Count("ShowRestOfMessage"), 1);
    EXPECT_EQ(rig.Count("EndMessage"), 0);
    EXPECT_EQ(rig.R().waitKind, 1);
    rig.Frames(4);
    EXPECT_EQ(rig.Count("EndMessage"), 1);
    EXPECT_EQ(rig.R().waitKind, 0);
}

TEST(FrameLoop, AutoModeWaitsForTheVoice) {
    Rig rig;
    rig.R().waitKind = 1;
    rig.R().autoMode = 1;
    rig.R().autoCountdown = 2;
    rig.fakes.voicePlaying = true;
    rig.Frames(5);  // the countdown sticks at 1 while the voice plays
    EXPECT_EQ(rig.R().waitKind, 1);
    EXPECT_EQ(rig.R().autoCountdown, 1);
    rig.fakes.voicePlaying = false;
    rig.Frame();  // the page turns one frame after the voice stops
    EXPECT_EQ(rig.Count("EndMessage"), 1);
    EXPECT_EQ(rig.R().waitKind, 0);
}

TEST(FrameLoop, WheelTowardsUserClicksAwayOpensBacklog) {
    Rig rig("2 move 20 20\n3 wheel -1\n5 wheel 1\n");
    rig.R().waitKind = 1;
    rig.Frames(4);
    EXPECT_EQ(rig.Count("EndMessage"), 1);
    EXPECT_EQ(rig.R().waitKind, 0);
    rig.R().waitKind = 1;
    rig.log.clear();
    rig.Frames(3);
    EXPECT_EQ(rig.Count("OpenBacklog 2"), 1);
    EXPECT_EQ(rig.Count("EndMessage"), 0);
}

TEST(FrameLoop, CtrlSkipsWhileHeld) {
    Rig rig("2 keydown ctrl\n5 keyup ctrl\n");
    rig.Frames(3);
    EXPECT_EQ(rig.R().SkipMode, 1);
    EXPECT_EQ(rig.R().ctrlSkip, 1);
    EXPECT_EQ(rig.E().st.vars.S[8], 1);
    EXPECT_EQ(rig.Count("StopVoice"), 1);
    rig.Frames(3);
    EXPECT_EQ(rig.R().SkipMode, 0);
    EXPECT_EQ(rig.E().st.vars.S[8], 0);
}

TEST(FrameLoop, NothingReachesHandlersWhileInactive) {
    Rig rig("2 keydown ctrl\n3 click left 10 10\n");
    rig.K().input.active = false;
    rig.R().waitKind = 2;
    rig.Frames(6);
    EXPECT_EQ(rig.R().SkipMode, 0);
    EXPECT_EQ(rig.R().waitKind, 2);
}

TEST(FrameLoop, TimedWaitOf100MsEndsAfterSevenFrames) {
    Rig rig;
    rig.R().waitTimerMs = 100;
    rig.Frames(6);
    EXPECT_GT(rig.R().waitTimerMs, 0);
    EXPECT_EQ(rig.Count("step"), 0);
    rig.Frame();
    EXPECT_EQ(rig.R().waitTimerMs, 0);
    rig.Frame();
    EXPECT_EQ(rig.Count("step"), 1);
}

TEST(FrameLoop, SliceStopsAtTheBudgetAndGuardsEndlessContinues) {
    Rig rig;
    int calls = 0;
    rig.script.step = [&](Engine& en) {
        ++calls;
        en.st.run.continueSlice = 1;  // a record that always asks to go on
        return 0;
    };
    rig.Frame();
    EXPECT_EQ(calls, kMaxRecordsPerSlice);
    EXPECT_EQ(rig.R().sliceGuardReported, 1);
    // A result of 2 (any other non-zero byte) runs the next record at once;
    // 0x101 compares as 1 and stops.
    int n = 0;
    rig.script.step = [&](Engine&) { return ++n < 3 ? 2 : 0x101; };
    rig.Frame();
    EXPECT_EQ(n, 3);
}

TEST(FrameLoop, WindowScaleFollowsTheResizeMode) {
    struct Case {
        int mode;
        double dragged;
        double expectScale;
        bool itemAdded;
    } cases[] = {
        {0, 1.5, 1.5, true}, {0, 0.5, 0.5, true}, {1, 1.5, 1.0, false},
        {2, 1.5, 1.5, true}, {2, 0.5, 1.0, false},
    };
    for (auto& c : cases) {
        Rig rig;
        rig.R().windowResizeMode = c.mode;
        KitSetWindowScale(rig.K(), c.dragged, -1.0);
        rig.Frame();
        double sx = 0, sy = 0;
        KitGetWindowScale(rig.K(), &sx, &sy);
        EXPECT_DOUBLE_EQ(sx, c.expectScale) << c.mode << " " << c.dragged;
        EXPECT_EQ(KitMenuHasItem(rig.K(), "標準サイズ"), c.itemAdded) << c.mode;
        if (c.itemAdded) {
            // Choosing the item returns to scale 1.0 and removes it.
            KitMenuChoose(rig.K(), "標準サイズ");
            rig.Frame();
            KitGetWindowScale(rig.K(), &sx, &sy);
            EXPECT_DOUBLE_EQ(sx, 1.0);
            EXPECT_FALSE(KitMenuHasItem(rig.K(), "標準サイズ"));
            EXPECT_EQ(rig.R().standardSizeItemShown, 0);
        }
    }
}

TEST(FrameLoop, DroppedScriptReturnsToTheScript) {
    Rig rig("2 drop /home/me/game/Chapter2.S\n");
    OpenScreen(rig.E(), ScreenId::ChoiceMenu);
    OpenScreen(rig.E(), ScreenId::Config);
    rig.Frames(3);
    EXPECT_EQ(rig.script.started, "Chapter2");
    EXPECT_EQ(ModeScreen(rig.E()), ScreenId::Story);
    EXPECT_EQ(TopOverlay(rig.E()), ScreenId::Story);
    EXPECT_EQ(KitDropCount(rig.K()), 0);
}

// Input given for the warm-up frames before the first frame is not lost:
// a key held and let go there reaches the engine.
TEST(FrameLoop, InputDuringTheWarmUpIsDelivered) {
    Rig rig("2 keydown ctrl\n4 keyup ctrl\n");
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(RunFrame(rig.E(), FrameKind::WarmUp));
    EXPECT_EQ(rig.Count("StopVoice"), 1);  // Ctrl stops the voice and skips
    EXPECT_EQ(rig.R().SkipMode, 0);        // and letting go ends the skipping
    EXPECT_EQ(rig.R().frameCounter, 6);
    EXPECT_EQ(rig.Count("step"), 0);  // the script does not run yet
}

// Where a left click goes with each overlay and in each main mode: the
// routing table against the rules the input routing must follow.
TEST(FrameLoop, AClickGoesToTheScreenThatOwnsTheFrame) {
    struct Case {
        ScreenId overlay;  // Story: none
        ScreenId mode;
        std::vector<std::string> calls;  // what the screens and services saw
        bool consumed;
        ScreenId overlayAfter;
    } cases[] = {
        // The system-button bar is offered every click first in modes 1 to 5.
        {ScreenId::WindowHidden, ScreenId::Story, {"system-button bar Pressed 1", "StopVoice", "ShowWindow 500"}, true,
         ScreenId::Story},
        {ScreenId::Backlog, ScreenId::Roll, {"StopVoice", "backlog Pressed 1"}, true, ScreenId::Backlog},
        {ScreenId::BacklogInWindow, ScreenId::Roll, {"StopVoice", "backlog in window Pressed 1"}, true,
         ScreenId::BacklogInWindow},
        {ScreenId::Config, ScreenId::ChoiceMenu, {"system-button bar Pressed 1", "StopVoice", "configuration Pressed 1"}, true,
         ScreenId::Config},
        {ScreenId::SaveLoad, ScreenId::Roll, {"StopVoice", "save and load Pressed 1"}, true, ScreenId::SaveLoad},
        {ScreenId::SubScreen, ScreenId::Roll, {"StopVoice", "game sub-screen Pressed 1"}, true, ScreenId::SubScreen},
        {ScreenId::Panic, ScreenId::Story, {"system-button bar Pressed 1", "StopVoice", "panic picture Close"}, true,
         ScreenId::Story},
        {ScreenId::Story, ScreenId::ChoiceMenu,
         {"system-button bar Pressed 1", "StopVoice", "quick-button bar Pressed 1", "choice Pressed 1"}, true,
         ScreenId::Story},
        {ScreenId::Story, ScreenId::ClickMap, {"system-button bar Pressed 1", "StopVoice", "click map Pressed 1"}, true,
         ScreenId::Story},
        {ScreenId::Story, ScreenId::GameScreen, {"system-button bar Pressed 1", "StopVoice", "game screen Pressed 1"}, true,
         ScreenId::Story},
        {ScreenId::Story, ScreenId::Viewer, {"system-button bar Pressed 1", "StopVoice", "viewer Pressed 1"}, true,
         ScreenId::Story},
        {ScreenId::Story, ScreenId::Roll, {"StopVoice", "roll Pressed 1"}, true, ScreenId::Story},
        // Halted: the text rule; with no wait a click is taken and nothing happens.
        {ScreenId::Story, ScreenId::Halted, {"StopVoice"}, true, ScreenId::Story},
    };
    for (const Case& c : cases) {
        Rig rig;
        OpenScreen(rig.E(), c.mode);
        if (c.overlay != ScreenId::Story) OpenScreen(rig.E(), c.overlay);
        rig.log.clear();
        EXPECT_EQ(OnButtonsPressed(rig.E(), 1), c.consumed) << int(c.overlay) << " " << int(c.mode);
        EXPECT_EQ(rig.log, c.calls) << int(c.overlay) << " " << int(c.mode);
        EXPECT_EQ(TopOverlay(rig.E()), c.overlayAfter) << int(c.overlay) << " " << int(c.mode);
    }
}

// The wheel by overlay: the backlogs and the sub-screen take it, the
// screens of menus leave it, and without an overlay a turn away from the
// player opens the backlog.
TEST(FrameLoop, TheWheelFollowsTheOverlay) {
    struct Case {
        ScreenId overlay;  // Story: none
        std::vector<std::string> calls;
        bool consumed;
    } cases[] = {
        {ScreenId::Story, {"ShowRestOfMessage", "OpenBacklog 2"}, true},
        {ScreenId::WindowHidden, {}, false},
        {ScreenId::Backlog, {"backlog Wheel 1"}, true},
        {ScreenId::BacklogInWindow, {"backlog in window Wheel 1"}, true},
        {ScreenId::Config, {}, false},
        {ScreenId::SaveLoad, {}, false},
        {ScreenId::SubScreen, {"game sub-screen Wheel 1"}, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        if (c.overlay != ScreenId::Story) OpenScreen(rig.E(), c.overlay);
        rig.R().mouseX = rig.R().mouseY = 20;
        rig.log.clear();
        EXPECT_EQ(OnWheel(rig.E(), 1), c.consumed) << int(c.overlay);
        EXPECT_EQ(rig.log, c.calls) << int(c.overlay);
    }
}

// Screens stack: the system menu, a save screen above it and an overwrite
// question above that (all stand-ins until they are built). Input goes to
// the top; each right click cancels one, back down to the story, which
// runs again once nothing holds it.
TEST(FrameLoop, StackedScreensTakeInputFromTheTopAndCancelOneByOne) {
    Rig rig("20 click left 100 100\n22 key a\n24 click right 100 100\n26 click right 100 100\n"
            "28 click right 100 100\n",
            /*fakeScreens=*/false);
    Engine& e = rig.E();
    OpenScreen(e, ScreenId::SystemMenu);
    OpenScreen(e, ScreenId::SaveLoad);
    OpenScreen(e, ScreenId::Confirmation);
    auto stack = [&] {
        std::vector<ScreenId> ids;
        for (int i = 0; i < rig.R().screens.Depth(); ++i) ids.push_back(rig.R().screens.At(i));
        return ids;
    };
    using S = ScreenId;
    EXPECT_EQ(stack(), (std::vector<S>{S::Story, S::SystemMenu, S::SaveLoad, S::Confirmation}));
    // A screen in place of the story goes beneath the open ones.
    OpenScreen(e, ScreenId::ChoiceMenu);
    EXPECT_EQ(stack(), (std::vector<S>{S::Story, S::ChoiceMenu, S::SystemMenu, S::SaveLoad, S::Confirmation}));
    OpenScreen(e, ScreenId::Story);

    rig.Frames(23);  // the left click and the key reach the panel only
    EXPECT_EQ(rig.Count("step"), 0) << "the story is held";
    EXPECT_EQ(rig.Count("PressQuickButton 4"), 0) << "keys stop at the panel";
    EXPECT_EQ(rig.Count("StopVoice"), 0);
    EXPECT_EQ(stack().size(), 4u);
    EXPECT_NE(rig.Errors().find("confirmation panel"), std::string::npos) << rig.Errors();

    const std::vector<std::vector<S>> after = {
        {S::Story, S::SystemMenu, S::SaveLoad},
        {S::Story, S::SystemMenu},
        {S::Story},
    };
    for (const auto& expected : after) {
        rig.Frames(2);
        EXPECT_EQ(stack(), expected);
    }
    EXPECT_EQ(rig.Count("step"), 0) << "a screen held the frame until the last cancel";
    rig.Frame();
    EXPECT_EQ(rig.Count("step"), 1) << "the story runs again";
}

}  // namespace
}  // namespace kove

namespace kove {
namespace {

// The window's fade stands for every animation: it steps once in each
// frame that composes, whether or not the script's step ran, and holds
// still where the frame draws no window (the warm-up composes nothing; the
// click map's screen replaces the story screen).
TEST(FrameLoop, AnimationsStepInEveryComposedFrameThatDrawsThem) {
    struct Case {
        const char* name;
        FrameKind kind;
        ScreenId open;  // Story: nothing above it
        int scriptSteps, fadeSteps;
    };
    const Case cases[] = {
        {"game", FrameKind::Game, ScreenId::Story, 1, 1},
        {"a panel holds the script", FrameKind::Game, ScreenId::Confirmation, 0, 1},
        {"warm-up", FrameKind::WarmUp, ScreenId::Story, 0, 0},
        {"a screen in place of the story", FrameKind::Game, ScreenId::ClickMap, 0, 0},
    };
    constexpr int kFadeFrames = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        OpenScreen(rig.E(), c.open);
        WindowFade& fade = rig.E().st.window.fade;
        fade = {.running = 1, .alpha16 = 0, .step = 0x1000, .framesLeft = kFadeFrames, .target = 0xFFFF};
        ASSERT_TRUE(RunFrame(rig.E(), c.kind));
        EXPECT_EQ(rig.Count("step"), c.scriptSteps);
        EXPECT_EQ(kFadeFrames - fade.framesLeft, c.fadeSteps);
        EXPECT_EQ(fade.alpha16, c.fadeSteps * 0x1000);
    }
}

}  // namespace
}  // namespace kove
