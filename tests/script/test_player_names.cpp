// Name marks in Shift-JIS texts, including bytes that only look like a
// mark across two characters.
#include <gtest/gtest.h>

#include <string>

#include "script/player_names.h"
#include "tests/support/headless_engine.h"

namespace kove::testing {
namespace {

TEST(PlayerNames, MarksAreReplacedCharacterByCharacter) {
    HeadlessEngine rig;
    auto& names = rig.E().st.config.values.strings;
    names[cfgval::CharacterName(0)] = "Haru";
    names[cfgval::CharacterName(3)] = "\x83\x4A\x83\x69";  // "カナ"
    const struct {
        std::string text, expected;
    } cases[] = {
        {"$0 and $3", "Haru and \x83\x4A\x83\x69"},
        {"\x81\x90\x82\x4F\x82\xB3\x82\xF1", "Haru\x82\xB3\x82\xF1"},  // "＄０さん"
        {"$4 $ $", "$4 $ $"},
        {"\x81\x90\x82\x53", "\x81\x90\x82\x53"},  // "＄４"
        // A character ending in 0x81 then one starting 0x90 0x82, then "O":
        // the bytes 81 90 82 4F read as "＄０" only across characters.
        {"\x88\x81\x90\x82O", "\x88\x81\x90\x82O"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SubstituteNames(rig.E(), c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace kove::testing
