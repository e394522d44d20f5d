/*
 * Walks compiled code as a chain of records, each a little-endian 16-bit source line, a length
 * byte and an opcode followed by length-1 operand bytes, and splits the operands by the layout
 * string of the opcode's row. ReadRecord only bounds one record. DecodeRecord feeds its operand
 * span through an OperandCursor one layout letter at a time and demands that every byte is used.
 * ValidateCompiledScript runs both over the whole stream, then cross-checks the decoded operands
 * against the record starts it collected, the string and label tables and the block structure,
 * gathering all faults it finds instead of stopping at the first record that fails to decode.
 */
#include "compile/bytecode_reader.h"

#include <cstdio>
#include <map>
#include <set>

#include "file/byte_reader.h"

namespace kove {

namespace {

// Operand reads over the shared bounds-checked reader, widened to the
// 32-bit values the decoded operands hold.
class OperandCursor {
public:
    explicit OperandCursor(std::span<const uint8_t> bytes) : r_(bytes.data(), bytes.size()) {}
    size_t Left() const { return r_.Remaining(); }
    bool U8(int32_t* v) {
        uint8_t b;
        // The comma expression stores into *v only after a successful read, so *v is left
        // untouched when the bytes run out.
        return r_.U8(&b) && (*v = b, true);
    }
    bool U16(int32_t* v) {
        uint16_t w;
        // The word is widened without sign (0..65535); the 'w' case in DecodeOne narrows it itself
        // when it needs a signed value.
        return r_.U16(&w) && (*v = w, true);
    }
    bool I32(int32_t* v) { return r_.I32(v); }
    bool Expression(std::vector<ExpressionToken>* tokens, std::string* problem) {
        size_t end = 0;
        // DecodeExpression is given the whole buffer and the current position and reports where
        // the expression ends, so an expression's length is found by decoding it rather than read
        // from a stored length.
        auto t = DecodeExpression(r_.Data(), r_.Size(), r_.Position(), &end, problem);
        if (!t) return false;
        *tokens = std::move(*t);
        return r_.Seek(end);
    }

private:
    ByteReader r_;
};

// *problem names the variable index when an expression reads one that is
// no variable; it stays empty when the bytes simply end too soon.
bool DecodeOne(char kind, OperandCursor& c, DecodedOperand* out, std::string* problem) {
    out->kind = kind;
    switch (kind) {
        case 'b':
        case 'e':
        // These three letters share one unsigned byte, 0..255.
        case 'l': return c.U8(&out->value);
        case 'w':
            if (!c.U16(&out->value)) return false;
            // 'w' is a signed word: the bytes read as 65535 become -1 through the int16_t
            // narrowing, and 32768 becomes -32768.
            out->value = int16_t(out->value);
            return true;
        case 's':
        case 'v':
        case 'o': return c.U16(&out->value);
        case 'd': return c.I32(&out->value);
        case 'x': return c.Expression(&out->tokens, problem);
        // A choice table is a count byte, that many word offsets (tagged 'o'), then one more word
        // for the end. For example, the bytes 02, A, B, E give items {A, B} and value E; a count
        // of 0 gives just the end word.
        case 'n': {
            int32_t count;
            if (!c.U8(&count)) return false;
            out->items.resize(size_t(count));
            for (auto& item : out->items) {
                item.kind = 'o';
                if (!c.U16(&item.value)) return false;
            }
            return c.U16(&out->value);
        }
        // Any other layout letter fails the record, leaving *problem empty.
        default: return false;
    }
}

std::string Hex(uint32_t v) {
    char buf[16];
    // %04X pads to at least four hex digits and grows beyond that, so 0x1A gives "001A" and
    // 0x12345 gives "12345"; 16 bytes hold any 32-bit value.
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

}  // namespace

std::optional<RecordView> ReadRecord(std::span<const uint8_t> code, uint32_t offset, uint32_t end) {
    // offset > end is tested before end - offset, so the unsigned subtraction cannot wrap; 4 bytes
    // are the minimum header (two line bytes, length, opcode).
    if (end > code.size() || offset > end || end - offset < 4) return std::nullopt;
    RecordView r;
    r.offset = offset;
    r.line = uint16_t(code[offset] | (code[offset + 1] << 8));
    r.length = code[offset + 2];
    // The length counts the opcode byte, so 0 cannot form a record. The sum is taken in 64 bits so
    // that an offset near the top of uint32_t cannot wrap past the check. For example, offset 10
    // and length 5 span bytes 10..17 and need end >= 18.
    if (r.length == 0 || uint64_t(offset) + 3 + r.length > end) return std::nullopt;
    r.opcode = code[offset + 3];
    r.operands = code.subspan(offset + 4, r.length - 1u);
    return r;
}

std::optional<DecodedRecord> DecodeRecord(const RecordView& record, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<DecodedRecord> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    DecodedRecord d;
    d.record = record;
    // Besides the opcode row, RowForRecord may pick the keyword whose selector matches the first
    // operand byte.
    d.row = RowForRecord(record.opcode, record.operands);
    if (!d.row) return fail("unknown opcode " + std::to_string(record.opcode));
    OperandCursor c(record.operands);
    for (const char* p = d.row.opcode->layout; *p; ++p) {
        // '?' makes the rest of the layout optional: with no bytes left decoding stops here, and
        // otherwise it goes on with the next letter. WATCH ("b?v") written as ON is one byte and
        // stops after 'b'.
        if (*p == '?') {
            if (c.Left() == 0) break;
            continue;
        }
        DecodedOperand op;
        // '*' is a count byte followed by that many elements of the next letter; ++p consumes that
        // letter, so the loop's own ++p moves past it.
        if (*p == '*') {
            ++p;
            int32_t count;
            if (!*p || !c.U8(&count)) return fail("list count missing");
            op.kind = '*';
            op.value = count;
            op.items.resize(size_t(count));
            for (auto& item : op.items)
                if (!DecodeOne(*p, c, &item, nullptr)) return fail("list shorter than its count");
        } else if (std::string problem; !DecodeOne(*p, c, &op, &problem)) {
            // An empty problem means the bytes ran out; otherwise the expression decoder's own
            // reason is passed on.
            return fail(problem.empty() ? std::string("operand '") + *p + "' runs past the record" : problem);
        }
        d.operands.push_back(std::move(op));
    }
    // Decoding is exact: any unused operand byte means the record does not match its layout.
    if (c.Left() != 0) return fail(std::to_string(c.Left()) + " bytes left over after the operands");
    return d;
}

std::vector<std::string> ValidateCompiledScript(const CompiledScript& s) {
    std::vector<std::string> faults;
    auto fault = [&](uint32_t offset, const std::string& what) { faults.push_back(Hex(offset) + ": " + what); };
    const auto& code = s.code;
    // Without the closing 0 byte nothing is read, because the end of the record stream cannot be
    // placed.
    if (code.empty() || code.back() != 0) {
        fault(uint32_t(code.size()), "the code does not end with the end byte 0");
        return faults;
    }
    const uint32_t end = uint32_t(code.size() - 1);

    std::vector<DecodedRecord> records;
    std::set<uint32_t> starts;
    for (uint32_t pos = 0; pos < end;) {
        auto r = ReadRecord(code, pos, end);
        if (!r) {
            // Once a record's length cannot be trusted, the next record start is unknown, so the
            // walk stops with what it has.
            fault(pos, "record runs past the end of the code (or has length 0)");
            return faults;
        }
        std::string why;
        auto d = DecodeRecord(*r, &why);
        // A record that fails to decode is still a valid record start, and the walk goes on by its
        // length; it is left out of records, so its operands and opcode are not checked below.
        if (!d) fault(pos, why);
        else records.push_back(std::move(*d));
        starts.insert(pos);
        pos = r->Next();
    }
    std::set<uint32_t> options;
    // opcodeBefore maps the offset just after each record to that record's opcode, so a jump
    // target meant to land just after a given record can be checked by looking up that offset.
    std::map<uint32_t, Op> opcodeAt, opcodeBefore;  // by record start; by the start that follows
    for (auto& d : records) {
        if (d.record.opcode == OpcodeByte(Op::Option)) options.insert(d.record.offset);
        opcodeAt[d.record.offset] = Op(d.record.opcode);
        opcodeBefore[d.record.Next()] = Op(d.record.opcode);
    }
    auto opcodeOf = [](const std::map<uint32_t, Op>& byStart, int32_t offset) -> std::optional<Op> {
        auto it = byStart.find(uint32_t(offset));
        if (it == byStart.end()) return std::nullopt;
        return it->second;
    };

    // The offset of the end byte is itself a valid target.
    auto isTarget = [&](int32_t offset) { return offset == int32_t(end) || starts.count(uint32_t(offset)) != 0; };
    // The generic lambda passes itself as self because it cannot name itself, and it uses that to
    // recurse into '*' lists.
    auto checkOperand = [&](const DecodedRecord& d, const DecodedOperand& op, auto& self) -> void {
        uint32_t at = d.record.offset;
        switch (op.kind) {
            case 's':
                if (op.value != kNoValue && size_t(op.value) >= s.strings.size())
                    fault(at, "string index " + std::to_string(op.value) + " past the string table");
                break;
            case 'v':
                if (op.value != kNoValue && op.value >= kBankQ + kMaxValueRefConstant + 1)
                    fault(at, "value reference " + std::to_string(op.value) + " names nothing");
                break;
            case 'l':
                if (size_t(op.value) >= s.labelNames.size())
                    fault(at, "label index " + std::to_string(op.value) + " past the label table");
                break;
            case 'o':
                if (!isTarget(op.value)) fault(at, "offset " + Hex(uint32_t(op.value)) + " is not a record start");
                break;
            case 'n':
                for (auto& item : op.items)
                    if (!options.count(uint32_t(item.value)))
                        fault(at, "option offset " + Hex(uint32_t(item.value)) + " is not an option record");
                if (!isTarget(op.value)) fault(at, "choice end " + Hex(uint32_t(op.value)) + " is not a record start");
                break;
            case '*':
                for (auto& item : op.items) self(d, item, self);
                break;
            default: break;
        }
    };
    for (auto& d : records) {
        // A line count of 0 turns the source-line check off.
        if (s.lineCount != 0 && d.record.line >= s.lineCount)
            fault(d.record.offset, "source line " + std::to_string(d.record.line) + " past the line count");
        for (auto& op : d.operands) checkOperand(d, op, checkOperand);
        // A block's jumps: '{' to just after its '}', '}' back to just after
        // its '{' or, for a loop, to the LOOP record.
        const Op op = Op(d.record.opcode);
        if ((op == Op::BlockOpen || op == Op::BlockClose) && d.operands.size() == 2) {
            int32_t target = d.operands[1].value;
            bool loop = op == Op::BlockClose && d.operands[0].value == 2;
            // opcodeOf yields nullopt for an offset that is not in the map, and nullopt never
            // compares equal to an Op, so a target that lands elsewhere counts as a mismatch.
            bool ok = op == Op::BlockOpen ? opcodeOf(opcodeBefore, target) == Op::BlockClose
                      : loop              ? opcodeOf(opcodeAt, target) == Op::Loop
                                          : opcodeOf(opcodeBefore, target) == Op::BlockOpen;
            if (!ok) fault(d.record.offset, "block jump " + Hex(uint32_t(target)) + " does not match its block");
        }
    }
    // Label faults are reported at the offset the label holds, not at a record, because labels
    // live in their own table.
    for (size_t k = 0; k < s.labelOffsets.size(); ++k)
        if (!isTarget(s.labelOffsets[k]))
            fault(s.labelOffsets[k], "label " + std::to_string(k) + " does not point at a record start");
    return faults;
}

}  // namespace kove
