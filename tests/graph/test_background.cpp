// Backgrounds: names, solid colours, composites, the zoom and its list,
// the overlay layer, scrolling pictures, background movies, and the
// background commands run through the interpreter from compiled sources.
#include <gtest/gtest.h>

#include <cstring>

#include "graph/background.h"
#include "graph/transition.h"
#include "main/frame_loop.h"
#include "platform/os.h"
#include "tests/graph/graph_rig.h"
#include "tests/script/script_rig.h"

namespace kove::testing {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

uint32_t PixelOf(Kit& kit, int x, int y) {
    KitPixelsView v = KitBackBufferView(kit);
    uint32_t px;
    std::memcpy(&px, v.pixels + size_t(y) * size_t(v.pitch) + size_t(x) * 4, 4);
    return px;
}

uint32_t GraphPixel(Kit& kit, KitGraphHandle graph, int x, int y) {
    KitPixelsView v = KitImageView(kit, graph);
    uint32_t px = 0;
    if (v.pixels && x < v.w && y < v.h) std::memcpy(&px, v.pixels + size_t(y) * size_t(v.pitch) + size_t(x) * 4, 4);
    return px;
}

TEST(BackgroundColour, DigitsAreTimesSixteenAndOthersWhite) {
    struct Case {
        char c;
        int v;
    } cases[] = {{'0', 0}, {'9', 144}, {'A', 160}, {'F', 240}, {'G', 255}, {'Z', 255}, {'a', 255}, {'-', 255}};
    for (auto c : cases) EXPECT_EQ(ColourDigit(c.c), c.v) << c.c;
}

TEST(BackgroundColour, SolidNamesFillTheScreen) {
    struct Case {
        const char* name;
        uint32_t pixel;
    } cases[] = {{"S000", 0xFF000000}, {"SF80", 0xFFF08000}, {"SZZZ", 0xFFFFFFFF}, {"sf80x", 0xFFF08000}};
    for (auto c : cases) {
        GraphRig rig;
        ShowBackground(rig.E(), c.name, -1);
        EXPECT_EQ(rig.G().background.name, c.name);
        AnimateAndCompose(rig.E());
        EXPECT_EQ(rig.Pixel(0, 0), c.pixel) << c.name;
        EXPECT_EQ(rig.Pixel(63, 47), c.pixel) << c.name;
        EXPECT_TRUE(rig.reads.empty()) << c.name;  // never asked of the archives
    }
}

TEST(BackgroundColour, ThreeCharactersIsAPictureName) {
    GraphRig rig;
    rig.pictures["S00"] = {64, 48, kGreen};
    ShowBackground(rig.E(), "S00", -1);
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(5, 5), kGreen);
    EXPECT_EQ(rig.reads["S00"], 1);
}

TEST(Background, MissingPictureLeavesNoBackgroundAndMissingDefinitionKeepsTheOld) {
    GraphRig rig;
    rig.pictures["SKY"] = {64, 48, kBlue};
    ShowBackground(rig.E(), "SKY", -1);
    ShowBackground(rig.E(), "#NOPE", -1);  // no definition: the sky stays
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(1, 1), kBlue);
    ShowBackground(rig.E(), "GONE", -1);
    EXPECT_EQ(rig.G().background.graph.get(), kKitNoGraph);
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(1, 1), 0xFF000000u);
}

TEST(Background, CompositeUsesNineParts) {
    GraphRig rig;
    rig.pictures["BASE"] = {64, 48, kBlue};
    rig.pictures["DOT"] = {2, 2, kRed};
    std::vector<std::string> rules = {"#RULE_BG", "#ROOM", "BASE"};
    for (int i = 0; i < 12; ++i) rules.push_back("DOT," + std::to_string(i * 4) + ",10");
    ExpandRuleLines(rig.E(), rules, true);
    ShowBackground(rig.E(), "#ROOM", -1);
    EXPECT_EQ(rig.G().background.parts.size(), 9u);
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(0, 10), kRed);
    EXPECT_EQ(rig.Pixel(32, 10), kRed);   // part 9
    EXPECT_EQ(rig.Pixel(36, 10), kBlue);  // part 10 is not used
    EXPECT_EQ(rig.Pixel(1, 20), kBlue);
}

TEST(Background, ZoomAskedBeforeTheBackgroundShowsAtOnce) {
    // A picture half the screen: unscaled it leaves black around it,
    // doubled around its centre it fills the screen.
    GraphRig rig;
    rig.pictures["HALF"] = {32, 24, kBlue, kRed};
    auto& S = rig.E().st.vars.S;
    ZoomBackground(rig.E(), 1000, 0, 16, 12);
    ShowBackground(rig.E(), "HALF", -1);
    EXPECT_EQ(S[150], 2);
    EXPECT_EQ(S[155], 32);
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(8, 24), 0xFF000000u);
    EXPECT_EQ(rig.Pixel(20, 24), kBlue);
    ZoomBackground(rig.E(), 2000, 0, 16, 12);  // active: applies through the animation step
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(2, 24), kBlue);
    EXPECT_EQ(rig.Pixel(61, 24), kRed);
    // Factor 0 ends the zoom at the next background.
    ZoomBackground(rig.E(), 0, 0, 0, 0);
    EXPECT_EQ(S[150], 3);
    ShowBackground(rig.E(), "HALF", -1);
    EXPECT_EQ(S[150], 0);
    EXPECT_EQ(rig.G().background.zoomSoft.get(), kKitNoSoftImage);
    EXPECT_EQ(rig.G().background.zoomGraph.get(), kKitNoGraph);
}

TEST(Background, ZoomAnimationFramesFollowTheDisplayRate) {
    GraphRig rig;
    auto& S = rig.E().st.vars.S;
    struct Case {
        int hz, ms, frames;
    } cases[] = {{60, 1000, 62}, {0, 1000, 62}, {-5, 1000, 62}, {5000, 1000, 62}, {120, 1000, 125}, {1000, 10, 10}};
    for (auto c : cases) {
        S[16] = c.hz;
        EXPECT_EQ(FramesFor(rig.E(), c.ms), c.frames) << c.hz;
    }
    S[16] = 0;
    rig.pictures["HALF"] = {32, 24, kBlue, kRed};
    ZoomBackground(rig.E(), 1000, 0, 16, 12);
    ShowBackground(rig.E(), "HALF", -1);
    ZoomBackground(rig.E(), 2000, 160, 8, 12);
    EXPECT_EQ(S[152], 10);
    for (int i = 0; i < 10; ++i) AnimateAndCompose(rig.E());
    EXPECT_EQ(S[152], 0);
    EXPECT_EQ(S[151], 2000 * 256);
    EXPECT_EQ(S[153], 8 * 256);
}

TEST(Background, ZoomListReplacesCopiesOfAnotherSizeAndFindsRecentPictures) {
    GraphRig rig;
    rig.pictures["LITTLE"] = {32, 24, kBlue};
    rig.pictures["WIDE"] = {96, 24, kRed};
    auto& S = rig.E().st.vars.S;
    auto& bg = rig.G().background;
    ZoomBackground(rig.E(), 1000, 0, 0, 0);
    ShowBackground(rig.E(), "LITTLE", -1);
    ShowBackground(rig.E(), "WIDE", -1);
    EXPECT_EQ(S[155], 96);
    int w = 0, h = 0;
    KitSoftImageHandle wideCopy = bg.zoomSoft.get();
    ASSERT_EQ(KitSoftImageSize(rig.K(), wideCopy, &w, &h), 0);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(bg.zoomList[0].name, "WIDE");
    EXPECT_EQ(bg.zoomList[1].name, "LITTLE");
    const int smallReads = rig.reads["LITTLE"];
    ShowBackground(rig.E(), "LITTLE", -1);  // a hit: no read, entries swapped
    EXPECT_EQ(S[150], 2);
    EXPECT_EQ(bg.zoomList[1].name, "WIDE");
    EXPECT_EQ(rig.reads["LITTLE"], smallReads);
    EXPECT_EQ(bg.zoomList[0].name, "LITTLE");
    EXPECT_EQ(S[155], 32);
    ASSERT_EQ(KitSoftImageSize(rig.K(), bg.zoomSoft.get(), &w, &h), 0);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(GraphPixel(rig.K(), bg.zoomGraph.get(), 31, 0), kBlue);
    // Every entry holds its own picture.
    for (size_t i = 0; i < bg.zoomList.size(); ++i)
        for (size_t j = i + 1; j < bg.zoomList.size(); ++j) {
            if (bg.zoomList[i].soft) {
                EXPECT_NE(bg.zoomList[i].soft.get(), bg.zoomList[j].soft.get());
            }
        }
    // Eleven different pictures: the oldest leaves, nothing is freed twice.
    for (int i = 0; i < 11; ++i) {
        rig.pictures["P" + std::to_string(i)] = {32, 24, kGreen};
        ShowBackground(rig.E(), "P" + std::to_string(i), -1);
    }
    EXPECT_EQ(bg.zoomList[0].name, "P10");
    EXPECT_EQ(bg.zoomList[9].name, "P1");
    EndZoom(rig.E());
    for (auto& entry : bg.zoomList) EXPECT_EQ(entry.soft.get(), kKitNoSoftImage);
}

TEST(Overlay, ColourNamesAndTheLayerS18Selects) {
    struct Case {
        const char* name;
        uint32_t pixel;
    } colours[] = {{"SF800", kBlue}, {"SFFFF", 0xFFE2E2F1}, {"S0000", kBlue}};
    for (auto c : colours) {
        GraphRig rig;
        rig.pictures["SKY"] = {64, 48, kBlue};
        ShowBackground(rig.E(), "SKY", -1);
        SetOverlay(rig.E(), c.name, -1);
        AnimateAndCompose(rig.E());
        EXPECT_EQ(rig.Pixel(3, 3), c.pixel) << c.name;
    }
    // A sprite in the middle: S18 1 puts the overlay under it, 0 and 2 over.
    for (int layer : {0, 1, 2}) {
        GraphRig rig;
        rig.pictures["SKY"] = {64, 48, kBlue};
        rig.pictures["VEIL"] = {64, 48, kGreen};
        rig.pictures["BODY"] = {8, 8, kRed};
        ShowBackground(rig.E(), "SKY", -1);
        rig.SetSprite(0, "BODY", 20, 20);
        rig.E().st.vars.S[18] = layer;
        SetOverlay(rig.E(), "VEIL", -1);
        AnimateAndCompose(rig.E());
        EXPECT_EQ(rig.Pixel(22, 22), layer == 1 ? kRed : kGreen) << layer;
        EXPECT_EQ(rig.Pixel(2, 2), kGreen) << layer;
        SetOverlay(rig.E(), "OFF", -1);
        AnimateAndCompose(rig.E());
        EXPECT_EQ(rig.Pixel(2, 2), kBlue) << layer;
        // A missing overlay picture keeps no overlay and starts nothing.
        SetOverlay(rig.E(), "NONE", 1);
        EXPECT_EQ(rig.E().st.run.presentationWait, 0);
    }
}

// The frames of the frame loop until the scroll has ended (or the window
// closed).
void RunFramesWhileScrolling(GraphRig& rig) {
    for (int n = 0; n < 1000 && rig.G().scroll.picture != kKitNoGraph; ++n)
        if (!RunFrame(rig.E(), FrameKind::Game)) return;
}

TEST(Scroll, EndsAtEverySpeedAndLeavesTheFinalScreenful) {
    struct Case {
        int direction, speed, frames;
        int x, y;  // a point of the final background
        uint32_t pixel;
    } cases[] = {
        {0, 0, 52, 0, 0, kBlue},    // to the top: 1 a frame
        {0, 9, 2, 0, 0, kBlue},     // speed held to 5: 32 a frame
        {0, -3, 52, 0, 0, kBlue},   // below 0 held to 0
        {2, 5, 2, 0, 47, kRed},     // to the bottom
    };
    for (auto c : cases) {
        GraphRig rig;
        // Top half blue, bottom half red: a picture 100 high.
        rig.pictures["TALL"] = {64, 100, kBlue};
        KitSoftImageHandle tall = LoadImageCached(rig.E(), "TALL");
        KitFillSoftImage(rig.K(), tall, 0, 0, 0, 255);
        uint8_t* px = KitSoftImagePixels(rig.K(), tall);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t v = y < 50 ? kBlue : kRed;
                std::memcpy(px + (size_t(y) * 64 + size_t(x)) * 4, &v, 4);
            }
        int frames = 0;
        KitSetPresentHook(rig.K(), [&](long long) {
            frames += rig.G().scroll.picture != kKitNoGraph;
            return true;
        });
        ScrollPicture(rig.E(), "TALL", c.direction, c.speed);
        RunFramesWhileScrolling(rig);
        EXPECT_EQ(frames, c.frames) << c.direction << " " << c.speed;
        EXPECT_EQ(GraphPixel(rig.K(), rig.G().background.graph.get(), c.x, c.y), c.pixel);
        EXPECT_EQ(rig.G().scroll.picture, kKitNoGraph);  // the frame shows the scene again
    }
}

// The scroll goes on over the frames of the frame loop: a held button ends
// it, and closing the window ends the game there.
TEST(Scroll, AClickOrClosingTheWindowEndsIt) {
    struct Case {
        const char* input;
        int closeAfter;  // presented frames before the window closes; 0 never
        int frames;      // frames the scroll presents
        bool quit;
    } cases[] = {
        {"", 0, 52, false},                         // runs to its end
        {"5 press left 10 10\n", 0, 6, false},      // held from the sixth frame on
        {"", 10, 10, true},                         // the window closes
    };
    for (auto c : cases) {
        GraphRig rig(64, 48, c.input);
        rig.pictures["TALL"] = {64, 100, kBlue};
        int frames = 0;
        KitSetPresentHook(rig.K(), [&](long long) {
            frames += rig.G().scroll.picture != kKitNoGraph;
            return frames != c.closeAfter;
        });
        ScrollPicture(rig.E(), "TALL", 0, 0);
        RunFramesWhileScrolling(rig);
        EXPECT_EQ(frames, c.frames) << c.input << c.closeAfter;
        EXPECT_EQ(rig.R().quitRequested != 0, c.quit) << c.input << c.closeAfter;
        // Closed, no frame is made any more: the scroll stays where it was.
        EXPECT_EQ(rig.G().scroll.picture != kKitNoGraph, c.quit);
    }
}

TEST(Scroll, APictureSmallerThanTheScreenOnlyReplacesTheBackground) {
    GraphRig rig;
    rig.pictures["LITTLE"] = {32, 24, kRed};
    int frames = 0;
    KitSetPresentHook(rig.K(), [&](long long) {
        ++frames;
        return true;
    });
    ScrollPicture(rig.E(), "LITTLE", 3, 1);  // final part: top-right, 32 left of the picture
    EXPECT_EQ(frames, 0);
    KitGraphHandle bg = rig.G().background.graph.get();
    EXPECT_EQ(GraphPixel(rig.K(), bg, 10, 5), 0xFF000000u);
    EXPECT_EQ(GraphPixel(rig.K(), bg, 40, 5), kRed);
    EXPECT_EQ(GraphPixel(rig.K(), bg, 40, 30), 0xFF000000u);
}

TEST(BackgroundMovie, StartsStopsWithTheSafePauseAndDisablesSaving) {
    GraphRig rig;
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    const std::string path = dir.Path() + "/loop.mpg";
    std::string err;
    ASSERT_TRUE(WriteFlatMovie(path, 6, 0xFF2080C0, &err)) << err;
    auto& S = rig.E().st.vars.S;
    rig.E().st.config.animSafe = 5000;  // held to one second
    SetBackgroundMovie(rig.E(), path, true);
    EXPECT_EQ(S[150], 4);
    EXPECT_EQ(S[0], 1);
    ASSERT_NE(rig.G().background.movieGraph.get(), kKitNoGraph);
    const int before = KitNowMs(rig.K());
    // The stop's pauses run over the frames that follow; the call that
    // finds them passed stops the movie.
    while (!SetBackgroundMovie(rig.E(), "", false)) {
        EXPECT_TRUE(BackgroundWorkRunning(rig.E()));
        ASSERT_TRUE(RunFrame(rig.E(), FrameKind::Game));
    }
    const int waited = KitMsDiff(KitNowMs(rig.K()), before);
    EXPECT_GE(waited, 2000);
    EXPECT_LT(waited, 2100);
    EXPECT_EQ(S[150], 0);
    EXPECT_EQ(S[0], 0);
    EXPECT_EQ(rig.G().background.movieGraph.get(), kKitNoGraph);
    // A movie that cannot be opened leaves S150 at 0.
    SetBackgroundMovie(rig.E(), dir.Path() + "/none.mpg", true);
    EXPECT_EQ(S[150], 0);
}

TEST(BackgroundMovie, VolumeFromTheSettings) {
    GraphRig rig;
    auto& G = rig.E().st.vars.G;
    struct Case {
        int g90, g93, volume;
    } cases[] = {{0, 255, 0}, {255, 255, 31*120 + 6280}, {100, 10, 0}, {4096, 4096, 10000}};
    for (auto c : cases) {
        G[90] = c.g90;
        G[93] = c.g93;
        EXPECT_EQ(MovieVolume(rig.E()), c.volume) << c.g90 << " " << c.g93;
    }
}

// The commands through the interpreter, with pictures from the test.
class BackgroundScript : public ScriptRig {
public:
    explicit BackgroundScript(const std::string& source) : ScriptRig({{"_start", source}}) {
        Engine& e = E();
        e.st.graph.pictureSource = [this](Engine& en, const std::string& raw) -> KitSoftImageHandle {
            auto it = pictures.find(SjisUpperAscii(raw));
            return it == pictures.end() ? kKitNoSoftImage : GraphRig::MakePicture(en.kit, it->second);
        };
        e.st.vars.S[16] = 60;
    }
    std::map<std::string, TestPicture> pictures;
};

TEST(BackgroundCommands, EffectZeroGoesOnInTheSameFrameOthersStop) {
    BackgroundScript rig("@BG SKY,0\n!V1=1\n@BG DUSK\n!V2=1\n@END\n");
    rig.pictures["SKY"] = {640, 480, kBlue};
    rig.pictures["DUSK"] = {640, 480, kRed};
    rig.Frame();
    EXPECT_EQ(rig.Vars().V[1], 1);
    EXPECT_EQ(rig.Vars().V[2], 0);
    EXPECT_NE(rig.E().st.run.presentationWait, 0);  // the fade runs
    rig.Frames(100);
    EXPECT_EQ(rig.Vars().V[2], 1);
    AnimateAndCompose(rig.E());
    EXPECT_EQ(PixelOf(rig.E().kit, 10, 10), kRed);
}

TEST(BackgroundCommands, FastEffectsEndTheSliceWithoutATransition) {
    BackgroundScript rig("@BG SKY,1\n!V1=1\n@END\n");
    rig.pictures["SKY"] = {640, 480, kBlue};
    rig.Vars().G[62] = 1;
    rig.Frame();
    EXPECT_EQ(rig.E().st.run.presentationWait, 0);
    EXPECT_EQ(rig.Vars().V[1], 0);
    rig.Frame();
    EXPECT_EQ(rig.Vars().V[1], 1);
}

TEST(BackgroundCommands, MissingPictureIsReportedAndBgClearsSpritesButBgkeepNot) {
    BackgroundScript rig("@BGKEEP SKY,0\n!V1=1\n@BG NOPE,0\n@END\n");
    rig.pictures["SKY"] = {640, 480, kBlue};
    rig.E().st.graph.spriteCount = 2;
    rig.Frame();
    EXPECT_EQ(rig.fakes.Count("ClearSprites 0"), 1);
    EXPECT_NE(rig.Errors().find("GRA:NOPE がない"), std::string::npos) << rig.Errors();
    EXPECT_EQ(rig.E().st.graph.background.graph.get(), kKitNoGraph);
}

// A picture that cannot be drawn is reported once per scene, not in every
// frame of the transition that shows it; the next scene reports again.
TEST(BackgroundCommands, ADrawingErrorIsReportedOncePerScene) {
    BackgroundScript rig("@BG NOPE,1\n@BG NOPE,1\n@END\n");
    rig.Frames(40);
    const std::string errors = rig.Errors();
    size_t loads = 0, draws = 0;
    for (size_t at = 0; (at = errors.find("GRA:NOPE がない", at)) != std::string::npos; ++at) ++loads;
    for (size_t at = 0; (at = errors.find("描画エラー:NOPE", at)) != std::string::npos; ++at) ++draws;
    EXPECT_EQ(loads, 2u) << errors;
    EXPECT_EQ(draws, 2u) << errors;
}

TEST(BackgroundCommands, OverlayZoomScrollAndNames) {
    BackgroundScript rig(
        "@BGZOOM 2000,0,320,240\n@BG SKY,0\n@OVR SF800,0\n@TITLE 第一話\n@SAVE_THMB THUMB\n"
        "@GRA_ENTRY SKY\n@SCROLL TALL,0,5\n!V1=1\n@END\n");
    rig.pictures["SKY"] = {640, 480, kBlue};
    rig.pictures["TALL"] = {640, 544, kRed};
    rig.Frames(4);  // the scroll's two frames and the frame it ends in hold the script
    auto& e = rig.E();
    EXPECT_EQ(e.st.vars.V[1], 1);
    EXPECT_EQ(e.st.vars.S[150], 2);
    EXPECT_EQ(e.st.vars.S[151], 2000 * 256);
    EXPECT_EQ(e.st.graph.overlay.name, "SF800");
    EXPECT_EQ(e.st.config.values.strings[9], Utf8ToSjis("第一話"));
    EXPECT_EQ(e.st.graph.saveThumbnailName, "THUMB");
    std::vector<std::string> seen;
    for (const std::string& call : rig.fakes.log)
        if (call.starts_with("MarkImageSeen ")) seen.push_back(call.substr(14));
    EXPECT_EQ(seen, (std::vector<std::string>{"SKY", "SKY", "TALL"}));
    EXPECT_EQ(GraphPixel(e.kit, e.st.graph.background.graph.get(), 0, 0), kRed);
}

}  // namespace
}  // namespace kove::testing

namespace kove::testing {
namespace {

TEST(FullScreenMovie, DrawnAtTheOriginInsideTheLetterboxAndTheScriptWaitsForIt) {
    GraphRig rig(64, 48);
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    const std::string path = dir.Path() + "/op.mpg";
    std::string err;
    ASSERT_TRUE(WriteFlatMovie(path, 4, 0xFFFFFFFF, &err)) << err;
    Engine& e = rig.E();
    e.st.config.animSafe = 1;
    // The game screen 10 pixels in from the back buffer's corner.
    e.st.run.originX = 10;
    e.st.run.originY = 10;
    e.st.graph.fullScreenMovieName = path;
    StartFullScreenMovie(e);
    bool drawn = false;
    int frames = 0;
    for (; frames < 400 && e.st.graph.movie.state != 0; ++frames) {
        AnimateAndCompose(e);
        KitFlip(rig.K());
        if (e.st.graph.movie.state == 3 && rig.Pixel(12, 12) > 0xFFC0C0C0u) {
            drawn = true;
            EXPECT_EQ(rig.Pixel(5, 5), 0xFF000000u);
        }
    }
    EXPECT_TRUE(drawn);
    EXPECT_LT(frames, 400);
    EXPECT_FALSE(FullScreenMoviePlaying(e));
    // A movie that cannot be opened lets the script go on at once.
    e.st.graph.fullScreenMovieName = dir.Path() + "/none.mpg";
    StartFullScreenMovie(e);
    for (int i = 0; i < 10; ++i) AnimateAndCompose(e);
    EXPECT_EQ(e.st.graph.movie.state, 0);
    EXPECT_FALSE(FullScreenMoviePlaying(e));
}

}  // namespace
}  // namespace kove::testing

namespace kove::testing {
namespace {

TEST(Background, RebuildingImagesBringsBackTheZoom) {
    GraphRig rig;
    rig.pictures["HALF"] = {32, 24, kBlue, kRed};
    Engine& e = rig.E();
    ZoomBackground(e, 2000, 0, 16, 12);
    ShowBackground(e, "HALF", -1);
    AnimateAndCompose(e);
    const auto before = rig.Frame();
    RestoreGraphics(e, 1);
    EXPECT_NE(e.st.graph.background.zoomGraph.get(), kKitNoGraph);
    AnimateAndCompose(e);
    EXPECT_EQ(rig.Frame(), before);
}

}  // namespace
}  // namespace kove::testing
