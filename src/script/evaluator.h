// Variables and expressions at run time: reading and writing by flat index
// and by value reference, the random bank Q, and the evaluator of the byte
// form of expressions — a strictly left-to-right accumulator machine with
// no operator precedence (1+2*3 is 9).
//
// Arithmetic is 32-bit and wraps; division and remainder by zero give 0
// and are reported. Indexes outside the banks are reported: reading gives
// 0, writing changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kove {

struct Engine;

// Modes of EvaluateExpression.
constexpr int kEvalAssign = 0;     // an assignment statement (result 0)
constexpr int kEvalCondition = 1;  // a condition (result 0 or 1)

// The reading used by expressions: the banks, Q n as a random number
// 0..n-1, an error and 0 past the banks (and for Q0).
int32_t GetVariable(Engine& engine, int flat);
// The reading of a value-reference operand: as GetVariable, except that
// 55100..65099 is the constant (ref - 55100).
int32_t GetValueRef(Engine& engine, int ref);
// Stores a value by flat index; an error (nothing changes) from Q on.
void SetVariable(Engine& engine, int flat, int32_t value);

// Compares by a comparison token (kExprEqual .. kExprLessEqual); 0 means
// no comparison was read: the error "式がおかしい" and false.
bool Compare(Engine& engine, int32_t a, int32_t b, int kind);

// Evaluates the expression that starts at bytes[*pos]; *pos ends just
// after its end byte (or where reading stopped: the end of bytes, or 256
// tokens). A condition gives 0 or 1, an assignment stores its value and
// gives 0. An expression cut short by the end of bytes is an error.
int EvaluateExpression(Engine& engine, int mode, std::span<const uint8_t> bytes, size_t* pos);

// Seeds the random bank (start-up seeds it from st.startup.randomSeed the
// first time a number is drawn).
void SeedRandom(Engine& engine, uint32_t seed);

}  // namespace kove
