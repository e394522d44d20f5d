// Variables, value references and expressions in their byte form.
//
// Every script variable has one flat index (V12 is 12, S6 is 53006, ...).
// Expressions are a flat stream of tokens read strictly left to right:
// variables (two bytes, high byte first), constants of three widths,
// operators, comparisons and logic joins, ending with 0xFF. This file holds
// the writer (used by the compiler), the token reader (used by the
// validator, the disassembler and the interpreter) and the text forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kove {

// Flat index bases of the banks.
inline constexpr int kBankV = 0;
inline constexpr int kBankB = 10000;
inline constexpr int kBankF = 40000;
inline constexpr int kBankE = 50000;
inline constexpr int kBankD = 51000;
inline constexpr int kBankR = 52000;
inline constexpr int kBankS = 53000;
inline constexpr int kBankL = 54000;
inline constexpr int kBankG = 55000;
inline constexpr int kBankQ = 55100;  // random numbers; also constants in a value reference
// Q n draws 0..n-1 for n = 1..kLastRandomBound; Q0 draws nothing and is no
// variable.
inline constexpr int kLastRandomBound = 1900;
// First flat index past every bank: Q1900 (57000) is the last readable one.
inline constexpr int kFlatIndexEnd = kBankQ + kLastRandomBound + 1;

// The one rule the compiler's bank table, the validator and the
// interpreter share for a variable an expression reads: the banks V..G and
// Q1..Q1900.
constexpr bool IsRandomNumberIndex(int flat) { return flat > kBankQ && flat < kFlatIndexEnd; }
constexpr bool IsReadableVariableIndex(int flat) {
    return (flat >= 0 && flat < kBankQ) || IsRandomNumberIndex(flat);
}
// A value reference that names nothing.
inline constexpr uint16_t kNoValue = 0xFFFF;
// The largest constant a value reference can carry (55100 + n stays below
// the range the reader maps to constants).
inline constexpr int kMaxValueRefConstant = 9999;

// The script form the compiler accepts for a bank letter: base and the
// allowed numbers. nullopt for a letter that is not a bank.
struct BankRange {
    char letter;
    int base;
    int first;  // lowest number accepted
    int last;   // highest number accepted
};
std::optional<BankRange> BankForLetter(char letter);

// Expression token bytes.
enum : uint8_t {
    kExprLastVariableByte = 0xEA,
    kExprByte = 0xEB,
    kExprShort = 0xEC,
    kExprLong = 0xED,
    kExprAdd = 0xEE,
    kExprSub = 0xEF,
    kExprMul = 0xF0,
    kExprDiv = 0xF1,
    kExprAnd = 0xF2,
    kExprOr = 0xF3,
    kExprMod = 0xF4,
    kExprEqual = 0xF5,
    kExprNotEqual = 0xF6,
    kExprGreater = 0xF7,
    kExprGreaterEqual = 0xF8,
    kExprLess = 0xF9,
    kExprLessEqual = 0xFA,
    kExprLogicAnd = 0xFB,
    kExprLogicOr = 0xFC,
    kExprOpenBracket = 0xFD,
    kExprCloseBracket = 0xFE,
    kExprEnd = 0xFF,
};

// The always-true condition: V0 compared with itself.
inline constexpr uint8_t kAlwaysTrue[6] = {0x00, 0x00, kExprEqual, 0x00, 0x00, kExprEnd};

// An error found while writing (Shift-JIS message). Out-of-bank variables
// are fatal: the compiled script would read or write the wrong variable.
struct ExpressionError {
    std::string message;
    bool fatal;
};

// Appends the tokens of text and the end byte to out. The text is read
// up to its end or the first '@', '!' or ')' (after upper-casing and
// cutting at ";;" and "//"); blanks, '(' and characters that mean nothing
// are skipped, double-byte characters as a whole. Returns the number of
// bytes of text read.
size_t CompileExpression(std::string_view text, std::vector<uint8_t>& out, std::vector<ExpressionError>& errors);

// A value reference from operand text: a bank letter and decimal digits
// (bank base + number), plain digits n (55100 + n), else kNoValue. A number
// outside its bank, or a constant above kMaxValueRefConstant, is a fatal
// error (the reference is then kNoValue).
uint16_t EncodeValueRef(std::string_view text, std::vector<ExpressionError>& errors);

// One decoded token.
struct ExpressionToken {
    enum Kind : uint8_t { Variable, Constant, Operator, End } kind;
    uint8_t code;   // first byte
    int32_t value;  // flat index or constant
};

// Reads the tokens of one expression starting at bytes[pos], up to and
// including its end byte. nullopt when the bytes end first or a variable
// index is not IsReadableVariableIndex; in the second case *problem names
// the index. *end receives the position after the end byte.
std::optional<std::vector<ExpressionToken>> DecodeExpression(const uint8_t* bytes, size_t size, size_t pos,
                                                             size_t* end, std::string* problem = nullptr);

// What an operator token does to two values, as the interpreter runs it:
// wrapping 32-bit arithmetic; division and remainder by zero give 0 and
// INT_MIN / -1 wraps; a token that is no arithmetic operator gives b.
int32_t ApplyExpressionOperator(uint8_t op, int32_t a, int32_t b);
// A comparison token (kExprEqual .. kExprLessEqual) on two values; false
// for any other token.
bool CompareByOperator(int32_t a, int32_t b, int kind);

// The script name of a flat index ("V12", "S6", "Q3"); "?N" past the banks.
std::string VariableName(int flatIndex);
// A value reference as text: a variable, a constant, or "-" for none.
std::string ValueRefText(uint16_t ref);
// An operator token as source text ("+", "<>", "&&", ...; bitwise and
// and or, which have no source form, as "(and)" and "(or)").
std::string ExpressionOperatorText(uint8_t code);
// The expression written back as source text (no precedence exists, so the
// token order is the reading order).
std::string ExpressionText(const std::vector<ExpressionToken>& tokens);

}  // namespace kove
