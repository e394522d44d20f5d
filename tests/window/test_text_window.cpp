// The text window from compiled scripts on an 800 × 600 game: the geometry
// each window type writes (and a new game writing it again), the custom
// window's picture, the colour setting, fade timing at any display rate,
// and fades that replace each other without leaving the window or the
// script stuck.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "main/startup.h"
#include "main/subsystem.h"
#include "tests/window/window_rig.h"
#include "window/text_window.h"

namespace kove::testing {
namespace {

// S182..S195 and S803, as a type leaves them.
std::vector<int> Geometry(WindowScript& rig) {
    std::vector<int> g;
    for (int n = svar::kClickWaitX; n <= svar::kNamePlateY; ++n) g.push_back(rig.S(n));
    g.push_back(rig.S(svar::kWindowType));
    return g;
}

TEST(WindowTypes, EachTypeWritesItsGeometryAndANewGameGoesBackToTheNormalWindow) {
    //                      S182 183  184  185 186 187  188  189 190 191 192 193 194  195  S803
    const std::vector<int> normal{0, 0, 0, 440, 40, 10, 760, 140, 20, 3, 36, 36, 20, -48, 0};
    const std::vector<int> textOnly{0, 0, 0, 0, 40, 40, 760, 400, 19, 10, 38, 34, 20, -48, 1};
    // The custom window keeps the normal window's grid and glyph steps.
    const std::vector<int> custom{5, 6, 100, 300, 20, 10, 600, 100, 20, 3, 36, 36, 0, -40, 2};
    WindowScript rig("@TW_MODE 1\n@STOP\n@CHG_TW TW_B,100,300,20,10,600,100,0,-40,5,6\n@STOP\n@TW_MODE 7\n@STOP\n");
    EXPECT_EQ(Geometry(rig), normal);
    rig.Frame();
    EXPECT_EQ(Geometry(rig), textOnly);
    rig.Frame();
    EXPECT_EQ(Geometry(rig), custom);
    rig.Frame();
    EXPECT_EQ(Geometry(rig), custom) << "a type outside 0..2 changes nothing";
    EXPECT_NE(rig.Errors().find("TW_MODE"), std::string::npos) << rig.Errors();
    // A new game clears bank S and sets the normal window up again.
    ResetGameState(rig.E());
    EXPECT_EQ(Geometry(rig), normal);
}

TEST(WindowTypes, WithGridsWorkedOutTheCustomWindowGetsAGridForItsOwnArea) {
    WindowScript rig("@CHG_TW TW_B,100,300,20,10,600,100,0,-40,0,0\n");
    rig.E().st.config.values.ints[cfgval::kAutoGrid] = 1;
    rig.Frame();
    EXPECT_EQ(rig.S(svar::kCharactersPerLine), 600 / 36 - 1);
    EXPECT_EQ(rig.S(svar::kLinesPerWindow), (100 - 10) / 36);
}

TEST(WindowPictures, EveryChgTwShowsItsPictureAndTheTextOnlyTypeShowsNone) {
    WindowScript rig(
        "@TW_SET 1\n@CHG_TW TW_B,100,300,20,10,600,100,0,-40,0,0\n@STOP\n"
        "@CHG_TW TW_C,100,300,20,10,600,100,0,-40,0,0\n@STOP\n@TW_MODE 1\n@STOP\n@TW_MODE 0\n@STOP\n");
    const struct {
        uint32_t at150x350, at10x500;
        const char* scene;
    } frames[] = {
        {kBlue, kBlack, "the first custom window"},
        {kGreen, kBlack, "a second CHG_TW while the custom window is shown"},
        {kBlack, kBlack, "text only"},
        {kBlack, kGrey, "the normal window"},
    };
    for (const auto& f : frames) {
        rig.Frame();
        EXPECT_EQ(rig.Pixel(150, 350), f.at150x350) << f.scene;
        EXPECT_EQ(rig.Pixel(10, 500), f.at10x500) << f.scene;
    }
}

TEST(WindowPictures, TheColourSettingRecoloursThePictureOfTheCurrentType) {
    WindowScript rig("@TW_SET 1\n@CHG_TW TW_B,100,300,20,10,600,100,0,-40,0,0\n@STOP\n@STOP\n@TW_MODE 0\n@STOP\n");
    rig.pictures["TW_B"].colour = 0x800000FF;  // half transparent: the colour keeps the alpha
    auto& G = rig.Vars().G;
    G[gvar::kWindowRed] = 200, G[gvar::kWindowGreen] = 100, G[gvar::kWindowBlue] = 0;
    rig.Frame();
    // The settings change while the custom window is shown.
    G[gvar::kWindowColourOverride] = 1;
    LoadWindowImage(rig.E(), true);
    rig.Frame();
    EXPECT_EQ(rig.Pixel(150, 350), 0xFF643200u) << "the custom picture, recoloured and half covering black";
    EXPECT_EQ(rig.Pixel(10, 500), kBlack) << "the normal window's picture stays away";
    rig.Frame();
    EXPECT_EQ(rig.Pixel(10, 500), 0xFFC86400u) << "the normal window, recoloured";
}

// WIN_OPEN and WIN_CLOSE hold the script for their fade's frames: n / S16,
// with S16 of 0 or less counting as 60, at once below two frames or while
// skipping.
TEST(WindowFades, TheScriptWaitsForTheFadeAtAnyDisplayRate) {
    const struct {
        const char* command;
        int hz;
        bool skipping;
        int frames;  // from the frame running the command to the one running the next record
    } cases[] = {
        {"@WIN_OPEN 1000", 60, false, 16}, {"@WIN_OPEN 1000", 0, false, 16}, {"@WIN_OPEN 1000", -5, false, 16},
        {"@WIN_OPEN 1000", 5000, false, 16},
        {"@WIN_OPEN 1000", 30, false, 33}, {"@WIN_OPEN 60", 60, false, 1},   {"@WIN_OPEN 1000", 60, true, 1},
        {"@WIN_CLOSE 1000", 60, false, 16}, {"@WIN_CLOSE 60", 60, false, 1}, {"@WIN_CLOSE 1000", 60, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.command << " at " << c.hz << " Hz" << (c.skipping ? ", skipping" : ""));
        const bool closing = std::string(c.command).starts_with("@WIN_CLOSE");
        WindowScript rig(std::string(closing ? "@TW_SET 1\n" : "") + c.command + "\n!V1=1\n");
        rig.S(svar::kDisplayHz) = c.hz;
        rig.R().SkipMode = c.skipping;
        rig.Frame();  // runs the command
        EXPECT_EQ(rig.FramesUntilV1(), c.frames);
        EXPECT_EQ(rig.S(svar::kWindowShown), closing ? 0 : 1);
        EXPECT_EQ(rig.Pixel(10, 500), closing ? kBlack : kGrey);
    }
}

TEST(WindowFades, TheWindowRisesFrameByFrame) {
    WindowScript rig("@WIN_OPEN 1000\n");
    std::vector<uint32_t> grey;
    for (int n = 0; n < 17; ++n) {
        rig.Frame();
        grey.push_back(rig.Pixel(10, 500) & 0xFF);
    }
    for (size_t n = 1; n < 16; ++n) EXPECT_GT(grey[n], grey[n - 1]) << "frame " << n;
    EXPECT_LE(grey[0], 4u);
    EXPECT_EQ(grey[15], 0x40u);
    EXPECT_EQ(grey[16], 0x40u);
}

// A fade in or out, or showing or hiding at once, ends the fade that runs:
// the window stays as the last one asked, and a script waiting for the
// replaced fade goes on. A new game ends it too.
TEST(WindowFades, ANewFadeOrANewGameReplacesTheOneRunning) {
    {
        WindowScript rig("@TW_SET 1\n@WIN_CLOSE 1000\n!V1=1\n");
        rig.Frames(4);
        FadeWindowIn(rig.E(), 0);
        EXPECT_EQ(rig.FramesUntilV1(), 1) << "the script waiting for the fade out goes on";
        rig.Frames(20);
        EXPECT_EQ(rig.S(svar::kWindowShown), 1);
        EXPECT_EQ(rig.Pixel(10, 500), kGrey) << "the fade out does not go on under the shown window";
    }
    {
        WindowScript rig("@WIN_OPEN 1000\n!V1=1\n");
        rig.Frames(4);
        FadeWindowOut(rig.E(), 0);
        EXPECT_EQ(rig.FramesUntilV1(), 1);
        rig.Frames(20);
        EXPECT_EQ(rig.S(svar::kWindowShown), 0) << "the end of the fade in does not show the window again";
        EXPECT_EQ(rig.Pixel(10, 500), kBlack);
    }
    {
        WindowScript rig("@WIN_OPEN 1000\n!V1=1\n");
        rig.Frames(8);
        const int halfway = int(rig.Pixel(10, 500) & 0xFF);
        FadeWindowOut(rig.E(), 1000);  // fades out from where the fade in got to
        rig.Frame();
        EXPECT_LT(int(rig.Pixel(10, 500) & 0xFF), halfway);
        rig.Frames(16);
        EXPECT_EQ(rig.Pixel(10, 500), kBlack);
        EXPECT_EQ(rig.S(svar::kWindowShown), 0);
        SetWindowShown(rig.E(), 1);
        rig.Frame();
        EXPECT_EQ(rig.Pixel(10, 500), kGrey) << "TW_SET shows the window whole";
    }
    {
        WindowScript rig("@WIN_OPEN 1000\n");
        rig.Frames(4);
        ResetGameState(rig.E());
        rig.Frames(20);
        EXPECT_EQ(rig.S(svar::kWindowShown), 0);
        EXPECT_EQ(rig.Pixel(10, 500), kBlack);
    }
}

// The click-wait icon's strip: two frames side by side, a frame a step,
// drawn from the strip kept through an image restore.
TEST(ClickWaitIcon, TheStripsFramesTakeTurnsAndSurviveAnImageRestore) {
    WindowScript rig("@WIN_OPEN 0\n");
    auto& v = rig.E().st.config.values.ints;
    v[cfgval::kClickWaitFrames] = 2, v[cfgval::kClickWaitTicks] = 1;
    v[cfgval::kClickWaitX] = 700, v[cfgval::kClickWaitY] = 100;
    rig.pictures["SYS_CLICKW"] = {32, 16, kBlue, kGreen};
    LoadWindowImages(rig.E());
    rig.Frame();
    rig.R().waitKind = kWaitClick;
    rig.Frame();
    EXPECT_EQ(rig.Pixel(700, 540), kGreen) << "the second frame";
    EXPECT_EQ(rig.Pixel(716, 540), kGrey) << "one frame wide";
    rig.Frame();
    EXPECT_EQ(rig.Pixel(700, 540), kBlue) << "back to the first";
    RestoreGraphics(rig.E(), 0);
    rig.Frame();
    EXPECT_EQ(rig.Pixel(715, 555), kGreen);
}

// A face that indents the text keeps its indent when the window type
// changes: the new area's characters per line are what is left beside it
// (one fewer than fit, at least one).
TEST(WindowTypes, AFaceIndentStaysAcrossWindowTypes) {
    WindowScript rig("@TW_MODE 1\n@STOP\n@CHG_TW TW_B,100,300,20,10,60,100,0,-40,0,0\n@STOP\n@TW_MODE 0\n@STOP\n");
    rig.E().st.config.faceLayout.indent = 1;
    rig.E().st.graph.face.textIndent = 100;
    rig.Frame();
    EXPECT_EQ(rig.S(svar::kCharactersPerLine), (760 - 100) / 38 - 1) << "text only";
    rig.Frame();
    EXPECT_EQ(rig.S(svar::kCharactersPerLine), 1) << "a custom area narrower than the face";
    rig.Frame();
    EXPECT_EQ(rig.S(svar::kCharactersPerLine), (760 - 100) / 36 - 1) << "the normal window";
    rig.E().st.config.faceLayout.indent = 0;
    rig.S(svar::kWindowType) = -1;
    SetWindowType(rig.E(), kWindowNormal);
    EXPECT_EQ(rig.S(svar::kCharactersPerLine), 20) << "without the indent setting the configured grid";
}

// The choice box: the game's "sys_sel", else a framed box of 500 × 40 from
// the frame picture.
TEST(WindowPictures, WithoutItsPictureTheChoiceBoxIsAFramedBox) {
    for (bool hasPicture : {true, false}) {
        WindowScript rig("");
        if (hasPicture) rig.pictures["SYS_SEL"] = {300, 30, kBlue};
        LoadWindowImages(rig.E());
        const WindowState& w = rig.E().st.window;
        int width = 0, height = 0;
        ASSERT_EQ(KitSoftImageSize(rig.K(), w.choiceBox.get(), &width, &height), 0);
        EXPECT_EQ(width, hasPicture ? 300 : 500);
        EXPECT_EQ(height, hasPicture ? 30 : 40);
        EXPECT_TRUE(w.choiceBoxGraph);
        EXPECT_FALSE(w.choiceBoxHighlighted) << "the game has no highlighted form";
    }
}

}  // namespace
}  // namespace kove::testing
