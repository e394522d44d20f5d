/*
 * Walks code page 932 text one character at a time, with SjisCharLength deciding for every walker
 * whether one byte or a byte pair comes next. It converts to and from UTF-8 through iconv, opening
 * a fresh converter per call, replacing what cannot be converted and keeping only ASCII when no
 * converter opens. SjisCodeToUnicode instead converts every possible code once, on its first call,
 * into a shared table that later calls only read.
 */
#include "platform/sjis.h"

#include <cerrno>
#include <iconv.h>

#include <memory>
#include <vector>

namespace kove {

size_t SjisCharLength(std::string_view text, size_t pos) {
    if (pos >= text.size()) return 0;
    // The trail is not checked here, so any byte after a lead byte is taken as the second half of
    // the character.
    if (SjisIsLeadByte(uint8_t(text[pos])) && pos + 1 < text.size()) return 2;
    return 1;
}

int SjisNextChar(std::string_view text, size_t* pos) {
    size_t n = SjisCharLength(text, *pos);
    if (n == 0) return -1;
    int code = uint8_t(text[*pos]);
    // Example: bytes 0x82 0xA0 give 0x82 × 256 + 0xA0 = 0x82A0 and move *pos by 2.
    if (n == 2) code = code * 256 + uint8_t(text[*pos + 1]);
    *pos += n;
    return code;
}

size_t SjisCharCount(std::string_view text) {
    size_t count = 0;
    // The length is 1 or 2 inside the loop, so it always ends; "A" followed by 0x82 0xA0 counts 2.
    for (size_t pos = 0; pos < text.size(); pos += SjisCharLength(text, pos)) ++count;
    return count;
}

std::string SjisUpperAscii(std::string_view text) {
    std::string out(text);
    for (size_t pos = 0; pos < out.size();) {
        size_t n = SjisCharLength(out, pos);
        // In 0x83 0x61 the 0x61 is a trail byte, length 2 steps over it, and it stays as it is.
        if (n == 1 && out[pos] >= 'a' && out[pos] <= 'z') out[pos] = char(out[pos] - 'a' + 'A');
        pos += n;
    }
    return out;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open signals failure with (iconv_t)-1, not null, so it becomes an empty handle that
    // the closer never sees.
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    return IconvHandle(cd);
}

// How many input bytes an undecodable position covers, so that the
// replacement stands for a whole character and the next one is read
// from its own first byte.
using SkipFn = size_t (*)(const char* p, size_t left);

size_t SkipSjis(const char* p, size_t left) {
    uint8_t b = uint8_t(p[0]);
    if (SjisIsLeadByte(b) && left >= 2) {
        uint8_t t = uint8_t(p[1]);
        // A valid pair is skipped whole; otherwise only the bad byte goes and the next one is
        // tried as a start.
        if (t >= 0x40 && t <= 0xFC && t != 0x7F) return 2;
    }
    return 1;
}

size_t SkipUtf8(const char* p, size_t left) {
    uint8_t b = uint8_t(p[0]);
    // Continuation bytes must be 10xxxxxx: 0xE3 0x81 0x41 gives n = 3, but 0x41 fails the check
    // below, so 1 is skipped.
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (n > left) return 1;
    for (size_t i = 1; i < n; ++i)
        if ((uint8_t(p[i]) & 0xC0) != 0x80) return 1;
    return n;
}

// Converts with iconv, replacing what cannot be converted; a missing
// converter gives the input with non-ASCII bytes replaced.
std::string Convert(std::string_view in, const char* to, const char* from, std::string_view replacement,
                    SkipFn skip) {
    std::string out;
    IconvHandle cd = OpenIconv(to, from);
    if (!cd) {
        // Each non-ASCII byte gets its own replacement, so one double-byte character yields two.
        for (char c : in) {
            if (uint8_t(c) < 0x80) out += c;
            else out += replacement;
        }
        return out;
    }
    iconv_t h = static_cast<iconv_t>(cd.get());
    // If the output still fills up, iconv stops with E2BIG, the output so far is kept and the loop
    // resumes.
    std::vector<char> buf(in.size() * 3 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buf.data();
        size_t dstLeft = buf.size();
        size_t r = iconv(h, &src, &srcLeft, &dst, &dstLeft);
        // Taken before the append so the branches below see iconv's own error.
        int err = errno;
        out.append(buf.data(), size_t(dst - buf.data()));
        if (r != size_t(-1)) break;
        if (err == E2BIG) continue;
        // EILSEQ (invalid or unmappable) or EINVAL (cut off at the end).
        out += replacement;
        // A character cut off at the end swallows all remaining input under one replacement.
        size_t n = err == EINVAL ? srcLeft : skip(src, srcLeft);
        src += n;
        srcLeft -= n;
        // Resets the shift state so conversion restarts clean after the skipped bytes.
        iconv(h, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace

std::string SjisToUtf8(std::string_view sjis) {
    return Convert(sjis, "UTF-8", "CP932", "\xEF\xBF\xBD", SkipSjis);
}

std::string Utf8ToSjis(std::string_view utf8) { return Convert(utf8, "CP932", "UTF-8", "?", SkipUtf8); }

std::optional<char32_t> SjisCodeToUnicode(int code) {
    // One table for every code, filled on first use: glyph builds ask for
    // thousands of characters in a row. 0 marks "not a character" (code 0
    // itself is handled before the lookup).
    static const std::vector<char32_t> table = [] {
        // Indexed by the code SjisNextChar returns; entries from 0x100 to 0x80FF are never filled
        // and stay 0.
        std::vector<char32_t> t(0x10000, 0);
        IconvHandle cd = OpenIconv("UTF-32LE", "CP932");
        if (!cd) {
            for (int c = 1; c < 0x80; ++c) t[c] = char32_t(c);
            return t;
        }
        iconv_t h = static_cast<iconv_t>(cd.get());
        auto one = [&](int c) {
            char in[2];
            size_t inLen = 0;
            if (c >= 0x100) in[inLen++] = char(c >> 8);
            in[inLen++] = char(c & 0xFF);
            uint8_t outBuf[16];
            char* src = in;
            char* dst = reinterpret_cast<char*>(outBuf);
            size_t dstLeft = sizeof outBuf;
            iconv(h, nullptr, nullptr, nullptr, nullptr);
            size_t r = iconv(h, &src, &inLen, &dst, &dstLeft);
            // Only a full conversion to exactly one 4-byte UTF-32 unit is stored.
            if (r == size_t(-1) || inLen != 0 || sizeof outBuf - dstLeft != 4) return;
            t[c] = char32_t(outBuf[0] | outBuf[1] << 8 | outBuf[2] << 16 | uint32_t(outBuf[3]) << 24);
        };
        for (int c = 1; c < 0x100; ++c)
            if (!SjisIsLeadByte(uint8_t(c))) one(c);
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!SjisIsLeadByte(uint8_t(lead))) continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail)
                if (trail != 0x7F) one(lead * 256 + trail);
        }
        return t;
    }();
    // Checked first because 0 in the table means "not a character".
    if (code == 0) return char32_t(0);
    if (code < 0 || code > 0xFFFF) return std::nullopt;
    if (table[size_t(code)] == 0) return std::nullopt;
    return table[size_t(code)];
}

}  // namespace kove
