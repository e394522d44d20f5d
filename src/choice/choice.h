// Choices: the construct records SELECT, SWITCH and CJMP with their block
// of '<' options, and the menu SELECT shows.
//
// Record layout (after the opcode):
//   SELECT, CJMP  u16 value reference (0xFFFF: none), u8 count n,
//                 n × u16 option-record offsets, u16 offset of the closing '}'
//   SWITCH        u8 count n, n × u16 option-record offsets, u16 '}' offset
// Option record (opcode 10): u16 text (0xFFFF: none), then the condition
// expression; "<text" carries an always-true expression, "<()text" an empty
// one (the end byte 0xFF alone). An option's body is the records after its
// option record, up to the next option line or the closing '}'.
//
// The construct opens one block depth (its '{' record is never run: the
// body entered or the closing '}' follows). What it does:
//   SWITCH  enters the first option whose condition is true; an empty
//           condition never counts. None: continues after the block.
//   SELECT V, CJMP V
//           an automatic choice a (the value of V; CJMP adds 1, so V = 0
//           takes the first option) enters option a − 1, counting every
//           option, hidden or not. a outside 1..n is reported and the
//           script continues after the block (CJMP with a = 0 too: it has
//           no menu).
//   SELECT  (no operand, or V = 0) shows the offered options as a menu
//           and ends the slice; the click on a button enters its option.
// Options whose condition is false are hidden. An option named CANCEL is
// never shown: a right click enters it. A construct nested deeper than the
// per-depth tables (block depth 10 or more), and a menu with nothing to
// show and no CANCEL, are reported and the script continues after the
// block. The chosen body runs in the slot that ran the construct.
#pragma once

#include "main/screen.h"
#include "main/subsystem.h"

namespace kove {

struct Engine;

// The menu of a SELECT (mode 2): hovering, clicks, drawing.
class ChoiceMenuScreen final : public Screen {
public:
    bool Pressed(Engine& e, int flags) override;
    bool Hover(Engine& e) override;
    void Close(Engine& e) override;
    void Draw(Engine& e) override;
    void DrawThumbnail(Engine& e) override;
    void RestoreImages(Engine& e) override;
};

// The choices subsystem: registers the construct records and the menu
// screen.
class Choices final : public Subsystem {
public:
    explicit Choices(Engine& engine);
    void ResetGame(Engine& engine) override;

private:
    ChoiceMenuScreen menu_;
};

// Shows the offered options of the current block depth as a menu of
// buttons, one above the other around the configured centre (mode 2).
void ShowChoiceMenu(Engine& engine);
// The button under the cursor (mouseX, mouseY); a change to a button plays
// the hover sound. Returns the hovered button (1-based, 0 none).
int ChoiceHover(Engine& engine);
// A click (1 left, 2 right): the hovered button's option, or on the right
// button the CANCEL option, runs and the menu closes. False when the click
// chose nothing.
bool ChoiceClick(Engine& engine, int flags);
// Frees the buttons and forgets the menu (mainMode is the caller's).
void CloseChoiceMenu(Engine& engine);

// Registers the construct records' handlers (the subsystem does).
void RegisterChoiceCommands(Engine& engine);

}  // namespace kove
