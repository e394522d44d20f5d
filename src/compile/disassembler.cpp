/*
 * Turns a compiled script back into a text listing: a header with counts, the label and string
 * tables, then one line per record. A Lister built over the script first indexes label names by
 * code offset. Run then walks the code with ReadRecord and DecodeRecord, printing any label lines
 * before each record and indenting by block depth. Operand renders each decoded operand, handing
 * strings, value references, expressions and jump targets to the helpers. Text is converted from
 * Shift-JIS to UTF-8 for output.
 */
#include "compile/disassembler.h"

#include <cstdio>
#include <map>

#include "compile/bytecode_reader.h"
#include "platform/sjis.h"

namespace kove {

namespace {

// Zero-padded upper-case hex of at least four digits: 0x1A prints as "001A", and wider values
// print in full.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// A Shift-JIS text as a quoted UTF-8 literal.
std::string Quote(const std::string& sjis) {
    std::string out = "\"";
    for (char c : SjisToUtf8(sjis)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (uint8_t(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", uint8_t(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Keeps a reference to the script, which must outlive the Lister. It also keeps a multimap from
// code offset to label name, so several labels at one offset are all listed.
class Lister {
public:
    explicit Lister(const CompiledScript& s) : s_(s) {
        // Only indices present in both label tables are indexed, so a name without an offset gets
        // no entry; keys are the offsets cut to 16 bits.
        for (size_t k = 0; k < s.labelOffsets.size() && k < s.labelNames.size(); ++k)
            labelsAt_.emplace(s.labelOffsets[k], SjisToUtf8(s.labelNames[k]));
    }

    // kNoValue prints as "none", and an index past the string table prints a marker instead of
    // reading out of range.
    std::string String(int32_t index) const {
        if (index == kNoValue) return "none";
        if (size_t(index) >= s_.strings.size()) return "<bad string " + std::to_string(index) + ">";
        return Quote(s_.strings[size_t(index)]);
    }
    // The offset is looked up cut to 16 bits, as the map is keyed. For example, offset 0x0120 with
    // a label START there prints "@0120 (START)"; where several labels share the offset, find
    // names only one of them.
    std::string Target(int32_t offset) const {
        std::string out = "@" + Hex(uint32_t(offset));
        auto it = labelsAt_.find(uint16_t(offset));
        if (it != labelsAt_.end()) out += " (" + it->second + ")";
        return out;
    }
    std::string Operand(const DecodedOperand& op) const {
        switch (op.kind) {
            case 'b':
            case 'w':
            case 'd': return std::to_string(op.value);
            case 's': return String(op.value);
            case 'v': return ValueRefText(uint16_t(op.value));
            case 'e':
                // Values from 128 up mean a fade of (value − 127) × 100 ms, so 130 prints "fade
                // 300ms"; lower values print as a numbered effect.
                return op.value >= 128 ? "fade " + std::to_string((op.value - 127) * 100) + "ms"
                                       : "effect " + std::to_string(op.value);
            case 'x': return "[" + ExpressionText(op.tokens) + "]";
            case 'l':
                return size_t(op.value) < s_.labelNames.size() ? SjisToUtf8(s_.labelNames[size_t(op.value)])
                                                               : "<bad label " + std::to_string(op.value) + ">";
            case 'o': return Target(op.value);
            // A list operand recurses through Operand for each item, comma-separated inside
            // braces.
            case '*': {
                std::string out = "{";
                for (size_t k = 0; k < op.items.size(); ++k) out += (k ? ", " : "") + Operand(op.items[k]);
                return out + "}";
            }
            // Each item's value is the jump target of one option, and the operand's own value is
            // the target printed after "end".
            case 'n': {
                std::string out = "options {";
                for (size_t k = 0; k < op.items.size(); ++k) out += (k ? ", " : "") + Target(op.items[k].value);
                return out + "} end " + Target(op.value);
            }
            default: return "?";
        }
    }

    std::string Run(const std::string& title) {
        std::string out;
        char buf[160];
        std::snprintf(buf, sizeof buf, "; %s\n; code %zu bytes, %zu strings, %zu labels, %u source lines\n",
                      title.c_str(), s_.code.size(), s_.strings.size(), s_.labelNames.size(), s_.lineCount);
        out += buf;
        if (!s_.labelNames.empty()) out += ";\n; labels\n";
        for (size_t k = 0; k < s_.labelNames.size(); ++k)
            out += ";   " + std::to_string(k) + " " + SjisToUtf8(s_.labelNames[k]) + " -> " +
                   Hex(k < s_.labelOffsets.size() ? s_.labelOffsets[k] : 0) + "\n";
        if (!s_.strings.empty()) out += ";\n; strings\n";
        for (size_t k = 0; k < s_.strings.size(); ++k) out += ";   " + std::to_string(k) + " " + Quote(s_.strings[k]) + "\n";
        out += ";\n";

        if (s_.code.empty()) return out + "; (no code)\n";
        // The last code byte is never read as a record: the walk stops before it, and it is
        // printed as the "(end)" line, with any labels standing at that offset.
        const uint32_t end = uint32_t(s_.code.size() - 1);
        int depth = 0;
        for (uint32_t pos = 0; pos < end;) {
            out += LabelLines(pos);
            auto r = ReadRecord(s_.code, pos, end);
            // A record that would run past end stops the whole listing here, with a marker line.
            if (!r) {
                out += Hex(pos) + "  ?? record runs past the end of the code\n";
                return out;
            }
            std::string why;
            auto d = DecodeRecord(*r, &why);
            const Op op = Op(r->opcode);
            // Depth drops before a close is printed, so it lines up with its open, and the guard
            // keeps an unmatched close from making it negative. The open's increment comes after
            // printing, so only its body is indented, two spaces per level.
            if (op == Op::BlockClose && depth > 0) --depth;
            // Offset, then the source line shifted to 1-based, then padding of depth × 2 blanks.
            std::snprintf(buf, sizeof buf, "%s  L%-5u %*s", Hex(pos).c_str(), unsigned(r->line) + 1, depth * 2, "");
            out += buf;
            if (!d) {
                // An undecodable record still has a length, so the listing prints the reason and
                // carries on with the next record.
                out += "?? opcode " + std::to_string(r->opcode) + ": " + why + "\n";
            } else {
                std::string name(d->row.Name());
                if (op == Op::BlockOpen || op == Op::BlockClose) {
                    static const char* kinds[] = {"choice", "if", "loop"};
                    // Operand 0 is the block kind, printed as choice, if or loop for 0 to 2 and as
                    // a number otherwise; operand 1 follows.
                    int type = d->operands[0].value;
                    name += type >= 0 && type <= 2 ? std::string(" ") + kinds[type] : " type " + std::to_string(type);
                    out += name + " " + Operand(d->operands[1]) + "\n";
                } else {
                    out += name;
                    // The selector byte is part of the mnemonic.
                    size_t first = d->row.selected ? 1 : 0;
                    for (size_t k = first; k < d->operands.size(); ++k) out += (k == first ? " " : ", ") + Operand(d->operands[k]);
                    out += "\n";
                }
                if (op == Op::BlockOpen) ++depth;
            }
            pos = r->Next();
        }
        out += LabelLines(end);
        out += Hex(end) + "  (end)\n";
        return out;
    }

private:
    std::string LabelLines(uint32_t pos) const {
        std::string out;
        auto [first, last] = labelsAt_.equal_range(uint16_t(pos));
        for (auto it = first; it != last; ++it) out += it->second + ":\n";
        return out;
    }

    const CompiledScript& s_;
    std::multimap<uint16_t, std::string> labelsAt_;
};

}  // namespace

std::string DisassembleScript(const CompiledScript& script, const std::string& title) {
    return Lister(script).Run(title);
}

}  // namespace kove
