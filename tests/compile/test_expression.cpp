#include "compile/expression.h"

#include <gtest/gtest.h>

#include "platform/sjis.h"

namespace kove {
namespace {

std::vector<uint8_t> Compile(std::string_view text, std::vector<ExpressionError>* errors = nullptr) {
    std::vector<uint8_t> out;
    std::vector<ExpressionError> local;
    CompileExpression(text, out, errors ? *errors : local);
    return out;
}

TEST(Expression, EncodesEveryTokenAndConstantWidth) {
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        // Variables of every bank: high byte first.
        {"V1", {0x00, 0x01, 0xFF}},
        {"V9999", {0x27, 0x0F, 0xFF}},
        {"B0", {0x27, 0x10, 0xFF}},
        {"F2", {0x9C, 0x42, 0xFF}},
        {"E4999", {0xD6, 0xD7, 0xFF}},
        {"D3", {0xC7, 0x3B, 0xFF}},
        {"R0", {0xCB, 0x20, 0xFF}},
        {"S6", {0xCF, 0x0E, 0xFF}},
        {"L99", {0xD3, 0x53, 0xFF}},
        {"G10", {0xD6, 0xE2, 0xFF}},
        {"Q6", {0xD7, 0x42, 0xFF}},
        {"Q1900", {0xDE, 0xA8, 0xFF}},
        {"V", {0x00, 0x00, 0xFF}},  // no digits: number 0
        // Constants: one byte, signed 16-bit, 32-bit; hexadecimal.
        {"0", {0xEB, 0x00, 0xFF}},
        {"255", {0xEB, 0xFF, 0xFF}},
        {"256", {0xEC, 0x00, 0x01, 0xFF}},
        {"32767", {0xEC, 0xFF, 0x7F, 0xFF}},
        {"32768", {0xED, 0x00, 0x80, 0x00, 0x00, 0xFF}},
        {"70000", {0xED, 0x70, 0x11, 0x01, 0x00, 0xFF}},
        {"$1F", {0xEB, 0x1F, 0xFF}},
        {"$FFFFFFFF", {0xED, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Operators, comparisons, joins, brackets.
        {"V1+2-3*4/5%6", {0x00, 0x01, 0xEE, 0xEB, 2, 0xEF, 0xEB, 3, 0xF0, 0xEB, 4, 0xF1, 0xEB, 5, 0xF4, 0xEB, 6, 0xFF}},
        {"V1=1", {0x00, 0x01, 0xF5, 0xEB, 1, 0xFF}},
        {"V1==1", {0x00, 0x01, 0xF5, 0xF5, 0xEB, 1, 0xFF}},
        {"V1<>1", {0x00, 0x01, 0xF6, 0xEB, 1, 0xFF}},
        {"V1>1", {0x00, 0x01, 0xF7, 0xEB, 1, 0xFF}},
        {"V1>=1 V1=>1", {0x00, 0x01, 0xF8, 0xEB, 1, 0x00, 0x01, 0xF8, 0xEB, 1, 0xFF}},
        {"V1<1", {0x00, 0x01, 0xF9, 0xEB, 1, 0xFF}},
        {"V1<=1 V1=<1", {0x00, 0x01, 0xFA, 0xEB, 1, 0x00, 0x01, 0xFA, 0xEB, 1, 0xFF}},
        {"V1&V2&&V3", {0x00, 0x01, 0xFB, 0x00, 0x02, 0xFB, 0x00, 0x03, 0xFF}},
        {"V1|V2||V3", {0x00, 0x01, 0xFC, 0x00, 0x02, 0xFC, 0x00, 0x03, 0xFF}},
        {"V100[V1]=5", {0x00, 0x64, 0xFD, 0x00, 0x01, 0xFE, 0xF5, 0xEB, 5, 0xFF}},
        // Blanks, '(' and meaningless characters are skipped; lower case
        // is read as upper case; reading stops at ')', '@', '!' and at
        // comments.
        {" ( v1 = 2 ", {0x00, 0x01, 0xF5, 0xEB, 2, 0xFF}},
        {"V1=2)V3", {0x00, 0x01, 0xF5, 0xEB, 2, 0xFF}},
        {"V1=2 @JMP X", {0x00, 0x01, 0xF5, 0xEB, 2, 0xFF}},
        {"V1=2!V3", {0x00, 0x01, 0xF5, 0xEB, 2, 0xFF}},
        {"V1=2;;V3", {0x00, 0x01, 0xF5, 0xEB, 2, 0xFF}},
        {"V1=2//V3", {0x00, 0x01, 0xF5, 0xEB, 2, 0xFF}},
        {"", {0xFF}},
        // Letters that are not banks are skipped, but a bank letter inside a
        // word is a variable (AND reads as D0).
        {"V1=1 AND", {0x00, 0x01, 0xF5, 0xEB, 1, 0xC7, 0x38, 0xFF}},
        // Five digits at most belong to a variable: B12345 and then 6.
        {"B123456", {0x57, 0x49, 0xEB, 6, 0xFF}},
        // V12345 lies outside its bank (a fatal error): the number is
        // written without a base.
        {"V123456", {0x30, 0x39, 0xEB, 6, 0xFF}},
    };
    for (auto& c : cases) EXPECT_EQ(Compile(c.text), c.bytes) << c.text;
}

TEST(Expression, SkipsDoubleByteCharactersWhole) {
    // 表 ends in 0x5C, ヂ in 'a'; ＠ (0x81 0x97) is not '@'. A trail byte
    // 0x40 ('@') must not stop the reading either: ァ is 0x83 0x40.
    std::string text = Utf8ToSjis("V1表ヂァ=2");
    EXPECT_EQ(Compile(text), (std::vector<uint8_t>{0x00, 0x01, 0xF5, 0xEB, 2, 0xFF}));
}

TEST(Expression, VariablesOutsideTheirBankAreFatal) {
    const char* bad[] = {"V10000", "B30000", "F10000", "E5000", "D1000", "R1000", "S1000", "L100", "G100", "Q0", "Q1901"};
    for (auto* text : bad) {
        std::vector<ExpressionError> errors;
        Compile(text, &errors);
        ASSERT_EQ(errors.size(), 1u) << text;
        EXPECT_TRUE(errors[0].fatal) << text;
        EXPECT_EQ(SjisToUtf8(errors[0].message), std::string("変数範囲外 ") + text) << text;
    }
    std::vector<ExpressionError> errors;
    Compile("99999999999", &errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].fatal);
}

TEST(Expression, ValueReferences) {
    struct Case {
        const char* text;
        uint16_t ref;
        bool error;
    } cases[] = {
        {"V10", 10, false},      {"S6", 53006, false},  {"G99", 55099, false}, {"E1000", 51000, false},
        {"12", 55112, false},    {"0", 55100, false},   {"9999", 65099, false}, {"", 0xFFFF, false},
        {"-1", 0xFFFF, false},   {"X1", 0xFFFF, false}, {"Q1", 0xFFFF, false},  {"V10000", 0xFFFF, true},
        {"10000", 0xFFFF, true}, {"L100", 0xFFFF, true},
    };
    for (auto& c : cases) {
        std::vector<ExpressionError> errors;
        EXPECT_EQ(EncodeValueRef(c.text, errors), c.ref) << c.text;
        EXPECT_EQ(!errors.empty(), c.error) << c.text;
    }
}

TEST(Expression, DecodesAndWritesBackAsText) {
    auto bytes = Compile("V100[V1]=Q6+300*$10000&&F3<>S6||G1>=-2");
    size_t end = 0;
    auto tokens = DecodeExpression(bytes.data(), bytes.size(), 0, &end);
    ASSERT_TRUE(tokens);
    EXPECT_EQ(end, bytes.size());
    EXPECT_EQ(ExpressionText(*tokens), "V100[V1]=Q6+300*65536 && F3<>S6 || G1>=-2");
    // Cut short, or naming an index past every bank: refused.
    EXPECT_FALSE(DecodeExpression(bytes.data(), bytes.size() - 1, 0, nullptr));
    const uint8_t past[] = {0xDE, 0xA9, 0xFF};
    EXPECT_FALSE(DecodeExpression(past, 3, 0, nullptr));
    const uint8_t shortConstant[] = {0xED, 1, 2};
    EXPECT_FALSE(DecodeExpression(shortConstant, 3, 0, nullptr));
    EXPECT_EQ(ValueRefText(55112), "12");
    EXPECT_EQ(ValueRefText(0xFFFF), "-");
    EXPECT_EQ(VariableName(54999), "L999");
}

}  // namespace
}  // namespace kove
