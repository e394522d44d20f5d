// Comma- and colon-separated operand fields and number parsing. The
// compiler reads command operands with them, and the definition scripts
// (sprite and background rules, the viewer, the system menus, ...) are read
// back field by field with the same helpers, so both sides agree on every
// corner case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kove {

// Field n (0-based) of text. Leading blanks and tabs of the whole text are
// removed; fields are separated by ',' or ':'; the field is returned exactly
// as written (inner blanks kept). Empty text, or fewer than n+1 fields,
// gives an empty text; a separator at the very end starts no further field.
std::string ListField(std::string_view text, int n);

// The same, but a missing field (or empty text) gives "_EOL_"; an empty
// field between two separators is still the empty text.
std::string ListFieldOrEol(std::string_view text, int n);

// The text ListFieldOrEol gives for a missing field.
inline constexpr std::string_view kEndOfList = "_EOL_";

// ParseNumber of field n; 0 when the field is missing.
int32_t ListFieldNumber(std::string_view text, int n);

// A number as scripts write it: leading blanks and tabs skipped, an
// optional '-', then decimal digits or '$' and hexadecimal digits, read up
// to the first other character. Anything else (or empty text) gives 0.
// Values wrap to 32 bits.
int32_t ParseNumber(std::string_view text);

// True when ParseNumber reads all of text: optional leading blanks and
// tabs, an optional '-', then decimal digits or '$' and hexadecimal
// digits, and nothing after them.
bool IsWholeNumber(std::string_view text);

}  // namespace kove
