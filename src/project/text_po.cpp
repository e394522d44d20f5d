/*
 * Extracts the translatable texts of game scripts into a PO catalogue and writes translations
 * back. ReadScriptSource keeps each line's original bytes, UTF-8 form and ending. FindScriptTexts
 * reads the lines in order through LineTexts, whose LineState carries block and data-section state
 * forward, and gives each text an id made from the script name, a hash of its kind and text, and a
 * repeat count. ExtractPo writes these ids as msgctxt. ParsePo reads entries back, and
 * ApplyTranslations matches, checks and rewrites whole lines, re-reading each before marking it
 * changed. Both first rebuild the speaker defines from all scripts.
 */
#include "project/text_po.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/sjis.h"

namespace kove {

namespace {

// A leading UTF-8 byte order mark is stored as the source's prefix and written back unchanged.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kOpenName = "【";
constexpr std::string_view kCloseName = "】";
constexpr std::string_view kCircle = "●";
constexpr std::string_view kYen = "￥";
constexpr size_t kNone = std::string_view::npos;

std::string Upper(std::string_view s) { return AsciiUpper(std::string(s)); }

// Length of the UTF-8 character at pos (1 for a byte that starts none).
size_t Utf8Length(std::string_view s, size_t pos) {
    const uint8_t b = uint8_t(s[pos]);
    // The lead byte decides the length. A stray continuation byte counts as 1, and the result is
    // clipped to the bytes left, so a character cut off at the end is never read past. Example:
    // 0xE3 gives 3.
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - pos);
}

// Well-formed UTF-8 from start to end (ASCII counts).
bool IsUtf8(std::string_view s) {
    for (size_t pos = 0; pos < s.size();) {
        const uint8_t b = uint8_t(s[pos]);
        // Accepts lead bytes 0xC2–0xDF, 0xE0–0xEF and 0xF0–0xF4, and checks that each following
        // byte has the form 10xxxxxx; any other lead byte or a truncated sequence gives false.
        size_t n = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        if (n == 0 || pos + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((uint8_t(s[pos + k]) & 0xC0) != 0x80) return false;
        pos += n;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reading a script's lines as the compiler does

enum class Construct { Other, Select };

// What the lines before a line decide about it.
struct LineState {
    bool data = false;  // a #RULE marker was seen: the rest is data
    // One entry per '{' not yet closed, innermost last; options count only when the innermost is a
    // Select block.
    std::vector<Construct> blocks;
    bool selectPending = false;  // a SELECT line waits for its '{'
    // _view: the viewer being read.
    int viewType = 0;
    // viewerBlock runs from a :VIEW_ line to the next '}'; setBlock is a '{' opened outside that
    // header, where the lines holding viewer texts sit.
    bool viewerBlock = false, setBlock = false;
    int defLines = 0;  // lines of _DEF read
};

struct Span {
    TextKind kind;
    size_t start, length;
};

// Skips leading spaces and then tabs, in that order: two spaces then a tab give 3, but a tab then
// a space give 1, leaving the space in the text.
size_t IndentEnd(std::string_view line) {
    size_t pos = 0;
    while (pos < line.size() && line[pos] == ' ') ++pos;
    while (pos < line.size() && line[pos] == '\t') ++pos;
    return pos;
}

// Where the compiler cuts a line's comment (";;" or "//" after its first
// character); the line's size when there is none.
size_t CommentStart(std::string_view line, size_t from) {
    size_t cut = line.size();
    for (std::string_view marker : {";;", "//"}) {
        // The search starts one byte after from, so a marker at the first text character does not
        // cut; the earlier of the two markers wins.
        size_t pos = line.find(marker, from + 1);
        if (pos != kNone) cut = std::min(cut, pos);
    }
    return cut;
}

// Only spaces are trimmed, not tabs; an all-space range gives length 0.
Span Trimmed(TextKind kind, std::string_view line, size_t start, size_t end) {
    while (start < end && line[start] == ' ') ++start;
    while (end > start && line[end - 1] == ' ') --end;
    return {kind, start, end - start};
}

// The whole line must match exactly, so a marker followed by blanks or a comment does not start
// the data section.
bool IsRuleMarker(std::string_view line) {
    for (std::string_view m : {"#RULE_SPR2", "#RULE_BG2", "#RULE_SPR", "#RULE_BG", "#RULE_MAP_OLD", "#RULE_ETC",
                               "#RULE_VIEWER", "#RULE_DIC"})
        if (line == m) return true;
    return false;
}

// The fields of a data line (separated by ',' or ':') as byte ranges, up
// to its comment.
std::vector<std::pair<size_t, size_t>> DataFields(std::string_view line) {
    size_t end = line.size();
    // Unlike CommentStart, a marker anywhere in the line, even at its first byte, ends the fields.
    for (std::string_view marker : {";;", "//"}) end = std::min(end, line.find(marker) == kNone ? end : line.find(marker));
    std::vector<std::pair<size_t, size_t>> fields;
    size_t start = 0;
    // Fields are half-open pairs, one more than there are separators: "A,B:C" gives (0,1), (2,3),
    // (4,5), and an empty line gives one empty field.
    for (size_t pos = 0; pos <= end; ++pos) {
        if (pos == end || line[pos] == ',' || line[pos] == ':') {
            fields.push_back({start, pos});
            start = pos + 1;
        }
    }
    return fields;
}

void SystemMessageLine(std::string_view line, std::vector<Span>* spans) {
    auto fields = DataFields(line);
    if (fields.size() < 2) return;
    // The key is the first field uppercased, with leading blanks and tabs dropped and every tab
    // inside removed; only CONFIRM_ keys other than CONFIRM_GRA carry text.
    std::string key = Upper(line.substr(fields[0].first, fields[0].second - fields[0].first));
    key.erase(0, key.find_first_not_of(" \t") == kNone ? key.size() : key.find_first_not_of(" \t"));
    std::erase(key, '\t');
    if (!key.starts_with("CONFIRM_") || key == "CONFIRM_GRA") return;
    Span s = Trimmed(TextKind::System, line, fields[1].first, fields[1].second);
    // The second field, space-trimmed, is the text unless it is empty or starts with '>'.
    if (s.length > 0 && line[s.start] != '>') spans->push_back(s);
}

void ViewLine(std::string_view raw, LineState& st, std::vector<Span>* spans) {
    const size_t indent = raw.find_first_not_of(" \t");
    if (indent == kNone) return;
    const std::string line = Upper(raw.substr(indent));
    if (line.starts_with(":VIEW_")) {
        st.viewType = 0;
        st.viewerBlock = true;
        st.setBlock = false;
        return;
    }
    // '}' closes the viewer header if one is open, otherwise the set block.
    if (line.starts_with("}")) {
        if (st.viewerBlock) st.viewerBlock = false;
        else st.setBlock = false;
        return;
    }
    if (line.starts_with("{")) {
        if (!st.viewerBlock) st.setBlock = true;
        return;
    }
    auto fields = DataFields(raw);
    // TYPE inside the header sets viewType from the second field; atoi yields 0 for a field that
    // is not a number.
    if (st.viewerBlock && line.starts_with("TYPE") && fields.size() > 1) {
        st.viewType = std::atoi(std::string(raw.substr(fields[1].first, fields[1].second - fields[1].first)).c_str());
        return;
    }
    // Only lines that start with a digit, inside the set block of a type-1 viewer, hold texts, in
    // their fourth and fifth fields when present.
    if (!st.setBlock || st.viewType != 1 || line[0] < '0' || line[0] > '9') return;
    for (size_t f : {3u, 4u}) {
        if (f >= fields.size()) break;
        Span s = Trimmed(TextKind::System, raw, fields[f].first, fields[f].second);
        if (s.length > 0) spans->push_back(s);
    }
}

// "#NAME value": the value's span when NAME names a speaker (the first
// blank or tab separates; the compiler reads it so).
void DefineLine(std::string_view line, size_t end, const TextSettings& settings, std::vector<Span>* spans) {
    const size_t sep = line.find_first_of(" \t");
    // The separator must come before end, so a define whose only blank is inside its comment is
    // skipped.
    if (sep == kNone || sep >= end) return;
    const std::string name(line.substr(0, sep));
    // The name keeps its '#', the same "#NAME" form that SpeakerDefines collects.
    if (std::find(settings.speakerDefines.begin(), settings.speakerDefines.end(), name) == settings.speakerDefines.end())
        return;
    // The value runs untrimmed from just after the separator to end, so extra blanks become part
    // of the text.
    if (end > sep + 1) spans->push_back({TextKind::Speaker, sep + 1, end - sep - 1});
}

bool IsNameSlot(std::string_view name) {
    for (std::string_view slot : {"$0", "$1", "$2", "$3", "＄０", "＄１", "＄２", "＄３"})
        if (name == slot) return true;
    return false;
}

// The texts of one line; st carries what earlier lines decided.
std::vector<Span> LineTexts(std::string_view line, const std::string& script, const TextSettings& settings,
                            LineState& st) {
    std::vector<Span> spans;
    // script is the uppercased name without .S, so the _DEF and data-script checks ignore case.
    if (script == "_DEF") {
        // Its first line is never read; the others are defines.
        if (st.defLines++ > 0 && line.starts_with('#')) DefineLine(line, line.size(), settings, &spans);
        return spans;
    }
    // Once a rule marker appears, every later line of the script is a data line; the marker line
    // itself yields no text.
    if (!st.data && IsRuleMarker(line)) st.data = true;
    if (st.data) {
        // Only _SYS_MES and _VIEW have texts in their data lines; empty lines and lines starting
        // with ';' are skipped first.
        if (line.empty() || line[0] == ';') return spans;
        if (script == "_SYS_MES") SystemMessageLine(line, &spans);
        else if (script == "_VIEW") ViewLine(line, st, &spans);
        return spans;
    }
    const size_t begin = IndentEnd(line);
    std::string_view rest = line.substr(begin);
    // After the indent, a line starting with "//" is a comment; a later cut ends every text on the
    // line at end.
    if (rest.empty() || rest.starts_with("//")) return spans;
    const size_t end = CommentStart(line, begin);
    // A line opening with ● is read like a '<' option line.
    const char lead = rest.starts_with(kCircle) ? '<' : rest[0];
    switch (lead) {
        case '{':
            // The first '{' after a SELECT command opens a Select block; any other '{' opens a
            // plain block.
            st.blocks.push_back(st.selectPending ? Construct::Select : Construct::Other);
            st.selectPending = false;
            return spans;
        case '}':
            if (!st.blocks.empty()) st.blocks.pop_back();
            return spans;
        case '@':
        case '*': {
            const std::string command = Upper(line.substr(begin + 1, end - begin - 1));
            // SELECT, SWITCH, CLICKMAP and CJMP all set selectPending, to true only for SELECT, so
            // a later SWITCH cancels a pending SELECT.
            if (command.starts_with("SELECT") || command.starts_with("SWITCH") || command.starts_with("CLICKMAP") ||
                command.starts_with("CJMP"))
                st.selectPending = command.starts_with("SELECT");
            else if (command.starts_with("TITLE "))
                spans.push_back(Trimmed(TextKind::System, line, begin + 1 + 6, end));
            if (!spans.empty() && spans.back().length == 0) spans.pop_back();
            return spans;
        }
        case '<': {
            // Options are texts only directly inside a Select block; an option inside a plain
            // block nested in it is not.
            if (st.blocks.empty() || st.blocks.back() != Construct::Select) return spans;
            // The marker is one byte for '<' and three UTF-8 bytes for ●.
            size_t start = begin + (rest[0] == '<' ? 1 : kCircle.size());
            // A leading "(...)" condition is skipped; if its ')' does not come before the comment
            // cut, the line has no text.
            if (start < end && line[start] == '(') {
                size_t close = line.find(')', start);
                if (close == kNone || close >= end) return spans;
                start = close + 1;
            }
            // An option whose text up to the cut is CANCEL, in any case, is not extracted.
            if (start < end && Upper(line.substr(start, end - start)) != "CANCEL")
                spans.push_back({TextKind::Choice, start, end - start});
            return spans;
        }
        case '>': {
            std::string_view name = line.substr(begin + 1, end - begin - 1);
            // Name slots ($0 to $3, half- or full-width) and define references starting with '#'
            // are not extracted; a define's value is found at its '#' line instead.
            if (!name.empty() && !IsNameSlot(name) && name[0] != '#')
                spans.push_back({TextKind::Speaker, begin + 1, name.size()});
            return spans;
        }
        case '#':
            // Defines count only at the first column; an indented '#' line has no text.
            if (begin == 0) DefineLine(line, end, settings, &spans);
            return spans;
        case '!': case '/': case ';': case ':': case '=': case '\\':
            return spans;
        default: break;
    }
    // Mode 2 makes the whole line up to the cut a speaker name, brackets included. Any other
    // non-zero mode takes the text between 【 and 】, or up to the cut when 】 is missing:
    // "【Aki】Hello" gives "Aki". Either way the rest is no message.
    if (settings.nameBracketMode != 0 && rest.starts_with(kOpenName)) {
        if (settings.nameBracketMode == 2) {
            spans.push_back({TextKind::Speaker, begin, end - begin});
        } else {
            const size_t start = begin + kOpenName.size();
            size_t close = line.find(kCloseName, start);
            if (close == kNone || close > end) close = end;
            if (close > start) spans.push_back({TextKind::Speaker, start, close - start});
        }
        return spans;
    }
    size_t textEnd = end;
    std::string_view text = line.substr(begin, end - begin);
    // A trailing ￥ (three bytes) or backslash stays in the line but is left out of the message, so
    // replacing the message keeps it.
    if (text.ends_with(kYen)) textEnd -= kYen.size();
    else if (text.ends_with('\\')) textEnd -= 1;
    if (textEnd > begin) spans.push_back({TextKind::Message, begin, textEnd - begin});
    return spans;
}

std::string ScriptName(const std::string& fileName) {
    std::string name = fileName;
    // Drops a .S extension in any case: "Intro.s" gives "Intro". A name of only two bytes is left
    // whole.
    if (name.size() > 2 && Upper(name.substr(name.size() - 2)) == ".S") name.resize(name.size() - 2);
    return name;
}

uint32_t Fnv1a(std::string_view a, std::string_view b) {
    uint32_t h = 2166136261u;
    // FNV-1a runs over a, then a zero byte, then b, so ("ab", "c") and ("a", "bc") hash different
    // byte sequences.
    for (std::string_view part : {a, std::string_view("\0", 1), b})
        for (char c : part) {
            h ^= uint8_t(c);
            h *= 16777619u;
        }
    return h;
}

// ---------------------------------------------------------------------------
// PO text

std::string PoQuote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Other control bytes and DEL become three-digit octal escapes (0x01 gives \001);
                // bytes from 0x80 up pass through, so UTF-8 text stays readable.
                if (uint8_t(c) < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\%03o", unsigned(uint8_t(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// The string of a quoted PO token; false when it is not one.
bool PoUnquote(std::string_view token, std::string* out) {
    // Decoded characters are appended to *out, which is not cleared first; on failure it may
    // already hold part of the string.
    if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
    token = token.substr(1, token.size() - 2);
    for (size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        if (c == '"') return false;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (++i == token.size()) return false;
        switch (token[i]) {
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'a': *out += '\a'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'v': *out += '\v'; break;
            case '\\': *out += '\\'; break;
            case '"': *out += '"'; break;
            default: {
                int value = 0, digits = 0;
                // Takes up to three octal digits: \101 gives 65, 'A'. i steps back one because the
                // loop advances it again. Any other escape letter has no digits and fails.
                while (digits < 3 && i < token.size() && token[i] >= '0' && token[i] <= '7') {
                    value = value * 8 + (token[i] - '0');
                    ++i, ++digits;
                }
                if (digits == 0) return false;
                --i;
                *out += char(value);
            }
        }
    }
    return true;
}

std::string Trim(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == kNone) return {};
    return std::string(s.substr(a, s.find_last_not_of(" \t\r") - a + 1));
}

// ---------------------------------------------------------------------------
// Checks of a translation

// The first character of text that Shift-JIS cannot hold; "" when none.
std::string FirstNonSjis(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const size_t n = Utf8Length(text, pos);
        const std::string_view ch = text.substr(pos, n);
        // A character counts as writable when a round trip through Shift-JIS gives it back; a byte
        // that starts no UTF-8 character is checked on its own.
        if (SjisToUtf8(Utf8ToSjis(ch)) != ch) return std::string(ch);
        pos += n;
    }
    return {};
}

// Full-width characters the window shows of a message (inline commands
// are not shown; a half-width character counts as half).
size_t VisibleColumns(std::string_view utf8) {
    const std::string sjis = Utf8ToSjis(utf8);
    size_t halves = 0;
    bool inCommand = false;
    for (size_t pos = 0; pos < sjis.size();) {
        const size_t n = SjisCharLength(sjis, pos);
        // '[' opens an inline command only when a ']' follows somewhere; the brackets and
        // everything between them are not counted.
        if (n == 1 && sjis[pos] == '[') inCommand = sjis.find(']', pos) != kNone;
        if (!inCommand) halves += n;
        if (n == 1 && sjis[pos] == ']') inCommand = false;
        pos += n;
    }
    // Halves round up: 3 half-width characters count as 2 columns.
    return (halves + 1) / 2;
}

// The same "scripts/" reference is written in "#:" lines and used as the byReference key in
// ApplyTranslations, so a PO reference can lead back to a line.
std::string Reference(const std::string& fileName) { return "scripts/" + fileName; }

}  // namespace

std::vector<std::string> SpeakerDefines(const std::vector<ScriptSource>& scripts) {
    std::vector<std::string> names;
    for (const ScriptSource& s : scripts)
        for (const std::string& line : s.lines) {
            const size_t begin = IndentEnd(line);
            // Only ">#NAME" speaker lines are collected. The name keeps its '#', runs up to the
            // comment cut, and is dropped if it holds a blank or tab.
            if (line.compare(begin, 2, ">#") != 0) continue;
            std::string name = line.substr(begin + 1, CommentStart(line, begin) - begin - 1);
            if (name.find_first_of(" \t") == kNone && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    // Sorted and free of duplicates, so the list is the same whatever the order of the scripts.
    std::sort(names.begin(), names.end());
    return names;
}

// These names feed the "#. kind:" comments and the id hash, so changing one changes every id of
// that kind.
const char* TextKindName(TextKind kind) {
    switch (kind) {
        case TextKind::Message: return "message";
        case TextKind::Speaker: return "speaker";
        case TextKind::Choice: return "choice";
        case TextKind::System: return "system";
    }
    return "";
}

ScriptSource ReadScriptSource(const std::string& fileName, std::string_view bytes) {
    ScriptSource s;
    s.fileName = fileName;
    if (bytes.starts_with(kUtf8Mark)) {
        s.prefix = kUtf8Mark;
        bytes.remove_prefix(kUtf8Mark.size());
    } else {
        // Without the mark, anything that is not well-formed UTF-8 is taken as Shift-JIS; pure
        // ASCII stays UTF-8.
        s.sjis = !IsUtf8(bytes);
    }
    size_t start = 0;
    while (start < bytes.size()) {
        size_t pos = bytes.find_first_of("\r\n", start);
        std::string_view ending;
        if (pos == kNone) pos = bytes.size();
        else ending = bytes.substr(pos, bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n' ? 2 : 1);
        std::string_view raw = bytes.substr(start, pos - start);
        s.raw.emplace_back(raw);
        // raw keeps the original bytes, while lines holds the UTF-8 form that every search and
        // replacement works on.
        s.lines.push_back(s.sjis ? SjisToUtf8(raw) : std::string(raw));
        s.endings.emplace_back(ending);
        start = pos + ending.size();
    }
    s.changed.assign(s.lines.size(), false);
    return s;
}

std::string ScriptSourceBytes(const ScriptSource& s) {
    std::string out = s.prefix;
    for (size_t i = 0; i < s.lines.size(); ++i) {
        // Unchanged lines are copied byte for byte, so a script with no applied translation comes
        // back identical.
        if (!s.changed[i]) out += s.raw[i];
        else out += s.sjis ? Utf8ToSjis(s.lines[i]) : s.lines[i];
        out += s.endings[i];
    }
    return out;
}

std::vector<SourceText> FindScriptTexts(const ScriptSource& source, const TextSettings& settings) {
    std::vector<SourceText> texts;
    const std::string name = ScriptName(source.fileName);
    const std::string upper = Upper(name);
    std::map<std::pair<TextKind, std::string>, int> seen;
    LineState st;
    for (size_t i = 0; i < source.lines.size(); ++i) {
        const std::string& line = source.lines[i];
        // One LineState serves the whole script, so each line is read with what the lines before
        // it decided.
        for (const Span& span : LineTexts(line, upper, settings, st)) {
            // dataLine is the state after reading this line, so later widening knows the text came
            // from a data section.
            SourceText t{span.kind, uint32_t(i), span.start, span.length, line.substr(span.start, span.length), {},
                         st.data};
            char hash[16];
            std::snprintf(hash, sizeof hash, "%08x", unsigned(Fnv1a(TextKindName(t.kind), t.text)));
            const int n = ++seen[{t.kind, t.text}];
            // The id is name:hash, plus :n for the n-th text of the same kind and text in this
            // script: the second identical option in Intro.S gets "Intro:<hash>:2". Inserting an
            // identical text earlier renumbers the later ones.
            t.id = name + ":" + hash + (n > 1 ? ":" + std::to_string(n) : "");
            texts.push_back(std::move(t));
        }
    }
    return texts;
}

std::string ExtractPo(const std::vector<ScriptSource>& scripts, TextSettings settings) {
    // settings is a copy; its speaker defines are replaced by those found across all scripts.
    settings.speakerDefines = SpeakerDefines(scripts);
    std::string out =
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n"
        "\"X-Generator: kovetool text extract\\n\"\n";
    // Each text becomes one entry with its kind, a 1-based line reference, its id as msgctxt and
    // an empty msgstr, after a header entry that declares UTF-8.
    for (const ScriptSource& s : scripts)
        for (const SourceText& t : FindScriptTexts(s, settings)) {
            out += "\n#. kind: " + std::string(TextKindName(t.kind)) + "\n";
            out += "#: " + Reference(s.fileName) + ":" + std::to_string(t.line + 1) + "\n";
            out += "msgctxt " + PoQuote(t.id) + "\n";
            out += "msgid " + PoQuote(t.text) + "\n";
            out += "msgstr \"\"\n";
        }
    return out;
}

std::vector<PoEntry> ParsePo(std::string_view text, std::vector<TextProblem>* problems) {
    std::vector<PoEntry> entries;
    PoEntry entry;
    std::string* target = nullptr;  // the string a continuation line adds to
    bool started = false;           // entry has a keyword line
    bool header = false;
    bool hasId = false;
    // Keeps an entry only if it had a keyword line and is not the header, then resets every
    // per-entry flag.
    auto finish = [&] {
        if (started && !header) entries.push_back(std::move(entry));
        entry = PoEntry();
        target = nullptr;
        started = header = hasId = false;
    };
    uint32_t lineNo = 0;
    size_t start = 0;
    // start <= size reads a last line that has no '\n'; a text ending in '\n' yields one empty
    // last line, which does nothing.
    while (start <= text.size()) {
        size_t pos = text.find('\n', start);
        if (pos == kNone) pos = text.size();
        std::string_view raw = text.substr(start, pos - start);
        start = pos + 1;
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::string line = Trim(raw);
        // Problems found here have no script file or line, only the PO line number.
        auto bad = [&](const std::string& why) { problems->push_back({"", 0, lineNo, why, false}); };
        if (line.empty()) {
            if (started) finish();
            continue;
        }
        if (line[0] == '#') {
            // A comment line first closes any started entry, so "#:" and "#," lines belong to the
            // entry whose keywords follow them.
            if (started) finish();
            if (line.starts_with("#:")) {
                std::string refs = line.substr(2);
                size_t p = 0;
                while (p < refs.size()) {
                    size_t q = refs.find(' ', p);
                    if (q == kNone) q = refs.size();
                    // References are split on single spaces; empty pieces from doubled spaces are
                    // skipped.
                    if (q > p) entry.references.push_back(refs.substr(p, q - p));
                    p = q + 1;
                }
            } else if (line.starts_with("#,") && line.find("fuzzy") != kNone) {
                entry.fuzzy = true;
            }
            continue;  // "#~" obsolete entries and other comments
        }
        if (line[0] == '"') {
            // A quoted line continues the string of the last msgctxt, msgid or msgstr, and the
            // pieces are joined.
            if (!target || !PoUnquote(line, target)) bad("a quoted string that belongs to no msgid or msgstr, or is malformed");
            continue;
        }
        const size_t blank = line.find_first_of(" \t");
        const std::string keyword = line.substr(0, blank);
        const std::string value = blank == kNone ? std::string() : Trim(std::string_view(line).substr(blank));
        // A msgctxt after any keyword line, or a second msgid, starts the next entry even without
        // a blank line between.
        if ((keyword == "msgctxt" && started) || (keyword == "msgid" && hasId)) finish();
        if (keyword == "msgid") hasId = true;
        std::string* into = nullptr;
        if (keyword == "msgctxt") into = &entry.context;
        else if (keyword == "msgid") into = &entry.id;
        else if (keyword == "msgstr" || keyword == "msgstr[0]") {
            into = &entry.str;
            // entry.line records the msgstr's PO line, used to report problems of this
            // translation.
            entry.line = lineNo;
        } else if (keyword == "msgid_plural" || keyword.starts_with("msgstr[")) {
            target = nullptr;  // plural forms: not used by scripts
            continue;
        } else {
            bad("unknown keyword \"" + keyword + "\"");
            continue;
        }
        started = true;
        into->clear();
        // into is cleared first, so a repeated keyword replaces the value instead of adding to it.
        if (!PoUnquote(value, into)) bad(keyword + " is not followed by a quoted string");
        target = into;
        // A msgstr with empty msgid and msgctxt marks the header, which finish drops.
        if (into == &entry.str && entry.id.empty() && entry.context.empty()) header = true;
    }
    finish();
    return entries;
}

bool ApplyReport::Refused() const {
    // True when any problem is not a warning.
    return std::any_of(problems.begin(), problems.end(), [](const TextProblem& p) { return !p.warning; });
}

std::string WidenText(std::string_view utf8, bool keepBreaks) {
    std::string out;
    // openQuote starts true and flips before each '"', so the first quote becomes “ and the next
    // ”.
    bool inCommand = false, openQuote = true;
    for (size_t pos = 0; pos < utf8.size(); ++pos) {
        const char c = utf8[pos];
        // A command starts at '[' only if a ']' follows. Its contents, control bytes and every
        // non-ASCII byte are copied unchanged, so existing UTF-8 is not split.
        if (c == '[' && !inCommand && utf8.find(']', pos) != kNone) inCommand = true;
        if (inCommand || uint8_t(c) < 0x20 || uint8_t(c) > 0x7E) {
            if (c == ']') inCommand = false;
            out += c;
            continue;
        }
        if (keepBreaks && c == '\\' && pos + 1 < utf8.size() && (utf8[pos + 1] == 'n' || utf8[pos + 1] == 'N')) {
            out += utf8.substr(pos, 2);
            ++pos;
            continue;
        }
        char32_t wide;
        if (c == ' ') wide = 0x3000;
        else if (c == '"') wide = (openQuote = !openQuote) ? 0x201D : 0x201C;  // “ then ”
        else if (c == '\'') wide = 0x2019;  // ’ (the full-width apostrophe has no glyph in the cache)
        else wide = char32_t(0xFF01 + (c - '!'));
        // Every code point produced here lies between 0x2019 and 0xFF5E, so each is written as
        // three UTF-8 bytes.
        out += char(0xE0 | (wide >> 12));
        out += char(0x80 | ((wide >> 6) & 0x3F));
        out += char(0x80 | (wide & 0x3F));
    }
    return out;
}

std::vector<std::string> InlineCommands(std::string_view utf8) {
    std::vector<std::string> commands;
    for (size_t pos = utf8.find('['); pos != kNone; pos = utf8.find('[', pos + 1)) {
        const size_t close = utf8.find(']', pos);
        if (close == kNone) break;
        // Commands are compared uppercased and without spaces, so "[ wait ]" matches "[WAIT]";
        // those starting with '~' are left out.
        std::string command = Upper(utf8.substr(pos + 1, close - pos - 1));
        std::erase(command, ' ');
        if (!command.starts_with("~")) commands.push_back("[" + command + "]");
        pos = close;
    }
    return commands;
}

std::string FormatTextProblem(const TextProblem& p) {
    std::string out = p.file;
    if (p.line) out += ":" + std::to_string(p.line);
    out += ": ";
    if (p.poLine) out += "(PO line " + std::to_string(p.poLine) + ") ";
    return out + (p.warning ? "warning: " : "") + p.message;
}

ApplyReport ApplyTranslations(std::vector<ScriptSource>& scripts, const std::vector<PoEntry>& entries,
                              TextSettings settings) {
    settings.speakerDefines = SpeakerDefines(scripts);
    ApplyReport report;
    struct Place {
        size_t script;
        SourceText text;
        const PoEntry* entry = nullptr;
        std::string translation;
    };
    std::vector<Place> places;
    std::map<std::string, size_t> byId;
    std::map<std::string, std::vector<size_t>> byReference;  // "scripts/X.S:LINE"
    // Indexes every text of every script by id and by its "scripts/X.S:LINE" reference; emplace
    // keeps the first place when an id repeats.
    for (size_t s = 0; s < scripts.size(); ++s)
        for (SourceText& t : FindScriptTexts(scripts[s], settings)) {
            const std::string ref = Reference(scripts[s].fileName) + ":" + std::to_string(t.line + 1);
            byId.emplace(t.id, places.size());
            byReference[ref].push_back(places.size());
            places.push_back({s, std::move(t), nullptr, {}});
        }
    auto find = [&](const PoEntry& e) -> Place* {
        // An entry is found by its msgctxt first, else on any referenced line holding a text equal
        // to its msgid.
        if (auto it = byId.find(e.context); it != byId.end()) return &places[it->second];
        for (const std::string& ref : e.references)
            if (auto it = byReference.find(ref); it != byReference.end())
                for (size_t k : it->second)
                    if (places[k].text.text == e.id) return &places[k];
        return nullptr;
    };
    for (const PoEntry& e : entries) {
        // Empty and fuzzy translations are skipped without a problem.
        if (e.str.empty() || e.fuzzy) continue;
        const std::string where = e.references.empty() ? "" : e.references.front();
        Place* p = find(e);
        if (!p) {
            // An unmatched entry is only a warning and does not make the report refused.
            report.problems.push_back({where, 0, e.line, "matches no text of the scripts (edited since the extract?): \"" + e.id + "\"", true});
            continue;
        }
        const std::string file = Reference(scripts[p->script].fileName);
        const uint32_t line = p->text.line + 1;
        // Refusals name the script line and the PO line, and are not warnings, so they make
        // Refused true.
        auto refuse = [&](const std::string& why) { report.problems.push_back({file, line, e.line, why, false}); };
        if (e.str.find_first_of("\r\n") != kNone) {
            refuse("the translation holds a line break; a source line must stay one line (use an inline [=] or a "
                   "new message in the original)");
            continue;
        }
        std::string translation = e.str;
        // Messages are widened entirely, and data-line texts are widened keeping their \n breaks;
        // speakers, options and other system texts are used as written.
        if (p->text.kind == TextKind::Message) translation = WidenText(translation);
        else if (p->text.dataLine) translation = WidenText(translation, true);
        if (std::string bad = FirstNonSjis(translation); !bad.empty()) {
            refuse("\"" + bad + "\" cannot be written in Shift-JIS, the form compiled scripts hold");
            continue;
        }
        // Checked after widening, which leaves inline commands untouched: the commands must match
        // the original's in order, ignoring case, spaces and '~' commands.
        if (InlineCommands(translation) != InlineCommands(p->text.text)) {
            std::string want;
            for (const std::string& c : InlineCommands(p->text.text)) want += c;
            refuse("the inline commands differ from the original's (" + (want.empty() ? "none" : want) +
                   ", in this order)");
            continue;
        }
        // A second entry for the same place is refused; the earlier one stays.
        if (p->entry) {
            refuse("a second translation of the same text (the first, PO line " + std::to_string(p->entry->line) +
                   ", is kept)");
            continue;
        }
        p->entry = &e;
        p->translation = std::move(translation);
    }
    // Each line's texts replaced from the right, then read again: the line
    // must hold the same kinds of text, now the translations.
    std::map<std::pair<size_t, uint32_t>, std::vector<Place*>> byLine;
    for (Place& p : places)
        if (p.entry) byLine[{p.script, p.text.line}].push_back(&p);
    for (auto& [key, list] : byLine) {
        ScriptSource& source = scripts[key.first];
        std::string line = source.lines[key.second];
        // Replacing from the rightmost start keeps earlier offsets valid: spans at 2 and 10 are
        // replaced at 10 first.
        std::sort(list.begin(), list.end(), [](Place* a, Place* b) { return a->text.start > b->text.start; });
        for (Place* p : list) line.replace(p->text.start, p->text.length, p->translation);
        // The whole script is copied and read again, because how a line reads depends on the state
        // the earlier lines leave.
        ScriptSource probe = source;
        probe.lines[key.second] = line;
        std::vector<SourceText> before, after;
        for (auto& t : FindScriptTexts(source, settings))
            if (t.line == key.second) before.push_back(t);
        for (auto& t : FindScriptTexts(probe, settings))
            if (t.line == key.second) after.push_back(t);
        bool same = before.size() == after.size();
        for (size_t k = 0; same && k < before.size(); ++k) {
            const Place* p = nullptr;
            for (Place* q : list)
                if (q->text.start == before[k].start) p = q;
            // Texts are paired by position: the k-th text after must have the same kind and equal
            // either the translation placed at the k-th original start or the untouched original.
            same = after[k].kind == before[k].kind && after[k].text == (p ? p->translation : before[k].text);
        }
        const std::string file = Reference(source.fileName);
        // One failed check refuses every translation on the line, and the line stays as it was.
        if (!same) {
            for (Place* p : list)
                report.problems.push_back({file, key.second + 1, p->entry->line,
                                           "with this translation the line would be read as something else (an "
                                           "option starting with \"(\", a \"//\" or \";;\" that starts a comment, "
                                           "a name slot)",
                                           false});
            continue;
        }
        source.lines[key.second] = line;
        // changed makes ScriptSourceBytes re-encode this line, in Shift-JIS if the script was read
        // that way.
        source.changed[key.second] = true;
        for (Place* p : list) {
            ++report.applied;
            // Capacity is columns × rows, with negatives taken as 0, so a zero in either turns the
            // check off. With 20 × 3, a message of 61 visible columns is still applied but warned
            // about.
            const size_t capacity = size_t(std::max(settings.columns, 0)) * size_t(std::max(settings.rows, 0));
            if (p->text.kind == TextKind::Message && capacity > 0 && VisibleColumns(p->translation) > capacity)
                report.problems.push_back({file, key.second + 1, p->entry->line,
                                           "the message takes " + std::to_string(VisibleColumns(p->translation)) +
                                               " full-width characters; the text window holds " +
                                               std::to_string(capacity) + " (" + std::to_string(settings.columns) +
                                               " x " + std::to_string(settings.rows) + ")",
                                           true});
        }
    }
    return report;
}

}  // namespace kove
