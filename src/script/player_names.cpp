#include "script/player_names.h"

#include "main/engine.h"
#include "platform/sjis.h"

namespace kove {

namespace {

constexpr int kNames = 4;
// "＄" and "０" in Shift-JIS; the full-width digits follow "０" in order.
constexpr int kWideDollar = 0x8190, kWideZero = 0x824F;

// The name number the character `code` gives after a mark, or -1.
int NameNumber(int code, bool wide) {
    const int n = code - (wide ? kWideZero : '0');
    return n >= 0 && n < kNames ? n : -1;
}

}  // namespace

std::string SubstituteNames(const Engine& e, std::string_view text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = pos;
        const int code = SjisNextChar(text, &pos);
        if (code == '$' || code == kWideDollar) {
            size_t after = pos;
            const int n = NameNumber(SjisNextChar(text, &after), code == kWideDollar);
            if (n >= 0) {
                out += e.st.config.values.Str(cfgval::CharacterName(n));
                pos = after;
                continue;
            }
        }
        out.append(text.substr(start, pos - start));
    }
    return out;
}

}  // namespace kove
