#include "text/message_layout.h"

#include <algorithm>
#include <array>

#include "platform/sjis.h"
#include "text/glyph_cache.h"

namespace kove {
namespace {

constexpr uint8_t kCommandOpen = '[';
constexpr uint8_t kCommandClose = ']';
// Codes from here on are full-width: two cells.
constexpr int kFirstFullWidthCode = 0x8140;

// The characters that may not begin a row, sorted.
constexpr std::array<int, 36> kNoBreakBefore = {
    0x8141, 0x8142, 0x8145, 0x8148, 0x8149, 0x8158, 0x815B, 0x815C, 0x8160, 0x8163,  // 、。・？！々ー―～…
    0x8176, 0x8178, 0x817A, 0x817C,                                                  // 」』】－
    0x829F, 0x82A1, 0x82A3, 0x82A5, 0x82A7, 0x82C1, 0x82E1, 0x82E3, 0x82E5, 0x82EC,  // ぁぃぅぇぉっゃゅょゎ
    0x8340, 0x8342, 0x8344, 0x8346, 0x8348, 0x8362, 0x8383, 0x8385, 0x8387, 0x838E,  // ァィゥェォッャュョヮ
    0x8395, 0x8396};                                                                 // ヵヶ

bool IsOpeningBracket(int code) {
    return code == kOpeningCornerBracket || code == kOpeningWhiteCornerBracket || code == kOpeningParenthesis ||
           code == kOpeningLenticularBracket;
}

// True when nothing that shows follows pos: the end, or a lone lead byte
// as the last byte.
bool AtLineEnd(std::string_view line, size_t pos) {
    return pos >= line.size() || (pos + 1 == line.size() && SjisIsLeadByte(uint8_t(line[pos])));
}

// The position of the "]" closing a command that starts after pos, walking
// whole characters; npos when there is none.
size_t FindCommandClose(std::string_view line, size_t pos) {
    while (pos < line.size()) {
        const size_t len = SjisCharLength(line, pos);
        if (len == 1 && uint8_t(line[pos]) == kCommandClose) return pos;
        pos += len;
    }
    return std::string_view::npos;
}

}  // namespace

bool MayBeginRow(int code) {
    return !std::binary_search(kNoBreakBefore.begin(), kNoBreakBefore.end(), code);
}

void ResetMessageLayout(MessageLayout* layout) {
    layout->column = 0;
    layout->row = 0;
    layout->cursor = 0;
    layout->glyphCount = 0;
}

bool LayOutMessageLine(MessageLayout* layout, std::string_view line, MessageLayoutSink& sink) {
    MessageLayout& s = *layout;
    const int rowCells = 2 * std::clamp(s.charsPerLine, kMinCharsPerLine, kMaxCharsPerLine);
    auto newRow = [&] {
        s.column = 0;
        ++s.row;
    };
    while (s.cursor < line.size()) {
        const size_t len = SjisCharLength(line, s.cursor);
        if (len == 1) {
            const uint8_t b = uint8_t(line[s.cursor]);
            ++s.cursor;
            if (b != kCommandOpen) continue;  // single bytes are not shown
            const size_t close = FindCommandClose(line, s.cursor);
            if (close == std::string_view::npos) continue;  // an unterminated "[" is skipped alone
            const std::string_view text = line.substr(s.cursor, close - s.cursor);
            s.cursor = close + 1;
            if (sink.Command(text)) return true;
            continue;
        }
        const int code = SjisNextChar(line, &s.cursor);
        const bool last = AtLineEnd(line, s.cursor);
        const bool mayBegin = MayBeginRow(code);
        const int hang = last && !mayBegin ? 2 : 0;
        // Keep a character together with a following one that may not
        // begin a row, unless that one is the line's last and can hang.
        if (s.column == rowCells - 2 && mayBegin && !last) {
            size_t next = s.cursor;
            const int follower = SjisNextChar(line, &next);
            if (follower >= kFirstFullWidthCode && !MayBeginRow(follower) && !AtLineEnd(line, next)) newRow();
        }
        if (s.column >= rowCells + hang) newRow();
        if (s.indentMode && s.column == 0 && !IsOpeningBracket(code)) s.column = kIndentCells;

        PlacedGlyph g{code, s.column, s.row, GlyphFate::kKept, s.column >= rowCells};
        if (GlyphIndex(code) < 0) {
            g.fate = GlyphFate::kNoSlot;
        } else if (s.glyphCount >= kMaxMessageGlyphs) {
            g.fate = GlyphFate::kOverLimit;
        } else {
            ++s.glyphCount;
        }
        sink.Glyph(g);
        s.column += code >= kFirstFullWidthCode ? 2 : 1;
        if (last) {
            s.cursor = line.size();  // past a lone lead byte too
            newRow();
            sink.LineEnd(s.row);
            return false;
        }
    }
    return false;
}

}  // namespace kove
