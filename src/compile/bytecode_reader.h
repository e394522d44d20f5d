// Reading compiled code: the record chain, each record's operands by the
// layout of its opcode row, and a validator that checks a whole
// compiled script before anything trusts it (the disassembler's --validate,
// the tests, the fuzzer).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compile/command_table.h"
#include "compile/compiled_script.h"
#include "compile/expression.h"

namespace kove {

// One record: 16-bit source line, length byte (opcode and operands), opcode.
struct RecordView {
    uint32_t offset = 0;  // start of the record (its line field)
    uint16_t line = 0;
    uint8_t length = 0;
    uint8_t opcode = 0;
    std::span<const uint8_t> operands;
    uint32_t Next() const { return offset + 3 + length; }
};

// The record at offset; nullopt when its header or body would pass `end`
// (the end of the record stream: the code size less the end byte) or its
// length is 0.
std::optional<RecordView> ReadRecord(std::span<const uint8_t> code, uint32_t offset, uint32_t end);

// One operand decoded by its layout letter (see command_table.h). Lists
// ('*') and choice tables ('n') keep their elements in items; a choice
// table's value is the offset of its closing record.
struct DecodedOperand {
    char kind = 0;
    int32_t value = 0;
    std::vector<ExpressionToken> tokens;  // kind 'x'
    std::vector<DecodedOperand> items;    // kinds '*' and 'n'
};

struct DecodedRecord {
    RecordView record;
    RecordRow row;
    std::vector<DecodedOperand> operands;
};

// Splits a record's operand bytes by its opcode's layout. nullopt (with a
// reason) when the opcode has no row or the bytes do not match the layout
// exactly.
std::optional<DecodedRecord> DecodeRecord(const RecordView& record, std::string* error = nullptr);

// Every fault of a compiled script, each as "OFFSET: what" (empty when the
// script is sound): the record chain must end exactly at the end byte 0;
// every record must decode; string indexes, label indexes, value
// references, expressions and source lines must be in range; block,
// choice and label offsets must point at record starts (options at option
// records).
std::vector<std::string> ValidateCompiledScript(const CompiledScript& script);

}  // namespace kove
