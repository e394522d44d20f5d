// The window menu strip. SDL windows have no native menu, so the window
// backend draws a one-row strip above the game picture with the top-level
// items of the kit's menu; a top-level item with children opens a
// drop-down list of them over the game picture. Choosing an enabled item
// without children sets its `chosen` flag, which KitMenuItemSelected reads.
//
// Everything here works in window pixels with the strip at the top (y 0)
// and knows nothing of SDL: the layout, hit testing and the mouse and
// keyboard handling are plain functions of the menu items, and drawing goes
// into a plain 32-bit pixel buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/font.h"
#include "platform/kit_internal.h"

namespace kove {

constexpr int kMenuStripHeight = 22;
constexpr int kMenuItemPadding = 8;   // left and right of a top-level item's text
constexpr int kMenuDropRowHeight = 20;
constexpr int kMenuDropPadding = 14;  // left and right of a drop-down item's text
constexpr int kMenuDropBorder = 2;    // frame around the drop-down rows
constexpr int kMenuDropMinWidth = 96;

struct MenuRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    bool operator==(const MenuRect&) const = default;
};

// Text width in pixels for a UTF-8 string.
using MenuMeasure = std::function<int(const std::string&)>;

// Where everything of the strip is, for one state of the menu.
struct MenuLayout {
    std::vector<size_t> top;  // indexes into the menu of the top-level items, in order
    std::vector<MenuRect> topRects;
    int open = -1;             // position in `top` of the item whose drop-down is open
    std::vector<size_t> drop;  // indexes into the menu of its children, in order
    std::vector<MenuRect> dropRects;
    MenuRect dropBox;  // the drop-down with its frame (empty when none is open)
};

// Lays the strip out for a window `windowWidth` pixels wide; `open` is the
// position of the top-level item whose drop-down is shown (-1: none). The
// drop-down hangs below its item and is moved left to stay in the window.
MenuLayout LayoutMenuStrip(const std::vector<MenuItem>& menu, int open, int windowWidth,
                           const MenuMeasure& measure);

struct MenuHit {
    enum class Kind { Outside, Strip, Top, DropBox, DropItem };
    Kind kind = Kind::Outside;
    int index = -1;  // position in layout.top (Top) or layout.drop (DropItem)
    bool operator==(const MenuHit&) const = default;
};

// What is under the window point (x, y): a top-level item, the empty part
// of the strip, a drop-down row, the drop-down's frame, or nothing of the
// menu.
MenuHit HitTestMenuStrip(const MenuLayout& layout, int windowWidth, int x, int y);

// Whether the menu has any top-level item (the strip is shown only then).
bool MenuHasTopItems(const std::vector<MenuItem>& menu);

// The strip's state and its handling of mouse and keyboard. Mouse points
// are window pixels; keys are the kit's set-1 key numbers. Each handler
// returns true when the menu took the event, which then does not reach the
// game.
class MenuStrip {
public:
    explicit MenuStrip(MenuMeasure measure) : measure_(std::move(measure)) {}

    MenuLayout Layout(const std::vector<MenuItem>& menu, int windowWidth) const;

    // Closes the menu when the top-level items changed since the last call
    // (the game rebuilt its menu under an open drop-down).
    void Sync(const std::vector<MenuItem>& menu);

    // Left button presses act; other buttons are only taken over the menu.
    bool MouseDown(std::vector<MenuItem>& menu, int windowWidth, int x, int y, bool left);
    bool MouseUp(std::vector<MenuItem>& menu, int windowWidth, int x, int y, bool left);
    bool MouseMove(const std::vector<MenuItem>& menu, int windowWidth, int x, int y);
    // Whether the point is over the strip or the open drop-down.
    bool Covers(const std::vector<MenuItem>& menu, int windowWidth, int x, int y) const;

    // F10, or Alt pressed and released alone, focuses the strip (or leaves
    // it); then Left/Right move along it, Down/Up open and move in a
    // drop-down, Enter opens or chooses, Esc closes one level. While the
    // menu is active it takes every key press.
    bool KeyDown(std::vector<MenuItem>& menu, int key);
    void KeyUp(const std::vector<MenuItem>& menu, int key);

    // Drops the focus and closes the drop-down.
    void Close();
    // Keys go to the menu: it has the keyboard focus or a drop-down is open.
    bool Active() const { return focused_ || open_ >= 0; }
    int Open() const { return open_; }        // position in the top-level list, -1 none
    int Hot() const { return hot_; }          // highlighted top-level item, -1 none
    int DropHot() const { return dropHot_; }  // highlighted drop-down row, -1 none

private:
    bool Choose(std::vector<MenuItem>& menu, size_t index);
    void OpenTop(const MenuLayout& layout, int pos, int firstRow);
    void ToggleFocus();

    MenuMeasure measure_;
    bool focused_ = false;
    int open_ = -1;
    int hot_ = -1;
    int dropHot_ = -1;
    bool altArmed_ = false;  // Alt went down with no other key since
    std::vector<std::string> lastTop_;
};

// A 32-bit pixel buffer (0xAARRGGBB), pitch in pixels.
struct MenuCanvas {
    uint32_t* pixels = nullptr;
    int w = 0, h = 0, pitch = 0;
};

// The menu's text: the installed sans font at a size that fits the strip,
// with glyphs cached. Without an installed font, characters are drawn as
// small boxes so that the strip still works.
class MenuText {
public:
    MenuText();
    ~MenuText();
    MenuText(const MenuText&) = delete;
    MenuText& operator=(const MenuText&) = delete;

    int Width(const std::string& utf8);
    // Draws the text with its line centred vertically in a row from rowY
    // that is rowH high.
    void Draw(MenuCanvas& canvas, int x, int rowY, int rowH, const std::string& utf8,
              uint32_t colour);

private:
    const std::optional<Glyph>* GlyphFor(char32_t c);
    void OpenOnce();

    bool tried_ = false;
    std::unique_ptr<FontFace> face_;
    int ascent_ = 11, descent_ = 3;
    std::unordered_map<char32_t, std::optional<Glyph>> glyphs_;
};

// Draws the strip (canvas: window width × kMenuStripHeight) and the open
// drop-down (canvas: layout.dropBox size) for the strip's state.
void DrawMenuStrip(MenuCanvas& canvas, const std::vector<MenuItem>& menu, const MenuLayout& layout,
                   const MenuStrip& state, MenuText& text);
void DrawMenuDrop(MenuCanvas& canvas, const std::vector<MenuItem>& menu, const MenuLayout& layout,
                  const MenuStrip& state, MenuText& text);

}  // namespace kove
