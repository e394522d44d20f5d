/*
 * Implements the run-time variable access and the byte-form expression evaluator declared in
 * evaluator.h. Reads try the variable banks first and fall back to bank Q as a random draw. Errors
 * are reported with a Shift-JIS text and an English one. EvaluateExpression reads the tokens once,
 * folding each operand into a left or right accumulator with the pending operator, and settles &&
 * and || as it meets them.
 */
#include "script/evaluator.h"

#include "compile/expression.h"
#include "debug/diagnostics.h"
#include "main/engine.h"
#include "platform/sjis.h"

namespace kove {

namespace {

// Tokens read at most per expression.
constexpr int kMaxTokens = 256;

void OutOfRange(Engine& e) { ReportError(e, kReportRuntime, Utf8ToSjis("変数範囲外エラー"), "a variable outside its bank"); }
void BadExpression(Engine& e) { ReportError(e, kReportRuntime, Utf8ToSjis("式がおかしい"), "a malformed expression"); }

// The generator is seeded lazily from the start-up seed on the first draw, unless SeedRandom has
// seeded it already.
int32_t Random(Engine& e, int n) {
    RandomGenerator& g = e.st.vars.random;
    if (!g.seeded) g.Seed(e.st.startup.randomSeed);
    return int32_t(g.Below(uint32_t(n)));
}

// Wrapping 32-bit arithmetic of the pending operator. Division and
// remainder by zero give 0 (reported); INT_MIN / -1 wraps.
int32_t Apply(Engine& e, uint8_t op, int32_t a, int32_t b) {
    if ((op == kExprDiv || op == kExprMod) && b == 0)
        ReportError(e, kReportRuntime, Utf8ToSjis("0で割りました"), "division by zero");
    return ApplyExpressionOperator(op, a, b);
}

}  // namespace

int32_t GetVariable(Engine& e, int flat) {
    int32_t v;
    if (e.st.vars.Read(flat, &v)) return v;
    // For an index IsRandomNumberIndex accepts, the draw is below the index's distance from
    // kBankQ: kBankQ + 5 gives 0..4.
    if (IsRandomNumberIndex(flat)) return Random(e, flat - kBankQ);
    OutOfRange(e);
    return 0;
}

int32_t GetValueRef(Engine& e, int ref) {
    // References kBankQ..kBankQ+9999 are literal constants, so kBankQ + 7 gives 7 without reaching
    // the random bank; any other value is read as a variable.
    if (ref >= kBankQ && ref <= kBankQ + 9999) return ref - kBankQ;
    return GetVariable(e, ref);
}

void SetVariable(Engine& e, int flat, int32_t value) {
    if (!e.st.vars.Write(flat, value)) OutOfRange(e);
}

bool Compare(Engine& e, int32_t a, int32_t b, int kind) {
    if (kind == 0) BadExpression(e);
    return CompareByOperator(a, b, kind);
}

int EvaluateExpression(Engine& e, int mode, std::span<const uint8_t> bytes, size_t* pos) {
    const uint8_t* p = bytes.data();
    const size_t size = bytes.size();
    size_t i = *pos;
    int32_t left = 0, right = 0;
    // In assignment mode the first variable token is the target: its flat index is kept in left
    // instead of being read.
    bool haveTarget = mode == kEvalCondition;  // a condition has no target
    uint8_t op = 0;       // pending arithmetic operator; 0 none
    int comparison = 0;   // 0 none
    int logic = -1;       // -1 undecided, else 0 or 1
    bool ended = false;
    for (int tokens = 0; tokens < kMaxTokens; ++tokens) {
        if (i >= size) break;
        const uint8_t t = p[i++];
        // An operand with no operator before it is added, so the first value after the target, a
        // comparison or a connective starts from 0 + value.
        if (op == 0) op = kExprAdd;
        int32_t operand;
        if (t <= kExprLastVariableByte) {
            if (i >= size) break;
            const int flat = t << 8 | p[i++];
            if (!haveTarget) {
                haveTarget = true;
                left = flat;
                continue;
            }
            operand = GetVariable(e, flat);
        } else if (t == kExprByte) {
            if (i + 1 > size) break;
            operand = p[i];
            i += 1;
        } else if (t == kExprShort) {
            if (i + 2 > size) break;
            operand = int16_t(uint16_t(p[i] | p[i + 1] << 8));
            i += 2;
        } else if (t == kExprLong) {
            if (i + 4 > size) break;
            operand = int32_t(uint32_t(p[i]) | uint32_t(p[i + 1]) << 8 | uint32_t(p[i + 2]) << 16 |
                              uint32_t(p[i + 3]) << 24);
            i += 4;
        } else if (t <= kExprMod) {
            op = t;
            continue;
        } else if (t <= kExprLessEqual) {
            comparison = t;
            continue;
        } else if (t == kExprLogicAnd || t == kExprLogicOr) {
            // Each connective settles the comparison read so far: a false && sets logic 0 and a
            // true || sets logic 1, and the accumulators start again for the next comparison.
            bool holds = Compare(e, left, right, comparison);
            if (t == kExprLogicAnd && !holds) logic = 0;
            if (t == kExprLogicOr && holds) logic = 1;
            left = right = 0;
            comparison = 0;
            op = 0;
            continue;
        } else if (t == kExprOpenBracket) {
            // Brackets add no nesting: an opening bracket sets the pending operator to addition
            // and a closing bracket is passed over.
            op = kExprAdd;
            continue;
        } else if (t == kExprCloseBracket) {
            continue;
        } else {  // kExprEnd
            ended = true;
            break;
        }
        // Operands fold into left until a comparison token is read, then into right. In an
        // assignment kExprEqual acts as '=', so "A = 5" leaves the target in left and 5 in right.
        if (comparison == 0) left = Apply(e, op, left, operand);
        else right = Apply(e, op, right, operand);
    }
    *pos = i;
    // The loop also stops here after 256 tokens without reaching the end of bytes; that case is
    // not reported and goes on to the result below.
    if (!ended && i >= size) {  // cut short: nothing is stored, a condition is false
        BadExpression(e);
        return 0;
    }
    // An assignment without an '=' token falls through and gives the comparison's result, as a
    // condition would.
    if (mode == kEvalAssign && comparison == kExprEqual) {
        if (haveTarget) SetVariable(e, left, right);
        else BadExpression(e);
        return 0;
    }
    if (logic >= 0) return logic;
    return Compare(e, left, right, comparison) ? 1 : 0;
}

void SeedRandom(Engine& e, uint32_t seed) { e.st.vars.random.Seed(seed); }

}  // namespace kove
