/*
 * Converts between the configuration file's bytes and an editable text form, in both directions.
 * DumpConfigText walks the field table in order, reads each element with ReadConfigElement and
 * prints one "key = value" line per element, with a blank line wherever the part of the name
 * before the first dot changes. BuildConfigFile splits the text into lines and hands each line
 * that is not blank or a comment to ParseAssignment. ParseAssignment looks the canonical key up in
 * a map built once from the same table, parses either a quoted text (stored as Shift-JIS) or a
 * list of integers, and writes the element with WriteConfigElement. Every bad line and every key
 * given twice is collected with its line number, and any of them makes the build return nullopt.
 */
#include "main/config_text.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/sjis.h"

namespace kove {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// For element n of an indexed field the bracket holds f.index + n, so with f.index 1 and n 2 the
// key ends in "[3]"; a field that is not indexed keeps its bare name.
std::string ElementKey(const ConfigField& f, int n) {
    std::string key = f.name;
    if (f.indexed) key += "[" + std::to_string(f.index + n) + "]";
    return key;
}

// The group a name belongs to ("window" for window.x); a blank line
// separates the groups in a dump.
std::string_view Group(std::string_view name) {
    // A name without a dot yields an empty group, so adjacent undotted fields share one group.
    size_t dot = name.find('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot);
}

// The high nibble is written first, in upper case: the byte 0xA5 becomes "\xA5".
void AppendByteEscape(std::string& out, uint8_t b) {
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

// Shift-JIS bytes as a quoted UTF-8 text. A character whose UTF-8 form
// does not convert back to the same bytes is written as byte escapes.
std::string QuoteText(std::string_view sjis) {
    std::string out = "\"";
    size_t pos = 0;
    while (pos < sjis.size()) {
        size_t len = SjisCharLength(sjis, pos);
        std::string_view piece = sjis.substr(pos, len);
        pos += len;
        auto b = static_cast<uint8_t>(piece[0]);
        // Printable ASCII is copied as is; only the quote and the backslash get a backslash in
        // front.
        if (len == 1 && b >= 0x20 && b < 0x7F) {
            if (b == '"' || b == '\\') out += '\\';
            out += static_cast<char>(b);
            continue;
        }
        // Single bytes below 0x80 that are not printable skip conversion, and the empty result
        // forces escapes. Any other piece must convert to UTF-8 and back to exactly the same
        // bytes, so that a build gives back the original file.
        std::string utf8 = len == 1 && b < 0x80 ? std::string() : SjisToUtf8(piece);
        if (!utf8.empty() && Utf8ToSjis(utf8) == piece) {
            out += utf8;
            continue;
        }
        for (char c : piece) AppendByteEscape(out, static_cast<uint8_t>(c));
    }
    return out + "\"";
}

std::string FormatNumber(const ConfigField& f, int64_t v) {
    if (f.type == ConfigFieldType::U32) {
        char buf[16];
        // U32 values print as hex, six digits up to 0xFFFFFF and eight above it; 0x123 becomes
        // "0x000123". Sixteen bytes hold "0x", eight digits and the terminator.
        std::snprintf(buf, sizeof buf, v <= 0xFFFFFF ? "0x%06llX" : "0x%08llX", static_cast<long long>(v));
        return buf;
    }
    return std::to_string(v);
}

// ---------------------------------------------------------------------------
// Reading the text

struct Cursor {
    // One line of the input without its '\n'; pos indexes into it.
    std::string_view s;
    size_t pos = 0;

    bool AtEnd() const { return pos >= s.size(); }
    char Peek() const { return AtEnd() ? '\0' : s[pos]; }
    void SkipSpace() {
        while (!AtEnd() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r')) ++pos;
    }
    // True at the end of the line or at a comment.
    bool AtLineEnd() {
        SkipSpace();
        return AtEnd() || s[pos] == '#';
    }
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Byte length of the UTF-8 sequence at the start of s, 0 when it is not
// one.
size_t Utf8SequenceLength(std::string_view s) {
    auto b = static_cast<uint8_t>(s[0]);
    // The lead byte gives the length (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4), and every
    // following byte must have the form 10xxxxxx.
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || len > s.size()) return 0;
    for (size_t i = 1; i < len; ++i)
        if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return 0;
    return len;
}

// A quoted text as Shift-JIS bytes; the error otherwise.
std::optional<std::string> ParseQuoted(Cursor& c, std::string& error) {
    if (c.Peek() != '"') {
        error = "a text in double quotes is expected";
        return std::nullopt;
    }
    ++c.pos;
    std::string out;
    while (true) {
        if (c.AtEnd()) {
            error = "the text has no closing quote";
            return std::nullopt;
        }
        char ch = c.s[c.pos];
        if (ch == '"') {
            ++c.pos;
            return out;
        }
        if (ch == '\\') {
            // A backslash at the very end reads as '\0' and falls through to the unknown-escape
            // error.
            char e = c.pos + 1 < c.s.size() ? c.s[c.pos + 1] : '\0';
            if (e == '"' || e == '\\') {
                out += e;
                c.pos += 2;
                continue;
            }
            // Both hex digits must lie inside the line. "\x4A" appends the byte 4 * 16 + 10 = 0x4A
            // and advances four characters.
            int hi = c.pos + 2 < c.s.size() ? HexDigit(c.s[c.pos + 2]) : -1;
            int lo = c.pos + 3 < c.s.size() ? HexDigit(c.s[c.pos + 3]) : -1;
            if (e != 'x' || hi < 0 || lo < 0) {
                error = "unknown escape in the text (use \\\", \\\\ or \\xNN)";
                return std::nullopt;
            }
            out += static_cast<char>(hi * 16 + lo);
            c.pos += 4;
            continue;
        }
        size_t len = Utf8SequenceLength(c.s.substr(c.pos));
        if (len == 0) {
            error = "the text is not valid UTF-8";
            return std::nullopt;
        }
        std::string_view seq = c.s.substr(c.pos, len);
        // ASCII passes through unchanged. A longer sequence is converted, and a result of "?" is
        // taken to mean the character has no Shift-JIS form.
        std::string sjis = len == 1 ? std::string(seq) : Utf8ToSjis(seq);
        if (len > 1 && sjis == "?") {
            error = "the character '" + std::string(seq) + "' has no Shift-JIS form";
            return std::nullopt;
        }
        out += sjis;
        c.pos += len;
    }
}

std::optional<int64_t> ParseInteger(Cursor& c) {
    bool negative = false;
    if (c.Peek() == '-' || c.Peek() == '+') {
        negative = c.Peek() == '-';
        ++c.pos;
    }
    int base = 10;
    // A leading "0x" or "0X" switches to base 16; the sign, if any, has already been consumed.
    if (c.Peek() == '0' && c.pos + 1 < c.s.size() && (c.s[c.pos + 1] == 'x' || c.s[c.pos + 1] == 'X')) {
        base = 16;
        c.pos += 2;
    }
    int64_t v = 0;
    size_t digits = 0;
    while (!c.AtEnd()) {
        int d = HexDigit(c.Peek());
        // Decimal parsing stops at the first hex letter as well as at any non-digit.
        if (d < 0 || d >= base) break;
        v = v * base + d;
        // The magnitude is capped at 0xFFFFFFFF after each digit, which keeps v * 16 + 15 within
        // int64.
        if (v > 0xFFFFFFFFll) return std::nullopt;
        ++c.pos, ++digits;
    }
    // "-" or "0x" with no digits fails, although pos has already moved.
    if (digits == 0) return std::nullopt;
    return negative ? -v : v;
}

// The numbers of one element: `count` integers separated by spaces or
// commas, each within the field's range.
bool ParseNumbers(Cursor& c, const ConfigField& f, ConfigElement& e, std::string& error) {
    int count = ConfigComponents(f);
    for (int k = 0; k < count; ++k) {
        c.SkipSpace();
        // A comma is allowed only between numbers, never before the first.
        if (k > 0 && c.Peek() == ',') {
            ++c.pos;
            c.SkipSpace();
        }
        size_t start = c.pos;
        std::optional<int64_t> v = ParseInteger(c);
        // The number must end at a separator, so "12ab" is rejected. The message then quotes the
        // whole word up to the next separator, and an empty word means the line ran out.
        bool endsWell = c.AtEnd() || c.Peek() == ' ' || c.Peek() == '\t' || c.Peek() == ',' || c.Peek() == '#' ||
                        c.Peek() == '\r';
        if (!v || !endsWell) {
            std::string_view word = c.s.substr(start);
            word = word.substr(0, std::min(word.find_first_of(" \t,#\r"), word.size()));
            error = word.empty() ? (count == 4 ? "four numbers x1 y1 x2 y2 are expected" : "a number is expected")
                                 : "'" + std::string(word) + "' is not a number";
            return false;
        }
        if (*v < ConfigFieldMin(f) || *v > ConfigFieldMax(f)) {
            error = std::to_string(*v) + " is outside " + std::to_string(ConfigFieldMin(f)) + ".." +
                    std::to_string(ConfigFieldMax(f));
            return false;
        }
        e.numbers[static_cast<size_t>(k)] = *v;
    }
    return true;
}

struct Target {
    const ConfigField* field;
    int n;
};

// Built on first use from every element of every field; emplace keeps the first entry if two
// fields produce the same key.
const std::map<std::string, Target, std::less<>>& TargetsByKey() {
    static const std::map<std::string, Target, std::less<>> map = [] {
        std::map<std::string, Target, std::less<>> m;
        for (const ConfigField& f : ConfigFields())
            for (int n = 0; n < f.count; ++n) m.emplace(ElementKey(f, n), Target{&f, n});
        return m;
    }();
    return map;
}

bool IsNameChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '.';
}

// One "name[index] = value" line into the file; an error message otherwise.
// `key` receives the canonical name of the element.
std::string ParseAssignment(Cursor& c, ConfigFileBytes& file, std::string& key) {
    size_t start = c.pos;
    while (!c.AtEnd() && IsNameChar(c.Peek())) ++c.pos;
    std::string name(c.s.substr(start, c.pos - start));
    if (name.empty()) return "a field name is expected";
    key = name;
    c.SkipSpace();
    // The index is rewritten in decimal, so "x[ 02 ]" and "x[0x2]" both become "x[2]" and count as
    // the same key for duplicate detection.
    if (c.Peek() == '[') {
        ++c.pos;
        c.SkipSpace();
        std::optional<int64_t> index = ParseInteger(c);
        c.SkipSpace();
        if (!index || c.Peek() != ']') return "a number in brackets is expected after " + name;
        ++c.pos;
        key = name + "[" + std::to_string(*index) + "]";
        c.SkipSpace();
    }
    const auto& targets = TargetsByKey();
    auto it = targets.find(key);
    if (it == targets.end()) {
        // lower_bound(name + "[") lands on the first key that starts with that prefix, if any.
        // This tells an array field given without its index, like "quick.x", apart from an unknown
        // name.
        bool isArray = targets.lower_bound(name + "[") != targets.end() &&
                       targets.lower_bound(name + "[")->first.starts_with(name + "[");
        if (isArray && key == name) return name + " needs an index, as in " + name + "[0]";
        return "unknown field " + key;
    }
    if (c.Peek() != '=') return "'=' is expected after " + key;
    ++c.pos;
    c.SkipSpace();

    const ConfigField& f = *it->second.field;
    ConfigElement e;
    std::string error;
    if (f.type == ConfigFieldType::Text) {
        std::optional<std::string> text = ParseQuoted(c, error);
        if (!text) return key + ": " + error;
        // The limit applies to the Shift-JIS byte count, which can differ from the UTF-8 length
        // typed in the text.
        if (text->size() > f.textSize)
            return key + ": the text takes " + std::to_string(text->size()) + " bytes in Shift-JIS; the field holds " +
                   std::to_string(f.textSize);
        e.text = std::move(*text);
    } else if (!ParseNumbers(c, f, e, error)) {
        return key + ": " + error;
    }
    // Only spaces and a comment may follow the value.
    if (!c.AtLineEnd()) return key + ": unexpected '" + std::string(c.s.substr(c.pos)) + "' after the value";
    // The element is written only after the whole line parsed, so a bad line leaves the file
    // untouched.
    WriteConfigElement(file, f, it->second.n, e);
    return {};
}

}  // namespace

std::string DumpConfigText(std::span<const uint8_t> bytes) {
    // Zero-filled first, so input shorter than kConfigFileSize reads as zeros; copy_n stops at
    // kConfigFileSize.
    ConfigFileBytes file{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), kConfigFileSize), file.begin());
    std::string out =
        "# _CONFIG.KOV as text: kovetool config build turns it back into the file.\n"
        "# Every field is listed; a field left out of a text to build is 0.\n";
    // Starts at a value the first field's group cannot match, so the first group also gets a blank
    // line after the header.
    std::string_view group = "\x01";
    for (const ConfigField& f : ConfigFields()) {
        if (Group(f.name) != group) {
            out += '\n';
            group = Group(f.name);
        }
        for (int n = 0; n < f.count; ++n) {
            ConfigElement e = ReadConfigElement(file, f, n);
            out += ElementKey(f, n) + " = ";
            if (f.type == ConfigFieldType::Text) {
                out += QuoteText(e.text);
            } else {
                for (int k = 0; k < ConfigComponents(f); ++k) {
                    if (k) out += ' ';
                    out += FormatNumber(f, e.numbers[static_cast<size_t>(k)]);
                }
            }
            out += '\n';
        }
    }
    return out;
}

std::optional<ConfigFileBytes> BuildConfigFile(std::string_view text, std::vector<ConfigTextError>* errors) {
    // Zero-filled, so fields not given and bytes no field covers stay 0.
    ConfigFileBytes file{};
    std::map<std::string, int> seen;  // key → line
    bool failed = false;
    int lineNo = 0;
    size_t pos = 0;
    // An editor's UTF-8 byte order mark is skipped.
    if (text.starts_with("\xEF\xBB\xBF")) pos = 3;  // byte order mark from an editor
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        Cursor c{text.substr(pos, end - pos)};
        // Moving past the '\n' ends the loop after the last line, so a trailing newline adds no
        // empty line.
        pos = end + 1;
        ++lineNo;
        // Blank and comment lines still count towards the line numbers used in errors.
        if (c.AtLineEnd()) continue;
        std::string key;
        std::string error = ParseAssignment(c, file, key);
        if (error.empty()) {
            // The second occurrence was already written by ParseAssignment, but the duplicate
            // error makes the whole build fail.
            auto [it, fresh] = seen.emplace(key, lineNo);
            if (!fresh) error = key + " is given twice (first on line " + std::to_string(it->second) + ")";
        }
        if (!error.empty()) {
            failed = true;
            // errors may be null; parsing continues either way so that every error is reported.
            if (errors) errors->push_back({lineNo, std::move(error)});
        }
    }
    if (failed) return std::nullopt;
    return file;
}

}  // namespace kove
