// Message text layout: where each character of a Shift-JIS message line
// goes in the text window's grid of half-width cells. Pure: no engine, no
// pictures; the message subsystem drives it and makes the glyphs.
//
// A line is walked one whole character at a time from a byte cursor kept
// in the layout state, so that layout can stop inside a line and resume
// exactly there later:
// - A double-byte character takes two cells (codes below 0x8140 take one)
//   and yields a glyph event with its column and row. Codes that have no
//   glyph slot (GlyphIndex) still take their cells but add no glyph; past
//   kMaxMessageGlyphs glyphs in one message nothing more is kept, yet the
//   column and row go on advancing so the layout stays consistent.
// - "[" starts an inline command running to the next "]"; the search walks
//   whole characters, so 0x5B and 0x5D inside a double-byte character (the
//   trail bytes of ー and ‐) are text, not brackets. The command's text goes
//   to the caller, which says whether layout stops there; a stopped line
//   resumes just after the "]". A "[" with no "]" after it is skipped alone.
// - Every other single byte is not shown, nor is a lead byte that is the
//   last byte of the line.
//
// Breaking rules, with N characters per line (a row holds 2N cells):
// - A character wraps to a new row when its column is 2N or more.
// - Some characters may not begin a row (closing punctuation, the long
//   vowel mark, small kana; MayBeginRow). When such a character is the
//   line's last, it may hang at column 2N, past the row's end: one mark.
// - A character at column 2N − 2 that may begin a row, followed in the line
//   by one that may not, moves to the next row with it, so the pair stays
//   together. Not when that follower is the line's last character: it
//   hangs instead and the row keeps its last character.
// - In indent mode each row starts one full-width cell in (column 2),
//   except a row whose first character is an opening bracket 「『（【.
// - A character that completes the line (a double-byte character at the
//   very end) ends the row: the next line starts on a new row, and the
//   caller is told the row where the click-wait icon goes.
//
// Limits: characters per line below 1 count as 1 and above
// kMaxCharsPerLine as that; every step advances the cursor, so a line of
// any content ends. Rows are not limited: text beyond the window's rows is
// laid out below it.
#pragma once

#include <cstddef>
#include <string_view>

namespace kove {

inline constexpr int kMaxMessageGlyphs = 2000;
inline constexpr int kMinCharsPerLine = 1;
inline constexpr int kMaxCharsPerLine = 1000;

// Opening brackets that keep a row at column 0 in indent mode.
inline constexpr int kOpeningCornerBracket = 0x8175;       // 「
inline constexpr int kOpeningWhiteCornerBracket = 0x8177;  // 『
inline constexpr int kOpeningParenthesis = 0x8169;         // （
inline constexpr int kOpeningLenticularBracket = 0x8179;   // 【

// Cells of a row's indent in indent mode (one full-width character).
inline constexpr int kIndentCells = 2;

// False for the characters that may not begin a row.
bool MayBeginRow(int code);

struct MessageLayout {
    int column = 0;  // in half-width cells
    int row = 0;
    size_t cursor = 0;  // byte position in the current line where layout continues
    bool indentMode = false;
    int charsPerLine = 20;  // the window's characters per line
    int glyphCount = 0;     // glyphs kept in this message
};

// What became of a glyph event's character.
enum class GlyphFate {
    kKept,       // counts towards glyphCount; the caller makes its glyph
    kNoSlot,     // no glyph for this code: it only takes its cells
    kOverLimit,  // the message already holds kMaxMessageGlyphs glyphs
};

struct PlacedGlyph {
    int code = 0;  // lead × 256 + trail
    int column = 0;
    int row = 0;
    GlyphFate fate = GlyphFate::kKept;
    bool hung = false;  // stands past the row's end (column 2N)
};

// The caller's side of layout, told of each event in line order.
class MessageLayoutSink {
public:
    virtual ~MessageLayoutSink() = default;
    virtual void Glyph(const PlacedGlyph& glyph) = 0;
    // The text between "[" and "]"; true when layout must stop after it.
    virtual bool Command(std::string_view text) = 0;
    // The line ended its row; `row` is the new row, where the click-wait
    // icon goes.
    virtual void LineEnd(int row) = 0;
};

// Starts a new line: the cursor goes to its first byte (column and row
// carry on from the previous line).
inline void BeginMessageLine(MessageLayout* layout) { layout->cursor = 0; }

// Starts a new message: everything but the settings (indent mode,
// characters per line) goes back to the start.
void ResetMessageLayout(MessageLayout* layout);

// Lays out `line` from layout->cursor. Returns true when it stopped at a
// command (call again with the same line to go on), false when it reached
// the end of the line.
bool LayOutMessageLine(MessageLayout* layout, std::string_view line, MessageLayoutSink& sink);

// True while some of `line` is not laid out yet.
inline bool MessageLinePending(const MessageLayout& layout, std::string_view line) {
    return layout.cursor < line.size();
}

}  // namespace kove
