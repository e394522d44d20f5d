// Screen transitions on a small headless screen: how many frames each
// effect lasts (by display rate and late frames), clicks and S3, skipping,
// bad effect numbers, the generated patterns at awkward sizes, the script
// commands, and golden frames of a fade, a rule, blinds and a circle.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../e2e/e2e_util.h"
#include "../script/script_rig.h"
#include "graph/compose.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "main/frame_loop.h"
#include "main/screen_stack.h"

namespace kove {
namespace {

class Transitions : public ::testing::Test {
protected:
    std::unique_ptr<testing::HeadlessEngine> rig;
    Kit* kit = nullptr;
    Engine* e = nullptr;

    void SetUp() override { Make(96, 72); }
    void TearDown() override {
        if (e) EndTransition(*e);
    }
    void Make(int w, int h) {
        rig = std::make_unique<testing::HeadlessEngine>(testing::HeadlessEngine::Options{w, h, ""});
        kit = &rig->K();
        e = &rig->E();
        e->st.vars.S[16] = 60;
        e->st.startup.randomSeed = 5;
        OpenScreen(*e, ScreenId::Story);
    }
    TransitionState& T() { return e->st.transition; }
    RunState& R() { return e->st.run; }

    // A rule picture of our own: a left-to-right ramp.
    void SetRamp() {
        const int w = e->st.config.gameWidth, h = e->st.config.gameHeight;
        KitSoftImageHandle s = KitCreateSoftImageXRGB(*kit, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int v = x * 255 / w;
                reinterpret_cast<uint32_t*>(KitSoftImagePixels(*kit, s) + y * KitSoftImagePitch(*kit, s))[x] =
                    0xFF000000u | uint32_t(v) * 0x010101u;
            }
        T().ruleSoft.Reset(*kit, s);
        T().ruleGraph.Reset(*kit, KitCreateRuleImageFromSoft(*kit, s));
    }

    // Old scene: four coloured quarters; new scene: grey stripes.
    void DrawOldScene() {
        const int w = e->st.config.gameWidth, h = e->st.config.gameHeight;
        KitSetDrawTarget(*kit, kKitBackBuffer);
        KitDrawBox(*kit, 0, 0, w / 2, h / 2, 0xD02020, 1);
        KitDrawBox(*kit, w / 2, 0, w, h / 2, 0x20A0D0, 1);
        KitDrawBox(*kit, 0, h / 2, w / 2, h, 0xE0C020, 1);
        KitDrawBox(*kit, w / 2, h / 2, w, h, 0x8040C0, 1);
    }
    void DrawNewScene() {
        const int w = e->st.config.gameWidth, h = e->st.config.gameHeight;
        for (int y = 0; y < h; y += 8) KitDrawBox(*kit, 0, y, w, y + 8, (y / 8) % 2 ? 0x303030 : 0xC0C0C0, 1);
    }

    // Frames the transition draws until it ends (the last one included).
    int CountFrames(int type, int late = 0, int limit = 2000) {
        DrawOldScene();
        BeginTransition(*e, type);
        int frames = 0;
        R().lateFrames = late;
        while (T().type != 0 && frames < limit) {
            StepTransition(*e);
            DrawTransition(*e);
            ++frames;
        }
        return frames;
    }
};

TEST_F(Transitions, FrameCountsByTypeRateAndLateFrames) {
    SetRamp();
    struct Case {
        int type, speed, hz, late, frames;
    };
    const Case cases[] = {
        {1, 0, 60, 0, 8},  {1, 0, 60, 1, 4},  {1, 0, 120, 0, 16}, {1, 0, 0, 0, 8},  // S16 0 counts as 60
        {2, 0, 60, 0, 16}, {3, 0, 60, 0, 64}, {5, 0, 60, 0, 16},  {6, 0, 60, 0, 32},
        {7, 0, 60, 0, 64}, {9, 0, 60, 0, 32}, {14, 0, 60, 0, 32}, {14, 1, 60, 0, 16},
        {14, 4, 60, 0, 256}, {15, 0, 60, 0, 32}, {24, 3, 60, 1, 64},
        // Blinds on 96 x 72: m > 96 / 32 + 32 = 35 and m > 72 / 24 + 24 = 27.
        {11, 0, 60, 0, 36}, {13, 0, 60, 0, 36}, {12, 0, 60, 0, 28}, {11, 1, 60, 0, 12},
        {11, 9, 60, 0, 36},  // speeds outside 0..4 count as 0
        // Circles: 3W / 5 = 57, r = 20p (17) or 57 - 20p (18).
        {17, 0, 60, 0, 3}, {18, 0, 60, 0, 3}, {17, 4, 60, 0, 20},
        // Timed: 130 is 300 ms at 17 ms a frame, late frames not counted.
        {130, 0, 60, 0, 18}, {130, 0, 60, 3, 18}, {128, 0, 60, 0, 6}, {130, 0, 30, 0, 9},
    };
    for (const Case& c : cases) {
        e->st.vars.S[11] = c.speed;
        e->st.vars.S[16] = c.hz;
        EXPECT_EQ(CountFrames(c.type, c.late), c.frames)
            << "type " << c.type << " speed " << c.speed << " hz " << c.hz << " late " << c.late;
        EXPECT_EQ(R().presentationWait, 0);
        EXPECT_EQ(e->st.vars.S[11], 0);  // reset when a transition ends
        EXPECT_EQ(T().capture.get(), kKitNoGraph);
        EXPECT_EQ(T().patternGraph.get(), kKitNoGraph);
    }
    EXPECT_NE(T().ruleGraph.get(), kKitNoGraph);  // the rule picture stays
}

TEST_F(Transitions, BeginHoldsTheScriptAndGrabsTheScreen) {
    DrawOldScene();
    e->st.vars.S[19] = 1;
    BeginTransition(*e, 2);
    EXPECT_EQ(R().presentationWait, 2);
    EXPECT_EQ(R().endSlice, 1);
    EXPECT_EQ(e->st.vars.S[19], 0);
    ASSERT_NE(T().capture.get(), kKitNoGraph);
    KitPixelsView v = KitImageView(*kit, T().capture.get());
    EXPECT_EQ(v.w, 96);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(v.pixels)[0] & 0xFFFFFF, 0xD02020u);

    EndTransition(*e);
    e->st.vars.S[3] = 1;  // effects may not be cut
    BeginTransition(*e, 2);
    EXPECT_EQ(R().presentationWait, 1);
}

TEST_F(Transitions, EffectsWithoutATransition) {
    struct Case {
        int type, skip, fast, s3;
        bool runs, continues, reported;
    };
    const Case cases[] = {
        {0, 0, 0, 0, false, true, false},
        {4, 0, 0, 0, false, false, false},
        {-1, 0, 0, 0, false, false, false},
        {5, 1, 0, 0, false, false, false},   // skipping
        {5, 0, 1, 0, false, false, false},   // fast effects (G62)
        {5, 1, 1, 1, true, false, false},    // S3 keeps it
        {25, 0, 0, 0, false, true, true},    // no such effect: as 0, reported
        {125, 0, 0, 0, false, true, true},
        {126, 0, 0, 0, false, false, false}, // timed types without a time end at once
        {127, 0, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        R() = RunState{};
        R().SkipMode = c.skip;
        e->st.vars.G[62] = c.fast;
        e->st.vars.S[3] = c.s3;
        const std::string before = testing::ReadText(rig->DataDir() + "/ERR_LOG.TXT");
        BeginTransition(*e, c.type);
        EXPECT_EQ(T().type != 0, c.runs) << c.type;
        EXPECT_EQ(R().presentationWait != 0, c.runs) << c.type;
        EXPECT_EQ(R().continueSlice != 0, c.continues) << c.type;
        EXPECT_EQ(testing::ReadText(rig->DataDir() + "/ERR_LOG.TXT") != before, c.reported) << c.type;
        EndTransition(*e);
    }
}

TEST_F(Transitions, AClickCutsTheEffectUnlessS3IsSet) {
    for (int s3 : {0, 1}) {
        e->st.vars.S[3] = s3;
        e->st.vars.S[11] = 2;
        BeginTransition(*e, 3);
        StepTransition(*e);
        DrawTransition(*e);
        EXPECT_EQ(OnButtonsPressed(*e, 1), s3 == 0);
        EXPECT_EQ(T().type, s3 ? 3 : 0);
        EXPECT_EQ(R().presentationWait, s3 ? 1 : 0);
        EXPECT_EQ(e->st.vars.S[19], s3 ? 0 : 1);
        if (s3) EXPECT_NE(T().capture.get(), kKitNoGraph);
        else EXPECT_EQ(T().capture.get(), kKitNoGraph);
        EndTransition(*e);
    }
}

TEST_F(Transitions, AFailedGrabLeavesNoCapture) {
    e->st.config.gameWidth = 0;  // nothing can be grabbed
    BeginTransition(*e, 1);
    EXPECT_EQ(T().capture.get(), kKitNoGraph);
    EXPECT_EQ(T().type, 1);
    StepTransition(*e);
    DrawTransition(*e);  // types 1 and 3 end at once without a capture
    EXPECT_EQ(T().type, 0);
    EXPECT_EQ(R().presentationWait, 0);
}

TEST_F(Transitions, PatternsFillTheScreenAtAnySize) {
    const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {100, 41}, {801, 3}, {1280, 720}};
    for (auto [w, h] : sizes) {
        e->st.config.gameWidth = w;
        e->st.config.gameHeight = h;
        for (int p = 0; p <= 9; ++p) {
            MakeMask(*e, p);
            ASSERT_NE(T().patternSoft.get(), kKitNoSoftImage);
            int pw = 0, ph = 0;
            KitSoftImageSize(*kit, T().patternSoft.get(), &pw, &ph);
            EXPECT_EQ(pw, w);
            EXPECT_EQ(ph, h);
            ASSERT_NE(T().patternGraph.get(), kKitNoGraph);
        }
    }
    auto at = [&](int x, int y) {
        const KitSoftImageHandle pattern = T().patternSoft.get();
        return int(KitSoftImagePixels(*kit, pattern)[y * KitSoftImagePitch(*kit, pattern) + x]);
    };
    // Pattern 0 with an odd height: even rows from the top, odd rows from
    // the bottom, every row set.
    e->st.config.gameWidth = 2;
    e->st.config.gameHeight = 5;
    MakeMask(*e, 0);
    EXPECT_EQ((std::vector<int>{at(0, 0), at(0, 1), at(0, 2), at(0, 3), at(0, 4)}),
              (std::vector<int>{0, 153, 102, 51, 204}));
    // Pattern 9 below 255 pixels: still a ramp.
    e->st.config.gameWidth = 10;
    e->st.config.gameHeight = 1;
    MakeMask(*e, 9);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(5, 0), 127);
    EXPECT_EQ(at(9, 0), 229);
    // Pattern 8: no block is left out, however wide the screen.
    e->st.config.gameWidth = 1000;
    e->st.config.gameHeight = 90;
    MakeMask(*e, 8);
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_GT(at(999, 89), 200);
    EXPECT_GT(at(999, 0), at(960 - 1, 0));
}

TEST_F(Transitions, RandomPatternsFollowTheSeed) {
    MakeMask(*e, 2);
    std::vector<uint8_t> first(KitSoftImagePixels(*kit, T().patternSoft.get()),
                               KitSoftImagePixels(*kit, T().patternSoft.get()) + 96 * 72);
    e->st.vars.random = RandomGenerator{};
    MakeMask(*e, 2);
    std::vector<uint8_t> again(KitSoftImagePixels(*kit, T().patternSoft.get()),
                               KitSoftImagePixels(*kit, T().patternSoft.get()) + 96 * 72);
    EXPECT_EQ(first, again);
}

// Golden frames: first, middle and last drawn frame of each effect, side
// by side in one picture per effect.
TEST_F(Transitions, GoldenFrames) {
    Make(64, 48);
    SetRamp();
    struct Case {
        const char* name;
        int type, speed;
    };
    const Case cases[] = {{"fade", 2, 0}, {"rule", 6, 0}, {"blinds", 11, 0}, {"circle", 17, 4}, {"pattern", 16, 0}};
    for (const Case& c : cases) {
        // Run once to count the frames.
        e->st.vars.S[11] = c.speed;
        const int total = CountFrames(c.type) - 1;  // the last drawn frame
        e->st.vars.S[11] = c.speed;
        const int wanted[3] = {1, (total + 1) / 2, total};
        KitSoftImageHandle strip = KitCreateSoftImageXRGB(*kit, 64 * 3, 48);
        DrawOldScene();
        BeginTransition(*e, c.type);
        for (int frame = 1, shot = 0; frame <= total && shot < 3; ++frame) {
            DrawNewScene();
            StepTransition(*e);
            DrawTransition(*e);
            if (frame != wanted[shot]) continue;
            KitPixelsView v = KitBackBufferView(*kit);
            for (int y = 0; y < 48; ++y)
                std::memcpy(KitSoftImagePixels(*kit, strip) + y * KitSoftImagePitch(*kit, strip) + shot * 64 * 4,
                            v.pixels + y * v.pitch, 64 * 4);
            ++shot;
        }
        EndTransition(*e);
        const std::string png = rig->DataDir() + "/" + c.name + ".png";
        ASSERT_TRUE(KitSaveSoftImagePng(*kit, strip, png));
        EXPECT_EQ(e2e::CompareWithGolden(png, std::string("transition_") + c.name), "");
    }
}

// The frame composition draws the running transition over the scene.
TEST_F(Transitions, ComposedFramesCarryTheTransition) {
    DrawOldScene();
    BeginTransition(*e, 1);
    int frames = 0;
    uint32_t previous = 0xD02020;
    while (T().type != 0 && frames < 20) {
        e->subsystems.Animate(*e);  // the transition steps, then the frame draws it
        ComposeFrame(*e);
        ++frames;
        const uint32_t px = reinterpret_cast<const uint32_t*>(KitBackBufferView(*kit).pixels)[0] & 0xFFFFFF;
        EXPECT_LT(px >> 16, previous >> 16) << frames;  // the red of the old scene fades out
        previous = px;
    }
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(previous, 0u);  // the empty new scene is black
}

// The frames of the frame loop carry a transition to its end, where the
// wait it set ends.
TEST_F(Transitions, GameFramesRunItUntilTheEnd) {
    BeginTransition(*e, 2);
    while (R().presentationWait != kPresentationNone && R().frameCounter < 100) ASSERT_TRUE(RunFrame(*e, FrameKind::Game));
    EXPECT_EQ(T().type, 0);
    EXPECT_EQ(R().presentationWait, 0);
    EXPECT_EQ(R().frameCounter, 16);
}

// S12 of 2 or more: the script goes on while effects play; 0 and 1 wait.
TEST(TransitionCommands, ScriptsRunThroughEffectsOnlyWhenS12SaysSo) {
    for (int policy : {0, 1, 2, 3}) {
        testing::ScriptRig rig({{"_start", "!S12=" + std::to_string(policy) +
                                               "\n@BG X,1\n!V1=1\n@BG X,1000\n!V2=1\n@END\n"}});
        rig.E().st.vars.S[16] = 60;
        rig.Frames(3);
        const bool through = policy >= 2;
        EXPECT_NE(rig.E().st.transition.type, 0) << policy;  // the second effect still plays
        EXPECT_EQ(rig.Vars().V[1], through ? 1 : 0) << policy;
        EXPECT_EQ(rig.Vars().V[2], through ? 1 : 0) << policy;
    }
}

// The commands, run by the interpreter.
TEST(TransitionCommands, UpdateMakeMaskMaskAndMfade) {
    testing::ScriptRig rig({{"_start",
                             "@MAKE_MASK 9\n"
                             "@UPDATE 1500\n"
                             "@MASK NOPE\n"
                             "@MFADE 0,NOPE\n"
                             "@UPDATE 0\n"
                             "@UPDATE 50\n"}});
    Engine& e = rig.E();
    e.st.vars.S[16] = 60;
    rig.Frame();
    EXPECT_NE(e.st.transition.patternSoft.get(), kKitNoSoftImage);  // MAKE_MASK ran
    EXPECT_EQ(e.st.transition.type, 127);       // 1500 ms
    EXPECT_EQ(e.st.transition.total, 1500);
    EXPECT_EQ(e.st.run.presentationWait, 2);
    rig.Frames(100);
    EXPECT_EQ(e.st.transition.type, 0);
    EXPECT_EQ(e.st.run.presentationWait, 0);
    const std::string errors = rig.Errors();
    EXPECT_NE(errors.find("NOPE"), std::string::npos) << errors;
    EXPECT_NE(errors.find("50"), std::string::npos) << errors;
    EXPECT_EQ(e.st.transition.ruleGraph.get(), kKitNoGraph);
}

}  // namespace
}  // namespace kove
