// The speaker's name plate on the test game's normal window (800 × 160 at
// y 440): the plate picture and the name in both plate styles, the states
// a message leaves it in, centred names (a long one cut at its picture's
// left edge) and the commands that take it away.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/window/window_rig.h"
#include "text/message_text.h"
#include "window/text_window.h"

namespace kove::testing {
namespace {

constexpr uint32_t kPlateGrey = 0xFF808080, kInk = 0xFFFFFFFF;

// The plate 220 × 44 at (20, −48) from the window; a name picture of
// 200 × 46 at (10, 4) from the plate (style 0) or from the window (style 1).
class PlateRig : public WindowScript {
public:
    explicit PlateRig(const std::string& source, int style = 0, int textY = 4) : WindowScript("@WIN_OPEN 0\n" + source) {
        Engine& e = E();
        auto& v = e.st.config.values.ints;
        v[cfgval::kNameStyle] = style;
        v[cfgval::kNameTextWidth] = 200, v[cfgval::kNameTextHeight] = 46;
        v[cfgval::kNameTextX] = 10, v[cfgval::kNameTextY] = textY;
        pictures["SYS_NP"] = {220, 44, kPlateGrey};
        LoadNamePlate(e);
        e.services.text = &text_;
    }
    int State() { return NamePlateStateOf(E()); }
    // The name's ink in the frame: the box around every white pixel above
    // the window, or an empty box.
    struct Box {
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
    };
    Box Ink() {
        Box b;
        for (int y = 0; y < 440; ++y)
            for (int x = 0; x < 800; ++x)
                if (Pixel(x, y) == kInk) {
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
                }
        return b;
    }

private:
    // The real text service, over the fake the engine starts with.
    MessageTextService text_;
};

TEST(NamePlate, StyleZeroDrawsThePlateAndTheNameUntilTheMessageLeavesIt) {
    PlateRig rig("@STOP\n");
    rig.Frame();
    SetSpeakerName(rig.E(), "\x83\x6E\x83\x8B", kInk);  // "ハル"
    rig.Frame();
    EXPECT_EQ(rig.State(), kPlateShown);
    EXPECT_EQ(rig.Pixel(25, 395), kPlateGrey);
    // Two double-byte characters at the window's advance of 36: 72 × 36
    // from (20 + 10, 440 − 48 + 4).
    EXPECT_EQ(rig.Ink(), (PlateRig::Box{30, 396, 102, 432}));
    // The message ended: still shown until the next one starts.
    SetNamePlateState(rig.E(), kPlateUntilNextMessage);
    rig.Frame();
    EXPECT_EQ(rig.Pixel(25, 395), kPlateGrey);
    SetSpeakerName(rig.E(), "", kInk);
    rig.Frame();
    EXPECT_EQ(rig.State(), kPlateHidden);
    EXPECT_EQ(rig.Pixel(25, 395), kBlack);
    EXPECT_EQ(rig.Ink(), PlateRig::Box{});
}

TEST(NamePlate, StyleOneDrawsOnlyTheNameFromTheWindow) {
    PlateRig rig("@STOP\n", 1, -50);
    rig.Frame();
    SetSpeakerName(rig.E(), "AB", kInk);
    rig.Frame();
    EXPECT_EQ(rig.Pixel(200, 430), kBlack) << "no plate picture";
    EXPECT_EQ(rig.Ink(), (PlateRig::Box{10, 390, 10 + 36, 426}));
}

// Centred: x = 200 / 2 − bytes × 36 / 4 − 36 / 2. A name wider than its
// picture starts left of it and is cut there and at the right edge.
TEST(NamePlate, CentredNamesAndNamesWiderThanTheirPicture) {
    const struct {
        std::string name;
        int x;
        int inkLeft, inkRight;
    } cases[] = {
        {"AB", 100 - 18 - 18, 30 + 64, 30 + 64 + 36},
        {"\x83\x6E\x83\x8B", 100 - 36 - 18, 30 + 46, 30 + 46 + 72},
        {std::string(32, 'A'), 100 - 288 - 18, 30, 30 + 200},
    };
    for (const auto& c : cases) {
        PlateRig rig("@STOP\n");
        rig.E().st.config.values.ints[cfgval::kNameCentred] = 1;
        rig.Frame();
        SetSpeakerName(rig.E(), c.name, kInk);
        rig.Frame();
        EXPECT_EQ(rig.fakes.Count("DrawTextToImage " + std::to_string(c.x) + " 0 36 " + c.name), 1) << c.name;
        PlateRig::Box ink = rig.Ink();
        EXPECT_EQ(ink.x0, c.inkLeft) << c.name;
        EXPECT_EQ(ink.x1, c.inkRight) << c.name;
        EXPECT_GE(ink.y0, 396) << c.name;
        EXPECT_LE(ink.y1, 442) << c.name;
    }
}

// A new background and a new sprite list take the plate away, whatever
// state it is in.
TEST(NamePlate, BgAndSprHideThePlate) {
    for (const char* command : {"@BG S000,0\n", "@SPR 0,SPR_A\n"}) {
        PlateRig rig(std::string("@STOP\n") + command + "@STOP\n");
        rig.Frames(2);
        SetSpeakerName(rig.E(), "AB", kInk);
        SetNamePlateState(rig.E(), kPlateUntilNextMessage);
        rig.Frame();
        EXPECT_EQ(rig.State(), kPlateHidden) << command;
    }
}

// The speaker records: a character name by number, a name with the
// player's names put in, and an empty name that hides the plate.
TEST(NamePlate, SpeakerRecordsShowTheirNames) {
    PlateRig rig("@STOP\n>$1\n@STOP\n>$0-KUN\n@STOP\n>\n@STOP\n");
    auto& names = rig.E().st.config.values.strings;
    names[cfgval::CharacterName(0)] = "Haru", names[cfgval::CharacterName(1)] = "Kana";
    rig.Frames(3);
    EXPECT_EQ(rig.fakes.Count("DrawTextToImage 0 0 36 Kana"), 1);
    EXPECT_EQ(rig.State(), kPlateShown);
    rig.Frame();
    EXPECT_EQ(rig.fakes.Count("DrawTextToImage 0 0 36 Haru-KUN"), 1);
    rig.Frame();
    EXPECT_EQ(rig.State(), kPlateHidden);
    // No speaker now: the page records none rather than the one before.
    EXPECT_EQ(rig.E().st.window.speakerName, "");
}

}  // namespace
}  // namespace kove::testing
