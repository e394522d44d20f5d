// Golden bytes for the line kinds, the automatic records, blocks, choice
// constructs and data files, and the errors of the compiler.
#include <gtest/gtest.h>

#include "compile_test_util.h"

namespace kove {
namespace {

using testing::Code;
using testing::CompileUtf8;
using testing::HasMessage;
using testing::Messages;
using testing::SjisList;

#define ALWAYS 0x00, 0x00, 0xF5, 0x00, 0x00, 0xFF

struct GoldenCase {
    const char* name;
    const char* source;  // UTF-8
    int textEndMode;
    int bracketMode;
    std::vector<uint8_t> code;
    std::vector<const char*> strings;
};

const GoldenCase kGolden[] = {
    // Message text, its end record and the appended END.
    {"text", "あ", 0, 0, Code({{0, 1, 0, 0}, {1, 4}, {1, 31}}), {"あ"}},
    {"text mode 1", "あ", 1, 0, Code({{0, 1, 0, 0}, {1, 0}, {1, 31}}), {"あ"}},
    {"text mode 2 blank", "あ\n\nい", 2, 0, Code({{0, 1, 0, 0}, {1, 0}, {1, 4}, {2, 1, 1, 0}, {3, 0}, {3, 31}}), {"あ", "い"}},
    {"text mode 2 command", "あ\n@CLS", 2, 0, Code({{0, 1, 0, 0}, {1, 0}, {1, 84}, {2, 31}}), {"あ"}},
    {"text mode 0 blank", "あ\n\n", 0, 0, Code({{0, 1, 0, 0}, {1, 4}, {1, 3}, {2, 31}}), {"あ"}},
    {"text keeps its case, lookups ignore it", "Abc\nABC\nabc", 1, 0,
     Code({{0, 1, 0, 0}, {1, 0}, {1, 1, 0, 0}, {2, 0}, {2, 1, 0, 0}, {3, 0}, {3, 31}}), {"Abc"}},
    // Continuations: a single-byte backslash or ￥ at the end; ソ ends in
    // the byte 0x5C but is not one.
    {"backslash continuation", "あ\\\nい", 0, 0, Code({{0, 1, 0, 0}, {1, 1, 1, 0}, {2, 4}, {2, 31}}), {"あ", "い"}},
    {"yen continuation", "あ￥\nい", 0, 0, Code({{0, 1, 0, 0}, {1, 1, 1, 0}, {2, 4}, {2, 31}}), {"あ", "い"}},
    {"so is not a continuation", "ソ\nい", 0, 0, Code({{0, 1, 0, 0}, {1, 4}, {1, 1, 1, 0}, {2, 4}, {2, 31}}), {"ソ", "い"}},
    {"backslash alone is a wait", "\\", 0, 0, Code({{0, 4}, {1, 31}}), {}},
    // Blank lines, comments and cut-offs.
    {"empty file", "", 0, 0, Code({{0, 31}}), {}},
    {"blank line", "\n", 0, 0, Code({{0, 3}, {1, 31}}), {}},
    {"slash slash is blank", "  //note", 0, 0, Code({{0, 3}, {1, 31}}), {}},
    {"text cut at ;;", "あ;;note", 0, 0, Code({{0, 1, 0, 0}, {1, 4}, {1, 31}}), {"あ"}},
    {"text cut at //", "あ//note", 0, 0, Code({{0, 1, 0, 0}, {1, 4}, {1, 31}}), {"あ"}},
    {"semicolon comment kept", ";note", 0, 0, Code({{0, 2, 0, 0}, {1, 31}}), {";NOTE"}},
    {"slash comment kept", "/note", 0, 0, Code({{0, 2, 0, 0}, {1, 31}}), {"/NOTE"}},
    {"leading blanks then tabs", "  \tあ", 0, 0, Code({{0, 1, 0, 0}, {1, 4}, {1, 31}}), {"あ"}},
    {"CR LF and CR", "=\r\n=\r=", 0, 0, Code({{0, 5}, {1, 5}, {2, 5}, {3, 31}}), {}},
    // Defines: the script's own, first occurrence only.
    {"local define", "#X 5\n!V1=#X", 0, 0, Code({{0, 2, 0, 0}, {1, 6, 0x00, 0x01, 0xF5, 0xEB, 5, 0xFF}, {2, 31}}), {"#X 5"}},
    {"local define with tab", "#X\t7\n!V1=#X", 0, 0, Code({{0, 2, 0, 0}, {1, 6, 0x00, 0x01, 0xF5, 0xEB, 7, 0xFF}, {2, 31}}), {"#X\t7"}},
    {"first occurrence only", "#A B\n#A#A", 1, 0, Code({{0, 2, 0, 0}, {1, 1, 1, 0}, {2, 0}, {2, 31}}), {"#A B", "B#A"}},
    // Labels: the offset of the record after the label's.
    {"label", ":Here\n=", 0, 0, Code({{0, 7, 0}, {1, 5}, {2, 31}}), {}},
    // Page end, speaker lines.
    {"page end", "=", 0, 0, Code({{0, 5}, {1, 31}}), {}},
    {"name slot", ">$1\n>＄２", 0, 0, Code({{0, 12, 1}, {1, 12, 2}, {2, 31}}), {}},
    {"speaker name", ">Alice\n>", 0, 0, Code({{0, 13, 0, 0}, {1, 13, 0xFF, 0xFF}, {2, 31}}), {"ALICE"}},
    {"bracket mode 0", "【アリス】やあ", 1, 0, Code({{0, 1, 0, 0}, {1, 0}, {1, 31}}), {"【アリス】やあ"}},
    {"bracket mode 1", "【アリス】やあ", 1, 1, Code({{0, 13, 0, 0}, {1, 31}}), {"アリス"}},
    {"bracket mode 2", "【アリス】やあ", 1, 2, Code({{0, 13, 0, 0}, {1, 31}}), {"【アリス】やあ"}},
    // Assignments.
    {"assignment", "!V1=V1+1", 0, 0, Code({{0, 6, 0x00, 0x01, 0xF5, 0x00, 0x01, 0xEE, 0xEB, 1, 0xFF}, {1, 31}}), {}},
    // Options outside a construct still compile.
    {"option", "<はい\n●(F1=1)いいえ\n<", 0, 0,
     Code({{0, 10, 0, 0, ALWAYS}, {1, 10, 1, 0, 0x9C, 0x41, 0xF5, 0xEB, 1, 0xFF}, {2, 10, 0xFF, 0xFF, ALWAYS}, {3, 31}}),
     {"はい", "いいえ"}},
    // Blocks.
    {"block", "{\n}", 0, 0, Code({{0, 8, 0, 14, 0}, {1, 9, 0, 7, 0}, {2, 31}}), {}},
    {"if block", "@IF V1=1\n{\n}", 0, 0,
     Code({{0, 29, 0x00, 0x01, 0xF5, 0xEB, 1, 0xFF}, {1, 8, 1, 24, 0}, {2, 9, 1, 17, 0}, {3, 31}}), {}},
    {"else block", "@ELSE\n{\n}", 0, 0, Code({{0, 30}, {1, 8, 1, 18, 0}, {2, 9, 1, 11, 0}, {3, 31}}), {}},
    {"loop block jumps back to the loop", "@LOOP\n{\n}", 0, 0,
     Code({{0, 41, ALWAYS}, {1, 8, 2, 24, 0}, {2, 9, 2, 0, 0}, {3, 31}}), {}},
    {"if with assignment", "@IF V1=1 !V2=2", 0, 0,
     Code({{0, 29, 0x00, 0x01, 0xF5, 0xEB, 1, 0xFF}, {0, 6, 0x00, 0x02, 0xF5, 0xEB, 2, 0xFF}, {1, 31}}), {}},
    {"if with command", "@IF V1=1 @JMP a:b", 0, 0,
     Code({{0, 29, 0x00, 0x01, 0xF5, 0xEB, 1, 0xFF}, {0, 26, 0, 0, 0}, {1, 31}}), {"A:B"}},
    {"if with nested if", "@IF V1 @IF V2 !V3=1", 0, 0,
     Code({{0, 29, 0x00, 0x01, 0xFF}, {0, 29, 0x00, 0x02, 0xFF}, {0, 6, 0x00, 0x03, 0xF5, 0xEB, 1, 0xFF}, {1, 31}}), {}},
    // Choice constructs.
    {"select with a nested block", "@SELECT V1\n{\n<A\n<B\n{\n<X\n}\n<C\n}", 0, 0,
     Code({{0, 33, 1, 0, 3, 22, 0, 34, 0, 72, 0, 84, 0},
           {1, 8, 0, 91, 0},
           {2, 10, 0, 0, ALWAYS},
           {3, 10, 1, 0, ALWAYS},
           {4, 8, 0, 72, 0},
           {5, 10, 2, 0, ALWAYS},
           {6, 9, 0, 53, 0},
           {7, 10, 3, 0, ALWAYS},
           {8, 9, 0, 22, 0},
           {9, 31}}),
     {"A", "B", "X", "C"}},
    {"select after text", "あ\n@SELECT V1\n{\n<A\n}", 0, 0,
     Code({{0, 1, 0, 0}, {1, 0}, {1, 33, 1, 0, 1, 28, 0, 40, 0}, {2, 8, 0, 47, 0}, {3, 10, 1, 0, ALWAYS}, {4, 9, 0, 28, 0}, {5, 31}}),
     {"あ", "A"}},
    {"switch", "@SWITCH\n{\n<A\n}", 0, 0,
     Code({{0, 42, 1, 16, 0, 28, 0}, {1, 8, 0, 35, 0}, {2, 10, 0, 0, ALWAYS}, {3, 9, 0, 16, 0}, {4, 31}}), {"A"}},
    {"clickmap", "@CLICKMAP map1\n{\n<A\n}", 0, 0,
     Code({{0, 34, 0, 0, 1, 18, 0, 30, 0}, {1, 8, 0, 37, 0}, {2, 10, 1, 0, ALWAYS}, {3, 9, 0, 18, 0}, {4, 31}}),
     {"MAP1", "A"}},
    {"cjmp defaults to S6", "@CJMP\n{\n<A\n}", 0, 0,
     Code({{0, 52, 0x0E, 0xCF, 1, 18, 0, 30, 0}, {1, 8, 0, 37, 0}, {2, 10, 0, 0, ALWAYS}, {3, 9, 0, 18, 0}, {4, 31}}),
     {"A"}},
    {"cjmp with a variable", "@CJMP V5\n{\n<A\n}", 0, 0,
     Code({{0, 52, 5, 0, 1, 18, 0, 30, 0}, {1, 8, 0, 37, 0}, {2, 10, 0, 0, ALWAYS}, {3, 9, 0, 18, 0}, {4, 31}}), {"A"}},
    // Indented options belong to their construct.
    {"indented options", "@SWITCH\n{\n  <A\n  \t<B\n}", 0, 0,
     Code({{0, 42, 2, 18, 0, 30, 0, 42, 0}, {1, 8, 0, 49, 0}, {2, 10, 0, 0, ALWAYS}, {3, 10, 1, 0, ALWAYS}, {4, 9, 0, 18, 0}, {5, 31}}),
     {"A", "B"}},
    // Data files: strings only, upper-cased, tabs removed, comments cut,
    // duplicates kept, no END.
    {"rule file", "#RULE_ETC\nabc;;x\n\n;c\ndef\tg//z\nabc", 0, 0, Code({}), {"#RULE_ETC", "ABC", "DEFG", "ABC"}},
    {"rule dictionary keeps empty lines", "#RULE_DIC\n\nx", 0, 0, Code({}), {"#RULE_DIC", "", "X"}},
    {"rule marker dropped", "#RULE_SPR\na,b", 0, 0, Code({}), {"A,B"}},
    {"data section after script lines", "=\n#RULE_VIEWER\nx", 0, 0, Code({{0, 5}}), {"#RULE_VIEWER", "X", "@END"}},
};

TEST(Compiler, GoldenBytes) {
    for (auto& c : kGolden) {
        SCOPED_TRACE(c.name);
        CompileOptions options;
        options.textEndMode = c.textEndMode;
        options.nameBracketMode = c.bracketMode;
        CompileResult r = CompileUtf8(c.source, options);
        EXPECT_TRUE(r.diagnostics.empty()) << ::testing::PrintToString(Messages(r));
        EXPECT_EQ(r.script.code, c.code);
        EXPECT_EQ(r.script.strings, SjisList(c.strings));
    }
}

TEST(Compiler, HeaderCountsAndLabels) {
    CompileResult r = CompileUtf8(":Start\nあ\n:Next\n@GO start");
    EXPECT_EQ(r.script.labelNames, (std::vector<std::string>{"Start", "Next"}));
    // Each label stands for the record after its own: "あ" at 5, and after
    // the text's end record, the GO at 5 + 6 + 4 + 5.
    EXPECT_EQ(r.script.labelOffsets, (std::vector<uint16_t>{5, 20}));
    EXPECT_EQ(r.script.lineCount, 5);  // four lines and the appended @end
    CompileResult rule = CompileUtf8("#RULE_ETC\na");
    EXPECT_EQ(rule.script.lineCount, 2);
}

TEST(Compiler, GlobalDefinesComeFromDefFromItsSecondLine) {
    DefineTable globals = ReadGlobalDefines(testing::Sjis("#SKIPPED 1\n#HERO\tアリス\n#N 3\nnot a define\n#NOVALUE"));
    ASSERT_EQ(globals.size(), 2u);
    EXPECT_EQ(globals[0].name, "#HERO");
    EXPECT_EQ(globals[1].value, "3");
    // Globals apply before the script's own defines.
    CompileResult r = CompileUtf8("#HEROです\n!V1=#N", {}, globals);
    EXPECT_EQ(r.script.code, Code({{0, 1, 0, 0}, {1, 4}, {1, 6, 0x00, 0x01, 0xF5, 0xEB, 3, 0xFF}, {2, 31}}));
    EXPECT_EQ(r.script.strings, SjisList({"アリスです"}));
    // Defines apply to define lines too: with #N defined, "#N 9" is the text
    // "3 9", not a new define.
    r = CompileUtf8("#N 9", {}, globals);
    EXPECT_EQ(r.script.code, Code({{0, 1, 0, 0}, {1, 4}, {1, 31}}));
}

TEST(Compiler, DuplicateLabelsKeepTheFirst) {
    CompileResult r = CompileUtf8(":L\n=\n:l");
    EXPECT_EQ(r.script.code, Code({{0, 7, 0}, {1, 5}, {2, 7, 0}, {3, 31}}));
    EXPECT_EQ(r.script.labelOffsets, (std::vector<uint16_t>{5}));
    EXPECT_EQ(Messages(r), (std::vector<std::string>{"重複定義l"}));
    EXPECT_FALSE(r.HasFatal());
}

TEST(Compiler, The257thLabelIsFatal) {
    std::string source;
    for (int i = 0; i < 257; ++i) source += ":L" + std::to_string(i) + "\n";
    CompileResult r = CompileUtf8(source);
    EXPECT_EQ(r.script.labelNames.size(), 256u);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_EQ(r.diagnostics[0].line, 256u);
    EXPECT_EQ(Messages(r)[0], "ラベル数が256超L256");
    EXPECT_TRUE(r.HasFatal());
}

TEST(Compiler, TheTenthBlockAndAStrayCloseAreErrors) {
    std::string source;
    for (int i = 0; i < 10; ++i) source += "{\n";
    for (int i = 0; i < 10; ++i) source += "}\n";
    CompileResult r = CompileUtf8(source);
    // Nine blocks open (7 bytes each), the tenth '{' is a no-op, nine close,
    // the last '}' has no block.
    std::vector<uint8_t> expected;
    auto record = [&](std::initializer_list<int> r) {
        auto bytes = Code({r});
        expected.insert(expected.end(), bytes.begin(), bytes.end() - 1);
    };
    for (int k = 0; k < 9; ++k) record({k, 8, 0, 74 + 7 * (8 - k), 0});
    record({9, 0});
    for (int m = 0; m < 9; ++m) record({10 + m, 9, 0, 7 * (8 - m) + 7, 0});
    record({19, 0});
    record({20, 31});
    expected.push_back(0);
    EXPECT_EQ(r.script.code, expected);
    EXPECT_EQ(Messages(r), (std::vector<std::string>{"ブロックネストが10段を超えた。{", "ブロック { } がおかしい。}"}));
    EXPECT_EQ(r.diagnostics[0].line, 9u);
    EXPECT_EQ(r.diagnostics[1].line, 19u);
    EXPECT_FALSE(r.HasFatal());
}

TEST(Compiler, BrokenOutputIsAFatalError) {
    struct Case {
        const char* name;
        std::string source;
        const char* message;
        uint32_t line;
    };
    std::string manyOptions = "@SWITCH\n{\n";
    for (int i = 0; i < 256; ++i) manyOptions += "<A\n";
    manyOptions += "}";
    std::string longRecord = "!V1=1";
    for (int i = 0; i < 90; ++i) longRecord += "+1";
    std::string bigCode;
    for (int i = 0; i < 11000; ++i) bigCode += "@MUSIC 1\n";  // 6 bytes a record
    const Case cases[] = {
        {"unclosed construct", "@SELECT V1\n{\n<A", "選択肢ブロックの } がない", 0},
        {"unclosed block", "@IF V1\n{\n=", "ブロック { } がおかしい。@end", 3},
        {"too many options", manyOptions, "選択肢が255を超えた", 0},
        {"record too long", longRecord, "コマンドが長すぎる", 0},
        {"code too large", bigCode, "コードが60000バイトを超えた", 9999},
        {"variable out of its bank", "=\n!V10000=1", "変数範囲外 V10000", 1},
        {"value reference out of its bank", "@OBJ V10000,1,2", "変数範囲外 V10000", 0},
        {"condition out of its bank", "<(L100=1)x", "変数範囲外 L100", 0},
        {"NUL byte", std::string("=\nA\0B", 5), "NUL文字がある", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        CompileResult r = CompileScriptSource(c.source, {}, {});  // ASCII sources
        ASSERT_TRUE(r.HasFatal());
        bool found = false;
        for (auto& d : r.diagnostics)
            if (SjisToUtf8(d.message) == c.message && d.fatal) {
                found = true;
                EXPECT_EQ(d.line, c.line);
            }
        EXPECT_TRUE(found) << ::testing::PrintToString(Messages(r));
    }
}

TEST(Compiler, TooManyStringsAndLinesAreFatal) {
    std::string strings;
    for (int i = 0; i < 65536; ++i) strings += "#" + std::to_string(i) + "\n";
    CompileResult r = CompileUtf8(strings);
    EXPECT_TRUE(HasMessage(r, "文字列が65535を超えた", true));
    EXPECT_EQ(r.script.strings.size(), 65535u);

    CompileResult lines = CompileUtf8(std::string(65536, '\n'));
    EXPECT_TRUE(HasMessage(lines, "行数が65535を超えた", true));
}

// Lines that compile, but not as their author meant, are named with their
// line. Warnings keep the bytes the line always had; errors are given where
// the line cannot do what it says (a dangling operator, a GO nowhere).
TEST(Compiler, LikelyMistakesAreNamed) {
    struct Case {
        const char* source;
        const char* sameBytesAs;  // a source compiling to the same bytes
        uint32_t line;
        bool warning;
        const char* message;
    } cases[] = {
        {"@BG BG_DAWN 1", "@BG BG_DAWN1", 0, true,
         "blanks inside operand \"BG_DAWN 1\" are removed: it is read as BG_DAWN1 (a missing comma?)"},
        {"@SE rain drop,2", "@SE raindrop,2", 0, true,
         "blanks inside operand \"rain drop\" are removed: it is read as raindrop (a missing comma?)"},
        {"@BG X,abc", "@BG X,0", 0, true, "operand ABC is not a number: it is read as 0"},
        {"@SLEEP 10s", "@SLEEP 10", 0, true, "operand 10S is not a number: it is read as 10"},
        {"@MUSIC +3", "@MUSIC 0", 0, true, "operand +3 is not a number: it is read as 0"},
        {"@BRING SLOW,x", "@BRING SLOW,0", 0, true, "operand X is not a number: it is read as 0"},
        {"=\n!V1=V1+", nullptr, 1, false, "expression ends with +: the operand after it is missing"},
        {"!V1=", nullptr, 0, false, "expression ends with =: the operand after it is missing"},
        {"!V1=V1+x", nullptr, 0, false, "expression ends with +: the operand after it is missing"},
        {"@IF V1=1 && !V2=1", nullptr, 0, false, "expression ends with &&: the operand after it is missing"},
        {"<(V1>)yes", nullptr, 0, false, "expression ends with >: the operand after it is missing"},
        {"@LOOP V1<", nullptr, 0, false, "expression ends with <: the operand after it is missing"},
        {":here\n@GO NOWHERE", nullptr, 1, false, "@GO NOWHERE: this script has no label NOWHERE"},
        {"@IF V1=1 @GO there", nullptr, 0, false, "@GO THERE: this script has no label THERE"},
        {"@GO ", nullptr, 0, false, "@GO names no label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        CompileResult r = CompileUtf8(c.source);
        ASSERT_EQ(r.diagnostics.size(), 1u) << ::testing::PrintToString(Messages(r));
        const CompileDiagnostic& d = r.diagnostics[0];
        EXPECT_EQ(SjisToUtf8(d.message), c.message);
        EXPECT_EQ(d.line, c.line);
        EXPECT_EQ(d.warning, c.warning);
        EXPECT_FALSE(d.fatal);
        EXPECT_EQ(r.HasErrors(), !c.warning);
        if (c.sameBytesAs) {
            CompileResult same = CompileUtf8(c.sameBytesAs);
            EXPECT_EQ(r.script.code, same.script.code);
            EXPECT_EQ(r.script.strings, same.script.strings);
        }
    }
    // Near misses that are meant as written.
    for (const char* fine : {"@BG a, 1", "@BG a,$1f", "@BG a,-1", "@MUSIC -$10", "!V1=-5", "!V1=V2[V3]",
                             "!V1=V1+1 ;; a note", "@IF V1=1 !V2=3", "@IF V1 @GO l\n:l", "@GO Later\n:later",
                             "@WEB a b", "@CV a, b", "@BG a ,1 // note", "@SET_SPR X,1,,3", "@BRING FAST,1",
                             "@WATCH ON", "@JMP scr: lab"}) {
        CompileResult r = CompileUtf8(fine);
        EXPECT_TRUE(r.diagnostics.empty()) << fine << ": " << ::testing::PrintToString(Messages(r));
    }
}

// A WEB address keeps the "//" after its scheme; a "//" that follows no
// ":" still starts a comment, and other commands are cut as before.
TEST(Compiler, WebAddressesKeepTheirSchemesSlashes) {
    struct Case {
        const char* line;
        const char* kept;  // the string the line stores ("" when none)
    } cases[] = {
        {"@WEB https://example.org", "https://example.org"},
        {"@web mailto:a@b.org // write to us", "mailto:a@b.org"},
        {"@WEB http://a.org/x//y", "http://a.org/x"},
        {"@BG https://a.org", "HTTPS"},  // cut at the "//" as every other command
    };
    for (const Case& c : cases) {
        CompileResult r = CompileUtf8(c.line);
        EXPECT_TRUE(r.diagnostics.empty()) << c.line << ": " << ::testing::PrintToString(Messages(r));
        bool found = false;
        for (const auto& s : r.script.strings) found = found || s == c.kept;
        EXPECT_TRUE(found) << c.line << " stores " << ::testing::PrintToString(r.script.strings);
    }
}

// Keeping case touches only speaker names and the title: every other
// name is upper-cased as before, and equal texts still share one string,
// spelled as first stored.
TEST(Compiler, KeepCaseStoresSpeakerNamesAndTheTitleAsWritten) {
    struct Case {
        const char* source;
        std::vector<const char*> upperCased;  // the strings without the option
        std::vector<const char*> keptCase;    // and with it
    } cases[] = {
        {">Alice", {"ALICE"}, {"Alice"}},
        {">Alice\n>ALICE\n>alice", {"ALICE"}, {"Alice"}},
        {"Hello alice\n>alice\nalice", {"Hello alice", "ALICE"}, {"Hello alice", "alice"}},
        {"alice\n>Alice", {"alice"}, {"alice"}},  // a message spelled it first
        {"【Alice】hi", {"【Alice】hi"}, {"【Alice】hi"}},
        {"@TITLE  My Game  ", {"MYGAME"}, {"My Game"}},
        {"@BG bg01\n@CV ali01\n>Ali", {"BG01", "ALI01", "ALI"}, {"BG01", "ALI01", "Ali"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        CompileOptions keep;
        keep.keepCase = true;
        CompileResult upper = CompileUtf8(c.source), kept = CompileUtf8(c.source, keep);
        EXPECT_FALSE(kept.HasErrors()) << ::testing::PrintToString(Messages(kept));
        EXPECT_EQ(upper.script.strings, SjisList(c.upperCased));
        EXPECT_EQ(kept.script.strings, SjisList(c.keptCase));
        EXPECT_EQ(kept.script.code, upper.script.code) << "only the strings change";
    }
    CompileOptions bracketNames;
    bracketNames.keepCase = true;
    bracketNames.nameBracketMode = 1;
    EXPECT_EQ(CompileUtf8("【Alice】hi", bracketNames).script.strings, SjisList({"Alice"}));
}

TEST(Compiler, OptionScanFollowsTheConstructsDepth) {
    // An option scan that meets the enclosing block's end stops there; the
    // options after it are not this construct's.
    CompileResult r = CompileUtf8("{\n@SWITCH\n<A\n}\n<B");
    EXPECT_FALSE(r.HasFatal()) << ::testing::PrintToString(Messages(r));
    // SWITCH at 7: no options, its end slot points at the '}' of line 3.
    ASSERT_GE(r.script.code.size(), 14u);
    EXPECT_EQ(r.script.code[7 + 4], 0);  // option count
    // Two constructs ending at the same line both get their target.
    r = CompileUtf8("{\n@SWITCH\n@SWITCH\n}");
    EXPECT_FALSE(r.HasFatal()) << ::testing::PrintToString(Messages(r));
}

}  // namespace
}  // namespace kove
