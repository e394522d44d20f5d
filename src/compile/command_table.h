// The command table: every record kind of a compiled script is one row,
// shared by the compiler (keyword and operand encoder), the validator and
// the disassembler (operand layout), and the interpreter (run-time handler).
//
// Rows come in three kinds:
//  - Record rows: the line-level records the compiler writes by the first
//    character of a line (text, comment, label, blocks, options, ...); they
//    have no keyword.
//  - Construct rows: SELECT, SWITCH, CLICKMAP and CJMP, recognised before
//    the keyword search; their operand is the text after the keyword and
//    one more character.
//  - Keyword rows, in search order: the first keyword that the upper-cased
//    command line begins with wins. A keyword that ends with a blank needs
//    that blank in the line.
//
// Operand layouts are strings of these letters (little-endian integers):
//   b byte            w 16-bit signed      d 32-bit signed
//   s string index (0xFFFF none)           v value reference
//   e effect byte     x expression (ends with 0xFF)
//   l label index (byte)                   o code offset (16-bit)
//   n choice table: byte count, count code offsets, one more code offset
//   *X a count byte, then that many X      ? the rest only when bytes remain
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kove {

struct Engine;
struct RecordView;

// What a command row gets from the compiler: its operand text and the ways
// to write operand bytes. The compiler implements it.
class CommandWriter {
public:
    virtual ~CommandWriter() = default;

    // Operand text after the keyword: blanks and tabs removed, upper-cased.
    virtual const std::string& Operand() const = 0;
    // Operand text after the keyword as written (tabs and comments already
    // gone): the IF continuation and WEB's letter case use it.
    virtual const std::string& RawOperand() const = 0;

    std::string Field(int n) const;        // ListField of Operand()
    std::string FieldOrEol(int n) const;   // ListFieldOrEol of Operand()
    int32_t Number(int n) const;           // ListFieldNumber of Operand()

    virtual void Byte(int32_t v) = 0;      // low 8 bits
    virtual void Word(int32_t v) = 0;      // low 16 bits
    virtual void Long(int32_t v) = 0;
    virtual void Effect(int32_t v) = 0;    // EffectByte of v
    // String references: looked up ignoring case and appended when absent,
    // upper-cased or as written; or appended without lookup. Empty text
    // writes 0xFFFF.
    virtual void String(std::string_view text) = 0;
    virtual void StringAsWritten(std::string_view text) = 0;
    virtual void StringAppended(std::string_view text) = 0;
    virtual void Value(std::string_view text) = 0;        // value reference
    virtual void Expression(std::string_view text) = 0;   // tokens and the end byte
    virtual void Bytes(std::span<const uint8_t> bytes) = 0;
    virtual void Error(std::string_view messageSjis) = 0;
    // The record turns into a no-op (opcode 0, no operands): a command that
    // cannot be written.
    virtual void Cancel() = 0;

    // Structure: the block type that a following '{' takes (0 choice,
    // 1 IF/ELSE, 2 LOOP); remembering this record as the loop start; the IF
    // continuation ('@' command or '!' assignment after the condition); the
    // option table of a choice construct.
    virtual void SetBlockType(int type) = 0;
    virtual void MarkLoopStart() = 0;
    virtual void IfContinuation() = 0;
    virtual void ChoiceTable() = 0;
};

// The run-time side of a row: the interpreter fills these in.
using CommandHandler = int (*)(Engine& engine, const RecordView& record);

enum class RowKind : uint8_t { Record, Construct, Keyword };

struct CommandRow {
    RowKind kind;
    const char* keyword;  // nullptr for record rows
    uint8_t opcode;
    const char* name;     // the mnemonic in listings
    const char* layout;
    // For opcodes shared by several rows whose first operand byte tells them
    // apart (JMP/CHAIN, OBJ_IN/OBJ_OUT/OBJ_MOV): that byte; else -1.
    int16_t selector;
    void (*encode)(CommandWriter& w);
    CommandHandler handler;
};

// Every row: record rows by opcode, then construct rows, then keyword rows
// in search order.
std::span<const CommandRow> CommandTable();

// The construct row the upper-cased command text (without '@') begins with.
const CommandRow* FindConstruct(std::string_view upperText);
// The first keyword row the upper-cased command text begins with.
const CommandRow* FindKeyword(std::string_view upperText);
// The row that describes a record: the first row with the opcode whose
// selector (if any) matches the first operand byte. nullptr for opcodes
// that are never written.
const CommandRow* RowForRecord(uint8_t opcode, std::span<const uint8_t> operands);

// The effect byte of a graphics command: 0..128 as they are, larger values
// v / 100 + 127 (255 when v / 100 passes 128); others keep their low bits.
uint8_t EffectByte(int32_t v);

}  // namespace kove
