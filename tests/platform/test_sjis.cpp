#include "platform/sjis.h"

#include <gtest/gtest.h>

namespace kove {
namespace {

TEST(Sjis, LeadBytes) {
    struct Case {
        int byte;
        bool lead;
    } cases[] = {{0x40, false}, {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false},
                 {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false}, {0xFF, false}};
    for (auto c : cases) EXPECT_EQ(SjisIsLeadByte(uint8_t(c.byte)), c.lead) << std::hex << c.byte;
}

TEST(Sjis, WalksByCharacterAndKeepsALoneLeadByteAtTheEnd) {
    // 'a', あ, ｱ (half-width, single byte), 表 (trail byte 0x5C), lone lead.
    std::string text = "a\x82\xA0\xB1\x95\x5C\x82";
    size_t pos = 0;
    std::vector<int> codes;
    for (int c; (c = SjisNextChar(text, &pos)) >= 0;) codes.push_back(c);
    EXPECT_EQ(codes, (std::vector<int>{'a', 0x82A0, 0xB1, 0x955C, 0x82}));
    EXPECT_EQ(pos, text.size());
    EXPECT_EQ(SjisCharCount(text), 5u);
    EXPECT_EQ(SjisCharLength(text, 1), 2u);
    EXPECT_EQ(SjisCharLength(text, text.size()), 0u);
}

TEST(Sjis, UpperCasesAsciiButNeverTrailBytes) {
    // ヂ is 0x83 0x61: its trail byte is 'a'.
    EXPECT_EQ(SjisUpperAscii("ab\x83\x61z_1\x82\xA0q"), "AB\x83\x61Z_1\x82\xA0Q");
    EXPECT_EQ(SjisUpperAscii("x\x83"), "X\x83");
}

TEST(Sjis, ConvertsCp932ToUtf8AndBack) {
    // あ 表 \ ~ ｱ: code page 932 keeps 0x5C and 0x7E as ASCII.
    std::string sjis = "\x82\xA0\x95\x5C\\~\xB1";
    std::string utf8 = "あ表\\~ｱ";
    EXPECT_EQ(SjisToUtf8(sjis), utf8);
    EXPECT_EQ(Utf8ToSjis(utf8), sjis);
    // NEC and IBM extensions exist only in code page 932, not in plain Shift_JIS.
    EXPECT_EQ(SjisToUtf8("\x87\x40\xED\x40"), "①纊");
}

TEST(Sjis, ReplacesInvalidSequences) {
    const std::string bad = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } toUtf8[] = {
        {"A\x85\x40" "B", "A" + bad + "B"},  // unassigned double-byte code: one replacement
        {"A\x82\x0A" "B", "A" + bad + "\nB"},  // a lead byte before a line end keeps the line end
        {"A\x82", "A" + bad},                  // cut off at the end
        {"\xA0", bad},
        {"", ""},
    };
    for (const auto& c : toUtf8) EXPECT_EQ(SjisToUtf8(c.in), c.out);
    EXPECT_EQ(Utf8ToSjis("a\xF0\x9F\x98\x80" "b"), "a?b");  // no code page 932 form
    EXPECT_EQ(Utf8ToSjis("a\xC3"), "a?");                    // truncated UTF-8
    EXPECT_EQ(Utf8ToSjis("a\xFF" "b"), "a?b");               // invalid UTF-8
}

TEST(Sjis, CodeToUnicode) {
    EXPECT_EQ(SjisCodeToUnicode(0x82A0), char32_t(0x3042));  // あ
    EXPECT_EQ(SjisCodeToUnicode(0x889F), char32_t(0x4E9C));  // 亜
    EXPECT_EQ(SjisCodeToUnicode('A'), char32_t('A'));
    EXPECT_EQ(SjisCodeToUnicode(0xB1), char32_t(0xFF71));
    EXPECT_EQ(SjisCodeToUnicode(0x8140), char32_t(0x3000));  // ideographic space
    EXPECT_EQ(SjisCodeToUnicode(0x8540), std::nullopt);
    EXPECT_EQ(SjisCodeToUnicode(0x82), std::nullopt);  // a lead byte alone
    EXPECT_EQ(SjisCodeToUnicode(0xA0), std::nullopt);
    EXPECT_EQ(SjisCodeToUnicode(0x12345), std::nullopt);
    EXPECT_EQ(SjisCodeToUnicode(-1), std::nullopt);
}

}  // namespace
}  // namespace kove
