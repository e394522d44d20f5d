/*
 * Parses the headless input script into InputEvents. ParseInputScript reads one line at a time,
 * takes a frame number and a verb, and checks the verb's arguments with the helpers above it. Each
 * line appends one event, or two for click and key, whose second event falls one frame later. A
 * bad line stops parsing with "name:line: problem" in *error and leaves *events untouched. On
 * success the events are stably sorted by frame.
 */
#include "platform/headless/input_script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <sstream>

#include "platform/kit.h"

namespace kove {

namespace {

const std::map<std::string, int>& KeyNames() {
    // Built once, on first use. digit1..digit9 map to 2..10 and digit0 to 11. Letters run along
    // the three rows from 16, 30 and 44, so q is 16, w 17 and a 30. f1..f10 are 59..68, and f11
    // and f12 are set apart.
    static const std::map<std::string, int> names = [] {
        std::map<std::string, int> m{
            {"esc", 1},       {"escape", 1},    {"backspace", 14}, {"tab", 15},
            {"enter", 28},    {"return", 28},   {"ctrl", 29},      {"lctrl", 29},
            {"shift", 42},    {"lshift", 42},   {"rshift", 54},    {"alt", 56},
            {"lalt", 56},     {"space", 57},    {"capslock", 58},  {"rctrl", 157},
            {"kpenter", 156}, {"ralt", 184},    {"home", 199},     {"up", 200},
            {"pageup", 201},  {"left", 203},    {"right", 205},    {"end", 207},
            {"down", 208},    {"pagedown", 209}, {"insert", 210},  {"delete", 211},
            {"minus", 12},    {"equals", 13},   {"comma", 51},     {"period", 52},
            {"slash", 53},
        };
        // Digits are "digit1" ... ("1" is scan code 1, Esc).
        const char* digits = "1234567890";
        for (int i = 0; digits[i]; ++i) m[std::string("digit") + digits[i]] = 2 + i;
        const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
        const int starts[] = {16, 30, 44};
        for (int r = 0; r < 3; ++r)
            for (int i = 0; rows[r][i]; ++i) m[std::string(1, rows[r][i])] = starts[r] + i;
        for (int i = 1; i <= 10; ++i) m["f" + std::to_string(i)] = 58 + i;
        m["f11"] = 87;
        m["f12"] = 88;
        return m;
    }();
    return names;
}

std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ParseInt(const std::string& s, long long* v) {
    if (s.empty()) return false;
    // Parses the whole string as decimal. Empty text, a leading '+', spaces, trailing characters
    // and values out of long long range all fail.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
    return ec == std::errc() && p == s.data() + s.size();
}

bool ParseCoord(const std::string& s, int* v) {
    long long n;
    // Coordinates are bounded to ±1000000 so the narrowing to int cannot overflow; the headless
    // backend clamps them to the back buffer later.
    if (!ParseInt(s, &n) || n < -1000000 || n > 1000000) return false;
    *v = static_cast<int>(n);
    return true;
}

int ButtonFromName(const std::string& s) {
    // Matched case-insensitively. 0 means unknown, which ParseInputScript reports as an error.
    std::string l = Lower(s);
    if (l == "left") return kKitMouseLeft;
    if (l == "right") return kKitMouseRight;
    if (l == "middle") return kKitMouseMiddle;
    return 0;
}

}  // namespace

int KeyCodeFromName(const std::string& name) {
    long long n;
    // A numeric name is taken as a scan code and never looked up as a name, so "1" is code 1.
    // Numbers outside 1..255 give -1. Names are matched case-insensitively.
    if (ParseInt(name, &n)) return n >= 1 && n <= 255 ? static_cast<int>(n) : -1;
    auto& names = KeyNames();
    auto it = names.find(Lower(name));
    return it == names.end() ? -1 : it->second;
}

bool ParseInputScript(const std::string& text, const std::string& name,
                      std::vector<InputEvent>* events, std::string* error) {
    std::istringstream in(text);
    std::string line;
    // lineNo counts every line, blank and comment lines included, so each error names the line as
    // it appears in the text.
    int lineNo = 0;
    std::vector<InputEvent> out;
    auto fail = [&](const std::string& why) {
        if (error) *error = name + ":" + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // A trailing CR is dropped so that scripts with CRLF line endings parse.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Text-carrying events keep their '#'; a comment starts the line.
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream ls(line);
        std::string frameText, verb;
        ls >> frameText >> verb;
        InputEvent e;
        // A line with only blanks before a word that is not a number, or with no frame at all,
        // fails here.
        if (!ParseInt(frameText, &e.frame) || e.frame < 0)
            return fail("expected a frame number, got '" + frameText + "'");
        verb = Lower(verb);
        std::vector<std::string> args;
        // Text verbs take the remainder after the verb, trimmed of leading blanks only, so '#',
        // inner spaces and trailing spaces stay in the text.
        auto rest = [&] {
            std::string r;
            std::getline(ls, r);
            size_t b = r.find_first_not_of(" \t");
            return b == std::string::npos ? std::string() : r.substr(b);
        };
        // Word verbs stop at the first word starting with '#', which allows a comment after the
        // arguments. Extra words before it still fail the count checks below.
        auto words = [&] {
            std::string w;
            while (ls >> w) {
                if (w[0] == '#') break;
                args.push_back(w);
            }
        };
        if (verb == "move") {
            words();
            if (args.size() != 2 || !ParseCoord(args[0], &e.x) || !ParseCoord(args[1], &e.y))
                return fail("usage: FRAME move X Y");
            e.kind = InputEvent::Kind::Move;
            out.push_back(e);
        } else if (verb == "click" || verb == "press" || verb == "release") {
            words();
            // With three words the first names the button. With two, the event keeps InputEvent's
            // default button.
            if (args.size() == 3) {
                e.button = ButtonFromName(args[0]);
                if (!e.button) return fail("unknown mouse button '" + args[0] + "'");
                args.erase(args.begin());
            }
            if (args.size() != 2 || !ParseCoord(args[0], &e.x) || !ParseCoord(args[1], &e.y))
                return fail("usage: FRAME " + verb + " [left|right|middle] X Y");
            if (verb == "release") {
                e.kind = InputEvent::Kind::Release;
                out.push_back(e);
            } else {
                e.kind = InputEvent::Kind::Press;
                out.push_back(e);
                // "5 click 10 20" gives a Press at frame 5 and a Release at frame 6, both at (10,
                // 20).
                if (verb == "click") {
                    e.kind = InputEvent::Kind::Release;
                    ++e.frame;
                    out.push_back(e);
                }
            }
        } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
            words();
            if (args.size() != 1) return fail("usage: FRAME " + verb + " NAME");
            e.key = KeyCodeFromName(args[0]);
            if (e.key < 0) return fail("unknown key '" + args[0] + "'");
            e.kind = verb == "keyup" ? InputEvent::Kind::KeyUp : InputEvent::Kind::KeyDown;
            out.push_back(e);
            // "7 key enter" gives KeyDown at frame 7 and KeyUp at frame 8.
            if (verb == "key") {
                e.kind = InputEvent::Kind::KeyUp;
                ++e.frame;
                out.push_back(e);
            }
        } else if (verb == "wheel") {
            words();
            long long n;
            // Wheel steps are limited to ±1000.
            if (args.size() != 1 || !ParseInt(args[0], &n) || n < -1000 || n > 1000)
                return fail("usage: FRAME wheel N");
            e.kind = InputEvent::Kind::Wheel;
            e.wheel = static_cast<int>(n);
            out.push_back(e);
        } else if (verb == "focus") {
            words();
            // in and out are accepted in any case.
            if (args.size() != 1 || (Lower(args[0]) != "in" && Lower(args[0]) != "out"))
                return fail("usage: FRAME focus in|out");
            e.kind = InputEvent::Kind::Focus;
            e.focused = Lower(args[0]) == "in";
            out.push_back(e);
        } else if (verb == "close") {
            words();
            if (!args.empty()) return fail("usage: FRAME close");
            e.kind = InputEvent::Kind::Close;
            out.push_back(e);
        } else if (verb == "menu" || verb == "drop" || verb == "text") {
            e.text = rest();
            // The text must be non-empty once leading blanks are trimmed.
            if (e.text.empty()) return fail("usage: FRAME " + verb + " TEXT");
            e.kind = verb == "menu"   ? InputEvent::Kind::Menu
                     : verb == "drop" ? InputEvent::Kind::Drop
                                      : InputEvent::Kind::Text;
            out.push_back(e);
        } else {
            // An empty verb means the line held only a frame number.
            return fail(verb.empty() ? "missing event" : "unknown event '" + verb + "'");
        }
    }
    // The sort is stable, so events of one frame keep the order in which they were appended. A
    // click's release at FRAME+1 therefore sits between that frame's events written above and
    // below the click line.
    std::stable_sort(out.begin(), out.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
    *events = std::move(out);
    return true;
}

}  // namespace kove
