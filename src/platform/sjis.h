// Shift-JIS (code page 932) text: the engine keeps every string as the
// bytes the game stored. This module knows which bytes start a double-byte
// character, walks text a character at a time, upper-cases ASCII without
// touching trail bytes, and converts to and from UTF-8 at the edges
// (file names, fonts, terminal, logs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kove {

// True for the bytes that begin a double-byte character: 0x81..0x9F and
// 0xE0..0xFC.
constexpr bool SjisIsLeadByte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Byte length (1 or 2) of the character starting at pos; 0 when pos is at
// or past the end. A lead byte as the last byte is a character of its own.
size_t SjisCharLength(std::string_view text, size_t pos);

// The character at *pos as one code (a single byte, or lead × 256 + trail)
// and moves *pos past it; -1 at the end of the text.
int SjisNextChar(std::string_view text, size_t* pos);

// Number of characters (a double-byte character counts once).
size_t SjisCharCount(std::string_view text);

// The text with ASCII a..z turned to A..Z; trail bytes of double-byte
// characters are left exactly as they are (many of them fall in a..z).
std::string SjisUpperAscii(std::string_view text);

// Every byte a..z turned to A..Z (AsciiLower: A..Z to a..z), the others
// left as they are: for file names and UTF-8 text, where no byte of a
// multi-byte character is ASCII.
std::string AsciiUpper(std::string text);
std::string AsciiLower(std::string text);

// Conversions with the code page 932 table. Bytes that do not form a valid
// character become U+FFFD in UTF-8; characters that have no code page 932
// form (or invalid UTF-8) become '?'. Never fails.
std::string SjisToUtf8(std::string_view sjis);
std::string Utf8ToSjis(std::string_view utf8);

// The Unicode code point of one character code as SjisNextChar gives it
// (0x00..0xFF single byte, 0x8140.. double byte); nullopt when the code is
// not a character of the code page.
std::optional<char32_t> SjisCodeToUnicode(int code);

}  // namespace kove
