// The window menu strip: layout, hit testing, mouse and keyboard handling,
// and drawing into plain pixels (see menu_strip.h).
#include "platform/sdl/menu_strip.h"

#include <algorithm>

namespace kove {

namespace {

// Key numbers the strip reacts to.
constexpr int kKeyEsc = 1, kKeyEnter = 28, kKeyLAlt = 56, kKeySpace = 57, kKeyF10 = 68;
// Numbers from 128 up are the extended keys (those sent with an E0 prefix), which the key
// numbering puts at code + 128.
constexpr int kKeyNumEnter = 156, kKeyRAlt = 184, kKeyUp = 200, kKeyLeft = 203, kKeyRight = 205;
constexpr int kKeyDown = 208;

constexpr int kStripLeft = 2;  // gap before the first top-level item

constexpr uint32_t kStripFill = 0xFFEDEDED;
constexpr uint32_t kStripEdge = 0xFFB4B4B4;
constexpr uint32_t kHotFill = 0xFFC5DCF5;
constexpr uint32_t kTextColour = 0xFF000000;
constexpr uint32_t kDisabledText = 0xFF8C8C8C;
constexpr uint32_t kDropFill = 0xFFF7F7F7;
constexpr uint32_t kDropFrame = 0xFF8A8A8A;

constexpr int kMenuFontPixels = 13;

// An item has children when any item names it as parent. The match is by name, so two items with
// the same name share one set of children. The whole menu is scanned on each call.
bool HasChildren(const std::vector<MenuItem>& menu, const std::string& name) {
    return std::any_of(menu.begin(), menu.end(), [&](const MenuItem& m) { return m.parent == name; });
}

// Decodes one UTF-8 character at *pos; malformed bytes give U+FFFD and
// move one byte on.
char32_t NextUtf8(const std::string& s, size_t* pos) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t b0 = byte(*pos);
    // The lead byte's top bits give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is
    // 3 and 11110xxx is 4. A continuation byte, or any other lead, gives 0 (malformed).
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
    if (len == 1) {
        ++*pos;
        return b0;
    }
    // A sequence cut off by the end of the string also gives U+FFFD. Every error path moves
    // exactly one byte, so the caller's loop always advances.
    if (len == 0 || *pos + len > s.size()) {
        ++*pos;
        return 0xFFFD;
    }
    // 0x7F >> len keeps only the lead byte's payload bits. For example, 0xC3 0xA9 has len 2 and
    // mask 0x1F, giving (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = b0 & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        uint8_t b = byte(*pos + i);
        if ((b & 0xC0) != 0x80) {
            ++*pos;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    *pos += len;
    return c;
}

void FillRect(MenuCanvas& canvas, int x, int y, int w, int h, uint32_t colour) {
    // The rectangle is clipped to the canvas. A rectangle lying wholly off to one side leaves x1
    // below x0, and std::max(x0, x1) turns each row into an empty range. Rows step by pitch, not
    // by w.
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, canvas.w), y1 = std::min(y + h, canvas.h);
    for (int row = y0; row < y1; ++row)
        std::fill(canvas.pixels + size_t(row) * canvas.pitch + x0,
                  canvas.pixels + size_t(row) * canvas.pitch + std::max(x0, x1), colour);
}

// Blends colour over dst with coverage grey/255 for each of the channels at shifts 0, 8 and 16,
// rounded to nearest, and makes the result opaque. For example, grey 128 of 255 over 0 gives
// (32640 + 127) / 255 = 128.
uint32_t MixGrey(uint32_t dst, uint32_t colour, int grey) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = (dst >> shift) & 0xFF, c = (colour >> shift) & 0xFF;
        int v = (c * grey + d * (255 - grey) + 127) / 255;
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layout and hit testing

bool MenuHasTopItems(const std::vector<MenuItem>& menu) {
    return std::any_of(menu.begin(), menu.end(), [](const MenuItem& m) { return m.parent.empty(); });
}

// Top-level items are placed left to right from kStripLeft, each as wide as its text plus
// kMenuItemPadding on both sides. Nothing wraps, so items past windowWidth lie beyond the strip,
// where hit testing never reaches them.
MenuLayout LayoutMenuStrip(const std::vector<MenuItem>& menu, int open, int windowWidth,
                           const MenuMeasure& measure) {
    MenuLayout layout;
    int x = kStripLeft;
    for (size_t i = 0; i < menu.size(); ++i) {
        if (!menu[i].parent.empty()) continue;
        int w = measure(menu[i].name) + 2 * kMenuItemPadding;
        layout.top.push_back(i);
        layout.topRects.push_back({x, 0, w, kMenuStripHeight});
        x += w;
    }
    // An open value out of range returns the strip alone, with layout.open left at -1.
    if (open < 0 || open >= static_cast<int>(layout.top.size())) return layout;

    const std::string& parent = menu[layout.top[open]].name;
    int textW = 0;
    for (size_t i = 0; i < menu.size(); ++i) {
        if (menu[i].parent != parent) continue;
        layout.drop.push_back(i);
        textW = std::max(textW, measure(menu[i].name));
    }
    // A top-level item without children leaves layout.open at -1 even when it was asked for, so
    // callers see no drop-down.
    if (layout.drop.empty()) return layout;
    layout.open = open;

    const MenuRect& anchor = layout.topRects[open];
    // Example: a widest child text of 60 pixels needs 60 + 28 + 4 = 92, so the minimum of 96 wins
    // unless the anchor item is wider.
    int w = std::max({kMenuDropMinWidth, anchor.w, textW + 2 * kMenuDropPadding + 2 * kMenuDropBorder});
    int h = static_cast<int>(layout.drop.size()) * kMenuDropRowHeight + 2 * kMenuDropBorder;
    int bx = anchor.x;
    // The drop-down moves left to end at the window's right edge, but never past x 0. A drop-down
    // wider than the window therefore still sticks out on the right.
    if (bx + w > windowWidth) bx = std::max(0, windowWidth - w);
    layout.dropBox = {bx, kMenuStripHeight, w, h};
    // Rows are stacked inside the frame, one kMenuDropRowHeight apart, starting just below the
    // strip.
    for (size_t k = 0; k < layout.drop.size(); ++k)
        layout.dropRects.push_back({bx + kMenuDropBorder,
                                    kMenuStripHeight + kMenuDropBorder + static_cast<int>(k) * kMenuDropRowHeight,
                                    w - 2 * kMenuDropBorder, kMenuDropRowHeight});
    return layout;
}

MenuHit HitTestMenuStrip(const MenuLayout& layout, int windowWidth, int x, int y) {
    // The open drop-down is tested first because it lies below the strip, over the game picture.
    // Its frame outside any row counts as DropBox, so presses there are still taken.
    if (layout.open >= 0 && layout.dropBox.Contains(x, y)) {
        for (size_t k = 0; k < layout.dropRects.size(); ++k)
            if (layout.dropRects[k].Contains(x, y)) return {MenuHit::Kind::DropItem, static_cast<int>(k)};
        return {MenuHit::Kind::DropBox, -1};
    }
    if (y < 0 || y >= kMenuStripHeight || x < 0 || x >= windowWidth) return {};
    for (size_t i = 0; i < layout.topRects.size(); ++i)
        if (layout.topRects[i].Contains(x, y)) return {MenuHit::Kind::Top, static_cast<int>(i)};
    return {MenuHit::Kind::Strip, -1};
}

// ---------------------------------------------------------------------------
// State and input

MenuLayout MenuStrip::Layout(const std::vector<MenuItem>& menu, int windowWidth) const {
    return LayoutMenuStrip(menu, open_, windowWidth, measure_);
}

// Compares the parent and name of every item, not only the top-level ones. Any rename, reorder,
// addition or removal therefore closes the menu, as does the first call with a non-empty menu.
void MenuStrip::Sync(const std::vector<MenuItem>& menu) {
    std::vector<std::string> names;
    names.reserve(menu.size() * 2);
    for (const auto& m : menu) {
        names.push_back(m.parent);
        names.push_back(m.name);
    }
    if (names != lastTop_) {
        Close();
        lastTop_ = std::move(names);
    }
}

void MenuStrip::Close() {
    focused_ = false;
    open_ = -1;
    hot_ = -1;
    dropHot_ = -1;
    // Clearing altArmed_ too means a pending Alt release after a close does not refocus the strip.
    altArmed_ = false;
}

bool MenuStrip::Choose(std::vector<MenuItem>& menu, size_t index) {
    // A disabled item, or one that opens a list, is refused and the menu stays as it is. Otherwise
    // the chosen flag is set and everything closes.
    if (!menu[index].enabled || HasChildren(menu, menu[index].name)) return false;
    menu[index].chosen = true;
    Close();
    return true;
}

void MenuStrip::OpenTop(const MenuLayout& layout, int pos, int firstRow) {
    focused_ = true;
    hot_ = pos;
    open_ = pos;
    int rows = static_cast<int>(layout.drop.size());
    // The layout must be the one built with pos open. firstRow is clamped to the last row, so a
    // huge value selects the bottom row; -1 or an empty list highlights nothing.
    dropHot_ = firstRow < 0 || rows == 0 ? -1 : std::min(firstRow, rows - 1);
}

void MenuStrip::ToggleFocus() {
    if (Active()) {
        Close();
        return;
    }
    focused_ = true;
    // Gaining focus highlights the first top-level item with no list open.
    hot_ = 0;
    open_ = -1;
    dropHot_ = -1;
}

bool MenuStrip::MouseDown(std::vector<MenuItem>& menu, int windowWidth, int x, int y, bool left) {
    // Disarms Alt so that releasing it after an Alt-click does not toggle focus.
    altArmed_ = false;
    MenuLayout layout = Layout(menu, windowWidth);
    MenuHit hit = HitTestMenuStrip(layout, windowWidth, x, y);
    switch (hit.kind) {
    case MenuHit::Kind::Top: {
        // Presses of other buttons on an item are taken but do nothing.
        if (!left) return true;
        size_t index = layout.top[hit.index];
        // Clicking the item whose list is open closes everything. An enabled item with children
        // opens with no row highlighted, and any other item goes to Choose, which refuses disabled
        // ones.
        if (open_ == hit.index) {
            Close();
        } else if (menu[index].enabled && HasChildren(menu, menu[index].name)) {
            // A fresh layout with this item open is built because `layout` reflects the old open_,
            // and OpenTop reads its rows.
            OpenTop(LayoutMenuStrip(menu, hit.index, windowWidth, measure_), hit.index, -1);
        } else {
            Choose(menu, index);
        }
        return true;
    }
    case MenuHit::Kind::Strip: Close(); return true;
    case MenuHit::Kind::DropBox:
    // Presses inside the drop-down are taken, but the row acts only on release, in MouseUp.
    case MenuHit::Kind::DropItem: return true;
    case MenuHit::Kind::Outside: break;
    }
    // A click outside an active menu only closes it.
    if (!Active()) return false;
    Close();
    return true;
}

bool MenuStrip::MouseUp(std::vector<MenuItem>& menu, int windowWidth, int x, int y, bool left) {
    MenuLayout layout = Layout(menu, windowWidth);
    MenuHit hit = HitTestMenuStrip(layout, windowWidth, x, y);
    // A row is chosen on left release over it, wherever the press began; Choose refuses disabled
    // rows.
    if (hit.kind == MenuHit::Kind::DropItem && left) Choose(menu, layout.drop[hit.index]);
    return hit.kind != MenuHit::Kind::Outside;
}

bool MenuStrip::MouseMove(const std::vector<MenuItem>& menu, int windowWidth, int x, int y) {
    MenuLayout layout = Layout(menu, windowWidth);
    MenuHit hit = HitTestMenuStrip(layout, windowWidth, x, y);
    switch (hit.kind) {
    case MenuHit::Kind::Top: {
        hot_ = hit.index;
        const MenuItem& item = menu[layout.top[hit.index]];
        // With a drop-down open, pointing at another item opens its list.
        if (open_ >= 0 && open_ != hit.index && item.enabled && HasChildren(menu, item.name))
            OpenTop(LayoutMenuStrip(menu, hit.index, windowWidth, measure_), hit.index, -1);
        break;
    }
    case MenuHit::Kind::DropItem: dropHot_ = hit.index; break;
    // On the frame between rows, no row is highlighted.
    case MenuHit::Kind::DropBox: dropHot_ = -1; break;
    case MenuHit::Kind::Strip:
    case MenuHit::Kind::Outside:
        // While the menu is active, hot_ is kept, so keyboard moves continue from it. Moving onto
        // the empty strip keeps the highlighted row.
        if (!Active()) hot_ = -1;
        if (hit.kind == MenuHit::Kind::Outside) dropHot_ = -1;
        break;
    }
    return hit.kind != MenuHit::Kind::Outside;
}

bool MenuStrip::Covers(const std::vector<MenuItem>& menu, int windowWidth, int x, int y) const {
    return HitTestMenuStrip(Layout(menu, windowWidth), windowWidth, x, y).kind != MenuHit::Kind::Outside;
}

bool MenuStrip::KeyDown(std::vector<MenuItem>& menu, int key) {
    // Alt down only arms the toggle that KeyUp fires; the key itself is taken only while the menu
    // is active.
    if (key == kKeyLAlt || key == kKeyRAlt) {
        altArmed_ = true;
        return Active();
    }
    altArmed_ = false;
    // With no top-level items there is nothing to focus, so the state is dropped and the key goes
    // to the game.
    if (!MenuHasTopItems(menu)) {
        Close();
        return false;
    }
    if (key == kKeyF10) {
        ToggleFocus();
        return true;
    }
    if (!Active()) return false;

    // Only the layout's item lists matter here, so the width is immaterial.
    MenuLayout layout = Layout(menu, 0);
    int n = static_cast<int>(layout.top.size());
    // hot_ may be -1 after the pointer left, or stale after the menu changed. It then falls back
    // to the open item, or to item 0 when none is open (clamping -1). n is at least 1 here,
    // because of the check above.
    if (hot_ < 0 || hot_ >= n) hot_ = std::clamp(open_, 0, n - 1);
    const MenuItem& hotItem = menu[layout.top[hot_]];
    bool hotOpens = hotItem.enabled && HasChildren(menu, hotItem.name);
    auto openHot = [&](int firstRow) {
        OpenTop(LayoutMenuStrip(menu, hot_, 0, measure_), hot_, firstRow);
    };
    // rows counts the list of open_, not of hot_; the two differ only when hot_ was just reset.
    int rows = static_cast<int>(layout.drop.size());

    switch (key) {
    case kKeyLeft:
    case kKeyRight: {
        bool wasOpen = open_ >= 0;
        // Wraps around: Left from item 0 with n 3 gives (0 - 1 + 3) % 3 = 2.
        hot_ = (hot_ + (key == kKeyRight ? 1 : -1) + n) % n;
        open_ = -1;
        dropHot_ = -1;
        const MenuItem& next = menu[layout.top[hot_]];
        // Moving while a list is open opens the neighbour's list at its first row. A neighbour
        // without a list is only highlighted, leaving nothing open.
        if (wasOpen && next.enabled && HasChildren(menu, next.name)) openHot(0);
        break;
    }
    case kKeyDown:
        if (open_ < 0) {
            if (hotOpens) openHot(0);
        } else if (rows > 0) {
            // Starting from no highlighted row (-1), Down gives row 0.
            dropHot_ = (dropHot_ + 1) % rows;
        }
        break;
    case kKeyUp:
        if (open_ < 0) {
            if (hotOpens) openHot(1 << 30);  // the last row
        } else if (rows > 0) {
            // Up from no highlighted row, or from the first row, wraps to the last.
            dropHot_ = dropHot_ <= 0 ? rows - 1 : dropHot_ - 1;
        }
        break;
    case kKeyEnter:
    case kKeyNumEnter:
    case kKeySpace:
        if (open_ >= 0) {
            // With a row highlighted, the key chooses it; with none highlighted, it highlights the
            // first row.
            if (dropHot_ >= 0 && dropHot_ < rows) Choose(menu, layout.drop[dropHot_]);
            else dropHot_ = rows > 0 ? 0 : -1;
        } else if (hotOpens) {
            openHot(0);
        } else {
            Choose(menu, layout.top[hot_]);
        }
        break;
    case kKeyEsc:
        // Esc first closes only the list and keeps the keyboard focus; a second Esc drops the
        // focus.
        if (open_ >= 0) {
            open_ = -1;
            dropHot_ = -1;
        } else {
            Close();
        }
        break;
    default: break;
    }
    // While active, the menu takes every key, including those the switch ignores.
    return true;
}

void MenuStrip::KeyUp(const std::vector<MenuItem>& menu, int key) {
    // The toggle fires only if no other key or mouse press came between Alt down and this release.
    if ((key == kKeyLAlt || key == kKeyRAlt) && altArmed_) {
        altArmed_ = false;
        if (MenuHasTopItems(menu)) ToggleFocus();
    }
}

// ---------------------------------------------------------------------------
// Text

MenuText::MenuText() = default;
MenuText::~MenuText() = default;

// Tries the font only once. If it fails, face_ stays null and the default ascent 11 and descent 3
// remain. Metrics are used only when the ascent is positive, and a negative descent counts as 0.
void MenuText::OpenOnce() {
    if (tried_) return;
    tried_ = true;
    // The face is asked for at kMenuFontPixels, the same size FallbackAdvance uses for characters
    // without a glyph.
    face_ = OpenFont("メイリオ", kMenuFontPixels);
    if (!face_) return;
    FontMetrics m = face_->Metrics();
    if (m.ascent > 0) {
        ascent_ = m.ascent;
        descent_ = std::max(0, m.descent);
    }
}

// Misses are cached as an empty optional, so RenderGlyph runs at most once per character. The
// returned pointer stays valid, because inserting into an unordered_map does not move existing
// elements.
const std::optional<Glyph>* MenuText::GlyphFor(char32_t c) {
    OpenOnce();
    auto it = glyphs_.find(c);
    if (it == glyphs_.end()) {
        std::optional<Glyph> g;
        if (face_) g = face_->RenderGlyph(c);
        it = glyphs_.emplace(c, std::move(g)).first;
    }
    return &it->second;
}

namespace {
// Advance of a character the font cannot draw (drawn as a box).
int FallbackAdvance(char32_t c) { return c < 0x80 ? kMenuFontPixels / 2 + 1 : kMenuFontPixels; }
}  // namespace

int MenuText::Width(const std::string& utf8) {
    int w = 0;
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t c = NextUtf8(utf8, &pos);
        const auto* g = GlyphFor(c);
        // Characters without a glyph count the same fallback advance that Draw uses for its box,
        // so measuring and drawing agree.
        w += *g ? (*g)->advance : FallbackAdvance(c);
    }
    return w;
}

void MenuText::Draw(MenuCanvas& canvas, int x, int rowY, int rowH, const std::string& utf8,
                    uint32_t colour) {
    OpenOnce();
    // Centres the ascent-plus-descent line in the row. With rowH 21 and the defaults, baseline =
    // rowY + (21 - 14) / 2 + 11 = rowY + 14.
    int baseline = rowY + (rowH - (ascent_ + descent_)) / 2 + ascent_;
    int pen = x;
    for (size_t pos = 0; pos < utf8.size();) {
        char32_t c = NextUtf8(utf8, &pos);
        const auto* g = GlyphFor(c);
        if (!*g) {
            // A hollow box where the font has no glyph.
            int adv = FallbackAdvance(c);
            // The box stands on the baseline, three quarters of the ascent high, inset one pixel
            // on the left.
            int top = baseline - ascent_ * 3 / 4;
            int w = adv - 2, h = ascent_ * 3 / 4;
            FillRect(canvas, pen + 1, top, w, 1, colour);
            FillRect(canvas, pen + 1, top + h - 1, w, 1, colour);
            FillRect(canvas, pen + 1, top, 1, h, colour);
            FillRect(canvas, pen + w, top, 1, h, colour);
            pen += adv;
            continue;
        }
        const Glyph& glyph = **g;
        // glyph.left shifts the bitmap right of the pen, and glyph.top is its height above the
        // baseline.
        int gx = pen + glyph.left, gy = baseline - glyph.top;
        for (int row = 0; row < glyph.h; ++row) {
            int cy = gy + row;
            if (cy < 0 || cy >= canvas.h) continue;
            uint32_t* dst = canvas.pixels + size_t(cy) * canvas.pitch;
            for (int col = 0; col < glyph.w; ++col) {
                int cx = gx + col;
                int grey = glyph.grey[size_t(row) * glyph.w + col];
                // Each pixel is clipped on its own, and zero coverage is skipped, leaving the
                // background untouched.
                if (cx < 0 || cx >= canvas.w || grey == 0) continue;
                dst[cx] = MixGrey(dst[cx], colour, grey);
            }
        }
        pen += glyph.advance;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void DrawMenuStrip(MenuCanvas& canvas, const std::vector<MenuItem>& menu, const MenuLayout& layout,
                   const MenuStrip& state, MenuText& text) {
    FillRect(canvas, 0, 0, canvas.w, canvas.h, kStripFill);
    // The strip's bottom row is its edge line, and the highlights and text stay above it.
    FillRect(canvas, 0, canvas.h - 1, canvas.w, 1, kStripEdge);
    for (size_t i = 0; i < layout.top.size(); ++i) {
        const MenuRect& r = layout.topRects[i];
        const MenuItem& item = menu[layout.top[i]];
        int pos = static_cast<int>(i);
        // The open item is highlighted even when disabled; the hot item only when enabled. The
        // highlight leaves one pixel above and two below, clear of the edge line.
        if (pos == state.Open() || (pos == state.Hot() && item.enabled))
            FillRect(canvas, r.x, r.y + 1, r.w, r.h - 3, kHotFill);
        text.Draw(canvas, r.x + kMenuItemPadding, r.y, r.h - 1, item.name,
                  item.enabled ? kTextColour : kDisabledText);
    }
}

void DrawMenuDrop(MenuCanvas& canvas, const std::vector<MenuItem>& menu, const MenuLayout& layout,
                  const MenuStrip& state, MenuText& text) {
    const MenuRect& box = layout.dropBox;
    // Filling the whole canvas with the frame colour and then the inside leaves a one-pixel frame.
    // Rows are moved from window coordinates into the canvas by subtracting the box origin.
    FillRect(canvas, 0, 0, canvas.w, canvas.h, kDropFrame);
    FillRect(canvas, 1, 1, canvas.w - 2, canvas.h - 2, kDropFill);
    for (size_t k = 0; k < layout.drop.size(); ++k) {
        MenuRect r = layout.dropRects[k];
        r.x -= box.x;
        r.y -= box.y;
        const MenuItem& item = menu[layout.drop[k]];
        // A highlighted row is filled only when enabled, so disabled rows never look selectable.
        if (static_cast<int>(k) == state.DropHot() && item.enabled)
            FillRect(canvas, r.x, r.y, r.w, r.h, kHotFill);
        text.Draw(canvas, r.x + kMenuDropPadding, r.y, r.h, item.name,
                  item.enabled ? kTextColour : kDisabledText);
    }
}

}  // namespace kove
