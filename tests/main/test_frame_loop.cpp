// Frame step and input routing, driven by the headless kit's scripted input
// with recording handlers in the hook table.
#include <gtest/gtest.h>

#include <memory>

#include "main/engine.h"
#include "main/frame_loop.h"
#include "platform/kit_internal.h"

namespace kove {
namespace {

struct Rig {
    std::unique_ptr<Kit, void (*)(Kit*)> kit{nullptr, nullptr};
    std::unique_ptr<Engine> e;
    std::vector<std::string> log;
    bool voice = false;

    explicit Rig(const std::string& input = "") {
        KitConfig c;
        c.headless = true;
        c.inputScriptText = input;
        c.inputScriptName = "test";
        std::string err;
        kit = KitCreate(c, &err);
        EXPECT_TRUE(kit) << err;
        KitSetScreenMode(*kit, 640, 480, 32, 60);
        KitInit(*kit);
        e = std::make_unique<Engine>(*kit);
        e->st.config.gameWidth = 640;
        e->st.config.gameHeight = 480;
        e->st.startup.windowScale = 1.0;
        e->st.run.mainMode = kModeScript;
        e->st.vars.S[1] = 1;  // in game
        auto& h = e->hooks;
        h.showRestOfMessage = [this](Engine& en) {
            log.push_back("rest");
            en.st.run.textTyping = 0;
        };
        h.endMessage = [this](Engine&) { log.push_back("end"); };
        h.stopVoice = [this](Engine&) { log.push_back("stopvoice"); };
        h.voicePlaying = [this](Engine&) { return voice; };
        h.openBacklog = [this](Engine&, int p) { log.push_back("backlog" + std::to_string(p)); };
        h.runScriptStep = [this](Engine&, int) {
            log.push_back("step");
            return 1;
        };
    }
    Engine& E() { return *e; }
    RunState& R() { return e->st.run; }
    void Frame() {
        KitProcessMessages(*kit);
        R().frameStartMs = KitNowMs(*kit);
        FrameStep(*e);
        KitFlip(*kit);
        ++R().frameCounter;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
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
    EXPECT_EQ(rig.Count("rest"), 1);
    EXPECT_EQ(rig.Count("end"), 0);
    EXPECT_EQ(rig.R().waitKind, 1);
    rig.Frames(4);
    EXPECT_EQ(rig.Count("end"), 1);
    EXPECT_EQ(rig.R().waitKind, 0);
}

TEST(FrameLoop, AutoModeWaitsForTheVoice) {
    Rig rig;
    rig.R().waitKind = 1;
    rig.R().autoMode = 1;
    rig.R().autoCountdown = 2;
    rig.voice = true;
    rig.Frames(5);  // the countdown sticks at 1 while the voice plays
    EXPECT_EQ(rig.R().waitKind, 1);
    EXPECT_EQ(rig.R().autoCountdown, 1);
    rig.voice = false;
    rig.Frame();  // the page turns one frame after the voice stops
    EXPECT_EQ(rig.Count("end"), 1);
    EXPECT_EQ(rig.R().waitKind, 0);
}

TEST(FrameLoop, WheelTowardsUserClicksAwayOpensBacklog) {
    Rig rig("2 move 20 20\n3 wheel -1\n5 wheel 1\n");
    rig.R().waitKind = 1;
    rig.Frames(4);
    EXPECT_EQ(rig.Count("end"), 1);
    EXPECT_EQ(rig.R().waitKind, 0);
    rig.R().waitKind = 1;
    rig.log.clear();
    rig.Frames(3);
    EXPECT_EQ(rig.Count("backlog2"), 1);
    EXPECT_EQ(rig.Count("end"), 0);
}

TEST(FrameLoop, CtrlSkipsWhileHeld) {
    Rig rig("2 keydown ctrl\n5 keyup ctrl\n");
    rig.Frames(3);
    EXPECT_EQ(rig.R().SkipMode, 1);
    EXPECT_EQ(rig.R().ctrlSkip, 1);
    EXPECT_EQ(rig.E().st.vars.S[8], 1);
    EXPECT_EQ(rig.Count("stopvoice"), 1);
    rig.Frames(3);
    EXPECT_EQ(rig.R().SkipMode, 0);
    EXPECT_EQ(rig.E().st.vars.S[8], 0);
}

TEST(FrameLoop, NothingReachesHandlersWhileInactive) {
    Rig rig("2 keydown ctrl\n3 click left 10 10\n");
    rig.kit->input.active = false;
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
    rig.E().hooks.runScriptStep = [&](Engine& en, int) {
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
    rig.E().hooks.runScriptStep = [&](Engine&, int) { return ++n < 3 ? 2 : 0x101; };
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
        KitSetWindowScale(*rig.kit, c.dragged, -1.0);
        rig.Frame();
        double sx = 0, sy = 0;
        KitGetWindowScale(*rig.kit, &sx, &sy);
        EXPECT_DOUBLE_EQ(sx, c.expectScale) << c.mode << " " << c.dragged;
        EXPECT_EQ(KitMenuHasItem(*rig.kit, "標準サイズ"), c.itemAdded) << c.mode;
        if (c.itemAdded) {
            // Choosing the item returns to scale 1.0 and removes it.
            KitMenuChoose(*rig.kit, "標準サイズ");
            rig.Frame();
            KitGetWindowScale(*rig.kit, &sx, &sy);
            EXPECT_DOUBLE_EQ(sx, 1.0);
            EXPECT_FALSE(KitMenuHasItem(*rig.kit, "標準サイズ"));
            EXPECT_EQ(rig.R().standardSizeItemShown, 0);
        }
    }
}

TEST(FrameLoop, DroppedScriptReturnsToTheScript) {
    Rig rig("2 drop /home/me/game/Chapter2.S\n");
    std::string started;
    rig.E().hooks.jumpToScript = [&](Engine&, const std::string& name) { started = name; };
    rig.R().mainMode = kModeChoice;
    rig.R().overlay = kOverlayConfig;
    rig.Frames(3);
    EXPECT_EQ(started, "Chapter2");
    EXPECT_EQ(rig.R().mainMode, kModeScript);
    EXPECT_EQ(rig.R().overlay, kOverlayNone);
    EXPECT_EQ(KitDropCount(*rig.kit), 0);
}

}  // namespace
}  // namespace kove
