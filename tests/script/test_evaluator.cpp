// Variables and expressions at run time: expressions compiled from text by
// the compiler's writer and evaluated left to right, with their values.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "compile/bytecode_reader.h"
#include "compile/compiler.h"
#include "compile/expression.h"
#include "script/evaluator.h"
#include "script_rig.h"

namespace kove {
namespace {

using testing::ReadText;

class Evaluator : public ::testing::Test {
protected:
    Engine& E() { return rig_.E(); }
    VariableBanks& Vars() { return E().st.vars; }

    std::vector<uint8_t> Bytes(const std::string& text) {
        std::vector<uint8_t> out;
        std::vector<ExpressionError> errors;
        CompileExpression(text, out, errors);
        EXPECT_TRUE(errors.empty()) << text;
        return out;
    }
    int Run(int mode, const std::vector<uint8_t>& bytes, size_t* end = nullptr) {
        size_t pos = 0;
        int r = EvaluateExpression(E(), mode, bytes, &pos);
        if (end) *end = pos;
        return r;
    }
    int Condition(const std::string& text) { return Run(kEvalCondition, Bytes(text)); }
    void Assign(const std::string& text) { EXPECT_EQ(Run(kEvalAssign, Bytes(text)), 0) << text; }
    int32_t Get(const std::string& name) {
        auto bank = BankForLetter(name[0]);
        return GetVariable(E(), bank->base + std::stoi(name.substr(1)));
    }
    std::string Errors() const { return rig_.Errors(); }

private:
    testing::HeadlessEngine rig_;
};

TEST_F(Evaluator, AssignmentsStoreWhatTheBankHolds) {
    Vars().V[2] = 7;
    Vars().V[1] = 3;
    Vars().D[4] = 100;
    struct Case {
        const char* statement;
        const char* variable;
        int32_t value;
    } cases[] = {
        {"V10=1+2*3", "V10", 9},             // no precedence: (1+2)*3
        {"V10=2+3*4", "V10", 20},
        {"V10=10-2-3", "V10", 5},
        {"V10=-5", "V10", -5},               // 0 minus 5
        {"V10=70000", "V10", 4464},          // low 16 bits
        {"V10=V2*V2+1", "V10", 50},
        {"V10=V2+1", "V10", 8},
        {"B5=300", "B5", 44},                // low 8 bits
        {"B6=-1", "B6", 255},
        {"F10=7", "F10", 1},
        {"L5=70000", "L5", 4464},
        {"S3=100000", "S3", 100000},
        {"G3=-42", "G3", -42},
        {"R999=D4*3", "R999", 300},
        {"E1000=12", "D0", 12},              // E1000 is D0
        {"D1=2147483647+1", "D1", INT32_MIN},  // wraps
        {"D1=$7FFFFFFF*2", "D1", -2},
        {"D1=-7/2", "D1", -3},               // truncates toward zero
        {"D1=-7%2", "D1", -1},
        {"D1=7/0", "D1", 0},                 // reported
        {"D1=7%0", "D1", 0},                 // reported
        {"V100[V1]=5", "V103", 5},           // operands before '=' index the target
        {"D2=[1+2]*3", "D2", 9},             // brackets do not group
    };
    for (auto& c : cases) {
        Assign(c.statement);
        EXPECT_EQ(Get(c.variable), c.value) << c.statement;
    }
}

TEST_F(Evaluator, AndOrCodesAndTheOverflowOfDivision) {
    // Tokens with no source form: bitwise and, bitwise or, and INT_MIN / -1.
    const uint8_t d1[2] = {uint8_t((kBankD + 1) >> 8), uint8_t(kBankD + 1)};
    auto statement = [&](std::initializer_list<uint8_t> rhs) {
        std::vector<uint8_t> b = {d1[0], d1[1], kExprEqual};
        for (uint8_t x : rhs) b.push_back(x);
        b.push_back(kExprEnd);
        return b;
    };
    Run(kEvalAssign, statement({kExprByte, 12, kExprAnd, kExprByte, 10}));
    EXPECT_EQ(Vars().D[1], 8);
    Run(kEvalAssign, statement({kExprByte, 12, kExprOr, kExprByte, 3}));
    EXPECT_EQ(Vars().D[1], 15);
    Run(kEvalAssign, statement({kExprLong, 0, 0, 0, 0x80, kExprDiv, kExprShort, 0xFF, 0xFF}));
    EXPECT_EQ(Vars().D[1], INT32_MIN);
    Run(kEvalAssign, statement({kExprLong, 0, 0, 0, 0x80, kExprMod, kExprShort, 0xFF, 0xFF}));
    EXPECT_EQ(Vars().D[1], 0);
}

TEST_F(Evaluator, ConditionsCompareLeftToRightWithJoins) {
    struct Case {
        int v1, v2, v3;
        const char* condition;
        int result;
    } cases[] = {
        {0, 2, 0, "V1=1 && V2=2", 0},  // a false first part decides
        {1, 2, 0, "V1=1 && V2=2", 1},
        {1, 3, 0, "V1=1 && V2=2", 0},
        {0, 2, 0, "V1=1 || V2=2", 1},
        {1, 0, 0, "V1=1 || V2=2", 1},  // a true first part decides
        {0, 2, 0, "V1=1 && V2=2 || V3=3", 1},  // a later part overwrites the decision
        {0, 0, 3, "V1=1 && V2=2 || V3=3", 0},  // the last part never decides on its own
        {2, 0, 0, "V1<3", 1},
        {3, 0, 0, "V1<3", 0},
        {2, 0, 0, "V1>=2", 1},
        {2, 0, 0, "V1=>3", 0},
        {2, 0, 0, "V1=<2", 1},
        {2, 0, 0, "V1<>2", 0},
        {2, 0, 0, "V1>1", 1},
        {2, 3, 0, "V1+1=V2", 1},
        {2, 3, 0, "V1*V2=6", 0},  // '*' stays pending: the right side is 0*6
        {2, 3, 0, "V1*V2=V0+6", 1},
        {1, 0, 0, "V0=V0", 1},
    };
    for (auto& c : cases) {
        Vars().V[1] = int16_t(c.v1);
        Vars().V[2] = int16_t(c.v2);
        Vars().V[3] = int16_t(c.v3);
        EXPECT_EQ(Condition(c.condition), c.result) << c.condition << " with " << c.v1 << "," << c.v2 << "," << c.v3;
    }
    EXPECT_EQ(Errors(), "");
}

TEST_F(Evaluator, FlagsAndTheirClearing) {
    Assign("F10=1");
    Assign("F10=0");
    EXPECT_EQ(Vars().F[10], 0);
    Assign("E3=1");
    Assign("E3=0");  // E flags stay set
    EXPECT_EQ(Vars().E[3], 1);
    Assign("V1=V1+1");
    Assign("V1=V1+1");
    EXPECT_EQ(Vars().V[1], 2);
}

TEST_F(Evaluator, PositionEndsAfterTheEndByte) {
    auto bytes = Bytes("V1=2");
    bytes.push_back(0x77);  // whatever follows
    size_t end = 0;
    Run(kEvalAssign, bytes, &end);
    EXPECT_EQ(end, bytes.size() - 1);
}

TEST_F(Evaluator, RandomBankAndValueReferences) {
    E().st.startup.randomSeed = 5;
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        int32_t q = GetVariable(E(), kBankQ + 6);
        ASSERT_GE(q, 0);
        ASSERT_LT(q, 6);
        seen.insert(q);
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(GetVariable(E(), kBankQ + 1), 0);
    EXPECT_EQ(GetValueRef(E(), kBankQ + 6), 6);  // a constant in a value reference
    EXPECT_EQ(GetValueRef(E(), kBankQ + 9999), 9999);
    Vars().S[16] = 60;
    EXPECT_EQ(GetValueRef(E(), kBankS + 16), 60);

    // The same seed draws the same numbers.
    auto draw = [&] {
        SeedRandom(E(), 77);
        std::vector<int32_t> v;
        for (int i = 0; i < 20; ++i) v.push_back(GetVariable(E(), kBankQ + 1000));
        return v;
    };
    EXPECT_EQ(draw(), draw());
    EXPECT_EQ(Errors(), "");
}

TEST_F(Evaluator, IndexesOutsideTheBanksAreReported) {
    // Q0 (the compiler refuses it, bytecode can hold it), past the banks,
    // a value reference that names nothing, writing Q.
    EXPECT_EQ(GetVariable(E(), kBankQ), 0);
    EXPECT_EQ(GetVariable(E(), kFlatIndexEnd), 0);
    EXPECT_EQ(GetVariable(E(), 0xEAFF), 0);
    EXPECT_EQ(GetValueRef(E(), kNoValue), 0);
    SetVariable(E(), kBankQ + 5, 1);
    SetVariable(E(), -1, 1);
    std::string errors = Errors();
    size_t count = 0;
    for (size_t at = 0; (at = errors.find("変数範囲外エラー", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 6u) << errors;
}

// Compiler, validator and interpreter agree on where every bank starts
// and ends. Each name is compiled in "!V1=<name>+3"; its flat index (bank
// base + number) is put into that statement's bytes by hand, validated and
// run. A readable index never reports, an unreadable one always does.
TEST_F(Evaluator, CompilerValidatorAndInterpreterAgreeOnBankEnds) {
    struct Case {
        const char* name;
        bool compiles;  // the compiler accepts the name
        bool readable;  // base + number is a variable the bytecode may read
    } cases[] = {
        {"V0", true, true},      {"V9999", true, true},  {"V10000", false, true},  // B0
        {"B0", true, true},      {"B29999", true, true}, {"B30000", false, true},  // F0
        {"F0", true, true},      {"F9999", true, true},  {"F10000", false, true},  // E0
        {"E0", true, true},      {"E4999", true, true},  {"E5000", false, true},   // G0
        {"D0", true, true},      {"D999", true, true},   {"D1000", false, true},   // R0
        {"R0", true, true},      {"R999", true, true},   {"R1000", false, true},   // S0
        {"S0", true, true},      {"S999", true, true},   {"S1000", false, true},   // L0
        {"L0", true, true},      {"L99", true, true},    {"L100", false, true},    // in the L bank
        {"G0", true, true},      {"G99", true, true},    {"G100", false, false},   // Q0
        {"Q0", false, false},    {"Q1", true, true},     {"Q1900", true, true},
        {"Q1901", false, false},
    };
    // "!V1=V0+3": the record's header (line, length, opcode), then the
    // expression with V0 at bytes 3 and 4.
    const CompileResult reference = CompileScriptSource("!V1=V0+3\n", {}, {});
    ASSERT_FALSE(reference.HasFatal());
    const std::vector<uint8_t> model = Bytes("V1=V0+3");
    constexpr size_t kExpressionAt = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int flat = BankForLetter(c.name[0])->base + std::stoi(c.name + 1);
        std::vector<uint8_t> expression = model;
        expression[3] = uint8_t(flat >> 8);
        expression[4] = uint8_t(flat);

        // The compiler: an accepted name compiles to exactly these bytes.
        CompileResult compiled = CompileScriptSource("!V1=" + std::string(c.name) + "+3\n", {}, {});
        EXPECT_EQ(!compiled.HasFatal(), c.compiles);
        if (c.compiles) {
            CompiledScript expected = reference.script;
            std::copy(expression.begin(), expression.end(), expected.code.begin() + kExpressionAt);
            EXPECT_EQ(compiled.script.code, expected.code);
        }

        // The validator, on the statement with the index put in by hand.
        CompiledScript script = reference.script;
        std::copy(expression.begin(), expression.end(), script.code.begin() + kExpressionAt);
        const std::vector<std::string> faults = ValidateCompiledScript(script);
        if (c.readable) {
            EXPECT_TRUE(faults.empty()) << faults.front();
        } else {
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_NE(faults[0].find("variable index " + std::to_string(flat)), std::string::npos) << faults[0];
        }

        // The interpreter: Q n adds 0..n-1 to 3.
        const size_t reported = Errors().size();
        Vars().V[1] = 0;
        Run(kEvalAssign, expression);
        if (c.readable) {
            EXPECT_EQ(Errors().size(), reported) << Errors();
            if (c.name[0] == 'Q') {
                EXPECT_GE(Vars().V[1], 3);
                EXPECT_LT(Vars().V[1], 3 + (flat - kBankQ));
            }
        } else {
            EXPECT_NE(Errors().find("変数範囲外エラー", reported), std::string::npos);
        }
    }
    // Q1900 draws from the whole of 0..1899.
    int32_t highest = 0;
    for (int i = 0; i < 2000; ++i) highest = std::max(highest, GetVariable(E(), kBankQ + kLastRandomBound));
    EXPECT_GE(highest, 1800);
    EXPECT_LT(highest, 1900);
}

TEST_F(Evaluator, BrokenExpressionsAreReported) {
    EXPECT_EQ(Condition("V1"), 0);  // no comparison
    // Bytes that end before the end byte; a variable cut in half.
    std::vector<uint8_t> cut = {0x00, 0x01, kExprEqual, kExprByte};
    EXPECT_EQ(Run(kEvalCondition, cut), 0);
    std::vector<uint8_t> half = {0x00};
    EXPECT_EQ(Run(kEvalAssign, half), 0);
    // An assignment with no target.
    std::vector<uint8_t> noTarget = {kExprEqual, kExprByte, 4, kExprEnd};
    EXPECT_EQ(Run(kEvalAssign, noTarget), 0);
    std::string errors = Errors();
    size_t count = 0;
    for (size_t at = 0; (at = errors.find("式がおかしい", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 4u) << errors;
    EXPECT_EQ(DumpNonZeroVariables(Vars()), "");
}

TEST(Variables, DumpListsNonZeroValuesByBankThenNumber) {
    VariableBanks b;
    b.G[10] = 3;
    b.V[12] = 5;
    b.S[16] = 60;
    b.V[3] = -2;
    b.B[0] = 255;
    b.F[9999] = 1;
    b.E[2] = 1;
    b.D[1] = -7;
    b.R[0] = 1;
    b.L[99] = 4;
    EXPECT_EQ(DumpNonZeroVariables(b), "V3=-2\nV12=5\nB0=255\nF9999=1\nE2=1\nD1=-7\nR0=1\nS16=60\nL99=4\nG10=3\n");
}

}  // namespace
}  // namespace kove
