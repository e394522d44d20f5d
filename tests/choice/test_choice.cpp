// Choice constructs run headless: the automatic choices of SWITCH, CJMP
// and SELECT, the menu's buttons, hovering and clicks through the frame
// loop's input, and the faults a construct can meet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../e2e/e2e_util.h"
#include "choice/choice.h"
#include "main/screen_stack.h"
#include "tests/script/script_rig.h"

namespace kove {
namespace {

using testing::ScriptRig;

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
}

// A script rig with the real menu and map screens and a 500 × 40 choice
// picture.
class ChoiceRig : public ScriptRig {
public:
    explicit ChoiceRig(std::initializer_list<std::pair<std::string, std::string>> sources, const std::string& input = "")
        : ScriptRig(sources, "_start", input) {
        Engine& e = E();
        e.screens.Register(ScreenId::ChoiceMenu, menu_);
        e.screens.Register(ScreenId::ClickMap, map_);
        KitSoftImageHandle box = KitCreateSoftImageARGB(e.kit, 500, 40);
        KitFillSoftImage(e.kit, box, 0, 0, 255, 255);
        e.st.window.choiceBox.Reset(e.kit, box);
        e.st.window.choiceBoxGraph.Reset(e.kit, KitCreateImageFromSoft(e.kit, box));
    }
    // The reports other than the one for the final END of _start.
    std::string Faults() {
        std::string out, all = Errors();
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            std::string line = all.substr(start, end - start);
            if (line.find("ネストエラーでリターンできない") == std::string::npos) out += line + "\n";
            start = end + 1;
        }
        return out;
    }
    // Frames until the script halts, through menus (at most `limit`).
    void RunToEnd(int limit = 100) {
        for (int n = 0; n < limit && ModeScreen(E()) != ScreenId::Halted; ++n) Frame();
    }
    std::vector<int> Tops() {
        std::vector<int> tops;
        const ChoiceState& ch = E().st.choice;
        for (int i = 0; i < ch.presented; ++i) tops.push_back(ch.buttons[size_t(i)].top);
        return tops;
    }

private:
    ChoiceMenuScreen menu_;
    ClickMapScreen map_;
};

// Options A, B, C setting V1 to 1, 2, 3; V2 = 1 after the block.
std::string Block(const std::string& a, const std::string& b, const std::string& c) {
    return "{\n<" + a + "\n!V1=1\n<" + b + "\n!V1=2\n<" + c + "\n!V1=3\n}\n!V2=1\n@end\n";
}

TEST(Choices, AutomaticChoicesEnterTheirOptionInTheSameFrame) {
    struct Case {
        std::string head;  // lines before the block
        std::string a, b, c;
        int v1;
        bool reported;
    };
    const Case cases[] = {
        // SWITCH: the first true condition; never an empty one.
        {"!V5=2\n@SWITCH\n", "(V5=1)A", "(V5=2)B", "()C", 2, false},
        {"!V5=3\n@SWITCH\n", "(V5=1)A", "(V5=2)B", "()C", 0, false},
        {"!V5=3\n@SWITCH\n", "(V5=1)A", "(V5=2)B", "C", 3, false},
        {"!V5=1\n@SWITCH\n", "(V5=2)A", "(V5=1)B", "(V5=1)C", 2, false},
        // CJMP counts from 0; SELECT from 1; hidden options count.
        {"!V5=0\n@CJMP V5\n", "A", "B", "C", 1, false},
        {"!V5=2\n@CJMP V5\n", "A", "B", "C", 3, false},
        {"!V7=2\n@SELECT V7\n", "A", "B", "C", 2, false},
        {"!V7=1\n@SELECT V7\n", "(V7=5)A", "B", "C", 1, false},
        // Outside the options: reported, after the block.
        {"!V7=9\n@SELECT V7\n", "A", "B", "C", 0, true},
        {"!V7=-1\n@SELECT V7\n", "A", "B", "C", 0, true},
        {"!V5=-1\n@CJMP V5\n", "A", "B", "C", 0, true},
        {"!V5=3\n@CJMP V5\n", "A", "B", "C", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head + c.a + " " + c.b + " " + c.c);
        ChoiceRig rig({{"_start", c.head + Block(c.a, c.b, c.c)}});
        rig.Frame();
        EXPECT_EQ(rig.Vars().V[1], c.v1);
        EXPECT_EQ(rig.Vars().V[2], 1);
        EXPECT_EQ(rig.Script().blockDepth, 0);
        EXPECT_EQ(ModeScreen(rig.E()), ScreenId::Halted);
        EXPECT_EQ(Count(rig.Faults(), "\n"), c.reported ? 1u : 0u) << rig.Faults();
    }
}

TEST(Choices, MenuButtonsStandAroundTheCentreAndHideFalseOptionsAndCancel) {
    ChoiceRig rig({{"_start", "!V7=0\n@SELECT V7\n{\n<A\n!V1=1\n<(V5=1)B\n!V1=2\n<C\n!V1=3\n<D\n!V1=4\n<cancel\n!V1=9\n}\n@end\n"}});
    auto& cfg = rig.E().st.config.values.ints;
    cfg[size_t(cfgval::kChoiceCentreY)] = 300;
    rig.Vars().G[gvar::kCursorToChoice] = 1;
    rig.Frame();
    EXPECT_EQ(ModeScreen(rig.E()), ScreenId::ChoiceMenu);
    // Three buttons of 40 with spacing 20 around 300; B is hidden, CANCEL
    // is never a button.
    EXPECT_EQ(rig.Tops(), (std::vector<int>{210, 270, 330}));
    const ChoiceState& ch = rig.E().st.choice;
    EXPECT_EQ(ch.buttons[0].left, 70);
    EXPECT_EQ(ch.buttons[0].right, 570);
    EXPECT_EQ(ch.depths[1].text[1], "C");
    EXPECT_NE(ch.cancelTarget, 0);
    EXPECT_EQ(rig.fakes.Count("DrawTextToImage 250 0 0 D"), 2);  // normal and lit
    // G60: the cursor goes onto the first button.
    int mx = 0, my = 0;
    KitMousePos(rig.K(), &mx, &my);
    EXPECT_EQ(mx, 71);
    EXPECT_EQ(my, 211);
}

TEST(Choices, HoverSoundsOncePerChangeAndAClickDecides) {
    // Default centre: half the screen (240): tops 150, 210, 270.
    ChoiceRig rig({{"_start", "@SELECT\n" + Block("A", "B", "C")}},
                  "5 move 320 160\n6 move 330 170\n7 move 320 230\n8 move 10 10\n9 move 320 230\n"
                  "30 click left 320 230\n");
    rig.Frames(25);
    EXPECT_EQ(rig.E().st.choice.hovered, 2);
    EXPECT_EQ(rig.fakes.Count("PlaySystemSound 4"), 3);  // A, B, then B again after leaving
    EXPECT_EQ(rig.fakes.Count("PlaySystemSound 3"), 0);
    EXPECT_EQ(rig.Vars().V[1], 0);
    rig.RunToEnd();
    EXPECT_EQ(rig.fakes.Count("PlaySystemSound 3"), 1);
    EXPECT_EQ(rig.Variables(), "V1=2\nV2=1\n");
    EXPECT_EQ(rig.E().st.choice.presented, 0);
    EXPECT_EQ(rig.Script().blockDepth, 0);
    EXPECT_EQ(rig.Faults(), "");
}

// The menu as drawn: the hovered button from the lit picture with its lit
// text, the others plain (the test's glyphs are solid blocks).
TEST(Choices, MenuFrameMatchesTheGolden) {
    ChoiceRig rig({{"_start", "@SELECT\n" + Block("A", "Bee", "Sea")}}, "25 move 320 230\n");
    Engine& e = rig.E();
    KitSoftImageHandle lit = KitCreateSoftImageARGB(e.kit, 500, 40);
    KitFillSoftImage(e.kit, lit, 255, 160, 0, 255);
    e.st.window.choiceBoxHighlighted.Reset(e.kit, lit);
    e.st.window.choiceBoxHighlightedGraph.Reset(e.kit, KitCreateImageFromSoft(e.kit, lit));
    SVar(e, svar::kGlyphAdvance) = 16;
    SVar(e, svar::TextColour(2)) = int32_t(0xFFFFFFFF);
    SVar(e, svar::TextColour(3)) = int32_t(0xFF000000);
    e.st.config.values.ints[size_t(cfgval::kChoiceTextOffset)] = 12;
    rig.Frames(31);
    ASSERT_EQ(rig.E().st.choice.hovered, 2);
    const std::string png = rig.DataDir() + "/menu.png";
    ASSERT_TRUE(KitSaveBackBufferPng(rig.K(), png));
    EXPECT_EQ(e2e::CompareWithGolden(png, "choice_menu"), "");
}

TEST(Choices, RightClickRunsCancelAndWithoutCancelDoesNothing) {
    const std::string cancel = "@SELECT\n{\n<A\n!V1=1\n<CANCEL\n!V1=9\n}\n!V2=1\n@end\n";
    // The menu fades in first: a click while it does only ends the fade.
    const std::string input = "30 click right 10 10\n";
    {
        ChoiceRig rig({{"_start", cancel}}, input);
        rig.RunToEnd();
        EXPECT_EQ(rig.Variables(), "V1=9\nV2=1\n");
        EXPECT_EQ(rig.fakes.Count("PlaySystemSound 3"), 0);
    }
    {
        ChoiceRig rig({{"_start", "@SELECT\n" + Block("A", "B", "C")}}, input);
        rig.Frames(40);
        EXPECT_EQ(ModeScreen(rig.E()), ScreenId::ChoiceMenu);
        EXPECT_EQ(rig.Vars().V[1], 0);
    }
    {
        // Nothing to show but a CANCEL: the menu waits for the right click.
        ChoiceRig rig({{"_start", "@SELECT\n{\n<(V5=1)A\n!V1=1\n<CANCEL\n!V1=9\n}\n!V2=1\n@end\n"}}, input);
        rig.Frames(3);
        EXPECT_EQ(ModeScreen(rig.E()), ScreenId::ChoiceMenu);
        rig.RunToEnd();
        EXPECT_EQ(rig.Variables(), "V1=9\nV2=1\n");
    }
}

TEST(Choices, AChoiceInASubScriptContinuesThere) {
    ChoiceRig rig({{"_start", "@CALL2 SUB\n!V9=1\n@end\n"}, {"SUB", "!V3=1\n@SELECT\n" + Block("A", "B", "C")}},
                  "25 move 320 230\n30 click left 320 230\n");
    rig.RunToEnd();
    EXPECT_EQ(rig.Variables(), "V1=2\nV2=1\nV3=1\nV9=1\n");
    EXPECT_EQ(rig.Faults(), "");
}

TEST(Choices, FaultsAreReportedAndTheScriptGoesOn) {
    {
        // Nothing to offer and no CANCEL: after the block.
        ChoiceRig rig({{"_start", "@SELECT\n" + Block("(V5=1)A", "(V5=2)B", "(V5=3)C")}});
        rig.RunToEnd();
        EXPECT_EQ(rig.Variables(), "V2=1\n");
        EXPECT_EQ(Count(rig.Faults(), "\n"), 1u) << rig.Faults();
    }
    {
        // Ten blocks deep across a call: reported, after the block, the
        // depth balanced.
        std::string start, sub;
        for (int i = 0; i < 5; ++i) start += "@IF V0=0\n{\n", sub += i < 4 ? "@IF V0=0\n{\n" : "";
        start += "@CALL SUB\n";
        sub += "!V5=1\n@SWITCH\n{\n<(V5=1)A\n!V1=1\n}\n!V2=S801\n";
        for (int i = 0; i < 5; ++i) start += "}\n", sub += i < 4 ? "}\n" : "";
        start += "!V3=S801+1\n@end\n";
        sub += "@RETURN\n";
        ChoiceRig rig({{"_start", start}, {"SUB", sub}});
        rig.RunToEnd();
        EXPECT_EQ(rig.Variables(), "V2=9\nV3=1\nV5=1\n");
        EXPECT_EQ(Count(rig.Faults(), "\n"), 1u) << rig.Faults();
    }
    {
        // 22 options: the menu offers 20; the automatic choice reaches all.
        std::string options;
        for (int i = 1; i <= 22; ++i) options += "<O" + std::to_string(i) + "\n!V1=" + std::to_string(i) + "\n";
        ChoiceRig menu({{"_start", "@SELECT\n{\n" + options + "}\n@end\n"}});
        menu.Frame();
        EXPECT_EQ(menu.E().st.choice.presented, 20);
        EXPECT_EQ(menu.E().st.choice.depths[1].text[19], "O20");
        EXPECT_EQ(Count(menu.Faults(), "\n"), 1u) << menu.Faults();
        ChoiceRig automatic({{"_start", "!V7=22\n@SELECT V7\n{\n" + options + "}\n@end\n"}});
        automatic.RunToEnd();
        EXPECT_EQ(automatic.Vars().V[1], 22);
    }
}

// Click maps: the rig's pictures are solid colours of the sizes given.
class MapRig : public ChoiceRig {
public:
    MapRig(const std::string& start, const std::string& map, const std::string& input = "",
           const std::string& sub = "@end\n")
        : ChoiceRig({{"_start", start}, {"_MAP", map}, {"SUB", sub}}, input) {
        E().st.graph.pictureSource = [](Engine& e, const std::string& name) -> KitSoftImageHandle {
            struct MapPicture { const char* name; int w, h, r, g, b; };
            static const MapPicture pictures[] = {{"MAPBASE", 640, 480, 0, 0, 255}, {"MAPLIT", 640, 480, 255, 0, 0},
                                         {"PART1", 50, 40, 0, 255, 0}, {"PART2", 20, 20, 255, 255, 0}};
            for (const MapPicture& s : pictures) {
                if (name != s.name) continue;
                KitSoftImageHandle soft = KitCreateSoftImageARGB(e.kit, s.w, s.h);
                KitFillSoftImage(e.kit, soft, s.r, s.g, s.b, 255);
                return soft;
            }
            return kKitNoSoftImage;
        };
    }
};

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
const std::string kRoomMap = "#RULE_MAP_OLD\n:ROOM\nGRA:MAPBASE,MAPLIT\n0,100,100,200,200\n*,300,100,400,200\n";
const std::string kRoomChoice = "@CLICKMAP ROOM\n{\n<A\n!V1=1\n<B\n!V1=2\n}\n!V2=1\n@end\n";

TEST(ClickMaps, AreasLightFadeAndAClickChoosesLeavingTheBaseAsBackground) {
    MapRig rig(kRoomChoice, kRoomMap, "30 move 150 150\n50 move 350 150\n60 move 600 400\n80 click left 350 150\n");
    rig.Frames(33);
    EXPECT_EQ(ModeScreen(rig.E()), ScreenId::ClickMap);
    EXPECT_EQ(rig.Pixel(150, 150), kRed);
    EXPECT_EQ(rig.Pixel(50, 50), kBlue);
    rig.Frames(30);  // left the slow area at 60: it fades out over 16 frames
    const uint32_t fading = rig.Pixel(350, 150);
    EXPECT_NE(fading, kRed);
    EXPECT_NE(fading, kBlue);
    rig.Frames(16);
    EXPECT_EQ(rig.Pixel(350, 150), kBlue);
    rig.RunToEnd();
    EXPECT_EQ(rig.Variables(), "V1=2\nV2=1\n");
    EXPECT_EQ(rig.fakes.Count("PlaySystemSound 3"), 1);
    EXPECT_EQ(rig.fakes.Count("PlaySystemSound 4"), 3);  // the two areas, then B again at the click
    EXPECT_EQ(rig.Pixel(150, 150), kBlue);  // the base picture stays as the background
    EXPECT_FALSE(rig.E().st.choice.map.base.soft);
    EXPECT_EQ(rig.Faults(), "");
}

// The map's picture left as the background gives way to the next
// background command, even one naming the picture shown before the map.
TEST(ClickMaps, TheNextBackgroundReplacesTheMapsPictureEvenTheSameOneAsBefore) {
    MapRig rig("@BG PART1,0\n@CLICKMAP ROOM\n{\n<A\n!V1=1\n<B\n!V1=2\n}\n!V2=1\n@STOP\n@BG PART1,0\n@end\n",
               kRoomMap, "40 click left 350 150\n");
    const uint32_t kGreen = 0xFF00FF00;
    for (int i = 0; i < 200 && rig.Vars().V[2] == 0; ++i) rig.Frame();
    ASSERT_EQ(rig.Vars().V[2], 1);
    EXPECT_EQ(rig.Pixel(10, 10), kBlue);  // the map's base picture
    rig.RunToEnd();
    EXPECT_EQ(rig.Pixel(10, 10), kGreen);
    EXPECT_EQ(rig.Faults(), "");
}

TEST(ClickMaps, AMissingMapIsReportedAndTheScriptGoesOnAfterTheBlock) {
    MapRig rig("@CLICKMAP NOPE\n{\n<A\n!V1=1\n<B\n!V1=2\n}\n!V2=1\n@end\n", kRoomMap);
    rig.RunToEnd();
    EXPECT_EQ(rig.Variables(), "V2=1\n");
    EXPECT_NE(rig.Faults().find("CMAP NOPEがない"), std::string::npos) << rig.Faults();
    EXPECT_EQ(Count(rig.Faults(), "\n"), 1u) << rig.Faults();
}

TEST(ClickMaps, BadAreasAreLeftOutAndHiddenOptionsKeepTheirAreaLines) {
    // Type 1: part 7 is not loaded; option B is hidden, so the third line
    // is C's area.
    const std::string map = "#RULE_ETC\n:P\nTYPE:1\nGPARTS:MAPBASE,PART1,PART2\n10,10,7,0,0,2\n100,100,1,0,0,2\n"
                            "300,300,1,0,0,2\n";
    MapRig rig("@CLICKMAP P\n{\n<A\n!V1=1\n<(V5=1)B\n!V1=2\n<C\n!V1=3\n}\n!V2=1\n@end\n", map,
               "30 move 310 310\n31 click left 310 310\n");
    rig.Frames(5);
    const ChoiceState& ch = rig.E().st.choice;
    ASSERT_EQ(ch.presented, 1);
    EXPECT_EQ(ch.map.areas[0].left, 300);
    EXPECT_EQ(ch.map.areas[0].right, 350);
    EXPECT_EQ(ch.map.areas[0].bottom, 340);
    EXPECT_TRUE(ch.map.parts[2].soft);
    rig.RunToEnd();
    EXPECT_EQ(rig.Variables(), "V1=3\nV2=1\n");
    EXPECT_FALSE(rig.E().st.choice.map.parts[1].soft);  // closing frees the parts too
    EXPECT_EQ(Count(rig.Faults(), "\n"), 1u) << rig.Faults();
}

TEST(ClickMaps, AMapInASubScriptKeepsTheSubScriptAndContinuesInIt) {
    MapRig rig("@CALL2 SUB\n!V9=1\n@end\n", kRoomMap, "30 move 150 150\n31 click left 150 150\n",
               "!V3=1\n" + kRoomChoice);
    rig.RunToEnd();
    EXPECT_EQ(rig.Variables(), "V1=1\nV2=1\nV3=1\nV9=1\n");
    EXPECT_EQ(rig.E().st.script.slots[2].scriptName, "_MAP");
    EXPECT_EQ(rig.Faults(), "");
}

}  // namespace
}  // namespace kove
