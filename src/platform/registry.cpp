/*
 * Keeps the settings of one registry-style key in a text file of [section] headers and name=value
 * lines under the configuration directory. Open fixes the path and Reload parses the whole file
 * into sections_, which holds UTF-8 names and values in file order. Callers pass Shift-JIS
 * strings, which are converted on each lookup and write. Names match without regard to ASCII case,
 * and every change rewrites the whole file through Save. Without Open, writes fail and reads
 * return their defaults.
 */
#include "platform/registry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/os.h"
#include "platform/sjis.h"

namespace kove {

namespace {

bool NameEqual(const std::string& a, const std::string& b) {
    return SjisUpperAscii(a) == SjisUpperAscii(b);  // UTF-8 has no ASCII trail bytes either
}

// Escapes what would break the line format: backslash, line ends, and in
// names '=' and brackets.
std::string Escape(const std::string& s, bool isName) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (isName && (c == '=' || c == '[' || c == ']' || c == ';' || c == '#')) out += '\\';
            out += c;
        }
    }
    return out;
}

std::string Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A backslash before any byte yields that byte, except n and r, which yield line ends. A
        // lone backslash at the end is kept.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// Position of the first unescaped c in s, or npos.
size_t FindUnescaped(std::string_view s, char c) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\') ++i;
        else if (s[i] == c) return i;
    }
    return std::string_view::npos;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<Registry::Section> Parse(std::string_view text) {
    std::vector<Registry::Section> sections;
    Registry::Section* current = nullptr;
    size_t pos = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;  // byte order mark from an editor
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            // close is counted from after the '[', so t.substr(1, close) is exactly the name. A
            // header with no unescaped ']' is ignored.
            size_t close = FindUnescaped(t.substr(1), ']');
            if (close == std::string_view::npos) continue;
            std::string name = Unescape(Trim(t.substr(1, close)));
            current = nullptr;
            // A repeated header reopens the earlier section of that name, so their entries merge.
            for (auto& s : sections)
                if (NameEqual(s.name, name)) current = &s;
            if (!current) current = &sections.emplace_back(Registry::Section{name, {}});
            continue;
        }
        size_t eq = FindUnescaped(line, '=');
        // Lines without '=' and entries before the first header are dropped. The name is trimmed,
        // but the value keeps its spaces.
        if (eq == std::string_view::npos || !current) continue;
        std::string name = Unescape(Trim(line.substr(0, eq)));
        std::string value = Unescape(line.substr(eq + 1));
        bool replaced = false;
        for (auto& e : current->entries)
            if (NameEqual(e.name, name)) {
                e.value = value;  // the last one wins
                replaced = true;
            }
        if (!replaced) current->entries.push_back({name, value});
    }
    return sections;
}

std::string KeyFileName(const std::string& keySjis) {
    std::string key = keySjis;
    if (SjisUpperAscii(key.substr(0, 9)) == "SOFTWARE\\") key.erase(0, 9);
    return SafeFileName(SjisToUtf8(key)) + ".ini";
}

}  // namespace

std::string RegistryFilePath(const std::string& keySjis, const std::string& baseDir) {
    return (baseDir.empty() ? ConfigBaseDirectory() : baseDir) + "/" + KeyFileName(keySjis);
}

bool Registry::Open(const std::string& keySjis, const std::string& baseDir) {
    path_ = RegistryFilePath(keySjis, baseDir);
    open_ = true;
    return Reload();
}

bool Registry::Reload() {
    sections_.clear();
    if (!open_) return false;
    // A missing file is an empty registry and still a success. A file that exists but cannot be
    // read leaves the registry empty and returns false.
    if (!FileExists(path_)) return true;
    auto data = ReadWholeFile(path_);
    if (!data) return false;
    sections_ = Parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    return true;
}

const Registry::Entry* Registry::Find(const std::string& section, const std::string& name) const {
    std::string s = SjisToUtf8(section), n = SjisToUtf8(name);
    for (const auto& sec : sections_) {
        if (!NameEqual(sec.name, s)) continue;
        for (const auto& e : sec.entries)
            if (NameEqual(e.name, n)) return &e;
    }
    return nullptr;
}

bool Registry::HasValue(const std::string& section, const std::string& name) const {
    return Find(section, name) != nullptr;
}

std::string Registry::ReadString(const std::string& section, const std::string& name,
                                 const std::string& defaultValue) const {
    const Entry* e = Find(section, name);
    return e ? Utf8ToSjis(e->value) : defaultValue;
}

int Registry::ReadInt(const std::string& section, const std::string& name, int defaultValue) const {
    const Entry* e = Find(section, name);
    if (!e) return defaultValue;
    std::string_view v = Trim(e->value);
    bool negative = false;
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    // Accepts decimal, or hexadecimal after '$' or '0x'. "0x" alone stays decimal and fails on
    // 'x'. An empty number or a stray character gives defaultValue.
    if (!v.empty() && v[0] == '$') {
        base = 16;
        v.remove_prefix(1);
    } else if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    if (v.empty()) return defaultValue;
    long long n = 0;
    for (char c : v) {
        int d = c >= '0' && c <= '9' ? c - '0'
                : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
        if (d < 0) return defaultValue;
        n = n * base + d;
        // Stopping just past 2^32 keeps n * 16 + d far inside long long for input of any length.
        if (n > 0x100000000LL) return defaultValue;
    }
    if (negative) n = -n;
    // Hexadecimal values may be written as the 32-bit pattern.
    if (base == 16 && !negative && n > INT_MAX && n <= 0xFFFFFFFFLL) n -= 0x100000000LL;
    if (n < INT_MIN || n > INT_MAX) return defaultValue;
    return int(n);
}

bool Registry::WriteString(const std::string& section, const std::string& name, const std::string& value) {
    if (!open_) return false;
    std::string s = SjisToUtf8(section), n = SjisToUtf8(name), v = SjisToUtf8(value);
    Section* sec = nullptr;
    for (auto& x : sections_)
        if (NameEqual(x.name, s)) sec = &x;
    // A new section or entry goes at the end, and an existing entry keeps its stored spelling. The
    // change stays in memory even when Save fails.
    if (!sec) sec = &sections_.emplace_back(Section{s, {}});
    Entry* entry = nullptr;
    for (auto& e : sec->entries)
        if (NameEqual(e.name, n)) entry = &e;
    if (entry) entry->value = v;
    else sec->entries.push_back({n, v});
    return Save();
}

bool Registry::WriteInt(const std::string& section, const std::string& name, int value) {
    return WriteString(section, name, std::to_string(value));
}

bool Registry::DeleteValue(const std::string& section, const std::string& name) {
    if (!open_) return false;
    std::string s = SjisToUtf8(section), n = SjisToUtf8(name);
    bool removed = false;
    for (auto& sec : sections_) {
        if (!NameEqual(sec.name, s)) continue;
        std::erase_if(sec.entries, [&](const Entry& e) {
            bool match = NameEqual(e.name, n);
            removed |= match;
            return match;
        });
    }
    // Every empty section is removed, including headers that had no entries in the file, but the
    // file is rewritten only when an entry was removed.
    std::erase_if(sections_, [](const Section& sec) { return sec.entries.empty(); });
    return removed ? Save() : true;
}

bool Registry::Save() const {
    std::string text;
    for (const auto& sec : sections_) {
        if (!text.empty()) text += '\n';
        text += "[" + Escape(sec.name, true) + "]\n";
        for (const auto& e : sec.entries) text += Escape(e.name, true) + "=" + Escape(e.value, false) + "\n";
    }
    size_t slash = path_.find_last_of('/');
    // The parent directory is created first, except when the only slash is the first byte.
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path_.substr(0, slash))) return false;
    return WriteFileAtomic(path_, text);
}

}  // namespace kove
