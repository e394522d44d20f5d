// Texts of a project's scripts to a PO file and back: what counts as text
// and its ids, the PO escaping, translations that keep every line number
// (the compiled records of the original and the translation stand on the
// same lines), and the translations that are refused or warned about.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "compile/bytecode_reader.h"
#include "compile/compiler.h"
#include "platform/sjis.h"
#include "project/text_po.h"

namespace kove {
namespace {

const char* kDef = "; defines\n#HERO\tAlice\n#WAIT 300\n";
const char* kStart =
    "; a comment\n"                        // 1
    "@TITLE My \"Game\"\n"                 // 2
    ">#HERO\n"                             // 3
    "[CV A01]Hello\\there[W 500]!//note\n" // 4
    "Same text\n"                          // 5
    "Same text\n"                          // 6
    ">Bob\n"                               // 7
    "\tA long \\\n"                        // 8
    "line.\n"                              // 9
    "【Eve】Hi\n"                          // 10
    "@SELECT\n"                            // 11
    "{\n"                                  // 12
    "<(F1=1)Go\n"                          // 13
    "\t!V1=1\n"                            // 14
    "<Cancel\n"                            // 15
    "}\n"                                  // 16
    "@SWITCH\n{\n<(F1=1)hidden\n}\n"       // 17-20
    ">$0\n";                               // 21
const char* kSysMes = "#RULE_ETC\nCONFIRM_EXIT,ゲームを終了しますか？\nCONFIRM_GRA,10,20\nCONFIRM_LOAD,>SYS_PIC\n";

// nameBracketMode 1 makes 【Eve】 a speaker name extracted as "Eve". Columns 10 times rows 2 give
// the 20 full-width characters that the length warning quotes.
TextSettings Bracket1() {
    TextSettings s;
    s.nameBracketMode = 1;
    s.columns = 10;
    s.rows = 2;
    return s;
}

// The three scripts are indexed by the tests as 0 = _DEF, 1 = _start and 2 = _sys_mes.
std::vector<ScriptSource> Project() {
    return {ReadScriptSource("_DEF.S", kDef), ReadScriptSource("_start.S", kStart),
            ReadScriptSource("_sys_mes.S", kSysMes)};
}

// Keys each entry by its msgctxt, the stable id. A repeated context would silently keep only the
// last entry, which is why the caller compares the map's size with the entry count.
std::map<std::string, PoEntry> ById(const std::string& po) {
    std::vector<TextProblem> problems;
    std::map<std::string, PoEntry> out;
    for (PoEntry& e : ParsePo(po, &problems)) out[e.context] = e;
    EXPECT_TRUE(problems.empty());
    return out;
}

TEST(TextPo, ExtractFindsEveryKindWithItsLineAndAStableId) {
    const std::string po = ExtractPo(Project(), Bracket1());
    // Extraction must be deterministic down to the byte, so that a regenerated PO diffs cleanly.
    EXPECT_EQ(po, ExtractPo(Project(), Bracket1())) << "a rerun gives the same bytes";
    EXPECT_NE(po.find("\"Content-Type: text/plain; charset=UTF-8\\n\""), std::string::npos);
    // Escaping: quotes and backslashes of the texts.
    EXPECT_NE(po.find("msgid \"My \\\"Game\\\"\""), std::string::npos) << po;
    EXPECT_NE(po.find("msgid \"[CV A01]Hello\\\\there[W 500]!\""), std::string::npos) << po;

    std::vector<TextProblem> problems;
    std::vector<std::tuple<std::string, std::string, std::string>> got;  // reference, kind, text
    const std::vector<PoEntry> entries = ParsePo(po, &problems);
    EXPECT_TRUE(problems.empty());
    // Only the first reference is compared. The kind slot stays empty here because kinds are
    // checked separately through the "#. kind:" comments.
    for (const PoEntry& e : entries) got.push_back({e.references.at(0), "", e.id});
    const std::vector<std::tuple<std::string, std::string, std::string>> want = {
        {"scripts/_DEF.S:2", "", "Alice"},
        {"scripts/_start.S:2", "", "My \"Game\""},
        {"scripts/_start.S:4", "", "[CV A01]Hello\\there[W 500]!"},
        {"scripts/_start.S:5", "", "Same text"},
        {"scripts/_start.S:6", "", "Same text"},
        {"scripts/_start.S:7", "", "Bob"},
        {"scripts/_start.S:8", "", "A long "},
        {"scripts/_start.S:9", "", "line."},
        {"scripts/_start.S:10", "", "Eve"},
        {"scripts/_start.S:13", "", "Go"},
        {"scripts/_sys_mes.S:2", "", "ゲームを終了しますか？"},
    };
    EXPECT_EQ(got, want);
    for (const char* kind : {"message", "speaker", "choice", "system"})
        EXPECT_NE(po.find(std::string("#. kind: ") + kind), std::string::npos) << kind;

    // Equal texts get numbered ids; an edit elsewhere keeps every id.
    auto ids = ById(po);
    std::set<std::string> contexts;
    for (auto& [id, e] : ids) contexts.insert(id);
    EXPECT_EQ(contexts.size(), entries.size()) << "ids are unique";
    std::vector<ScriptSource> edited = Project();
    // Prepending a line shifts every reference by one, so the ids surviving this shows that they
    // do not depend on line numbers.
    edited[1] = ReadScriptSource("_start.S", std::string("; new first line\n") + kStart);
    auto after = ById(ExtractPo(edited, Bracket1()));
    EXPECT_EQ(after.size(), ids.size());
    for (auto& [id, e] : ids) EXPECT_EQ(after.count(id), 1u) << id;
}

// Compiles every script but _DEF and the data script, and lists each
// record's line and opcode.
std::vector<std::pair<uint32_t, uint8_t>> RecordLines(const ScriptSource& s) {
    // The compiler takes Shift-JIS, and the _DEF defines are passed so that >#HERO resolves as it
    // does in the project.
    const std::string sjis = Utf8ToSjis(ScriptSourceBytes(s));
    CompileOptions options;
    options.nameBracketMode = 1;
    CompileResult r = CompileScriptSource(sjis, ReadGlobalDefines(Utf8ToSjis(kDef)), options);
    EXPECT_FALSE(r.HasErrors());
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (size_t pos = 0; pos + 3 <= r.script.code.size() && r.script.code[pos + 2] != 0xFF;) {
        const uint32_t line = r.script.code[pos] | r.script.code[pos + 1] << 8;
        const size_t length = r.script.code[pos + 2];
        if (length == 0) break;
        out.push_back({line, r.script.code[pos + 3]});
        pos += 3 + length;
    }
    return out;
}

TEST(TextPo, ApplyKeepsEveryLineAndEveryRecord) {
    std::string po = ExtractPo(Project(), Bracket1());
    // There are seven keys, but "Same text" matches two entries, so eight entries are translated.
    // "line." targets only the second half of the continued line.
    const std::map<std::string, std::string> translations = {
        {"Alice", "Alicia"}, {"[CV A01]Hello\\there[W 500]!", "[cv  a01]Hola[W 500]!"}, {"Same text", "Mismo"},
        {"Go", "Ir (ya)"},   {"Eve", "Eva"}, {"line.", "linea."}, {"ゲームを終了しますか？", "Quit: now?"},
    };
    std::string translated;
    size_t pos = 0;
    // Copies the PO line by line. After a msgid that has a translation, it writes the new msgstr
    // and skips the original one, which assumes that every msgid and msgstr fits on a single line.
    while (pos < po.size()) {
        size_t end = po.find('\n', pos);
        std::string line = po.substr(pos, end - pos);
        translated += line + "\n";
        pos = end + 1;
        if (!line.starts_with("msgid \"")) continue;
        std::string id;
        for (auto& [from, to] : translations) {
            std::vector<TextProblem> none;
            // Parsing a tiny one-entry PO with a dummy context unescapes the msgid, so that
            // escaped ids such as the quoted title compare equal to the raw text.
            if (ParsePo("msgctxt \"x\"\n" + line + "\nmsgstr \"\"\n", &none).at(0).id == from) id = to;
        }
        size_t next = po.find('\n', pos);
        if (!id.empty()) {
            translated += "msgstr \"" + id + "\"\n";
            pos = next + 1;
        }
    }
    std::vector<ScriptSource> scripts = Project();
    const auto before = RecordLines(scripts[1]);
    std::vector<TextProblem> problems;
    ApplyReport report = ApplyTranslations(scripts, ParsePo(translated, &problems), Bracket1());
    EXPECT_TRUE(problems.empty());
    EXPECT_FALSE(report.Refused()) << (report.problems.empty() ? "" : FormatTextProblem(report.problems[0]));
    EXPECT_EQ(report.applied, 8);
    // Records are compared by line and opcode, so a translation may change text bytes but must
    // never add, drop or move a record.
    EXPECT_EQ(RecordLines(scripts[1]), before) << "every record stays on its line";
    const std::string out = ScriptSourceBytes(scripts[1]);
    // Text outside the inline commands is widened to full width. The command still matches
    // although its case and spacing differ from [CV A01], and the //note comment is kept.
    EXPECT_NE(out.find("[cv  a01]Ｈｏｌａ[W 500]！//note\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Ｍｉｓｍｏ\nＭｉｓｍｏ\n"), std::string::npos) << "both equal texts";
    // Choice text keeps its half-width characters.
    EXPECT_NE(out.find("<(F1=1)Ir (ya)\n"), std::string::npos) << "choices are drawn as written";
    EXPECT_NE(out.find("【Eva】Hi\n"), std::string::npos);
    // Only the continuation's second line changes; the first line and its trailing backslash stay
    // as written.
    EXPECT_NE(out.find("\tA long \\\nｌｉｎｅａ．\n") , std::string::npos) << out;
    EXPECT_NE(ScriptSourceBytes(scripts[0]).find("#HERO\tAlicia\n"), std::string::npos);
    EXPECT_NE(ScriptSourceBytes(scripts[2]).find("CONFIRM_EXIT,Ｑｕｉｔ：　ｎｏｗ？\n"), std::string::npos);
}

TEST(TextPo, RefusedAndWarnedTranslations) {
    struct Case {
        const char* msgid;
        const char* msgstr;
        const char* problem;  // the start of the message
        bool warning;
    } cases[] = {
        {"Bob", "Bo\\nb", "the translation holds a line break", false},
        {"[CV A01]Hello\\\\there[W 500]!", "Hola[W 500]!", "the inline commands differ", false},
        {"[CV A01]Hello\\\\there[W 500]!", "[W 500][CV A01]Hola", "the inline commands differ", false},
        {"Bob", "Bob😀", "\"😀\" cannot be written in Shift-JIS", false},
        {"line.", "twenty-one characters", "the message takes 21 full-width characters; the text window holds 20", true},
        {"Go", "Go // now", "with this translation the line would be read as something else", false},
        {"Bob", "$1", "with this translation the line would be read as something else", false},
        {"Nothing like this", "Nada", "matches no text", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msgstr);
        std::vector<ScriptSource> scripts = Project();
        std::vector<TextProblem> problems;
        // The msgstr sits on the entry's fourth line, which is why every problem reports poLine 4.
        // The context "?" matches no id, so the entry is found through its text and reference.
        const std::string po = std::string("#: scripts/_start.S:9\nmsgctxt \"?\"\nmsgid \"") + c.msgid +
                               "\"\nmsgstr \"" + c.msgstr + "\"\n";
        std::vector<PoEntry> entries = ParsePo(po, &problems);
        ASSERT_EQ(entries.size(), 1u);
        // Found by its text and reference when the id is unknown: give the
        // reference of the text.
        for (const SourceText& t : FindScriptTexts(scripts[1], Bracket1()))
            if (t.text == entries[0].id) entries[0].references = {"scripts/_start.S:" + std::to_string(t.line + 1)};
        ApplyReport report = ApplyTranslations(scripts, entries, Bracket1());
        ASSERT_EQ(report.problems.size(), 1u);
        EXPECT_TRUE(report.problems[0].message.starts_with(c.problem)) << report.problems[0].message;
        EXPECT_EQ(report.problems[0].warning, c.warning);
        EXPECT_EQ(report.problems[0].poLine, 4u);
        // Warnings, such as the 21 widened characters against the 20-character window or an
        // unmatched text, still apply. Every other problem refuses the whole translation.
        EXPECT_EQ(report.Refused(), !c.warning);
        if (!c.warning) {
            // A refused translation must leave the source byte-identical to the original.
            EXPECT_EQ(ScriptSourceBytes(scripts[1]), kStart) << "a refused translation changes nothing";
        }
    }
}

TEST(TextPo, WideningTurnsHalfWidthIntoFullWidthOutsideCommands) {
    // Straight quotes become curly full-width quotes and spaces become ideographic spaces, while
    // the bracketed command is left untouched.
    EXPECT_EQ(WidenText("Hi, [CV a01]\"Bob\" it's 5!"), "Ｈｉ，　[CV a01]“Ｂｏｂ”　ｉｔ’ｓ　５！");
    // With the second argument set to true, the \n escape survives unwidened.
    EXPECT_EQ(WidenText("A\\nB", true), "Ａ\\nＢ");
    // A bracket that never closes is not a command, so it is widened like any other text.
    EXPECT_EQ(WidenText("[unclosed"), "［ｕｎｃｌｏｓｅｄ");
    // Every widened character is a double-byte character the glyph cache holds.
    for (char c = ' '; c <= '~'; ++c) {
        const std::string sjis = Utf8ToSjis(WidenText(std::string(1, c)));
        ASSERT_EQ(sjis.size(), 2u) << c;
        const uint8_t lead = uint8_t(sjis[0]);
        // Every printable ASCII character must become a two-byte Shift-JIS character whose lead
        // byte lies in 0x81-0x9F.
        EXPECT_TRUE(lead >= 0x81 && lead <= 0x9F) << c;
    }
}

}  // namespace
}  // namespace kove
