// Message layout: where each character of a line lands, the breaking rules
// (wrap, the one hanging mark, keeping a pair together), indent mode,
// inline commands and resuming after one, and the invariants on real
// Japanese prose.
#include "text/message_layout.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/sjis.h"
#include "text/glyph_cache.h"

namespace kove {
namespace {

// A glyph reduced to what the layout tests compare: its Shift-JIS code and the cell column and row
// it landed on.
struct Placed {
    int code, column, row;
    bool operator==(const Placed&) const = default;
};

// Lets gtest print a Placed in failure messages, turning the two-byte code back into UTF-8.
void PrintTo(const Placed& p, std::ostream* os) {
    *os << "{" << SjisToUtf8(std::string{char(p.code >> 8), char(p.code & 0xFF)}) << " " << p.column << ","
        << p.row << "}";
}

// Records every event; stops at the commands named in `stopAt`.
class Recorder : public MessageLayoutSink {
public:
    std::vector<PlacedGlyph> glyphs;
    std::vector<std::string> commands;
    std::vector<int> lineEnds;
    std::vector<std::string> stopAt;

    void Glyph(const PlacedGlyph& g) override { glyphs.push_back(g); }
    // Answering true for a text listed in stopAt makes LayOutMessageLine stop and return true with
    // the line still pending, as the command test shows.
    bool Command(std::string_view text) override {
        commands.emplace_back(text);
        for (const auto& s : stopAt)
            if (s == text) return true;
        return false;
    }
    // The cases record 1 here for a line that fits one row, a hung mark included, and 2 for one
    // that wrapped once.
    void LineEnd(int row) override { lineEnds.push_back(row); }

    std::vector<Placed> Places() const {
        std::vector<Placed> out;
        for (const auto& g : glyphs) out.push_back({g.code, g.column, g.row});
        return out;
    }
};

// Shift-JIS code of the first character of a UTF-8 string, lead byte high and trail byte low, as
// PrintTo splits it.
int Code(const char* utf8) {
    const std::string s = Utf8ToSjis(utf8);
    size_t pos = 0;
    return SjisNextChar(s, &pos);
}

// Twenty hiragana, exactly one row at 20 per line; each takes three bytes in UTF-8.
const char* const kKana20 = "あいうえおかきくけこさしすせそたちつてと";

// Places of a run of characters starting at (column, row) in a row of
// `cells` cells starting at `rowStart`, wrapping as plain text does.
std::vector<Placed> Flow(const std::string& utf8, int column, int row, int cells = 40, int rowStart = 0) {
    std::vector<Placed> out;
    const std::string s = Utf8ToSjis(utf8);
    size_t pos = 0;
    while (pos < s.size()) {
        const int code = SjisNextChar(s, &pos);
        // The wrap test comes before placing, so a run ending at the last cell stays on its row;
        // with 40 cells the 21st character moves from column 40 to rowStart on the next row.
        if (column >= cells) {
            column = rowStart;
            ++row;
        }
        out.push_back({code, column, row});
        column += 2;
    }
    return out;
}

std::vector<Placed> Cat(std::vector<Placed> a, const std::vector<Placed>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each line gets BeginMessageLine first; no command may stop it and nothing may be left pending.
Recorder LayOut(const std::vector<std::string>& utf8Lines, int charsPerLine = 20, bool indent = false) {
    MessageLayout layout;
    layout.charsPerLine = charsPerLine;
    layout.indentMode = indent;
    Recorder r;
    for (const auto& line : utf8Lines) {
        const std::string sjis = Utf8ToSjis(line);
        BeginMessageLine(&layout);
        EXPECT_FALSE(LayOutMessageLine(&layout, sjis, r));
        EXPECT_FALSE(MessageLinePending(layout, sjis));
    }
    return r;
}

struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool indent;
    std::vector<Placed> expected;
    std::vector<int> lineEnds;
};

TEST(MessageLayout, PlacesCharactersByTheBreakingRules) {
    const std::string k20 = kKana20;
    // Nineteen kana, cut at 19 * 3 bytes, leave the 20th place of row 0 to the characters each
    // case adds.
    const std::string k19 = k20.substr(0, 19 * 3);
    // With 19 kana plus か、さ, か would fill row 0, but 、 may not open a row and is not the line's
    // last character, so か moves down with it; with 19 kana plus 。」 the 。 takes the last place and
    // 」 hangs at column 40.
    const std::vector<Case> cases = {
        {"21 kana wrap the 21st", {k20 + "な"}, false, Cat(Flow(k20, 0, 0), {{Code("な"), 0, 1}}), {2}},
        {"a closing mark as the line's last hangs", {k20 + "。"}, false, Cat(Flow(k20, 0, 0), {{Code("。"), 40, 0}}),
         {1}},
        {"the 20th goes with a following 、", {k19 + "か、さ"}, false,
         Cat(Flow(k19, 0, 0), {{Code("か"), 0, 1}, {Code("、"), 2, 1}, {Code("さ"), 4, 1}}), {2}},
        {"two closing marks: the second hangs", {k19 + "。」"}, false,
         Cat(Flow(k19, 0, 0), {{Code("。"), 38, 0}, {Code("」"), 40, 0}}), {1}},
        {"the 20th goes with two closing marks", {k20 + "。」"}, false,
         Cat(Flow(k19, 0, 0), {{Code("と"), 0, 1}, {Code("。"), 2, 1}, {Code("」"), 4, 1}}), {2}},
        {"no hang before a wrap", {k20 + "な。"}, false,
         Cat(Flow(k20, 0, 0), {{Code("な"), 0, 1}, {Code("。"), 2, 1}}), {2}},
        {"single bytes (letters, half-width kana) are not shown", {"ab\xef\xbd\xb1あい"}, false,
         {{Code("あ"), 0, 0}, {Code("い"), 2, 0}}, {1}},
        {"an unterminated bracket skips only itself", {"あ[いう"}, false,
         {{Code("あ"), 0, 0}, {Code("い"), 2, 0}, {Code("う"), 4, 0}}, {1}},
        {"ー and ‐ (trail bytes of [ and ]) are text", {"ラーメン‐あ"}, false, Flow("ラーメン‐あ", 0, 0), {1}},
        {"the next line starts a new row", {"あい", "う"}, false,
         {{Code("あ"), 0, 0}, {Code("い"), 2, 0}, {Code("う"), 0, 1}}, {1, 2}},
        // Indent mode.
        {"indent: an opening bracket stays at 0", {"「あいう」"}, true, Flow("「あいう」", 0, 0), {1}},
        {"indent: other rows start at 2", {"あいう"}, true, Flow("あいう", 2, 0), {1}},
        {"indent: a second line opening with 「", {"あいう", "「えお」"}, true,
         Cat(Flow("あいう", 2, 0), Flow("「えお」", 0, 1)), {1, 2}},
        {"indent: 21 kana hold 19 on row 0", {k20 + "な"}, true, Flow(k20 + "な", 2, 0, 40, 2), {2}},
        {"indent: a wrapped row opening with 「", {k19 + "「あ」"}, true,
         Cat(Flow(k19, 2, 0), Flow("「あ」", 0, 1)), {2}},
        {"indent: hanging at the row's end", {k19 + "。"}, true, Cat(Flow(k19, 2, 0), {{Code("。"), 40, 0}}), {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Recorder r = LayOut(c.lines, 20, c.indent);
        EXPECT_EQ(r.Places(), c.expected);
        EXPECT_EQ(r.lineEnds, c.lineEnds);
        // None of these lines holds a complete bracketed command, so the sink sees none.
        EXPECT_TRUE(r.commands.empty());
    }
}

TEST(MessageLayout, HangsOnlyTheLinesLastMark) {
    const Recorder r = LayOut({std::string(kKana20) + "。"});
    ASSERT_EQ(r.glyphs.size(), 21u);
    // Hanging is reported per glyph: the 20 kana before the 。 are laid normally.
    for (size_t k = 0; k < 20; ++k) EXPECT_FALSE(r.glyphs[k].hung);
    EXPECT_TRUE(r.glyphs[20].hung);
}

TEST(MessageLayout, AbsurdCharactersPerLineStillLayOut) {
    // Below one: one character per row. Huge: no overflow, one row.
    for (int n : {0, -5, 1}) {
        SCOPED_TRACE(n);
        const Recorder r = LayOut({"あいう"}, n);
        EXPECT_EQ(r.Places(), (std::vector<Placed>{{Code("あ"), 0, 0}, {Code("い"), 0, 1}, {Code("う"), 0, 2}}));
    }
    // The hung 。 sits one place past a one-character row: column 2 of row 2, after う at column 0.
    EXPECT_EQ(LayOut({"あいう。"}, 0).Places().back(), (Placed{Code("。"), 2, 2}));
    // Indent mode still starts the row at column 2 when only one character fits, so う lands at
    // column 2 of row 2.
    EXPECT_EQ(LayOut({"あいう"}, 0, true).Places().back(), (Placed{Code("う"), 2, 2}));
    // With INT_MAX per line the row's end is never reached, so the run stays on row 0 as Flow
    // places it in 40 cells.
    EXPECT_EQ(LayOut({"あいう"}, INT_MAX).Places(), Flow("あいう", 0, 0));
}

TEST(MessageLayout, CodesWithoutAGlyphTakeCellsButAddNothingAndALoneLeadByteIsIgnored) {
    const int noSlot = 0xFA40;  // ⅰ, an extension character outside the glyph cache
    ASSERT_LT(GlyphIndex(noSlot), 0);
    MessageLayout layout;
    Recorder r;
    const std::string line = "\x82\xa0\xfa\x40\x82\xa2\x82";  // あ, ⅰ, い, a lone lead byte
    EXPECT_FALSE(LayOutMessageLine(&layout, line, r));
    // Three glyphs: the character without a slot is still reported, while the lone lead byte at
    // the end gives none.
    ASSERT_EQ(r.glyphs.size(), 3u);
    EXPECT_EQ(r.lineEnds, std::vector<int>{1});
    EXPECT_FALSE(MessageLinePending(layout, line));
    EXPECT_EQ(r.glyphs[1].fate, GlyphFate::kNoSlot);
    // い lands at column 4, so the slotless character still took its two cells.
    EXPECT_EQ(r.glyphs[2].column, 4);
    // glyphCount counts only the two characters that have a glyph slot.
    EXPECT_EQ(layout.glyphCount, 2);
}

TEST(MessageLayout, CommandsAreFoundByWholeCharactersAndResumeAfterTheirBracket) {
    MessageLayout layout;
    Recorder r;
    // The first stop, at W 500, leaves the line pending; the BG command before it is reported but
    // does not stop.
    r.stopAt = {"W 500", "="};
    // The command text holds ー (trail byte "[") and ‐ (trail byte "]").
    const std::string line = Utf8ToSjis("あい[BG ラーメン‐][W 500]うえ[=]");
    ASSERT_TRUE(LayOutMessageLine(&layout, line, r));
    EXPECT_EQ(r.commands, (std::vector<std::string>{Utf8ToSjis("BG ラーメン‐"), "W 500"}));
    EXPECT_EQ(r.glyphs.size(), 2u);
    EXPECT_TRUE(MessageLinePending(layout, line));

    // Called again with the same text, layout resumes after the [W 500] bracket, places うえ and
    // stops at =.
    ASSERT_TRUE(LayOutMessageLine(&layout, line, r));
    EXPECT_EQ(r.Places(), Flow("あいうえ", 0, 0));
    EXPECT_EQ(r.commands.back(), "=");
    // The line ends with a command, not a character: the row goes on.
    EXPECT_FALSE(MessageLinePending(layout, line));
    EXPECT_TRUE(r.lineEnds.empty());
    // A further call finds nothing left: it returns false, and the column stays at 8, four
    // characters of two cells each.
    EXPECT_FALSE(LayOutMessageLine(&layout, line, r));
    EXPECT_EQ(layout.column, 8);
}

TEST(MessageLayout, KeepsAtMost2000GlyphsWhileLayoutGoesOn) {
    // 21 lines of 100 kana: each line fills five rows of 20.
    std::string kana;
    for (int k = 0; k < 5; ++k) kana += kKana20;
    MessageLayout layout;
    Recorder r;
    const std::string sjis = Utf8ToSjis(kana);
    for (int line = 0; line < 21; ++line) {
        BeginMessageLine(&layout);
        LayOutMessageLine(&layout, sjis, r);
    }
    // The count stops at kMaxMessageGlyphs although 2100 glyphs are reported; those past it carry
    // kOverLimit while positions keep advancing.
    EXPECT_EQ(layout.glyphCount, kMaxMessageGlyphs);
    ASSERT_EQ(r.glyphs.size(), 2100u);
    for (int n = 0; n < 2100; ++n) {
        const PlacedGlyph& g = r.glyphs[size_t(n)];
        const int k = n % 100;
        ASSERT_EQ(g.row, 5 * (n / 100) + k / 20) << n;
        ASSERT_EQ(g.column, 2 * (k % 20)) << n;
        ASSERT_EQ(g.fate, n < kMaxMessageGlyphs ? GlyphFate::kKept : GlyphFate::kOverLimit) << n;
    }
    // Reset clears both the glyph count and the row, which kept running across the
    // BeginMessageLine calls above.
    ResetMessageLayout(&layout);
    EXPECT_EQ(layout.glyphCount, 0);
    EXPECT_EQ(layout.row, 0);
}

// Real prose: the paragraphs of a few Japanese manual pages.

const char* const kManDir = "/usr/share/man/ja/man1";
// Only pages that can be read count towards the three the test needs; the rest are skipped.
const char* const kManPages[] = {"bash.1.gz", "ls.1.gz", "cp.1.gz", "grep.1.gz", "tar.1.gz", "find.1.gz", "sed.1.gz"};

std::string ReadGzip(const std::string& path) {
    std::string out;
    // The path is single-quoted for the shell; a failed popen or empty output gives an empty
    // string, which the test counts as an unreadable page.
    FILE* p = popen(("zcat -- '" + path + "'").c_str(), "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Roff text lines joined into paragraphs (a request or macro line ends
// one), with font and character escapes removed and brackets dropped (they
// would be inline commands).
std::vector<std::string> Paragraphs(const std::string& roff) {
    std::vector<std::string> out;
    std::string para;
    auto flush = [&] {
        if (!para.empty()) out.push_back(para);
        para.clear();
    };
    size_t start = 0;
    while (start < roff.size()) {
        size_t end = roff.find('\n', start);
        if (end == std::string::npos) end = roff.size();
        std::string line = roff.substr(start, end - start);
        start = end + 1;
        // An empty line or a request or macro line, one that opens with . or ', closes the current
        // paragraph and adds no text of its own.
        if (line.empty() || line[0] == '.' || line[0] == '\'') {
            flush();
            continue;
        }
        std::string text;
        for (size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '[' || c == ']') continue;
            // Plain characters, and a backslash that ends the line, are kept as they are.
            if (c != '\\' || i + 1 >= line.size()) {
                text += c;
                continue;
            }
            // The letter after a backslash is always consumed: \f takes one more character, \( two
            // more, \- and \e give - and a backslash, and any other escape leaves nothing; so
            // \fBls\fR \-a becomes ls -a.
            const char e = line[++i];
            if (e == 'f' && i + 1 < line.size()) ++i;  // \fB, \fR ...
            else if (e == '(' && i + 2 < line.size()) i += 2;
            else if (e == '-' || e == 'e') text += e == '-' ? '-' : '\\';
        }
        // Text lines of one paragraph are joined with no separator between them.
        para += text;
    }
    flush();
    return out;
}

TEST(MessageLayout, RealJapaneseProseKeepsTheInvariants) {
    // A missing directory fails the test rather than skipping it.
    if (!std::filesystem::is_directory(kManDir))
        FAIL() << "The Japanese manual pages are missing (" << kManDir
               << "): install the Debian package manpages-ja (scripts/deps.sh does).";
    std::vector<std::string> lines;
    int pages = 0;
    size_t dropped = 0;
    for (const char* page : kManPages) {
        const std::string text = ReadGzip(std::string(kManDir) + "/" + page);
        if (text.empty()) continue;
        ++pages;
        for (const auto& para : Paragraphs(text)) {
            const std::string sjis = Utf8ToSjis(para);
            // Paragraphs with characters Shift-JIS cannot carry fail the round trip and are
            // counted as dropped.
            if (SjisToUtf8(sjis) != para) {
                ++dropped;
                continue;
            }
            // The character count equals the byte count only when every character is a single
            // byte.
            if (SjisCharCount(sjis) != sjis.size()) lines.push_back(sjis);  // has Japanese
        }
    }
    ASSERT_GE(pages, 3) << "too few of the Japanese manual pages could be read from " << kManDir;
    ASSERT_GE(lines.size(), 200u);

    size_t characters = 0, hung = 0, pairsForced = 0, afterUnshown = 0, rows = 0;
    // Each line is laid out at two widths, 40 and 28 cells, each time on a fresh layout.
    for (int perLine : {20, 14}) {
        const int cells = 2 * perLine;
        for (const auto& line : lines) {
            MessageLayout layout;
            layout.charsPerLine = perLine;
            Recorder r;
            ASSERT_FALSE(LayOutMessageLine(&layout, line, r));
            // The characters in order, whole.
            std::vector<int> expected;
            std::vector<bool> adjacent;  // follows the previous character directly
            int withSlot = 0;
            size_t previousEnd = 0;
            // Builds the expected sequence: every two-byte character in order, whether it directly
            // follows the previous two-byte one, and how many of them have a glyph slot.
            for (size_t pos = 0; pos < line.size();) {
                const size_t start = pos;
                const size_t len = SjisCharLength(line, pos);
                const int code = SjisNextChar(line, &pos);
                if (len == 2) {
                    expected.push_back(code);
                    adjacent.push_back(start == previousEnd);
                    previousEnd = pos;
                    withSlot += GlyphIndex(code) >= 0;
                }
            }
            std::vector<int> codes;
            for (const auto& g : r.glyphs) codes.push_back(g.code);
            ASSERT_EQ(codes, expected) << SjisToUtf8(line);
            // Every two-byte character is reported, but only those with a slot are counted.
            ASSERT_EQ(layout.glyphCount, withSlot);
            characters += codes.size();
            for (size_t k = 0; k < r.glyphs.size(); ++k) {
                const PlacedGlyph& g = r.glyphs[k];
                const bool lastOfLine = k + 1 == r.glyphs.size();
                // Only a hung mark may go past the last cell: exactly at column cells, as the
                // line's last glyph, and a character that may not begin a row.
                if (g.column >= cells) {
                    ASSERT_EQ(g.column, cells) << SjisToUtf8(line);
                    ASSERT_TRUE(lastOfLine && !MayBeginRow(g.code)) << SjisToUtf8(line);
                    ++hung;
                }
                // A new row is exactly one below the last and starts at column 0.
                if (k > 0 && g.row != r.glyphs[k - 1].row) {
                    ASSERT_EQ(g.row, r.glyphs[k - 1].row + 1);
                    ASSERT_EQ(g.column, 0);
                    ++rows;
                    // A row opens with a mark that may not begin it only
                    // when the row before ends with one too (nothing could
                    // move with it), or when bytes that are not shown
                    // (letters, spaces) stand between the two: the pair
                    // rule looks at the next character only.
                    if (!MayBeginRow(g.code)) {
                        if (adjacent[k]) {
                            ASSERT_FALSE(MayBeginRow(r.glyphs[k - 1].code)) << SjisToUtf8(line);
                            ++pairsForced;
                        } else {
                            ++afterUnshown;
                        }
                    }
                } else if (k > 0) {
                    // Within a row columns only grow, so no two glyphs share a place.
                    ASSERT_GT(g.column, r.glyphs[k - 1].column);
                }
            }
        }
    }
    // Prints the counts, so a run shows how often hanging and the two row-opening exceptions occur
    // in real text.
    std::printf("real prose: %d pages, %zu lines (%zu dropped), %zu characters laid out at 20 and 14 per line, "
                "%zu new rows, %zu hung marks, %zu rows opened by a mark after another, %zu after unshown bytes\n",
                pages, lines.size(), dropped, characters, rows, hung, pairsForced, afterUnshown);
}

}  // namespace
}  // namespace kove
