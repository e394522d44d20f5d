#include "compile/list_field.h"

#include <optional>

namespace kove {

namespace {

constexpr bool IsSeparator(char c) { return c == ',' || c == ':'; }

// The field as a view of text, or nullopt when the text has no field n.
// Separators are single-byte characters that never occur as the second
// byte of a Shift-JIS character, so a byte scan is exact.
std::optional<std::string_view> FindField(std::string_view text, int n) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos || n < 0) return std::nullopt;
    text.remove_prefix(start);
    size_t pos = 0;
    for (int k = 0; k < n; ++k) {
        while (pos < text.size() && !IsSeparator(text[pos])) ++pos;
        if (pos + 1 >= text.size()) return std::nullopt;  // no separator, or one at the very end
        ++pos;
    }
    size_t end = pos;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    return text.substr(pos, end - pos);
}

}  // namespace

std::string ListField(std::string_view text, int n) {
    auto f = FindField(text, n);
    return f ? std::string(*f) : std::string();
}

std::string ListFieldOrEol(std::string_view text, int n) {
    auto f = FindField(text, n);
    return f ? std::string(*f) : std::string(kEndOfList);
}

int32_t ListFieldNumber(std::string_view text, int n) {
    auto f = FindField(text, n);
    return f ? ParseNumber(*f) : 0;
}

int32_t ParseNumber(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    bool negative = false;
    if (pos < text.size() && text[pos] == '-') {
        negative = true;
        ++pos;
    }
    bool hex = false;
    if (pos < text.size() && text[pos] == '$') {
        hex = true;
        ++pos;
    }
    uint32_t value = 0;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else break;
        value = value * (hex ? 16u : 10u) + uint32_t(digit);
    }
    if (negative) value = 0u - value;
    return int32_t(value);
}

bool IsWholeNumber(std::string_view text) {
    size_t pos = text.find_first_not_of(" \t");
    if (pos == std::string_view::npos) return false;
    if (text[pos] == '-') ++pos;
    const bool hex = pos < text.size() && text[pos] == '$';
    if (hex) ++pos;
    const std::string_view digits = text.substr(pos);
    return !digits.empty() &&
           digits.find_first_not_of(hex ? "0123456789ABCDEFabcdef" : "0123456789") == std::string_view::npos;
}

}  // namespace kove
