// The sample game's rule sets (_sprset, _bgset) as start-up reads them, and
// a frame composed from its composite pictures.
#include <gtest/gtest.h>

#include "file/archive_set.h"
#include "graph_rig.h"
#include "script/interpreter.h"

namespace kove {
namespace {

using testing::GraphRig;

// The sample game's _sprset and _bgset scripts are expanded into the sprite and background rule
// lists, and the sprite list is checked line by line. One background and one sprite definition
// then make a frame that is compared with a stored golden picture.
TEST(SampleComposites, RuleSetsExpandAndComposeTheScene) {
    GraphRig rig(1280, 720);
    Engine& e = rig.E();
    // With no rig picture source, pictures are read from the archives scanned under
    // startDirectory.
    e.st.graph.pictureSource = nullptr;  // the sample game's archives
    e.st.startup.startDirectory = std::string(KOVE_BINARY_DIR) + "/demo";
    ASSERT_TRUE(ScanArchives(e));
    ASSERT_TRUE(LoadScriptIntoSlot(e, "_sprset", 1));
    // Both scripts load into slot 1 in turn. The flag picks the list the expansion fills (false
    // for sprites, true for backgrounds), so each expansion runs before the next load reuses the
    // slot.
    ExpandRuleLines(e, e.st.script.slots[1].strings, false);
    ASSERT_TRUE(LoadScriptIntoSlot(e, "_bgset", 1));
    ExpandRuleLines(e, e.st.script.slots[1].strings, true);
    const auto& sprites = e.st.startup.SpriteRuleList;
    const auto& backgrounds = e.st.startup.BackgroundRuleList;
    EXPECT_EQ(sprites, (std::vector<std::string>{
                           "#ALICE_SMILE", "CH_HERO", "CH_HERO_SMILE,180,222",                      //
                           "#ALICE_SMILE_BLUSH", "CH_HERO", "CH_HERO_SMILE,180,222", "CH_HERO_BLUSH,120,200",  //
                           "#ALICE_FROWN", "CH_HERO", "CH_HERO_FROWN,180,222",                      //
                           "#ALICE_FROWN_BLUSH", "CH_HERO", "CH_HERO_FROWN,180,222", "CH_HERO_BLUSH,120,200",  //
                           "#ALICE_PLAIN", "CH_HERO", "#END"}));
    int lamps = FindDefinition(backgrounds, "ROOM_LAMPS");
    ASSERT_GE(lamps, 0);
    EXPECT_GE(FindDefinition(backgrounds, "ROOM_EVENING_CAT"), 0);
    EXPECT_GE(FindDefinition(backgrounds, "ROOM_EVENING_LAMP"), 0);
    // The count of 7 is more than the definition holds, so the read ends at the next header. Each
    // picture named in ALICE_SMILE_BLUSH must exist in the archives.
    for (const auto& line : DefinitionLines(sprites, FindDefinition(sprites, "ALICE_SMILE_BLUSH"), 7))
        EXPECT_TRUE(ImageResourceExists(e, line.name)) << line.name;

    // The room with a lamp on either side, Alice smiling and blushing.
    auto bg = DefinitionLines(backgrounds, lamps, kBackgroundDefinitionLines);
    ASSERT_EQ(bg.size(), 3u);
    rig.SetBackground(bg[0].name, {bg[1], bg[2]});
    auto alice = DefinitionLines(sprites, FindDefinition(sprites, "ALICE_SMILE_BLUSH"), kSpriteDefinitionLines);
    ASSERT_EQ(alice.size(), 3u);
    rig.SetSprite(0, alice[0].name, 430, 80, {alice[1], alice[2]});
    // No reports means every picture the frame needs was found and placed.
    EXPECT_EQ(e.st.debug.reportCount, 0);
    rig.ExpectGolden("sample_composites");
    // One lamp picture, two places.
    EXPECT_EQ(rig.Pixel(40 + 40, 330 + 40), rig.Pixel(1160 + 40, 330 + 40));
}

}  // namespace
}  // namespace kove
