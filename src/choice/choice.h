// Choices: the construct records SELECT, SWITCH, CJMP and CLICKMAP with
// their block of '<' options, the menu SELECT shows and the click map
// CLICKMAP shows.
//
// Record layout (after the opcode):
//   SELECT, CJMP  u16 value reference (0xFFFF: none), u8 count n,
//                 n × u16 option-record offsets, u16 offset of the closing '}'
//   CLICKMAP      u16 map name, then as SELECT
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
//   CLICKMAP shows the named map of "_MAP" (below); the click on an area
//           enters its option, and the map's base picture stays as the
//           background. A map that is not there is reported and the script
//           continues after the block.
// Options whose condition is false are hidden. An option named CANCEL is
// never shown: a right click enters it. A construct nested deeper than the
// per-depth tables (block depth 10 or more), and a menu with nothing to
// show and no CANCEL, are reported and the script continues after the
// block. The chosen body runs in the slot that ran the construct.
//
// "_MAP" is a data script read into slot 2 (slot 1 may hold a running
// CALL2 sub-script). Its lines: an optional first line "#RULE_MAP_OLD"
// (old format; a new-format file begins "#RULE_ETC"); ":NAME" begins a
// map, up to the next ':' line; "TYPE:n" (0 areas, 1 parts); "GRA:base,
// lit,third" (the third is left out when empty or a non-zero number);
// "GPARTS:base,p1..p19" (up to the first empty field); every other line
// is an area, the k-th belonging to the k-th option (used only when that
// option is offered; at most 20):
//   type 0, old format  "*" (fades out slowly) or "0", left, top, right,
//                       bottom[, source x, source y in the lit picture]
//   type 0, new format  no areas
//   type 1              x, y, part (its size is the area), highlight x,
//                       highlight y, highlight part
// An area with no size, or with a part outside 1..19 or not loaded, is
// left out with a report. The CANCEL option works on maps as on menus.
#pragma once

#include <string>

#include "main/screen.h"
#include "main/subsystem.h"

namespace kove {

struct Engine;

// What the menu and the click map share: hovering lights an item, a click
// chooses it (ChoiceHover, ChoiceClick).
class ChoiceItemsScreen : public Screen {
public:
    bool Pressed(Engine& e, int flags) override;
    bool Hover(Engine& e) override;
};

// The menu of a SELECT, shown above the story.
class ChoiceMenuScreen final : public ChoiceItemsScreen {
public:
    void Close(Engine& e) override;
    void Draw(Engine& e) override;
    void DrawThumbnail(Engine& e) override;
    void RestoreImages(Engine& e) override;
};

// The click map of a CLICKMAP, shown in place of the story.
class ClickMapScreen final : public ChoiceItemsScreen {
public:
    void Close(Engine& e) override;
    void Draw(Engine& e) override;
    void DrawThumbnail(Engine& e) override;
    void RestoreImages(Engine& e) override;
};

// Shows the offered options of the current block depth as a menu of
// buttons, one above the other around the configured centre.
void ShowChoiceMenu(Engine& engine);
// The button or map area under the cursor (mouseX, mouseY) of whichever
// is open; a change to another item plays the hover sound. Returns the
// item (1-based, 0 none).
int ChoiceHover(Engine& engine);
// A click (1 left, 2 right) on the open menu or map: the hovered item's
// option, or on the right button the CANCEL option, runs and the menu or
// map closes. False when the click chose nothing.
bool ChoiceClick(Engine& engine, int flags);
// Forgets the cancel target and the hovered item of an open choice
// (returning to the script).
void ForgetChoiceFlags(Engine& engine);
// Frees the buttons and forgets the menu (its screen's place on the stack
// is the caller's).
void CloseChoiceMenu(Engine& engine);

// Shows the named click map for the options of the current block depth
// in place of the story. False, with nothing shown, when the map is
// missing or has no area and no CANCEL (reported).
bool ShowClickMap(Engine& engine, const std::string& name);
// Frees the map's pictures and forgets it (its screen's place on the
// stack is the caller's).
// After a choice (keepBase) the map's base picture stays up as the
// background picture.
void CloseClickMap(Engine& engine, bool keepBase);
// Draws the map at (ox, oy); `advanceFades` is false for thumbnails.
void DrawClickMap(Engine& engine, int ox, int oy, bool advanceFades);
// Makes the map's drawable pictures again.
void RestoreClickMap(Engine& engine);

// The choices subsystem: registers the construct records, the menu and
// the click map.
class Choices final : public Subsystem {
public:
    explicit Choices(Engine& engine);
    void ResetGame(Engine& engine) override;

private:
    ChoiceMenuScreen menu_;
    ClickMapScreen map_;
};

// Registers the construct records' handlers (the subsystem does).
void RegisterChoiceCommands(Engine& engine);

}  // namespace kove
