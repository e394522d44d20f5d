/*
 * Compiles the expression text of script lines into a byte form and reads that form back.
 * CompileExpression scans upper-cased text from left to right. It emits constants in their
 * smallest form, variables as two-byte flat indices taken from the bank table, and operator codes,
 * then ends with kExprEnd; problems are collected in the error list. EncodeValueRef packs a single
 * operand, a variable or a small constant, into 16 bits. DecodeExpression checks the bytes and
 * splits them into tokens, which ExpressionText prints and ApplyExpressionOperator and
 * CompareByOperator evaluate.
 */
#include "compile/expression.h"

#include "platform/sjis.h"

namespace kove {

namespace {

// Each bank gives its letter, the flat index its numbers start at, and the first and last number a
// script may write. For example, B7 becomes kBankB + 7, while B30000 is out of range, and Q starts
// at 1.
constexpr BankRange kBanks[] = {
    {'V', kBankV, 0, 9999}, {'B', kBankB, 0, 29999}, {'F', kBankF, 0, 9999}, {'E', kBankE, 0, 4999},
    {'D', kBankD, 0, 999},  {'R', kBankR, 0, 999},   {'S', kBankS, 0, 999},  {'L', kBankL, 0, 99},
    {'G', kBankG, 0, 99},   {'Q', kBankQ, 1, kLastRandomBound},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only upper-case letters count; CompileExpression upper-cases its text first, so "$ff" still
// reads as hex there.
int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "変数範囲外 " followed by the bank letter and the number.
std::string OutOfBankMessage(char letter, long long number) {
    return Utf8ToSjis("変数範囲外 ") + letter + std::to_string(number);
}

// The smallest form that holds n, little-endian: up to 255 one byte, up to 32767 two bytes, else
// four. For example, 300 gives kExprShort, 0x2C, 0x01. The two-byte form stops at 32767 because
// DecodeExpression reads it as a signed 16-bit value.
void PutConstant(std::vector<uint8_t>& out, uint32_t n) {
    if (n <= 255) {
        out.push_back(kExprByte);
        out.push_back(uint8_t(n));
    } else if (n <= 32767) {
        out.push_back(kExprShort);
        out.push_back(uint8_t(n));
        out.push_back(uint8_t(n >> 8));
    } else {
        out.push_back(kExprLong);
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
    }
}

// Reads a constant's digits from text[*pos]; values past 32 bits are
// reported and keep their low 32 bits.
uint32_t ReadConstant(std::string_view text, size_t* pos, bool hex, std::vector<ExpressionError>& errors) {
    uint64_t value = 0;
    bool overflow = false;
    while (*pos < text.size()) {
        int d = hex ? HexDigit(text[*pos]) : (IsDigit(text[*pos]) ? text[*pos] - '0' : -1);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + uint64_t(d);
        // Masking at each step keeps the running value small enough that the next multiply cannot
        // overflow 64 bits, so the result is the number modulo 2^32: 4294967296 gives 0, plus an
        // error.
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value &= 0xFFFFFFFFull;
        }
        ++*pos;
    }
    if (overflow) errors.push_back({Utf8ToSjis("定数が大きすぎる"), false});
    return uint32_t(value);
}

// The text with everything from the first ";;" and the first "//" cut.
std::string_view CutComments(std::string_view text) {
    // Cuts at ";;" first, then at "//" in what remains.
    size_t cut = text.find(";;");
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    cut = text.find("//");
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    return text;
}

}  // namespace

std::optional<BankRange> BankForLetter(char letter) {
    for (auto& b : kBanks)
        if (b.letter == letter) return b;
    return std::nullopt;
}

// Returns the position where scanning stopped: at '@', '!', ')' or the end of the comment-cut
// text. The caller can go on parsing from there.
size_t CompileExpression(std::string_view source, std::vector<uint8_t>& out, std::vector<ExpressionError>& errors) {
    std::string upper = SjisUpperAscii(CutComments(source));
    std::string_view text = upper;
    size_t pos = 0;
    auto next = [&](char c) { return pos + 1 < text.size() && text[pos + 1] == c; };
    while (pos < text.size()) {
        char c = text[pos];
        // A two-byte Shift-JIS character is skipped whole, so its trail byte is never taken for a
        // digit, letter or operator.
        if (SjisCharLength(text, pos) == 2) {
            pos += 2;
            continue;
        }
        if (c == '@' || c == '!' || c == ')') break;
        if (IsDigit(c)) {
            PutConstant(out, ReadConstant(text, &pos, false, errors));
            continue;
        }
        if (c == '$') {
            ++pos;
            PutConstant(out, ReadConstant(text, &pos, true, errors));
            continue;
        }
        if (auto bank = BankForLetter(c)) {
            ++pos;
            int number = 0;
            // At most five digits belong to a variable: V123456 reads as V12345, and the 6 then
            // becomes a separate constant.
            for (int k = 0; k < 5 && pos < text.size() && IsDigit(text[pos]); ++k, ++pos)
                number = number * 10 + (text[pos] - '0');
            int index = bank->base + number;
            if (number < bank->first || number > bank->last) {
                errors.push_back({OutOfBankMessage(c, number), true});
                // Out of range: an error is recorded and the raw number is written as the index,
                // so the byte stream keeps its shape.
                index = number;
            }
            // Variable indices are written high byte first, unlike constants.
            out.push_back(uint8_t(index >> 8));
            out.push_back(uint8_t(index));
            continue;
        }
        uint8_t op = 0;
        size_t width = 1;
        switch (c) {
            case '%': op = kExprMod; break;
            case '*': op = kExprMul; break;
            case '+': op = kExprAdd; break;
            case '-': op = kExprSub; break;
            case '/': op = kExprDiv; break;
            case '[': op = kExprOpenBracket; break;
            case ']': op = kExprCloseBracket; break;
            case '&':
                op = kExprLogicAnd;
                if (next('&')) width = 2;
                break;
            case '|':
                op = kExprLogicOr;
                if (next('|')) width = 2;
                break;
            case '<':
                // "<=" and "=<" both mean less-or-equal, "<>" means not-equal and "=>"
                // greater-or-equal. A width of 2 consumes the second character; '&' and "&&" give
                // the same code, as do '|' and "||".
                op = next('=') ? kExprLessEqual : next('>') ? kExprNotEqual : kExprLess;
                if (op != kExprLess) width = 2;
                break;
            case '=':
                op = next('<') ? kExprLessEqual : next('>') ? kExprGreaterEqual : kExprEqual;
                if (op != kExprEqual) width = 2;
                break;
            case '>':
                op = next('=') ? kExprGreaterEqual : kExprGreater;
                if (op != kExprGreater) width = 2;
                break;
            // '(' makes no token; grouping is written with '[' and ']'.
            default: break;  // blanks, '(' and anything meaningless
        }
        if (op) out.push_back(op);
        pos += width;
    }
    out.push_back(kExprEnd);
    return pos;
}

// Empty text, an unknown letter or the letter Q give kNoValue with no error. A bare number becomes
// kBankQ + number, so constants share the 16-bit space above the variables; a number past
// kMaxValueRefConstant is an error.
uint16_t EncodeValueRef(std::string_view text, std::vector<ExpressionError>& errors) {
    if (text.empty()) return kNoValue;
    char c = text[0];
    std::optional<BankRange> bank;
    size_t pos = 0;
    if (!IsDigit(c)) {
        bank = BankForLetter(c);
        if (!bank || bank->letter == 'Q') return kNoValue;
        pos = 1;
    }
    long long number = 0;
    for (; pos < text.size() && IsDigit(text[pos]); ++pos)
        if (number < 1000000) number = number * 10 + (text[pos] - '0');
    if (!bank) {
        if (number > kMaxValueRefConstant) {
            errors.push_back({Utf8ToSjis("定数が大きすぎる ") + std::to_string(number), true});
            return kNoValue;
        }
        return uint16_t(kBankQ + number);
    }
    if (number < bank->first || number > bank->last) {
        errors.push_back({OutOfBankMessage(bank->letter, number), true});
        return kNoValue;
    }
    return uint16_t(bank->base + number);
}

// Returns the tokens up to and including the end token and sets *end just past it. Truncated bytes
// give nullopt without setting *problem; only a refused variable index gives a reason.
std::optional<std::vector<ExpressionToken>> DecodeExpression(const uint8_t* bytes, size_t size, size_t pos,
                                                             size_t* end, std::string* problem) {
    auto refuse = [&](std::string why) -> std::optional<std::vector<ExpressionToken>> {
        if (problem) *problem = std::move(why);
        return std::nullopt;
    };
    std::vector<ExpressionToken> tokens;
    while (pos < size) {
        uint8_t b = bytes[pos++];
        // Bytes up to kExprLastVariableByte begin a two-byte, high-byte-first variable index.
        if (b <= kExprLastVariableByte) {
            if (pos >= size) return std::nullopt;
            int index = b * 256 + bytes[pos++];
            // Index kBankQ would be Q0, which is refused because the Q numbers start at 1.
            if (index == kBankQ)
                return refuse("expression reads variable index " + std::to_string(index) +
                              " (Q0), which draws no random number: Q1 is the first");
            if (!IsReadableVariableIndex(index))
                return refuse("expression reads variable index " + std::to_string(index) + ", past Q" +
                              std::to_string(kLastRandomBound) + " (" + std::to_string(kFlatIndexEnd - 1) +
                              "), the last variable");
            tokens.push_back({ExpressionToken::Variable, b, index});
        } else if (b == kExprByte || b == kExprShort || b == kExprLong) {
            size_t n = b == kExprByte ? 1 : b == kExprShort ? 2 : 4;
            if (size - pos < n) return std::nullopt;
            int32_t v;
            // One byte is zero-extended, two bytes are sign-extended from 16 bits, and four bytes
            // are read as a little-endian 32-bit value.
            if (n == 1) v = bytes[pos];
            else if (n == 2) v = int16_t(uint16_t(bytes[pos] | (bytes[pos + 1] << 8)));
            else
                v = int32_t(uint32_t(bytes[pos]) | (uint32_t(bytes[pos + 1]) << 8) |
                            (uint32_t(bytes[pos + 2]) << 16) | (uint32_t(bytes[pos + 3]) << 24));
            pos += n;
            tokens.push_back({ExpressionToken::Constant, b, v});
        } else if (b == kExprEnd) {
            tokens.push_back({ExpressionToken::End, b, 0});
            if (end) *end = pos;
            return tokens;
        } else {
            // Every other byte is taken as an operator without checking its code.
            tokens.push_back({ExpressionToken::Operator, b, 0});
        }
    }
    return std::nullopt;
}

// Each bank spans from its base up to the next bank's base, and the number is the index minus that
// base: kBankB + 7 prints "B7". Any index outside all spans prints "?" followed by the index.
std::string VariableName(int i) {
    struct Span {
        int from, to;
        char letter;
    };
    static constexpr Span spans[] = {
        {kBankV, kBankB, 'V'}, {kBankB, kBankF, 'B'}, {kBankF, kBankE, 'F'}, {kBankE, kBankD, 'E'},
        {kBankD, kBankR, 'D'}, {kBankR, kBankS, 'R'}, {kBankS, kBankL, 'S'}, {kBankL, kBankG, 'L'},
        {kBankG, kBankQ, 'G'}, {kBankQ, kFlatIndexEnd, 'Q'},
    };
    for (auto& s : spans)
        if (i >= s.from && i < s.to) return s.letter + std::to_string(i - s.from);
    return "?" + std::to_string(i);
}

// Reverses EncodeValueRef: refs from kBankQ up are constants, printed as ref − kBankQ, and lower
// refs are variables.
std::string ValueRefText(uint16_t ref) {
    if (ref == kNoValue) return "-";
    if (ref >= kBankQ) return std::to_string(ref - kBankQ);
    return VariableName(ref);
}

std::string ExpressionOperatorText(uint8_t code) {
    switch (code) {
        case kExprAdd: return "+";
        case kExprSub: return "-";
        case kExprMul: return "*";
        case kExprDiv: return "/";
        case kExprAnd: return "(and)";
        case kExprOr: return "(or)";
        case kExprMod: return "%";
        case kExprEqual: return "=";
        case kExprNotEqual: return "<>";
        case kExprGreater: return ">";
        case kExprGreaterEqual: return ">=";
        case kExprLess: return "<";
        case kExprLessEqual: return "<=";
        case kExprLogicAnd: return "&&";
        case kExprLogicOr: return "||";
        case kExprOpenBracket: return "[";
        case kExprCloseBracket: return "]";
        default: return "?";
    }
}

std::string ExpressionText(const std::vector<ExpressionToken>& tokens) {
    std::string out;
    for (auto& t : tokens) {
        switch (t.kind) {
            case ExpressionToken::Variable: out += VariableName(t.value); break;
            case ExpressionToken::Constant: out += std::to_string(t.value); break;
            case ExpressionToken::End: break;
            case ExpressionToken::Operator: {
                // Joins and the bitwise operators stand apart.
                const bool spaced = t.code == kExprAnd || t.code == kExprOr || t.code == kExprLogicAnd ||
                                    t.code == kExprLogicOr;
                out += spaced ? " " + ExpressionOperatorText(t.code) + " " : ExpressionOperatorText(t.code);
                break;
            }
        }
    }
    return out;
}

int32_t ApplyExpressionOperator(uint8_t op, int32_t a, int32_t b) {
    // Arithmetic on unsigned copies wraps modulo 2^32 instead of overflowing a signed int:
    // INT32_MAX + 1 gives INT32_MIN.
    const uint32_t ua = uint32_t(a), ub = uint32_t(b);
    switch (op) {
        case kExprAdd: return int32_t(ua + ub);
        case kExprSub: return int32_t(ua - ub);
        case kExprMul: return int32_t(ua * ub);
        case kExprAnd: return int32_t(ua & ub);
        case kExprOr: return int32_t(ua | ub);
        case kExprDiv:
        case kExprMod:
            // Dividing by 0 gives 0 for both operators. Dividing by −1 is handled apart, because
            // INT32_MIN / −1 overflows: division negates with wrap-around, and modulo gives 0.
            if (b == 0) return 0;
            if (b == -1) return op == kExprDiv ? int32_t(0u - ua) : 0;
            return op == kExprDiv ? a / b : a % b;
        // An unknown code yields the right operand b.
        default: return b;
    }
}

// Unknown comparison kinds compare false.
bool CompareByOperator(int32_t a, int32_t b, int kind) {
    switch (kind) {
        case kExprEqual: return a == b;
        case kExprNotEqual: return a != b;
        case kExprGreater: return a > b;
        case kExprGreaterEqual: return a >= b;
        case kExprLess: return a < b;
        case kExprLessEqual: return a <= b;
        default: return false;
    }
}

}  // namespace kove
