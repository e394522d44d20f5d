/*
 * Checks how comma- and colon-separated operand lists are split into fields and how scripts'
 * decimal and $-hexadecimal numbers are parsed.
 */
#include "compile/list_field.h"

#include <gtest/gtest.h>

namespace kove {
namespace {

TEST(ListField, SplitsAtCommasAndColonsKeepingInnerBlanks) {
    struct Case {
        const char* text;
        int n;
        const char* field;
        // The text ListFieldOrEol gives: it matches ListField except past the last field, where it
        // gives "_EOL_", so an empty field between separators can be told from a missing one.
        const char* orEol;
    } cases[] = {
        {"A, B:C", 0, "A", "A"},
        {"A, B:C", 1, " B", " B"},
        {"A, B:C", 2, "C", "C"},
        {"A, B:C", 3, "", "_EOL_"},
        {" \tA,B", 0, "A", "A"},   // leading blanks and tabs of the whole text go
        {"A,", 1, "", "_EOL_"},     // a separator at the very end starts no field
        {"A,,B", 1, "", ""},        // an empty field between separators is there
        {"A,,B", 2, "B", "B"},
        {",A", 0, "", ""},
        {"", 0, "", "_EOL_"},
        {"   ", 0, "", "_EOL_"},
        {"SCRIPT:LABEL", 1, "LABEL", "LABEL"},
        {"A,B", -1, "", "_EOL_"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ListField(c.text, c.n), c.field) << c.text << " " << c.n;
        EXPECT_EQ(ListFieldOrEol(c.text, c.n), c.orEol) << c.text << " " << c.n;
    }
}

TEST(ListField, ParsesNumbersAsScriptsWriteThem) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"-12", -12}, {"$1F", 31},     {"$1f", 31},          {"12AB", 12},   {"A12", 0},
        {"", 0},      {"  \t7", 7},    {"-$10", -16},        {"$", 0},       {"-", 0},
        {"+5", 0},    {"007", 7},      {"$FFFFFFFF", -1},    {"2147483648", INT32_MIN},
        {"1 2", 1},   {"$G1", 0},
    };
    // As the cases show, reading stops at the first character that is not a digit, a leading '+'
    // gives 0, and values wrap to 32 bits, so $FFFFFFFF is -1.
    for (auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
    // Field 2 of "1,-2,$A" is "$A", read as hexadecimal 10; field 3 is past the end and reads as
    // 0.
    EXPECT_EQ(ListFieldNumber("1,-2,$A", 2), 10);
    EXPECT_EQ(ListFieldNumber("1,-2,$A", 3), 0);
}

}  // namespace
}  // namespace kove
