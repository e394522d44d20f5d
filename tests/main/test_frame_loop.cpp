// Frame step and input routing, driven by the headless kit's scripted input
// with recording fakes for the interpreter and the other subsystems.
#include <gtest/gtest.h>

#include <memory>

#include "main/engine.h"
#include "main/frame_loop.h"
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
    void ResetChoiceFlags(Engine&) override {}
};

struct Rig : testing::HeadlessEngine {
    std::vector<std::string>& log = fakes.log;
    FakeScript script{fakes.log};

    explicit Rig(const std::string& input = "") : HeadlessEngine(Options{640, 480, input}) {
        E().st.startup.windowScale = 1.0;
        E().st.run.mainMode = kModeScript;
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
    rig.R().mainMode = kModeChoice;
    rig.R().overlay = kOverlayConfig;
    rig.Frames(3);
    EXPECT_EQ(rig.script.started, "Chapter2");
    EXPECT_EQ(rig.R().mainMode, kModeScript);
    EXPECT_EQ(rig.R().overlay, kOverlayNone);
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
        Overlay overlay;
        MainMode mode;
        std::vector<std::string> calls;  // what the screens and services saw
        bool consumed;
        Overlay overlayAfter;
    } cases[] = {
        // The system-button bar is offered every click first in modes 1 to 5.
        {kOverlayWindowHidden, kModeScript, {"system-button bar Pressed 1", "StopVoice", "ShowWindow 500"}, true,
         kOverlayNone},
        {kOverlayBacklog, kModeRoll, {"StopVoice", "backlog Pressed 1"}, true, kOverlayBacklog},
        {kOverlayBacklogInWindow, kModeRoll, {"StopVoice", "backlog in window Pressed 1"}, true,
         kOverlayBacklogInWindow},
        {kOverlayConfig, kModeChoice, {"system-button bar Pressed 1", "StopVoice", "configuration Pressed 1"}, true,
         kOverlayConfig},
        {kOverlaySaveLoad, kModeRoll, {"StopVoice", "save and load Pressed 1"}, true, kOverlaySaveLoad},
        {kOverlaySubScreen, kModeRoll, {"StopVoice", "game sub-screen Pressed 1"}, true, kOverlaySubScreen},
        {kOverlayPanic, kModeScript, {"system-button bar Pressed 1", "StopVoice", "panic picture Close"}, true,
         kOverlayNone},
        {kOverlayNone, kModeChoice,
         {"system-button bar Pressed 1", "StopVoice", "quick-button bar Pressed 1", "choice Pressed 1"}, true,
         kOverlayNone},
        {kOverlayNone, kModeClickMap, {"system-button bar Pressed 1", "StopVoice", "click map Pressed 1"}, true,
         kOverlayNone},
        {kOverlayNone, kModeGameScreen, {"system-button bar Pressed 1", "StopVoice", "game screen Pressed 1"}, true,
         kOverlayNone},
        {kOverlayNone, kModeViewer, {"system-button bar Pressed 1", "StopVoice", "viewer Pressed 1"}, true,
         kOverlayNone},
        {kOverlayNone, kModeRoll, {"StopVoice", "roll Pressed 1"}, true, kOverlayNone},
        // Halted: the text rule; with no wait a click is taken and nothing happens.
        {kOverlayNone, kModeHalted, {"StopVoice"}, true, kOverlayNone},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.R().mainMode = c.mode;
        rig.R().overlay = c.overlay;
        rig.log.clear();
        EXPECT_EQ(OnButtonsPressed(rig.E(), 1), c.consumed) << c.overlay << " " << c.mode;
        EXPECT_EQ(rig.log, c.calls) << c.overlay << " " << c.mode;
        EXPECT_EQ(rig.R().overlay, c.overlayAfter) << c.overlay << " " << c.mode;
    }
}

// The wheel by overlay: the backlogs and the sub-screen take it, the
// screens of menus leave it, and without an overlay a turn away from the
// player opens the backlog.
TEST(FrameLoop, TheWheelFollowsTheOverlay) {
    struct Case {
        Overlay overlay;
        std::vector<std::string> calls;
        bool consumed;
    } cases[] = {
        {kOverlayNone, {"ShowRestOfMessage", "OpenBacklog 2"}, true},
        {kOverlayWindowHidden, {}, false},
        {kOverlayBacklog, {"backlog Wheel 1"}, true},
        {kOverlayBacklogInWindow, {"backlog in window Wheel 1"}, true},
        {kOverlayConfig, {}, false},
        {kOverlaySaveLoad, {}, false},
        {kOverlaySubScreen, {"game sub-screen Wheel 1"}, true},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.R().overlay = c.overlay;
        rig.R().mouseX = rig.R().mouseY = 20;
        rig.log.clear();
        EXPECT_EQ(OnWheel(rig.E(), 1), c.consumed) << c.overlay;
        EXPECT_EQ(rig.log, c.calls) << c.overlay;
    }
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
        MainMode mainMode;
        int scriptSteps, fadeSteps;
    };
    const Case cases[] = {
        {"game", FrameKind::Game, kModeScript, 1, 1},
        {"modal", FrameKind::Modal, kModeScript, 0, 1},
        {"transition wait", FrameKind::TransitionWait, kModeScript, 0, 1},
        {"warm-up", FrameKind::WarmUp, kModeScript, 0, 0},
        {"a screen in place of the story", FrameKind::Modal, kModeClickMap, 0, 0},
    };
    constexpr int kFadeFrames = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.R().mainMode = c.mainMode;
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
