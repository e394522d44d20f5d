// Start-up pieces that stand alone: the window scale, composite set names,
// the game-state reset (the glyph cache file: tests/text).
#include <gtest/gtest.h>


#include "main/engine.h"
#include "graph/image_cache.h"
#include "main/startup.h"
#include "text/fonts.h"
#include "platform/kit_internal.h"
#include "tests/support/headless_engine.h"

namespace kove {
namespace {

struct EngineRig {
    testing::HeadlessEngine headless;
    Engine* e = &headless.E();
};

TEST(Startup, WindowShrinksToTheWorkAreaOnlyWhenFreelyResizable) {
    EXPECT_DOUBLE_EQ(InitialWindowScale(0, 600, 600), 600.0 / 664.0);
    EXPECT_DOUBLE_EQ(InitialWindowScale(1, 600, 600), 1.0);
    EXPECT_DOUBLE_EQ(InitialWindowScale(2, 600, 600), 1.0);
    EXPECT_DOUBLE_EQ(InitialWindowScale(0, 664, 600), 1.0);
}

TEST(Startup, RuleSetNamesStopAtEndAndSkipMarkers) {
    std::vector<std::string> names;
    CollectRuleSetNames({"#RULE_SPR", "#A", "a line", "#B", "#RULE_SPR2", "#END", "#C"}, "#RULE_SPR",
                        "#RULE_SPR2", &names);
    EXPECT_EQ(names, (std::vector<std::string>{"#A", "#B"}));
}

// A new game clears the banks of one game; bank E, B20000 and above (kept
// with the system data) and the settings survive; the append archives
// that are there show in S41..S49.
TEST(Startup, ResetClearsOnlyTheBanksOfOneGame) {
    EngineRig rig;
    Engine& e = *rig.e;
    auto& v = e.st.vars;
    v.B[0] = v.B[19999] = 5;
    v.B[20000] = v.B[29999] = 6;
    v.E[3] = 1;
    v.F[3] = 1;
    v.L[7] = 9;
    e.st.file.archives.appendPresent[1] = 1;
    e.st.file.archives.appendPresent[9] = 1;
    ResetGameState(e);
    EXPECT_EQ(v.B[0], 0);
    EXPECT_EQ(v.B[19999], 0);
    EXPECT_EQ(v.B[20000], 6);
    EXPECT_EQ(v.B[29999], 6);
    EXPECT_EQ(v.E[3], 1);
    EXPECT_EQ(v.F[3], 0);
    EXPECT_EQ(v.L[7], 0);
    for (int n = 0; n <= 10; ++n) EXPECT_EQ(v.S[size_t(40 + n)], n == 1 || n == 9 ? 1 : 0) << n;
}

// The face the player chose in the registry is the one the game uses.
TEST(Startup, ThePlayersFontIsChosen) {
    EngineRig rig;
    Engine& e = *rig.e;
    e.dataDirectory.clear();
    e.st.config.fontName = "PlayerFace";
    Fonts fonts(e);
    fonts.StartUp(e);
    EXPECT_EQ(e.st.startup.fontName, "PlayerFace");
    e.st.config.fontName.clear();
    e.st.startup.fontName.clear();
    e.st.config.values.ints[14] = 1;  // the gothic family
    fonts.StartUp(e);
    EXPECT_EQ(e.st.startup.fontName, e.st.startup.defaultFontName);
}

TEST(Startup, ResetGivesOpaqueTextColoursAndClearsTheBanks) {
    EngineRig rig;
    Engine& e = *rig.e;
    e.st.vars.V[5] = 3;
    e.st.vars.S[6] = 9;
    e.st.vars.G[10] = 4;
    e.st.config.namesChanged = 1;
    e.st.config.values.strings[9] = "title";
    ResetGameState(e);
    EXPECT_EQ(e.st.vars.V[5], 0);
    EXPECT_EQ(e.st.vars.S[6], 1);   // the names-changed flag
    EXPECT_EQ(e.st.vars.G[10], 4);  // settings survive a new game
    EXPECT_EQ(e.st.vars.S[16], 60);
    EXPECT_TRUE(e.st.config.values.strings[9].empty());
    // First colour black: the default set.
    EXPECT_EQ(e.st.startup.textColours[1], 0xFFC0C0C0u);
    EXPECT_EQ(e.st.startup.textColours[3], 0xFFFFFF00u);
    e.st.config.values.ints[182] = 0x123456;
    e.st.config.values.ints[183] = 0x00ABCDEF;
    ResetGameState(e);
    EXPECT_EQ(e.st.startup.textColours[0], 0xFF123456u);
    EXPECT_EQ(e.st.startup.textColours[1], 0xFFABCDEFu);
    // The scripts see the same colours in S30..S37.
    for (int i = 0; i < svar::kTextColours; ++i)
        EXPECT_EQ(uint32_t(e.st.vars.S[size_t(svar::TextColour(i))]), e.st.startup.textColours[size_t(i)]) << i;
}

}  // namespace
}  // namespace kove
