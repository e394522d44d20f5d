// The compiled script file: a 16-byte header, the code (records and an end
// byte 0), the label offsets, the strings and the label names.
//
//   0  u32  size of everything after the header
//   4  u32  code size
//   8  u16  number of strings
//  10  u16  number of labels
//  12  u16  number of source lines
//  14  u16  0
//  16       code, then 2 × labels offsets, then the strings and the label
//           names, each zero-terminated
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kove {

// What a loaded script slot can hold: the code fits the 60000-byte code
// buffer, and the label table has 256 entries.
inline constexpr size_t kMaxCodeSize = 60000;
inline constexpr size_t kMaxLabels = 256;
inline constexpr size_t kMaxStrings = 65535;  // indexes 0..65534; 0xFFFF means none
inline constexpr size_t kMaxLines = 65535;
inline constexpr size_t kCompiledHeaderSize = 16;

struct CompiledScript {
    std::vector<uint8_t> code;  // the record stream and the end byte 0
    std::vector<uint16_t> labelOffsets;
    std::vector<std::string> strings;  // Shift-JIS
    std::vector<std::string> labelNames;
    uint16_t lineCount = 0;
};

// The file bytes. nullopt when the script breaks a limit above or a string
// holds a NUL byte (the file could not be read back as written).
std::optional<std::vector<uint8_t>> WriteCompiledScript(const CompiledScript& script);

// Reads a file (or an unscrambled archive entry). Refuses, with a reason in
// *error, a file whose sizes and counts do not add up exactly, whose code
// or label table is larger than a script slot holds, or whose label offsets
// point past the code.
std::optional<CompiledScript> ReadCompiledScript(std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace kove
