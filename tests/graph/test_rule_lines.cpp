// Composite definitions expanded from rule-file lines, and reading them
// back.
#include <gtest/gtest.h>

#include "graph/image_cache.h"

namespace kove {
namespace {

using Lines = std::vector<std::string>;

// Each case runs its lines through ExpandRuleLines and compares the whole result. The body code
// comes first in a name, then the face, part and second-part codes, so "BODY:B" with "FACE:Y"
// gives "#BY". File names are upper-cased. Offsets are written as ",x,y" only where the line gave
// them, so "b.bmp:10:0" becomes "B.BMP,10,0".
TEST(RuleLines, Expansion) {
    struct Case {
        const char* what;
        Lines in, out;
    };
    const Case cases[] = {
        {"body × face, no parts: AX AY BX BY, three lines each",
         {"#RULE_SPR", "{", "BODY:A:a.bmp", "BODY:B:b.bmp:10:0", "FACE:X:x", "FACE:Y:y:0:-4", "}"},
         {"#AX", "A.BMP", "X", "#AY", "A.BMP", "Y,0,-4", "#BX", "B.BMP,10,0", "X", "#BY", "B.BMP,10,0", "Y,0,-4"}},
        {"prefix names and files; a later prefix applies to later blocks only",
         {"#RULE_SPR", "PREFIX:H:hero_", "{", "BODY:1:b1", "PARTS:S:smile:5:6", "}", "PREFIX:K:k_", "{",
          "BODY:1:b1", "PARTS:S:smile", "}"},
         {"#H1S", "HERO_B1", "HERO_SMILE,5,6", "#K1S", "K_B1", "K_SMILE"}},
        {"without faces a part line is written even with an empty file",
         {"#RULE_BG", "{", "BODY:R:room", "PARTS:0:", "PARTS:L:lamp:3:4", "}"},
         {"#R0", "ROOM", "", "#RL", "ROOM", "LAMP,3,4"}},
        {"with faces, parts and second parts with empty files are left out",
         {"#RULE_SPR2", "{", "BODY:A:a", "FACE:F:f", "PARTS:N:", "PARTS:E:e", "PARTS2:0:", "PARTS2:T:t", "}"},
         {"#AFN0", "A", "F", "#AFNT", "A", "F", "T", "#AFE0", "A", "F", "E", "#AFET", "A", "F", "E", "T"}},
        {"a body alone yields nothing",
         {"{", "BODY:A:a", "}"},
         {}},
        {"lines outside blocks are copied; comments, ';' lines and empty lines skipped; inside dropped",
         {"#RULE_BG", "#BG1", "bg_one", "; note", "x // y", "", "{", "stray", "}", "#END"},
         {"#BG1", "BG_ONE", "#END"}},
        {"the header line is never read",
         {"#RULE_BG2", "#RULE_BG2"},
         {"#RULE_BG2"}},
        {"without a header (the compiler drops #RULE_SPR and #RULE_BG) the first line counts",
         {"#SKY", "bg_sky", "{", "BODY:A:a", "PARTS:P:p", "}"},
         {"#SKY", "BG_SKY", "#AP", "A", "P"}},
    };
    // The case's description goes into the failure message, so a mismatch names the case that
    // broke.
    for (const Case& c : cases) EXPECT_EQ(ExpandRuleLines(c.in), c.out) << c.what;
}

// The lookup ignores case: "ax" finds "#AX" at index 1. A bare prefix such as "A" is not a match
// and gives -1. The closing "#END" can itself be found, at 9.
TEST(RuleLines, FindAndReadDefinitions) {
    Lines list = {"#RULE_SPR", "#AX", "A.BMP", "X,0,-4", "#BIG", "B0", "B1,1,2", "B2", "B3", "#END"};
    EXPECT_EQ(FindDefinition(list, "ax"), 1);
    EXPECT_EQ(FindDefinition(list, "A"), -1);
    EXPECT_EQ(FindDefinition(list, "END"), 9);
    // Reading starts after the header at index 1 and stops at the next '#' line. Only two lines
    // come before "#BIG", so there are two entries, and "X,0,-4" splits into the name X with y -4.
    auto ax = DefinitionLines(list, 1, kSpriteDefinitionLines);
    ASSERT_EQ(ax.size(), 2u);
    EXPECT_EQ(ax[0].name, "A.BMP");
    EXPECT_EQ(ax[1].name, "X");
    EXPECT_EQ(ax[1].y, -4);
    // Lines beyond the count are ignored.
    auto face = DefinitionLines(list, 4, kFaceDefinitionLines);
    ASSERT_EQ(face.size(), 2u);
    // The second line of "#BIG", "B1,1,2", gives x 1 and y 2.
    EXPECT_EQ(face[1].x, 1);
    EXPECT_EQ(face[1].y, 2);
    // A negative index gives an empty list, and so does the last line, which has nothing after it.
    EXPECT_TRUE(DefinitionLines(list, -1, 10).empty());
    EXPECT_TRUE(DefinitionLines(list, 9, 10).empty());
}

}  // namespace
}  // namespace kove
