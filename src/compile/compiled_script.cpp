/*
 * Writes and reads the compiled script file whose layout the header describes. WriteCompiledScript
 * checks the limits, sizes the whole buffer once and fills it in layout order. ReadCompiledScript
 * walks the same layout with a ByteReader and refuses, with a reason, any file whose parts do not
 * add up exactly.
 */
#include "compile/compiled_script.h"

#include "file/byte_reader.h"

namespace kove {

std::optional<std::vector<uint8_t>> WriteCompiledScript(const CompiledScript& s) {
    if (s.code.size() > kMaxCodeSize || s.labelOffsets.size() != s.labelNames.size() ||
        s.labelNames.size() > kMaxLabels || s.strings.size() > kMaxStrings)
        return std::nullopt;
    // Counts everything after the header. For example, 10 code bytes, 2 labels, the string "A" and
    // the label names "L1" and "L2" give 10+4+2+3+3 = 22.
    uint64_t total = s.code.size() + 2 * s.labelOffsets.size();
    for (auto* list : {&s.strings, &s.labelNames})
        for (auto& text : *list) {
            if (text.find('\0') != std::string::npos) return std::nullopt;
            total += text.size() + 1;
        }
    // The size field is a u32; leaving room for the 16 header bytes keeps the whole file size
    // representable as well.
    if (total > 0xFFFFFFFFull - kCompiledHeaderSize) return std::nullopt;

    // Zero-filled, so the reserved field at offset 14 stays 0 and every terminator is already in
    // place.
    std::vector<uint8_t> out(kCompiledHeaderSize + total, 0);
    uint8_t* p = out.data();
    // These narrowing casts are exact: the limits checked above keep each count within its field.
    StoreU32(p, uint32_t(total));
    StoreU32(p + 4, uint32_t(s.code.size()));
    StoreU16(p + 8, uint16_t(s.strings.size()));
    StoreU16(p + 10, uint16_t(s.labelNames.size()));
    StoreU16(p + 12, s.lineCount);
    size_t pos = kCompiledHeaderSize;
    std::copy(s.code.begin(), s.code.end(), out.begin() + long(pos));
    pos += s.code.size();
    // Written in labelOffsets order, which pairs with labelNames because their sizes were checked
    // equal.
    for (uint16_t offset : s.labelOffsets) {
        StoreU16(p + pos, offset);
        pos += 2;
    }
    // Strings come before label names, in the same order as in the size loop.
    for (auto* list : {&s.strings, &s.labelNames})
        for (auto& text : *list) {
            std::copy(text.begin(), text.end(), out.begin() + long(pos));
            pos += text.size() + 1;  // the buffer is zeroed: the terminator is there
        }
    return out;
}

std::optional<CompiledScript> ReadCompiledScript(std::span<const uint8_t> bytes, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<CompiledScript> {
        if (error) *error = why;
        return std::nullopt;
    };
    ByteReader r(bytes.data(), bytes.size());
    uint32_t total, codeSize;
    uint16_t stringCount, labelCount, lineCount, reserved;
    // The 16-byte header is two u32 fields followed by four u16 fields.
    if (!r.U32(&total) || !r.U32(&codeSize) || !r.U16(&stringCount) || !r.U16(&labelCount) ||
        !r.U16(&lineCount) || !r.U16(&reserved))
        return fail("shorter than the 16-byte header");
    // The size must equal exactly the bytes after the header, so a truncated or padded file is
    // refused before any parsing.
    if (uint64_t(total) != r.Remaining()) return fail("the header's size does not match the file size");
    if (codeSize > kMaxCodeSize) return fail("code larger than 60000 bytes");
    if (labelCount > kMaxLabels) return fail("more than 256 labels");

    CompiledScript s;
    s.lineCount = lineCount;
    const uint8_t* code;
    if (!r.Bytes(codeSize, &code)) return fail("code runs past the end of the file");
    s.code.assign(code, code + codeSize);
    s.labelOffsets.resize(labelCount);
    for (auto& offset : s.labelOffsets) {
        if (!r.U16(&offset)) return fail("label offsets run past the end of the file");
        // An offset equal to codeSize is accepted: it points at the end of the code.
        if (offset > codeSize) return fail("a label offset points past the code");
    }
    s.strings.resize(stringCount);
    for (auto& text : s.strings)
        if (!r.CString(&text)) return fail("strings run past the end of the file");
    s.labelNames.resize(labelCount);
    for (auto& text : s.labelNames)
        if (!r.CString(&text)) return fail("label names run past the end of the file");
    // The total can match while the counts do not consume every byte, for example when fewer
    // strings are declared than are stored.
    if (r.Remaining() != 0) return fail("bytes left over after the label names");
    return s;
}

}  // namespace kove
