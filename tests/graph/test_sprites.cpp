// Sprites in both modes, the slides, objects and the face: the
// commands run from compiled sources on an 800 × 600 game with the default
// layout, the engine's own sprite service and pictures made in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "graph/background.h"
#include "graph/face.h"
#include "graph/objects.h"
#include "graph/sprites.h"
#include "main/frame_loop.h"
#include "platform/sjis.h"
#include "script/interpreter.h"
#include "tests/graph/graph_rig.h"
#include "tests/script/script_rig.h"

namespace kove::testing {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00;
constexpr uint32_t kBlack = 0xFF000000;

// The sound steps once in every frame: this one records what `read` sees
// at each (or, for a slide, the frames compose it).
struct FrameProbe final : SoundService {
    std::function<std::vector<int>()> read;
    std::vector<std::vector<int>> seen;
    bool sampleSound = true;
    void Step(Engine&) override {
        if (read && sampleSound) seen.push_back(read());
    }
    bool VoicePlaying(Engine&) override { return false; }
    bool EffectPlaying(Engine&) override { return false; }
    void StopVoice(Engine&) override {}
    void StopEffects(Engine&) override {}
    void StopForReturn(Engine&) override {}
};

void UseSpriteRules(Engine& e) {
    ExpandRuleLines(e,
                    {"#RULE_SPR", "#HERO", "SPR_A", "PART_P,20,30",  // a body and a part
                     "#NOBODY", "NOPE", "PART_P",                     // the body is missing
                     "#HALF", "SPR_B", "NOPE,5,5", "PART_P,40,0",     // one part is missing
                     "#FACEC", "FACE_F,4,6", "PART_P,10,12"},
                    false);
}

class SpriteScript : public ScriptRig {
public:
    // The source, then an idle loop.
    explicit SpriteScript(const std::string& source, const std::string& input = "")
        : ScriptRig({{"_start", source + "\n:IDLE\n@STOP\n@GO IDLE\n"}}, "_start", input, 800, 600) {
        Engine& e = E();
        e.services.sprites = &sprites;
        e.services.sound = &probe;
        e.st.graph.pictureSource = [this](Engine& en, const std::string& raw) -> KitSoftImageHandle {
            auto it = pictures.find(SjisUpperAscii(raw));
            return it == pictures.end() ? kKitNoSoftImage : GraphRig::MakePicture(en.kit, it->second);
        };
        ResetSpriteLayout(e);
        pictures["SPR_A"] = {100, 200, kRed};
        pictures["SPR_B"] = {100, 200, kGreen};
        pictures["SPR_C"] = {100, 200, kBlue};
        pictures["PART_P"] = {20, 20, kYellow};
        pictures["OBJ_X"] = {10, 10, kYellow};
        pictures["FACE_F"] = {60, 80, kBlue};
        UseSpriteRules(e);
    }

    int32_t S(int n) const { return E().st.vars.S[size_t(n)]; }
    GraphState& G() { return E().st.graph; }
    // The variables of every composed frame from now on while a slide runs.
    void ProbeSlide(std::vector<int> variables) {
        Probe(std::move(variables));
        E().frameHooks.drawOver = [this](Engine& e) {
            if (SlideRunning(e)) probe.seen.push_back(probe.read());
        };
        probe.sampleSound = false;
    }
    // The variables of every frame from now on.
    void Probe(std::vector<int> variables) {
        probe.read = [this, variables] {
            std::vector<int> values;
            for (int n : variables) values.push_back(S(n));
            return values;
        };
    }

    std::map<std::string, TestPicture> pictures;
    SpriteOperations sprites;
    FrameProbe probe;
};

// The back buffer's pixels, row by row.
std::vector<uint8_t> BackBuffer(Kit& kit) {
    KitPixelsView v = KitBackBufferView(kit);
    std::vector<uint8_t> out;
    for (int y = 0; y < v.h; ++y) {
        const uint8_t* row = v.pixels + size_t(y) * size_t(v.pitch);
        out.insert(out.end(), row, row + size_t(v.w) * 4);
    }
    return out;
}

struct PixelCase {
    int x, y;
    uint32_t colour;
};

void ExpectPixels(SpriteScript& rig, std::initializer_list<PixelCase> cases, const char* scene) {
    for (const PixelCase& c : cases)
        EXPECT_EQ(rig.Pixel(c.x, c.y), c.colour) << scene << " at " << c.x << "," << c.y;
}

TEST(SpriteList, ThreePlainSpritesStandAtTheLayoutAndADashKeepsItsName) {
    SpriteScript rig("@SPR SPR_A,SPR_B,SPR_C,0\n@STOP\n@SPR -,SPR_C,0\n");
    rig.Frame();
    EXPECT_EQ(rig.G().spriteCount, 3);
    // Centred on 150, 400 and 650; bottoms on the screen's bottom.
    ExpectPixels(rig,
                 {{100, 400, kRed}, {199, 599, kRed}, {99, 500, kBlack}, {200, 500, kBlack}, {150, 399, kBlack},
                  {350, 400, kGreen}, {449, 599, kGreen}, {600, 400, kBlue}, {699, 599, kBlue}, {700, 500, kBlack}},
                 "three sprites");
    // Two sprites: "-" keeps SPR_A at place 0, now centred on 250.
    rig.Frame();
    EXPECT_EQ(rig.G().spriteCount, 2);
    EXPECT_EQ(rig.G().sprites[0].name, "SPR_A");
    ExpectPixels(rig, {{200, 500, kRed}, {299, 500, kRed}, {300, 500, kBlack}, {500, 500, kBlue}, {650, 500, kBlack}},
                 "two sprites");
    EXPECT_EQ(rig.Errors(), "");
}

TEST(SpriteList, CompositeBodyAndPartAndYPresetsMoveCompositesOnly) {
    SpriteScript rig("@SPR #HERO,0\n@STOP\n@SET_SPR Y,-20\n@SPR #hero,0\n@STOP\n@SPR SPR_A,0\n");
    rig.Frame();
    // The body centred on 400, its part at (20, 30) from its corner.
    ExpectPixels(rig,
                 {{350, 400, kRed}, {449, 599, kRed}, {349, 500, kBlack}, {369, 440, kRed}, {370, 430, kYellow},
                  {389, 449, kYellow}, {390, 449, kRed}, {370, 450, kRed}},
                 "composite");
    EXPECT_EQ(rig.G().sprites[0].lines, 2);
    rig.Frame();
    EXPECT_EQ(rig.G().sprites[0].drawY, 380);
    ExpectPixels(rig, {{350, 380, kRed}, {350, 379, kBlack}, {370, 410, kYellow}}, "composite moved up");
    rig.Frame();
    EXPECT_EQ(rig.G().sprites[0].drawY, 400);  // a plain sprite keeps to the anchor
    EXPECT_EQ(rig.Errors(), "");
}

// A place whose picture or definition cannot be had keeps its sprite, its
// name and its variables; a composite without its body shows nothing new;
// a part that cannot be had is left out.
TEST(SpriteList, WhatCannotBeShownLeavesThePlaceAsItWas) {
    SpriteScript rig(
        "@SPR SPR_A,SPR_B,0\n@STOP\n!S96=1234\n!S101=2560\n@SPR SPR_C,NOPE,0\n@STOP\n"
        "@SPR #MISSING,#NOBODY,0\n@STOP\n@SPR #HALF,0\n@STOP\n@SPR -,#NOBODY,0\n");
    rig.Frame();
    const int drawX = rig.G().sprites[1].drawX;
    rig.Frame();
    EXPECT_EQ(rig.G().sprites[0].name, "SPR_C");
    EXPECT_EQ(rig.G().sprites[1].name, "SPR_B");
    EXPECT_EQ(rig.G().sprites[1].drawX, drawX);
    EXPECT_EQ(rig.S(96), 1234);
    EXPECT_EQ(rig.S(101), 2560);
    ExpectPixels(rig, {{210, 500, kBlue}, {299, 500, kBlue}}, "after NOPE");
    rig.Frame();
    EXPECT_EQ(rig.G().sprites[0].name, "SPR_C");
    EXPECT_EQ(rig.G().sprites[1].name, "SPR_B");
    EXPECT_TRUE(rig.G().sprites[1].parts.empty());
    rig.Frame();
    const ListSprite& half = rig.G().sprites[0];
    EXPECT_EQ(half.lines, 2);
    ASSERT_EQ(half.parts.size(), 1u);
    EXPECT_EQ(half.parts[0].name, "PART_P");
    ExpectPixels(rig, {{390, 400, kYellow}, {355, 405, kGreen}}, "half");
    rig.Frame();
    EXPECT_EQ(rig.G().sprites[1].lines, 0);  // nothing stood there
    ExpectPixels(rig, {{210, 500, kGreen}, {250, 400, kYellow}, {550, 500, kBlack}, {560, 400, kBlack}}, "no body");
    const std::string errors = rig.Errors();
    for (const char* report : {"GRA:NOPE がない", "GRA:#MISSING がない"})
        EXPECT_NE(errors.find(report), std::string::npos) << report << "\n" << errors;
}

TEST(SpriteList, SixNamesMakeAListOfFive) {
    SpriteScript rig("@SPR SPR_A,SPR_B,SPR_C,SPR_A,SPR_B,SPR_C\n");
    rig.Frame();
    EXPECT_EQ(rig.G().spriteCount, 5);
    EXPECT_EQ(rig.G().sprites[4].name, "SPR_B");
    EXPECT_EQ(rig.G().sprites[4].drawX, 700 - 50);
    EXPECT_NE(rig.Errors().find("SPR: 値が多すぎます (6 > 5)"), std::string::npos) << rig.Errors();
}

TEST(SpriteList, SprRemembersItsLineAndBackgroundsClearTheList) {
    SpriteScript rig("!V1=1\n\n@SPR SPR_A,0\n@STOP\n@BGKEEP S000,0\n@STOP\n@BG S000,0\n");
    rig.Frame();
    EXPECT_EQ(rig.G().spriteLine, 2);
    EXPECT_EQ(rig.fakes.Count("ClearSpeakerName"), 1);
    rig.Frame();
    EXPECT_EQ(rig.G().spriteCount, 1);
    rig.Frame();
    EXPECT_EQ(rig.G().spriteCount, 0);
    EXPECT_EQ(rig.G().sprites[0].name, "SPR_A");
}

// IN_SPR 0,320,-200,0: 20 frames (5 with Ctrl held) from 200 pixels left of
// the place, fading in; then at the place, opaque. OUT_SPR fades out
// towards the offset; MOV_SPR moves opaque; under 16 ms it jumps.
TEST(SpriteSlides, FramesPositionsAndOpacities) {
    struct Case {
        const char* command;
        const char* input;
        int frames;
        std::function<std::vector<int>(int t)> at;  // x, y, opacity of frame t
        std::vector<int> end;
    } cases[] = {
        {"@IN_SPR 0,320,-200,0", "", 20, [](int t) { return std::vector<int>{-200 + 10 * t, 0, (t + 1) * 255 / 20}; },
         {0, 0, 255}},
        {"@IN_SPR 0,320,-200,0", "0 keydown ctrl", 5,
         [](int t) { return std::vector<int>{-200 + 40 * t, 0, (t + 1) * 255 / 5}; }, {0, 0, 255}},
        {"@OUT_SPR 0,160,100,-50", "", 10, [](int t) { return std::vector<int>{10 * t, -5 * t, (10 - t) * 255 / 10}; },
         {100, -50, 0}},
        {"@MOV_SPR 0,160,-30,0", "", 10, [](int t) { return std::vector<int>{-3 * t, 0, 255}; }, {-30, 0, 255}},
        {"@MOV_SPR 0,15,40,0", "", 0, nullptr, {40, 0, 255}},
    };
    for (const Case& c : cases) {
        SpriteScript rig(std::string("@SPR SPR_A,0\n") + c.command + "\n!V1=1\n", c.input);
        // The frames of the slide: those composed while it runs, from the
        // frame where the command ran (a held key takes a frame first).
        rig.ProbeSlide({svar::SpriteX(0), svar::SpriteY(0), svar::SpriteOpacity(0)});
        rig.Frames(c.frames + 3);
        const std::vector<std::vector<int>>& slide = rig.probe.seen;
        ASSERT_EQ(slide.size(), size_t(c.frames)) << c.command << " " << c.input;
        for (int t = 0; t < c.frames; ++t) {
            const std::vector<int>& v = slide[size_t(t)];
            EXPECT_EQ((std::vector<int>{v[0] >> 8, v[1] >> 8, v[2] >> 8}), c.at(t)) << c.command << " frame " << t;
        }
        EXPECT_EQ((std::vector<int>{rig.S(svar::SpriteX(0)) >> 8, rig.S(svar::SpriteY(0)) >> 8,
                                    rig.S(svar::SpriteOpacity(0)) >> 8}),
                  c.end)
            << c.command;
        EXPECT_EQ(rig.Vars().V[1], 1) << c.command;
    }
}

// The script waits while a slide runs and goes on in the first frame that
// begins with the slide ended: MOV_SPR of 160 ms shows ten frames of the
// slide and the one where it ends before the next record runs.
TEST(SpriteSlides, TheScriptWaitsUntilTheSlideHasEnded) {
    SpriteScript rig("@SPR SPR_A,0\n@MOV_SPR 0,160,-30,0\n!V1=1\n");
    std::vector<int> runningAtStart, v1;
    rig.E().frameHooks.beforeWork = [&](Engine& e) { runningAtStart.push_back(SlideRunning(e)); };
    for (int frame = 0; frame < 14; ++frame) {
        rig.Frame();
        v1.push_back(rig.Vars().V[1]);
    }
    // Frame 0 runs the command; frames 1..10 begin with the slide running.
    EXPECT_EQ(runningAtStart, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(v1, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(rig.S(svar::SpriteX(0)), -30 * 256);
}

// A script dropped on the window while a sprite slides replaces the scene:
// the slide ends where it was and writes nothing more.
TEST(SpriteSlides, ANewSceneEndsTheSlideWithoutFurtherWrites) {
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    SpriteScript rig("!V1=V1+1\n@IF V1=1 @SPR SPR_A,0\n@IF V1=1 @IN_SPR 0,320,-200,0\n",
                     "3 drop " + dir.Path() + "/_start.S\n");
    const uint32_t generation = rig.R().sceneGeneration;
    rig.Frames(5);
    EXPECT_GT(rig.R().sceneGeneration, generation);
    EXPECT_EQ(rig.Vars().V[1], 2);  // the script began again
    const int x = rig.S(svar::SpriteX(0)), alpha = rig.S(svar::SpriteOpacity(0));
    EXPECT_NE(x, 0);
    const int t = (x / 256 + 200) / 10;
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 19);
    EXPECT_EQ(x, (-200 + 10 * t) * 256);
    EXPECT_EQ(alpha, (t + 1) * 255 / 20 * 256);
}

TEST(SceneGeneration, ReturningToTheScriptAndNewScriptsCount) {
    SpriteScript rig("");
    const uint32_t before = rig.R().sceneGeneration;
    ReturnToScript(rig.E());
    EXPECT_EQ(rig.R().sceneGeneration, before + 1);
    EXPECT_TRUE(JumpToScript(rig.E(), "_start", false));
    EXPECT_EQ(rig.R().sceneGeneration, before + 2);
}

// An index out of its range is reported and nothing changes: no
// variable, no sprite, no object, no frame of an animation.
// Every index and count a command gives is checked against its table: one
// out of range is reported and the command changes no variable, shows and
// loads nothing.
TEST(SceneIndexes, OutOfRangeIsReportedAndWritesNothing) {
    struct Case {
        const char* line;
        const char* report;
    } cases[] = {
        {"@IN_SPR 9,320,-200,0", "IN_SPR: sprite 9 は範囲外です (0..4)"},
        {"@OUT_SPR 5,160,1,1", "OUT_SPR: sprite 5 は範囲外です (0..4)"},
        {"@MOV_SPR 255,160,1,1", "MOV_SPR: sprite 255 は範囲外です (0..4)"},
        {"@CHAR 40,SPR_A,1,1", "CHAR: slot 40 は範囲外です (0..39)"},
        {"@POS_SPR 40,1,1", "POS_SPR: slot 40 は範囲外です (0..39)"},
        {"@TRANS_SPR 40,1", "TRANS_SPR: slot 40 は範囲外です (0..39)"},
        {"@ZOOM_SPR 200,200", "ZOOM_SPR: slot 200 は範囲外です (0..39)"},
        {"@DEL_CHAR 40", "DEL_CHAR: slot 40 は範囲外です (0..39)"},
        {"@OBJ_SET 32,OBJ_X,1,1", "OBJ_SET: object 32 は範囲外です (0..31)"},
        {"@OBJ_DEL 32", "OBJ_DEL: object 32 は範囲外です (0..31)"},
        {"@OBJ_MOV 40,160,5,5", "object 40 は範囲外です (0..31)"},
        {"@OBJ_IN 32,160,1,1", "object 32 は範囲外です (0..31)"},
        {"@OBJ_OUT 254,160,1,1", "object 254 は範囲外です (0..31)"},
        // OBJ's number is a value: far outside, its writes would leave bank S.
        {"@OBJ 200,1,2", "OBJ: object 200 は範囲外です (0..31)"},
        {"!V5=-1\n@OBJ V5,1,2", "OBJ: object -1 は範囲外です (0..31)"},
        {"!V5=-26\n@OBJ V5,1,2", "OBJ: object -26 は範囲外です (0..31)"},
        {"!V5=32\n@OBJ V5,1,2,3", "OBJ: object 32 は範囲外です (0..31)"},
    };
    for (const Case& c : cases) {
        SpriteScript rig(c.line);
        auto before = rig.Vars().S;
        rig.Frame();
        auto after = rig.Vars().S;
        for (int n = svar::kSnapshot; n <= svar::kSubScriptActive; ++n) before[size_t(n)] = after[size_t(n)] = 0;
        EXPECT_EQ(before, after) << c.line;
        EXPECT_EQ(KitPresentedFrames(rig.K()), 1) << c.line;
        EXPECT_EQ(rig.G().spriteCount, 0) << c.line;
        for (const ObjectLayer& obj : rig.G().objects) EXPECT_EQ(obj.name, "") << c.line;
        EXPECT_NE(rig.Errors().find(c.report), std::string::npos) << c.line << "\n" << rig.Errors();
    }
}

// A record as a hand-patched or damaged script holds it, which the
// compiler never writes, run by its handler.
void RunHandMadeRecord(SpriteScript& rig, Op op, const std::vector<uint8_t>& operands) {
    RecordView r;
    r.opcode = OpcodeByte(op);
    r.length = uint8_t(operands.size());
    r.operands = operands;
    rig.E().st.script.handlers[r.opcode](rig.E(), r);
}

// Counts and kinds outside their tables: SET_SPR's layout count must be
// 1..5 (0 or 6 has no presets) and is then ignored; BRING uses the values
// for the five list sprites and reports the rest.
TEST(SceneIndexes, HandMadeCountsAndKindsOutOfRange) {
    const std::vector<uint8_t> sixWords = {0, 6, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
    struct Case {
        Op op;
        std::vector<uint8_t> operands;
        const char* report;
    } cases[] = {
        {Op::SetSpr, {0, 0}, "SET_SPR: count 0 は範囲外です (1..5)"},
        {Op::SetSpr, sixWords, "SET_SPR: count 6 は範囲外です (1..5)"},
        {Op::SetSpr, {2, 255}, "SET_SPR: count 255 は範囲外です (1..5)"},
        {Op::SetSpr, {7, 1, 1, 0}, "SET_SPR: kind 7 は範囲外です (0..3)"},
        {Op::ObjIn, {3, 0, 0, 0, 1, 0, 1, 0}, "kind 3 は範囲外です (0..2)"},
    };
    for (const Case& c : cases) {
        SpriteScript rig("");
        const auto before = rig.Vars().S;
        RunHandMadeRecord(rig, c.op, c.operands);
        EXPECT_EQ(rig.Vars().S, before) << c.report;
        EXPECT_NE(rig.Errors().find(c.report), std::string::npos) << c.report << "\n" << rig.Errors();
    }

    SpriteScript rig("");
    RunHandMadeRecord(rig, Op::Bring, {1, 6, 1, 1, 1, 1, 1, 2});
    for (int slot = 0; slot < kListSprites; ++slot) EXPECT_EQ(rig.G().characters[size_t(slot)].zoom, 125) << slot;
    EXPECT_EQ(rig.G().characters[kListSprites].zoom, 0);
    EXPECT_NE(rig.Errors().find("BRING: 値が多すぎます (6 > 5)"), std::string::npos) << rig.Errors();
}

TEST(Characters, PlaceMoveZoomFadeAndRemove) {
    SpriteScript rig(
        "@CHAR 0,SPR_A,200,0\n@CHAR 1,SPR_B,600,0\n@STOP\n@POS_SPR 0,300,0\n@STOP\n"
        "@ZOOM_SPR 0,200\n@TRANS_SPR 1,128\n@STOP\n@DEL_CHAR -1\n");
    rig.Frame();
    EXPECT_EQ(rig.G().spriteCount, -1);
    ExpectPixels(rig, {{150, 400, kRed}, {249, 599, kRed}, {250, 500, kBlack}, {550, 400, kGreen}}, "placed");
    rig.Frame();
    const CharacterSlot& hero = rig.G().characters[0];
    EXPECT_EQ(rig.S(svar::CharacterX(0)), 300);
    EXPECT_EQ(rig.S(svar::CharacterY(0)), 0);
    EXPECT_EQ(hero.centreX, 300);
    EXPECT_EQ(hero.centreY, 500);
    ExpectPixels(rig, {{249, 500, kBlack}, {250, 500, kRed}, {349, 500, kRed}}, "moved");
    // Twice the size around the new centre (300, 500); slot 1 half seen.
    rig.Frame();
    ExpectPixels(rig, {{200, 300, kRed}, {199, 300, kBlack}, {399, 599, kRed}, {300, 299, kBlack}},
                 "zoomed");
    const uint32_t faded = rig.Pixel(620, 500);
    EXPECT_EQ(faded & 0xFFFF00FF, kBlack) << std::hex << faded;
    EXPECT_NEAR(int((faded >> 8) & 0xFF), 128, 2) << std::hex << faded;
    rig.Frame();
    EXPECT_EQ(rig.G().spriteCount, 0);
    for (const CharacterSlot& slot : rig.G().characters) EXPECT_EQ(slot.name, "");
    ExpectPixels(rig, {{300, 500, kBlack}, {620, 500, kBlack}}, "removed");
    EXPECT_EQ(rig.Errors(), "");
}

// Slots from 15 up share their point variables with lower slots (slot
// 15's y is slot 0's x): what is shown follows the slot records. Placing a
// slot clears S100 + slot and S105 + slot only for slots 0..4, where they
// are list-sprite offsets and not other slots' points.
TEST(Characters, SharedPointVariablesDoNotMoveWhatIsShown) {
    SpriteScript rig("@CHAR 0,SPR_C,650,0\n@CHAR 35,SPR_A,123,0\n@CHAR 5,SPR_B,400,0\n@CHAR 15,SPR_B,500,50\n");
    rig.Frame();
    EXPECT_EQ(rig.S(svar::CharacterX(35)), 123);
    EXPECT_EQ(rig.S(svar::CharacterX(0)), 50);  // slot 15's y
    ExpectPixels(rig, {{650, 450, kBlue}, {699, 450, kBlue}, {73, 450, kRed}, {355, 420, kGreen}, {455, 460, kGreen}},
                 "shared");
}

// Clearing in character mode empties the slots (a later CHAR does not
// bring them back); the list keeps its names for "-"; a list shown in
// character mode takes the characters away. The characters' points are
// kept in the layout presets' variables (S71 is slot 1's x): the layout is
// put back before the list.
TEST(Characters, ClearingAndAListEndCharacterMode) {
    SpriteScript rig(
        "@CHAR 0,SPR_A,200,0\n@CLRS 0\n@CHAR 1,SPR_B,600,0\n@STOP\n@SET_SPR R\n@SPR SPR_A,SPR_B,0\n@CLRS 0\n"
        "@STOP\n@SPR -,-,0\n@STOP\n@CHAR 2,SPR_A,200,0\n@SPR SPR_C,0\n");
    rig.Frame();
    EXPECT_EQ(rig.G().characters[0].name, "");
    ExpectPixels(rig, {{200, 500, kBlack}, {600, 500, kGreen}}, "cleared, then one more");
    rig.Frame();
    EXPECT_EQ(rig.G().spriteCount, 0);
    EXPECT_EQ(rig.G().sprites[1].name, "SPR_B");
    rig.Frame();
    ExpectPixels(rig, {{250, 500, kRed}, {550, 500, kGreen}}, "names kept");
    rig.Frame();
    EXPECT_EQ(rig.G().spriteCount, 1);
    EXPECT_EQ(rig.G().characters[2].name, "");
    ExpectPixels(rig, {{200, 500, kBlack}, {400, 500, kBlue}}, "list again");
}

TEST(Characters, BringZoomsInQuartersAndWithoutValuesUnscales) {
    struct Case {
        int value, percent;
    } cases[] = {{0, 0}, {1, 125}, {2, 150}, {4, 200}, {255, 6475}};
    for (auto c : cases) EXPECT_EQ(BringPercent(c.value), c.percent) << c.value;

    SpriteScript rig("@CHAR 0,SPR_A,400,0\n@BRING FAST,1,2\n@STOP\n@BRING FAST\n@STOP\n@ZOOM_SPR 0,-50\n");
    rig.Frame();
    EXPECT_EQ(rig.G().characters[0].zoom, 125);
    EXPECT_EQ(rig.G().characters[1].zoom, 150);
    // 125 × 250 around (400, 500).
    ExpectPixels(rig, {{338, 400, kRed}, {337, 400, kBlack}, {461, 376, kRed}, {400, 374, kBlack}}, "bring 1");
    rig.Frame();
    EXPECT_EQ(rig.G().characters[0].zoom, 0);
    EXPECT_EQ(rig.G().characters[1].zoom, 0);
    rig.Frame();
    EXPECT_EQ(rig.G().characters[0].zoom, 0);
    EXPECT_NE(rig.Errors().find("ZOOM_SPR: 倍率が負です: -50"), std::string::npos) << rig.Errors();
}

// SET_SPR X and Y with n values go to the presets of the layout for n
// sprites; A to the opacities of sprites 0..n-1 (never past S174, where
// the text window's variables begin); R puts the default back.
TEST(SpriteLayout, SetSprPresetsOpacitiesAndReset) {
    SpriteScript rig(
        "!S184=77\n@SET_SPR X,10,20\n@SET_SPR Y,,7\n@SET_SPR X,1,2,3,4,5\n@SET_SPR A,1,2,3,4,5\n"
        "@SET_SPR A,100,,50\n@STOP\n@SET_SPR R\n");
    rig.Frame();
    EXPECT_EQ(rig.S(svar::LayoutX(1)), 10);
    EXPECT_EQ(rig.S(svar::LayoutX(2)), 20);
    EXPECT_EQ(rig.S(svar::LayoutY(1)), 0);
    EXPECT_EQ(rig.S(svar::LayoutY(2)), 7);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(rig.S(svar::LayoutX(10 + k)), k + 1);
    const int opacities[] = {100, 2, 50, 4, 5};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(rig.S(svar::ListOpacity(k)), opacities[k]) << k;
    EXPECT_EQ(rig.S(svar::kWindowX), 77);
    for (int n = 175; n < 184; ++n) EXPECT_EQ(rig.S(n), 0) << n;
    rig.Frame();
    EXPECT_EQ(rig.S(svar::LayoutX(1)), 250);
    EXPECT_EQ(rig.S(svar::LayoutX(2)), 550);
    EXPECT_EQ(rig.S(svar::LayoutY(2)), 0);
    EXPECT_EQ(rig.S(svar::ListOpacity(0)), 255);
}

TEST(SpriteLayout, DefaultPresetsSwitchAndAnchoring) {
    const std::vector<int> at800 = {400, 250, 550, 150, 400, 650, 150, 300, 500, 650, 100, 250, 400, 550, 700};
    const std::vector<int> at640 = {320, 120, 520, 0, 320, 640, -130, 170, 470, 770, -180, 70, 320, 570, 820};
    for (auto [width, expected] : {std::pair{800, at800}, std::pair{640, at640}}) {
        GraphRig rig(width, 600);
        ResetSpriteLayout(rig.E());
        std::vector<int> x;
        for (int k = 0; k < 15; ++k) x.push_back(rig.E().st.vars.S[size_t(svar::LayoutX(k))]);
        EXPECT_EQ(x, expected) << width;
    }
    GraphRig rig(800, 600);
    auto& cfg = rig.E().st.config.values;
    cfg.ints[cfgval::kSpriteLayoutPercent] = 1;
    for (int k = 0; k < 15; ++k) cfg.ints[size_t(cfgval::SpriteLayoutX(k))] = 10 * k;
    ResetSpriteLayout(rig.E());
    EXPECT_EQ(rig.E().st.vars.S[size_t(svar::LayoutX(14))], 140);

    cfg.ints[cfgval::kSpriteBaseLine] = 450;
    cfg.ints[cfgval::kSpriteAnchorPercent] = 50;
    struct Case {
        int mode, top;
    } cases[] = {{kAnchorBottom, 400}, {kAnchorTop, 0}, {kAnchorBaseLine, 350}, {7, 400}};
    for (auto c : cases) {
        cfg.ints[cfgval::kSpriteAnchorMode] = c.mode;
        EXPECT_EQ(SpriteAnchorY(rig.E(), 200), c.top) << c.mode;
    }
}

// OBJ_SET at (100, 100), then OBJ_IN from (0, 0): shown at (0, 0), it
// slides back in 10 frames while fading in; OBJ_OUT fades out towards its
// point; OBJ_MOV without frames only moves.
TEST(Objects, PlaceSlideSetAndRemove) {
    SpriteScript rig(
        "@OBJ_SET 0,OBJ_X,100,100\n!S204=9\n@OBJ_SET 0,OBJ_X,100,100\n@OBJ_IN 0,160,0,0\n@OBJ_OUT 0,160,50,0\n"
        "!S203=77\n@OBJ_MOV 0,10,5,6\n@STOP\n@OBJ 0,7,8,200,1,2\n@OBJ_SET 3,OBJ_X,1,1\n@STOP\n@OBJ_DEL -1\n");
    rig.ProbeSlide({svar::ObjectX(0), svar::ObjectY(0), svar::ObjectOpacity(0)});
    // Each slide holds the script for its ten frames and the one that shows
    // where it ends.
    rig.Frames(11);
    ASSERT_EQ(rig.probe.seen.size(), 10u);
    for (int t = 0; t < 10; ++t)
        EXPECT_EQ(rig.probe.seen[size_t(t)], (std::vector<int>{10 * t, 10 * t, (t + 1) * 255 / 10})) << t;
    EXPECT_EQ((std::vector<int>{rig.S(200), rig.S(201), rig.S(202), rig.S(203), rig.S(204)}),
              (std::vector<int>{kObjectAboveSprites, 100, 100, 255, 0}));
    ExpectPixels(rig, {{100, 100, kYellow}, {109, 109, kYellow}, {110, 110, kBlack}}, "object");
    rig.Frames(11);
    ASSERT_EQ(rig.probe.seen.size(), 20u);
    EXPECT_EQ(rig.probe.seen[10], (std::vector<int>{100, 100, 255}));
    EXPECT_EQ(rig.probe.seen[19], (std::vector<int>{55, 10, 25}));
    EXPECT_EQ((std::vector<int>{rig.S(201), rig.S(202), rig.S(203)}), (std::vector<int>{50, 0, 0}));
    rig.Frame();
    EXPECT_EQ((std::vector<int>{rig.S(201), rig.S(202), rig.S(203)}), (std::vector<int>{5, 6, 77}));
    rig.Frame();
    EXPECT_EQ((std::vector<int>{rig.S(201), rig.S(202), rig.S(203), rig.S(204), rig.S(205)}),
              (std::vector<int>{7, 8, 200, 1, 2}));
    EXPECT_EQ(rig.G().objects[3].name, "OBJ_X");
    rig.Frame();
    for (int n : {0, 3}) {
        EXPECT_EQ(rig.S(svar::ObjectKey(n)), kObjectHidden);
        EXPECT_EQ(rig.G().objects[size_t(n)].name, "");
        EXPECT_FALSE(rig.G().objects[size_t(n)].graph);
    }
    EXPECT_EQ(rig.Errors(), "");
}

// How each command ends: it goes on at once (even when S10 asks for a
// record per slice), goes on (the slice ends with S10), or stops.
TEST(SpriteCommands, HowEachCommandEndsTheSlice) {
    enum End { AtOnce, GoOn, Stop };
    struct Case {
        const char* command;
        End end;
    } cases[] = {
        {"@CHAR 0,SPR_A,1,1", AtOnce}, {"@DEL_CHAR 0", AtOnce},     {"@POS_SPR 0,1,1", AtOnce},
        {"@TRANS_SPR 0,1", AtOnce},     {"@ZOOM_SPR 0,150", AtOnce}, {"@OBJ_SET 0,OBJ_X,1,1", AtOnce},
        {"@OBJ_DEL 0", AtOnce},         {"@FACE FACE_F,0", AtOnce},  {"@FACE ,0", AtOnce},
        {"@BRING 1", GoOn},             {"@SET_SPR X,1", GoOn},      {"@OBJ 0,1,1", GoOn},
        {"@OBJ_MOV 0,0,1,1", GoOn},     {"@IN_SPR 0,0,0,0", Stop},
        {"@OUT_SPR 0,32,0,0", Stop},    {"@MOV_SPR 0,0,0,0", Stop},
    };
    for (const Case& c : cases) {
        for (int perSlice : {0, 1}) {
            SpriteScript rig("!S10=" + std::to_string(perSlice) + "\n" + c.command + "\n!V1=1\n");
            rig.Frames(1 + perSlice);  // with S10 the assignment to S10 takes a frame of its own
            const bool ranOn = c.end == AtOnce || (c.end == GoOn && perSlice == 0);
            EXPECT_EQ(rig.Vars().V[1], ranOn ? 1 : 0) << c.command << " with S10=" << perSlice;
        }
    }
}

// The face by the configured alignment against the text window (its top
// at S185, 150 high): a picture, or a composite with offsets and a part.
TEST(Face, AlignmentBesideTheWindow) {
    struct Case {
        int alignX, alignY;
        const char* name;
        int x, y;
    } cases[] = {
        {kFaceAlignStart, kFaceAlignStart, "FACE_F", 100, 480},  {kFaceAlignCentre, kFaceAlignCentre, "FACE_F", 70, 370},
        {kFaceAlignEnd, kFaceAlignEnd, "FACE_F", 40, 540},       {kFaceAlignStart, kFaceAlignStart, "#FACEC", 104, 486},
        {kFaceAlignCentre, kFaceAlignCentre, "#FACEC", 74, 376}, {kFaceAlignEnd, kFaceAlignEnd, "#FACEC", 44, 546},
    };
    for (const Case& c : cases) {
        GraphRig rig(800, 600);
        Engine& e = rig.E();
        rig.pictures["FACE_F"] = {60, 80, kBlue};
        rig.pictures["PART_P"] = {20, 20, kYellow};
        UseSpriteRules(e);
        e.st.config.faceLayout = {.alignX = c.alignX, .alignY = c.alignY, .baseX = 100, .baseY = 10};
        e.st.config.values.ints[cfgval::kWindowHeight] = 150;
        auto& S = e.st.vars.S;
        S[svar::kWindowY] = 400;
        S[svar::kWindowShown] = 1;
        SetFace(e, c.name, -1);
        const FaceLayer& face = rig.G().face;
        EXPECT_EQ(face.shown, 1) << c.name;
        EXPECT_EQ(face.name, c.name);
        EXPECT_EQ(face.x, c.x) << c.name << " " << c.alignX;
        EXPECT_EQ(face.y, c.y) << c.name << " " << c.alignY;
        AnimateAndCompose(e);
        EXPECT_EQ(rig.Pixel(c.x, c.y), kBlue) << c.name;
        if (c.name[0] == '#') {
            EXPECT_EQ(face.partX, 10);
            EXPECT_EQ(face.partY, 12);
            EXPECT_EQ(rig.Pixel(c.x + 10, c.y + 12), kYellow) << c.name;
        }
    }
}

// With the text beside the face (the indent switch), the face's width is
// the indent and the characters per line (S190) shrink; an empty FACE or
// a face that cannot be shown takes the face away and resets both.
// At least one character fits; without an advance nothing is worked out.
TEST(Face, TextIndentAndCharactersPerLine) {
    GraphRig rig(800, 600);
    Engine& e = rig.E();
    rig.pictures["FACE_F"] = {60, 80, kBlue};
    rig.pictures["WIDE"] = {700, 10, kBlue};
    e.st.config.faceLayout.indent = 1;
    auto& S = e.st.vars.S;
    S[svar::kWindowTextWidth] = 600;
    S[svar::kGlyphAdvance] = 24;
    const FaceLayer& face = rig.G().face;
    struct Step {
        const char* name;
        int shown, indent, perLine;
    } steps[] = {
        {"FACE_F", 1, 60, 21}, {"", 0, 0, 24},    {"NOPE", 0, 0, 24}, {"FACE_F", 1, 60, 21},
        {"#NOPE", 0, 0, 24},   {"WIDE", 1, 700, 1},
    };
    for (const Step& s : steps) {
        SetFace(e, s.name, -1);
        EXPECT_EQ(face.shown, s.shown) << s.name;
        EXPECT_EQ(face.textIndent, s.indent) << s.name;
        EXPECT_EQ(S[svar::kCharactersPerLine], s.perLine) << s.name;
        EXPECT_EQ(face.name, s.shown ? s.name : "") << s.name;
    }
    S[svar::kGlyphAdvance] = 0;
    S[svar::kCharactersPerLine] = 33;
    SetFace(e, "FACE_F", -1);
    EXPECT_EQ(face.textIndent, 60);
    EXPECT_EQ(S[svar::kCharactersPerLine], 33);
    // Without the switch a face that fails leaves the characters per line.
    e.st.config.faceLayout.indent = 0;
    S[svar::kGlyphAdvance] = 24;
    SetFace(e, "NOPE", -1);
    EXPECT_EQ(face.textIndent, 0);
    EXPECT_EQ(S[svar::kCharactersPerLine], 33);
    const std::string errors = rig.Errors();
    EXPECT_NE(errors.find("GRA:NOPE がない"), std::string::npos) << errors;
    EXPECT_NE(errors.find("GRA:#NOPE がない"), std::string::npos) << errors;
}

// What a saved game keeps (the characters' names and points, the objects'
// names and variables, the face's name) is enough to build the same scene
// again with ReplaceCharacters, ReloadObjects and SetFace.
TEST(SceneRebuild, CharactersObjectsAndFaceFromNamesAndVariables) {
    SpriteScript rig(
        "@CHAR 0,SPR_A,150,-20\n@CHAR 2,SPR_B,420,0\n@POS_SPR 2,450,10\n@OBJ_SET 1,OBJ_X,30,40\n"
        "@OBJ_SET 4,OBJ_X,700,50\n!S232=3\n!S14=1\n!S185=400\n@FACE #FACEC,0\n");
    rig.E().st.config.values.ints[cfgval::kWindowHeight] = 150;
    rig.Frame();
    const auto before = BackBuffer(rig.K());
    // Only names and the variable bank survive.
    const auto vars = rig.Vars().S;
    std::vector<std::string> characters, objects;
    for (const CharacterSlot& c : rig.G().characters) characters.push_back(c.name);
    for (const ObjectLayer& o : rig.G().objects) objects.push_back(o.name);
    const std::string face = rig.G().face.name;
    Engine& e = rig.E();
    RemoveCharacter(e, -1);
    RemoveObject(e, -1);
    SetFace(e, "", -1);
    LoadImageCached(e, "");
    rig.Vars().S = vars;
    for (size_t k = 0; k < characters.size(); ++k) rig.G().characters[k].name = characters[k];
    for (size_t k = 0; k < objects.size(); ++k) rig.G().objects[k].name = objects[k];
    ReplaceCharacters(e);
    ReloadObjects(e);
    SetFace(e, face, -1);
    AnimateAndCompose(e);
    EXPECT_EQ(BackBuffer(rig.K()), before);
    EXPECT_EQ(rig.Errors(), "");
}

// After every image was freed the sprites, the objects and the face bring
// their own back.
TEST(SceneRebuild, RestoringImagesBringsBackSpritesObjectsAndFace) {
    for (const char* scene : {"@SPR #HERO,SPR_B,0\n", "@CHAR 3,SPR_A,300,0\n@ZOOM_SPR 3,150\n"}) {
        SpriteScript rig(std::string(scene) + "@OBJ_SET 1,OBJ_X,30,40\n!S14=1\n!S185=400\n@FACE #FACEC,0\n");
        rig.Frame();
        const auto before = BackBuffer(rig.K());
        for (int reenter : {1, 0}) {
            RestoreGraphics(rig.E(), reenter);
            AnimateAndCompose(rig.E());
            EXPECT_EQ(BackBuffer(rig.K()), before) << scene << " reenter " << reenter;
        }
        EXPECT_EQ(rig.Errors(), "") << scene;
    }
}

}  // namespace
}  // namespace kove::testing
