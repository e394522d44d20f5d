// Every keyword of the command table: the exact bytes one command line
// compiles to.
#include <gtest/gtest.h>

#include "compile/command_table.h"
#include "compile_test_util.h"

namespace kove {
namespace {

using testing::CompileUtf8;
using testing::Messages;

// One command line and the record body it must compile to: opcode, then operand bytes, with
// multi-byte values little-endian. Also the Shift-JIS strings it adds, in order, and optionally
// the one diagnostic it must produce.
struct KeywordCase {
    const char* line;
    std::vector<int> body;  // opcode and operands
    std::vector<const char*> strings;
    const char* message = nullptr;  // the one diagnostic expected, if any
};

// The six expression bytes that a LOOP without a condition compiles to.
#define ALWAYS 0x00, 0x00, 0xF5, 0x00, 0x00, 0xFF

// Worked readings: @SLEEP 1000 gives 0xE8, 3 (232 + 3 × 256). @MUSIC -2000 gives 0x30, 0xF8, the
// two's complement 0xF830. @READFLAG 70000 gives 0x70, 0x11, 0x01, 0 as 32 bits. A missing file
// name or string is 0xFF, 0xFF, and 8-bit -1 is 255. Effect times pass through EffectByte, so 1500
// becomes 142. Blanks are dropped from operands, and strings are upper-cased except for @WEB's.
const KeywordCase kKeywords[] = {
    {"@BG bg01", {16, 1, 0, 0}, {"BG01"}},
    {"@BG bg01,1500", {16, 142, 0, 0}, {"BG01"}},
    {"@BG bg01, 0", {16, 0, 0, 0}, {"BG01"}},
    {"@GRA a,200", {16, 129, 0, 0}, {"A"}},
    {"@BGKEEP a,20000", {17, 255, 0, 0}, {"A"}},
    {"@SPR A,,B,30", {18, 30, 3, 0, 0, 0xFF, 0xFF, 1, 0}, {"A", "B"}},
    {"@SPR", {18, 1, 0}, {}},
    {"@SPR 5,a,7", {18, 7, 1, 0, 0}, {"A"}},
    {"@SPR a,b,c,d,e,f,g", {18, 1, 6, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0}, {"A", "B", "C", "D", "E", "F"}},
    {"@CLRS", {19, 1}, {}},
    {"@CLRB 1500", {19, 142}, {}},
    {"@CV v001", {20, 0, 0}, {"V001"}},
    {"@CV a, b", {20, 0, 0}, {"A,B"}},
    {"@SE se1,2", {21, 0, 0}, {"SE1"}},
    {"@SELOOP rain,2", {22, 0, 0, 2}, {"RAIN"}},
    {"@SELOOP", {22, 0xFF, 0xFF, 0}, {}},
    {"@SEOFF 3", {23, 3}, {}},
    {"@XFADE 1", {24}, {}},
    {"@MUSIC -2000", {25, 0x30, 0xF8}, {}},
    {"@JMP scr:lab", {26, 0, 0, 0}, {"SCR:LAB"}},
    {"@CHAIN scr", {26, 1, 0, 0}, {"SCR"}},
    {"@CALL sub", {27, 0, 0}, {"SUB"}},
    {"@GO lab", {28, 0, 0}, {"LAB"}, "@GO LAB: this script has no label LAB"},
    {"@IF V1", {29, 0, 1, 0xFF}, {}},
    {"@ELSE", {30}, {}},
    {"@END", {31}, {}},
    {"@RETURN", {31}, {}},
    {"@STOP", {32}, {}},
    {"@SHAKE 3,0,0", {35, 3, 0, 0, 0, 0}, {}},
    {"@SHAKE 2,300,80", {35, 2, 0x2C, 1, 80, 0}, {}},
    {"@SHAKE 1,-300", {35, 1, 0xD4, 0xFE, 0, 0}, {}},
    {"@WIN_OPEN 500", {36, 0xF4, 1}, {}},
    {"@WIN_CLOSE", {37, 0, 0}, {}},
    {"@SLEEP 1000", {38, 0xE8, 3}, {}},
    {"@UNTIL CV", {39, 1}, {}},
    {"@UNTIL se", {39, 2}, {}},
    {"@UNTIL X", {39, 0}, {}},
    {"@GAMEINIT", {40}, {}},
    {"@LOOP", {41, ALWAYS}, {}},
    {"@LOOP V1<3", {41, 0, 1, 0xF9, 0xEB, 3, 0xFF}, {}},
    {"@BRING 1,FAST,3", {43, 0, 2, 1, 3}, {}},
    {"@BRING SLOW,5,,7", {43, 2, 1, 5}, {}},
    {"@BRING 9", {43, 1, 1, 9}, {}},
    {"@TITLE My Game", {44, 0, 0}, {"MYGAME"},
     "blanks inside operand \"My Game\" are removed: it is read as MyGame (a missing comma?)"},
    {"@SAVECTRL 1", {45, 1}, {}},
    {"@MASK m1", {46, 0, 0}, {"M1"}},
    {"@MAP m", {47, 0, 0}, {"M"}},
    {"@DBG_MODE 1", {48, 1}, {}},
    {"@GAMECLR", {49}, {}},
    {"@EXITGAME", {50}, {}},
    {"@LOAD 3", {51, 3}, {}},
    {"@SETNAME 名前は？,1", {53, 0, 0, 1}, {"名前は？"}},
    {"@SETNAME", {53, 0xFF, 0xFF, 0}, {}},
    {"@CONFIG", {54}, {}},
    {"@VIEWER 2", {55, 2}, {}},
    {"@OVR S00FF", {56, 1, 0, 0}, {"S00FF"}},
    {"@OVR off,0", {56, 0, 0, 0}, {"OFF"}},
    {"@WATCH ON", {57, 255}, {}},
    {"@WATCH OFF", {57, 254}, {}},
    {"@WATCH 2,V10", {57, 2, 10, 0}, {}},
    {"@OBJ_SET 1,img,100,-20,5", {59, 1, 0, 0, 100, 0, 0xEC, 0xFF, 5}, {"IMG"}},
    {"@OBJ_SET 1", {59, 1, 0xFF, 0xFF, 0, 0, 0, 0, 0}, {}},
    {"@OBJ_DEL -1", {60, 255}, {}},
    {"@OBJ_DEL 3", {60, 3}, {}},
    {"@OBJ_IN 2,500,10,20,30", {61, 0, 2, 0xF4, 1, 10, 0, 20, 0, 30, 0}, {}},
    {"@OBJ_OUT 2,500", {61, 1, 2, 0xF4, 1, 0, 0, 0, 0, 0, 0}, {}},
    {"@OBJ_MOV 1,2,3,4,5", {61, 2, 1, 2, 0, 3, 0, 4, 0, 5, 0}, {}},
    {"@OBJ_MOV 1", {61, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
    {"@ANIM op", {65, 0, 0}, {"OP"}},
    {"@MAINTENANCE 2", {66, 2}, {}},
    {"@BREAK", {67}, {}},
    {"@MAKE_MASK 3", {68, 3}, {}},
    {"@TW_SET 1", {69, 1}, {}},
    {"@WEB Example.COM/Index.html", {70, 0, 0}, {"Example.COM/Index.html"}},
    {"@WEB a b", {70, 0, 0}, {"ab"}},
    {"@WEB ", {70, 0xFF, 0xFF}, {}},
    {"@FACE f1,2", {71, 2, 0, 0}, {"F1"}},
    {"@FACE f1,x", {71, 1, 0, 0}, {"F1"}},
    {"@FACE", {71, 1, 0xFF, 0xFF}, {}},
    {"@VSYNC", {72}, {}},
    {"@OBJ 1,V2,3", {73, 3, 0x3D, 0xD7, 2, 0, 0x3F, 0xD7}, {}},
    {"@OBJ 1,,3,4,,6", {73, 4, 0x3D, 0xD7, 0xFF, 0xFF, 0x3F, 0xD7, 0x40, 0xD7}, {}},
    {"@OBJ 1,2,3,4,5,6,7", {73, 6, 0x3D, 0xD7, 0x3E, 0xD7, 0x3F, 0xD7, 0x40, 0xD7, 0x41, 0xD7, 0x42, 0xD7}, {}},
    {"@SPECIAL 5", {74, 5}, {}},
    {"@SCROLL pic,2,3", {75, 0, 0, 2, 3}, {"PIC"}},
    {"@SCROLL pic,1", {75, 0, 0, 1, 1}, {"PIC"}},
    {"@SCROLL pic,1,$5", {75, 0, 0, 1, 1}, {"PIC"}},
    {"@SCROLL pic,1,-2", {75, 0, 0, 1, 0xFE}, {"PIC"}},
    {"@ROLLMODE 1,320,5,0", {76, 1, 0x40, 1, 5, 0, 0}, {}},
    {"@GRA_ENTRY ev01", {77, 0, 0}, {"EV01"}},
    {"@GAME", {78}, {}},
    {"@GAME1", {78}, {}},
    {"@UPDATE 1500", {79, 142}, {}},
    {"@UPDATE", {79, 0}, {}},
    {"@UPDATE 300,9", {79, 130}, {}},
    {"@IN_SPR 1,500,-10", {80, 1, 0xF4, 1, 0xF6, 0xFF, 0, 0}, {}},
    {"@OUT_SPR 1,2,3,4", {81, 1, 2, 0, 3, 0, 4, 0}, {}},
    {"@MOV_SPR 1,2,3,4", {82, 1, 2, 0, 3, 0, 4, 0}, {}},
    {"@CLICK", {83}, {}},
    {"@CLS", {84}, {}},
    {"@POS_SPR 1,2,3,4", {85, 1, 2, 0, 3, 0, 4, 0}, {}},
    {"@MFADE 500,mask", {86, 0xF4, 1, 0, 0}, {"MASK"}},
    {"@MFADE 500", {86, 0xF4, 1, 0xFF, 0xFF}, {}},
    {"@CHAR 3,c1,10,20", {87, 3, 0, 0, 10, 0, 20, 0}, {"C1"}},
    {"@CHAR 3", {87, 3, 0xFF, 0xFF, 0, 0, 0, 0}, {}},
    {"@DEL_CHAR -1", {88, 255}, {}},
    {"@MEMCLR", {89}, {}},
    {"@MULTI OFF", {90, 0, 0}, {"OFF"}},
    {"@CHG_TW tw,1,2,3,4,5,6,7,8,9,10", {91, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 9, 0, 10, 0}, {"TW"}},
    {"@TW_MODE 1", {92, 1}, {}},
    {"@TRANS_SPR 1,128", {93, 1, 128}, {}},
    {"@ZOOM_SPR 1,200,3", {94, 1, 200, 0, 3, 0}, {}},
    {"@DICT 300", {95, 0x2C, 1}, {}},
    {"@SAVE_THMB th", {96, 0, 0}, {"TH"}},
    {"@LPSEFO 1000,2", {97, 0xE8, 3, 2}, {}},
    {"@BGZOOM 1,2,3,4", {99, 1, 0, 2, 0, 3, 0, 4, 0}, {}},
    {"@LPSEFI rain,1000,2", {100, 0, 0, 0xE8, 3, 2}, {"RAIN"}},
    {"@LPSEXF rain,500", {101, 0, 0, 0xF4, 1}, {"RAIN"}},
    {"@READFLAG 1,100,70000", {102, 1, 100, 0, 0, 0, 0x70, 0x11, 0x01, 0}, {}},
    {"@READFLAG 1,-1", {102, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, {}},
    {"@SEENFLAG 0,a,b", {103, 0, 0, 0, 1, 0}, {"A", "B"}},
    {"@SEENFLAG 1,,b", {103, 1, 0xFF, 0xFF, 0, 0}, {"B"}},
    {"@SET_SPR X,1,,3", {104, 0, 3, 1, 0, 0xFF, 0x7F, 3, 0}, {}},
    {"@SET_SPR Y,5", {104, 1, 1, 5, 0}, {}},
    {"@SET_SPR A,1,2,3,4,5,6", {104, 2, 5, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0}, {}},
    {"@SET_SPR R", {104, 3}, {}},
    {"@SET_SPR R,1,2", {104, 3}, {}},
    {"@SET_SPR 7,8", {104, 0, 2, 7, 0, 8, 0}, {}},
    {"@BG_ANIM !mov,1500", {105, 0, 0, 142, 0}, {"MOV"}},
    {"@BG_ANIM mov", {105, 0, 0, 1, 1}, {"MOV"}},
    {"@BGCV bv", {106, 0, 0}, {"BV"}},
    {"@EXIT_KAISO", {107}, {}},
    {"@CALL2 sub:lab", {108, 0, 0}, {"SUB:LAB"}},
    // '*' works like '@'; letter case of the keyword does not matter.
    {"*bg a", {16, 1, 0, 0}, {"A"}},
    {"@Go Lab", {28, 0, 0}, {"LAB"}, "@GO LAB: this script has no label LAB"},
};

TEST(CompileCommands, EveryKeywordEncodesItsOperandsExactly) {
    for (auto& c : kKeywords) {
        SCOPED_TRACE(c.line);
        CompileResult r = CompileUtf8(c.line);
        // A case with a message must produce exactly that diagnostic; every other case must
        // produce none.
        if (c.message)
            EXPECT_EQ(Messages(r), std::vector<std::string>{c.message});
        else
            EXPECT_TRUE(r.diagnostics.empty()) << ::testing::PrintToString(Messages(r));
        // Two bytes of line number 0, then the length byte. The length counts the opcode and
        // operands but not these three bytes, so "@XFADE 1" with body {24} has length 1.
        std::vector<uint8_t> expected = {0, 0, uint8_t(c.body.size())};
        for (int b : c.body) expected.push_back(uint8_t(b));
        for (int b : {1, 0, 1, 31, 0}) expected.push_back(uint8_t(b));  // the appended END and the end byte
        EXPECT_EQ(r.script.code, expected);
        // SjisList converts the expected UTF-8 names to the Shift-JIS bytes the compiler stores.
        EXPECT_EQ(r.script.strings, testing::SjisList(c.strings));
    }
}

TEST(CompileCommands, MissingFileNameAndUnknownCommands) {
    // BG without a file: an error, and the record turns into a no-op.
    CompileResult r = CompileUtf8("@BG ,5");
    // Code() takes each record as its line followed by its opcode and operands. Here the BG record
    // becomes opcode 0 with no operands.
    EXPECT_EQ(r.script.code, testing::Code({{0, 0}, {1, 31}}));
    EXPECT_TRUE(testing::HasMessage(r, "パラメータ不正", false));

    // An unknown command: "Syntax: " and the upper-cased line; the line as
    // written goes to the string table every time, without lookup. A
    // keyword that needs its blank is unknown without it.
    r = CompileUtf8("@FOO bar\n@FOO bar\n@XFADE");
    // Each unknown command is opcode 14 with its own string index 0, 1, 2, even though "FOO bar"
    // repeats. The string keeps the line's case and blank, while the message upper-cases it.
    // "@XFADE" without its blank matches no keyword, as FindKeyword("XFADE") below also shows.
    EXPECT_EQ(r.script.code, testing::Code({{0, 14, 0, 0}, {1, 14, 1, 0}, {2, 14, 2, 0}, {3, 31}}));
    EXPECT_EQ(r.script.strings, (std::vector<std::string>{"FOO bar", "FOO bar", "XFADE"}));
    EXPECT_EQ(Messages(r), (std::vector<std::string>{"Syntax: FOO BAR", "Syntax: FOO BAR", "Syntax: XFADE"}));
}

TEST(CompileCommands, SetNameQuestionsAreAppendedEveryTime) {
    CompileResult r = CompileUtf8("@SETNAME q,1\n@SETNAME q,2\n@SE q");
    // Both SETNAME questions are appended. The @SE operand finds the first "Q" at index 0 instead
    // of adding a third string, so only SETNAME skips the lookup.
    EXPECT_EQ(r.script.code, testing::Code({{0, 53, 0, 0, 1}, {1, 53, 1, 0, 2}, {2, 21, 0, 0}, {3, 31}}));
    EXPECT_EQ(r.script.strings, (std::vector<std::string>{"Q", "Q"}));
}

// Each row gets two probe lines: its keyword followed by "X,1", and followed by "1". Construct
// rows must be found by FindConstruct. Keyword rows must not be, and FindKeyword must return the
// same row, so no earlier row's keyword can capture the line as a prefix. CJMP is the one
// exception.
TEST(CommandTable, EveryKeywordReachesItsOwnRow) {
    int keywords = 0;
    for (auto& row : KeywordTable()) {
        std::string kw = row.keyword;
        // The keyword with operands after it (its blank included), and a
        // digit right after a keyword without a blank.
        for (std::string line : {kw + "X,1", kw + "1"}) {
            SCOPED_TRACE(line);
            const KeywordRow* construct = FindConstruct(line);
            if (row.kind == RowKind::Construct) {
                EXPECT_EQ(construct, &row);
                continue;
            }
            if (kw == "CJMP") {
                // Its place in the keyword list is shadowed by the construct
                // on purpose: the construct is recognised first.
                EXPECT_NE(construct, nullptr);
                continue;
            }
            EXPECT_EQ(construct, nullptr);
            EXPECT_EQ(FindKeyword(line), &row);
        }
        if (row.kind == RowKind::Keyword) ++keywords;
    }
    // Adding or removing a row of kind Keyword changes this count.
    EXPECT_EQ(keywords, 91);
    // Prefixes resolve as documented.
    EXPECT_STREQ(FindKeyword("GAMECLR")->keyword, "GAMECLR");
    EXPECT_STREQ(FindKeyword("GAME1")->keyword, "GAME");
    EXPECT_STREQ(FindKeyword("OBJ_SET 1")->keyword, "OBJ_SET ");
    EXPECT_STREQ(FindKeyword("SEOFF")->keyword, "SEOFF");
    EXPECT_STREQ(FindKeyword("SET_SPR R")->keyword, "SET_SPR");
    EXPECT_EQ(FindKeyword("XFADE"), nullptr);
    EXPECT_EQ(FindKeyword("SE"), nullptr);
}

TEST(CommandTable, EveryWrittenOpcodeHasARowForListings) {
    // Every opcode row must be found from its opcode byte alone and by RowOf. Selector rows are
    // picked by operand bytes: JMP with first operand 1 lists as CHAIN, and OBJ_IN with first
    // operand 1 lists as OBJ_OUT. Opcodes with no row, such as 11 (which the validator calls
    // unknown), give an empty result.
    for (auto& row : OpcodeTable()) {
        const RecordRow found = RowForRecord(OpcodeByte(row.op), {});
        ASSERT_TRUE(found) << row.name;
        EXPECT_EQ(found.opcode, &row);
        EXPECT_EQ(&RowOf(row.op), &row);
    }
    const uint8_t chain[] = {1, 0, 0};
    EXPECT_EQ(RowForRecord(OpcodeByte(Op::Jmp), chain).Name(), "CHAIN");
    const uint8_t out[] = {1, 2};
    EXPECT_EQ(RowForRecord(OpcodeByte(Op::ObjIn), out).Name(), "OBJ_OUT");
    EXPECT_EQ(RowForRecord(OpcodeByte(Op::Bg), {}).Name(), "BG");
    for (int never : {11, 15, 58, 98, 109, 200}) {
        EXPECT_FALSE(RowForRecord(uint8_t(never), {})) << never;
        EXPECT_EQ(FindOpcode(uint8_t(never)), nullptr) << never;
    }
}

// Keywords that share an opcode without a selector list under the first
// one's mnemonic; a selector byte that names no keyword lists under the
// first keyword of its opcode, and is still left out of the operands.
TEST(CommandTable, SharedOpcodesListUnderOneMnemonic) {
    CompileResult r = CompileUtf8("@GRA a\n@CLRB\n@RETURN\n@OBJ_OUT 1,2");
    // GRA is 3 header bytes plus 4 body bytes (opcode, effect, string index) = 7. CLRB is 3 + 2 =
    // 5 and RETURN 3 + 1 = 4. So OBJ_OUT starts at 16, objOut + 3 is its opcode, and objOut + 4
    // its selector, 1 for OBJ_OUT.
    const size_t objOut = 7 + 5 + 4;  // after the GRA, CLRB and RETURN records
    ASSERT_EQ(r.script.code[objOut + 4], 1);
    // Selector 7 names no keyword of this opcode, so the record must list as OBJ_IN, and its
    // operands must still leave the selector out.
    r.script.code[objOut + 4] = 7;
    const std::string listing = DisassembleScript(r.script, "t");
    // GRA lists as BG, CLRB as CLRS, and RETURN as END.
    for (const char* line : {"L1     BG effect 1, \"A\"\n", "L2     CLRS effect 1\n", "L3     END\n",
                             "L4     OBJ_IN 1, 2, 0, 0, 0\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
}

TEST(CommandTable, EffectBytes) {
    struct Case {
        int32_t v;
        uint8_t b;
    } cases[] = {{0, 0}, {1, 1}, {128, 128}, {129, 128}, {199, 128}, {200, 129}, {1500, 142},
                 {12899, 255}, {12800, 255}, {12999, 255}, {12700, 254}, {-1, 255}};
    for (auto c : cases) EXPECT_EQ(EffectByte(c.v), c.b) << c.v;
}

}  // namespace
}  // namespace kove
