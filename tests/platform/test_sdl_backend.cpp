// The window backend's pure parts: the key table, the picture geometry and
// mouse mapping, held-back releases, and the menu strip's layout and input
// handling. Nothing here opens a window.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/sdl/menu_strip.h"
#include "platform/sdl/scancodes.h"
#include "platform/sdl/sdl_backend.h"

namespace kove {
namespace {

// SDL scancodes are USB HID keyboard usage numbers.
namespace hid {
constexpr int A = 4, Digit1 = 30, Digit0 = 39, Enter = 40, Esc = 41, Backspace = 42, Tab = 43;
constexpr int Space = 44, F1 = 58, F10 = 67, F11 = 68, F12 = 69, Insert = 73, Home = 74;
constexpr int PageUp = 75, Delete = 76, End = 77, PageDown = 78, Right = 79, Left = 80;
constexpr int Down = 81, Up = 82, KpEnter = 88, LCtrl = 224, LShift = 225, LAlt = 226;
constexpr int RCtrl = 228, RShift = 229, RAlt = 230;
}  // namespace hid

TEST(SdlScancodes, EveryKeyAndScancodeAppearsOnce) {
    std::set<int> keys, scancodes;
    for (const auto& m : ScancodeTable()) {
        EXPECT_GE(m.key, 1);
        EXPECT_LE(m.key, 255);
        EXPECT_TRUE(keys.insert(m.key).second) << "key " << m.key << " twice";
        EXPECT_TRUE(scancodes.insert(m.sdlScancode).second) << "scancode " << m.sdlScancode << " twice";
        EXPECT_EQ(KeyFromScancode(m.sdlScancode), m.key);
    }
}

TEST(SdlScancodes, NamedKeysHaveTheirSetOneNumbers) {
    struct Case {
        int scancode, key;
    } cases[] = {
        {hid::Esc, key::Esc},         {hid::Enter, key::Enter},       {hid::LCtrl, key::LCtrl},
        {hid::RCtrl, key::RCtrl},     {hid::LShift, key::LShift},     {hid::RShift, key::RShift},
        {hid::Space, key::Space},     {hid::F1, key::F1},             {hid::KpEnter, key::NumEnter},
        {hid::Home, key::Home},       {hid::Up, key::Up},             {hid::PageUp, key::PageUp},
        {hid::Left, key::Left},       {hid::Right, key::Right},       {hid::End, key::End},
        {hid::Down, key::Down},       {hid::PageDown, key::PageDown}, {hid::Delete, key::Delete},
        {hid::Insert, 210},           {hid::Backspace, 14},           {hid::Tab, 15},
        {hid::F10, 68},               {hid::F11, 87},                 {hid::F12, 88},
        {hid::LAlt, 56},              {hid::RAlt, 184},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyFromScancode(c.scancode), c.key) << "scancode " << c.scancode;
}

TEST(SdlScancodes, LettersDigitsAndFunctionKeysFollowTheKeyboardRows) {
    // Set-1 numbers run along the rows of the keyboard.
    const struct {
        const char* row;
        int first;
    } rows[] = {{"qwertyuiop", 16}, {"asdfghjkl", 30}, {"zxcvbnm", 44}};
    for (const auto& r : rows)
        for (int i = 0; r.row[i]; ++i)
            EXPECT_EQ(KeyFromScancode(hid::A + (r.row[i] - 'a')), r.first + i) << r.row[i];
    for (int d = 0; d < 9; ++d) EXPECT_EQ(KeyFromScancode(hid::Digit1 + d), 2 + d);
    EXPECT_EQ(KeyFromScancode(hid::Digit0), 11);
    for (int f = 0; f < 10; ++f) EXPECT_EQ(KeyFromScancode(hid::F1 + f), key::F1 + f);
}

TEST(SdlScancodes, UnknownScancodesHaveNoKey) {
    for (int sc : {0, -1, 3, 100000}) EXPECT_EQ(KeyFromScancode(sc), 0) << sc;
}

// ---------------------------------------------------------------------------
// Geometry

TEST(SdlGeometry, PictureKeepsItsShapeCentredBelowTheStrip) {
    struct Case {
        int clientW, clientH, stripH, bbW, bbH;
        ViewRect want;
    } cases[] = {
        {640, 502, 22, 640, 480, {0, 22, 640, 480}},     // exact fit under the strip
        {1000, 480, 0, 640, 480, {180, 0, 640, 480}},    // bars left and right
        {640, 600, 0, 640, 480, {0, 60, 640, 480}},      // bars above and below
        {1280, 720, 0, 800, 600, {160, 0, 960, 720}},    // 4:3 on 16:9
        {1920, 1080, 0, 1280, 720, {0, 0, 1920, 1080}},  // same shape, scaled up
        {1001, 1000, 0, 3, 2, {0, 166, 1001, 667}},      // rounded height
        {640, 20, 22, 640, 480, {0, 22, 0, 0}},          // no room under the strip
    };
    for (const auto& c : cases)
        EXPECT_EQ(PictureRect(c.clientW, c.clientH, c.stripH, c.bbW, c.bbH), c.want)
            << c.clientW << "x" << c.clientH << " strip " << c.stripH;
}

TEST(SdlGeometry, WindowPointsMapToBackBufferPixelsClamped) {
    const ViewRect doubled{0, 22, 1280, 960};
    struct Case {
        int wx, wy, bx, by;
    } cases[] = {
        {0, 22, 0, 0},         {1, 23, 0, 0},   {2, 25, 1, 1},       {1279, 981, 639, 479},
        {-5, 0, 0, 0},          // over the strip and left of the window: nearest edge
        {5000, 5000, 639, 479}, // beyond the window
    };
    for (const auto& c : cases) {
        int bx = -1, by = -1;
        WindowToBackBuffer(doubled, 640, 480, c.wx, c.wy, &bx, &by);
        EXPECT_EQ(bx, c.bx) << c.wx << "," << c.wy;
        EXPECT_EQ(by, c.by) << c.wx << "," << c.wy;
    }
    // On a bar: the nearest pixel of the picture.
    int bx = -1, by = -1;
    WindowToBackBuffer({180, 0, 640, 480}, 640, 480, 100, 240, &bx, &by);
    EXPECT_EQ(bx, 0);
    EXPECT_EQ(by, 240);
}

TEST(SdlGeometry, BackBufferPixelsRoundTripThroughTheWindow) {
    // Warping the mouse to a pixel must read back as that pixel at any
    // scale of 1 or more.
    const ViewRect pictures[] = {{0, 0, 640, 480}, {7, 22, 960, 720}, {160, 0, 1280, 960}, {0, 3, 1093, 820}};
    for (const auto& p : pictures) {
        for (int b = 0; b < 640; ++b) {
            int wx = 0, wy = 0, bx = -1, by = -1;
            BackBufferToWindow(p, 640, 480, b, b * 3 / 4, &wx, &wy);
            WindowToBackBuffer(p, 640, 480, wx, wy, &bx, &by);
            ASSERT_EQ(bx, b) << "picture " << p.w << "x" << p.h;
            ASSERT_EQ(by, b * 3 / 4) << "picture " << p.w << "x" << p.h;
        }
    }
}

TEST(SdlGeometry, ClientSizeAndScaleAreInverse) {
    int w = 0, h = 0;
    ClientSizeForScale(640, 480, 1.0, 1.0, 22, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 502);
    // The scale that fits a 768-high game into a 700-high work area.
    ClientSizeForScale(1024, 768, 700.0 / 832, 700.0 / 832, 0, &w, &h);
    EXPECT_EQ(w, 862);
    EXPECT_EQ(h, 646);

    double sx = 0, sy = 0;
    ScaleForClientSize(1280, 982, 22, 640, 480, &sx, &sy);
    EXPECT_DOUBLE_EQ(sx, 2.0);
    EXPECT_DOUBLE_EQ(sy, 2.0);
    // A size the user dragged to reads as a scale that gives that size back.
    for (int cw : {333, 640, 977, 1913}) {
        int ch = cw * 3 / 4 + 22;
        ScaleForClientSize(cw, ch, 22, 640, 480, &sx, &sy);
        ClientSizeForScale(640, 480, sx, sy, 22, &w, &h);
        EXPECT_EQ(w, cw);
        EXPECT_EQ(h, ch);
    }
}

TEST(SdlPressLatch, ATapInsideOnePumpIsSeenForOneFrame) {
    InputState in;
    PressLatch latch;
    latch.PressButton(in, 1);
    latch.ReleaseButton(in, 1);
    latch.PressKey(in, key::Enter);
    latch.ReleaseKey(in, key::Enter);
    EXPECT_EQ(in.buttons, 1);
    EXPECT_EQ(in.keys[key::Enter], 1);
    latch.NextPump(in);
    EXPECT_EQ(in.buttons, 0);
    EXPECT_EQ(in.keys[key::Enter], 0);
}

TEST(SdlPressLatch, ReleasesInALaterPumpAndRepressesActAtOnce) {
    InputState in;
    PressLatch latch;
    latch.PressButton(in, 2);
    latch.NextPump(in);
    latch.ReleaseButton(in, 2);  // held over a pump: released now
    EXPECT_EQ(in.buttons, 0);

    latch.PressKey(in, key::Space);
    latch.ReleaseKey(in, key::Space);
    latch.PressKey(in, key::Space);  // pressed again: stays down
    latch.NextPump(in);
    EXPECT_EQ(in.keys[key::Space], 1);

    latch.PressButton(in, 4);
    latch.ReleaseAll(in);
    latch.NextPump(in);
    EXPECT_EQ(in.buttons, 0);
    EXPECT_EQ(in.keys[key::Space], 0);
}

// ---------------------------------------------------------------------------
// Menu strip

// Every character is 10 pixels wide.
int TenPerChar(const std::string& s) { return static_cast<int>(s.size()) * 10; }

class SdlMenuStrip : public ::testing::Test {
protected:
    // File ▸ Title, Quit | Save | Load (greyed) | View ▸ Standard size, Maximise
    std::vector<MenuItem> menu{
        {"", "File", true, false},      {"File", "Title", true, false},
        {"File", "Quit", true, false},  {"", "Save", true, false},
        {"", "Load", false, false},     {"", "View", true, false},
        {"View", "Standard size", false, false}, {"View", "Maximise", true, false},
    };
    static constexpr int kWidth = 640;
    MenuStrip strip{TenPerChar};

    bool Chosen(const std::string& name) const {
        for (const auto& m : menu)
            if (m.name == name) return m.chosen;
        return false;
    }
    int ChosenCount() const {
        int n = 0;
        for (const auto& m : menu) n += m.chosen;
        return n;
    }
    // Centre of a top-level item / drop-down row.
    MenuRect Top(int i) const { return strip.Layout(menu, kWidth).topRects[i]; }
    MenuRect Row(int k) const { return strip.Layout(menu, kWidth).dropRects[k]; }
    bool Click(const MenuRect& r) {
        bool down = strip.MouseDown(menu, kWidth, r.x + r.w / 2, r.y + r.h / 2, true);
        bool up = strip.MouseUp(menu, kWidth, r.x + r.w / 2, r.y + r.h / 2, true);
        return down && up;
    }
};

TEST_F(SdlMenuStrip, LaysOutTopItemsAndTheOpenDropDown) {
    MenuLayout closed = LayoutMenuStrip(menu, -1, kWidth, TenPerChar);
    ASSERT_EQ(closed.top, (std::vector<size_t>{0, 3, 4, 5}));
    EXPECT_EQ(closed.topRects[0], (MenuRect{2, 0, 56, kMenuStripHeight}));
    EXPECT_EQ(closed.topRects[3], (MenuRect{170, 0, 56, kMenuStripHeight}));
    EXPECT_EQ(closed.open, -1);
    EXPECT_TRUE(closed.drop.empty());

    MenuLayout file = LayoutMenuStrip(menu, 0, kWidth, TenPerChar);
    EXPECT_EQ(file.open, 0);
    EXPECT_EQ(file.drop, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(file.dropBox, (MenuRect{2, 22, kMenuDropMinWidth, 44}));
    EXPECT_EQ(file.dropRects[1], (MenuRect{4, 44, kMenuDropMinWidth - 4, 20}));

    // A leaf has no drop-down; a drop-down near the right edge moves left.
    EXPECT_EQ(LayoutMenuStrip(menu, 1, kWidth, TenPerChar).open, -1);
    MenuLayout view = LayoutMenuStrip(menu, 3, 200, TenPerChar);
    EXPECT_EQ(view.dropBox.w, 13 * 10 + 2 * kMenuDropPadding + 2 * kMenuDropBorder);
    EXPECT_EQ(view.dropBox.x, 200 - view.dropBox.w);
}

TEST_F(SdlMenuStrip, HitTestingFindsItemsRowsFrameAndOutside) {
    MenuLayout file = LayoutMenuStrip(menu, 0, kWidth, TenPerChar);
    using K = MenuHit::Kind;
    struct Case {
        int x, y;
        MenuHit want;
    } cases[] = {
        {10, 5, {K::Top, 0}},     {200, 21, {K::Top, 3}},  {300, 5, {K::Strip, -1}},
        {1, 5, {K::Strip, -1}},   {10, 30, {K::DropItem, 0}}, {10, 50, {K::DropItem, 1}},
        {2, 22, {K::DropBox, -1}}, {10, 200, {}},          {kWidth, 5, {}}, {150, 30, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(HitTestMenuStrip(file, kWidth, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(SdlMenuStrip, ClickingOpensClosesAndChooses) {
    EXPECT_TRUE(Click(Top(0)));
    EXPECT_EQ(strip.Open(), 0);
    EXPECT_TRUE(strip.Active());
    EXPECT_TRUE(Click(Top(0)));  // again: closed
    EXPECT_EQ(strip.Open(), -1);
    EXPECT_FALSE(strip.Active());

    EXPECT_TRUE(Click(Top(1)));  // Save: a leaf is chosen at once
    EXPECT_TRUE(Chosen("Save"));
    EXPECT_FALSE(strip.Active());

    EXPECT_TRUE(Click(Top(2)));  // Load is greyed: taken, nothing chosen
    EXPECT_FALSE(Chosen("Load"));

    EXPECT_TRUE(Click(Top(0)));
    EXPECT_TRUE(Click(Row(1)));  // File > Quit
    EXPECT_TRUE(Chosen("Quit"));
    EXPECT_EQ(strip.Open(), -1);
    EXPECT_EQ(ChosenCount(), 2);
}

TEST_F(SdlMenuStrip, PressOnItemAndReleaseOnRowChooses) {
    MenuRect file = Top(0);
    EXPECT_TRUE(strip.MouseDown(menu, kWidth, file.x + 5, 5, true));
    MenuRect quit = Row(1);
    EXPECT_TRUE(strip.MouseMove(menu, kWidth, quit.x + 5, quit.y + 5));
    EXPECT_EQ(strip.DropHot(), 1);
    EXPECT_TRUE(strip.MouseUp(menu, kWidth, quit.x + 5, quit.y + 5, true));
    EXPECT_TRUE(Chosen("Quit"));
}

TEST_F(SdlMenuStrip, GreyedRowsAndOtherButtonsChooseNothing) {
    Click(Top(3));
    MenuRect standard = Row(0);  // greyed
    EXPECT_TRUE(Click(standard));
    EXPECT_FALSE(Chosen("Standard size"));
    EXPECT_EQ(strip.Open(), 3);  // still open
    MenuRect maximise = Row(1);
    EXPECT_TRUE(strip.MouseDown(menu, kWidth, maximise.x + 5, maximise.y + 5, false));
    EXPECT_TRUE(strip.MouseUp(menu, kWidth, maximise.x + 5, maximise.y + 5, false));
    EXPECT_EQ(ChosenCount(), 0);
}

TEST_F(SdlMenuStrip, ClicksOutsideReachTheGameUnlessTheyCloseTheMenu) {
    EXPECT_FALSE(strip.MouseDown(menu, kWidth, 300, 300, true));
    EXPECT_FALSE(strip.MouseUp(menu, kWidth, 300, 300, true));
    EXPECT_FALSE(strip.MouseMove(menu, kWidth, 300, 300));
    EXPECT_TRUE(strip.Covers(menu, kWidth, 300, 5));

    Click(Top(0));
    EXPECT_TRUE(strip.Covers(menu, kWidth, 10, 40));  // over the drop-down
    EXPECT_TRUE(strip.MouseDown(menu, kWidth, 300, 300, true));  // closes, taken
    EXPECT_FALSE(strip.Active());
    EXPECT_EQ(ChosenCount(), 0);
}

TEST_F(SdlMenuStrip, PointingAtAnotherItemMovesTheOpenDropDown) {
    Click(Top(0));
    MenuRect view = Top(3);
    strip.MouseMove(menu, kWidth, view.x + 5, 5);
    EXPECT_EQ(strip.Open(), 3);
    MenuRect save = Top(1);
    strip.MouseMove(menu, kWidth, save.x + 5, 5);  // a leaf: the list stays
    EXPECT_EQ(strip.Open(), 3);
    EXPECT_EQ(strip.Hot(), 1);
}

TEST_F(SdlMenuStrip, KeyboardWalksTheMenu) {
    constexpr int F10 = 68, Alt = 56;
    EXPECT_FALSE(strip.KeyDown(menu, key::Delete));  // not focused: the game's key
    EXPECT_TRUE(strip.KeyDown(menu, F10));
    EXPECT_TRUE(strip.Active());
    EXPECT_EQ(strip.Hot(), 0);
    EXPECT_TRUE(strip.KeyDown(menu, key::Delete));  // focused: every key is the menu's

    EXPECT_TRUE(strip.KeyDown(menu, key::Down));  // opens File on its first row
    EXPECT_EQ(strip.Open(), 0);
    EXPECT_EQ(strip.DropHot(), 0);
    strip.KeyDown(menu, key::Down);
    EXPECT_EQ(strip.DropHot(), 1);
    strip.KeyDown(menu, key::Down);  // wraps
    EXPECT_EQ(strip.DropHot(), 0);
    strip.KeyDown(menu, key::Up);
    EXPECT_EQ(strip.DropHot(), 1);
    strip.KeyDown(menu, key::Enter);
    EXPECT_TRUE(Chosen("Quit"));
    EXPECT_FALSE(strip.Active());

    // Alt pressed and released alone focuses; Right moves; Enter on a leaf chooses.
    EXPECT_FALSE(strip.KeyDown(menu, Alt));
    strip.KeyUp(menu, Alt);
    EXPECT_TRUE(strip.Active());
    strip.KeyDown(menu, key::Right);
    EXPECT_EQ(strip.Hot(), 1);
    strip.KeyDown(menu, key::NumEnter);
    EXPECT_TRUE(Chosen("Save"));
    EXPECT_FALSE(strip.Active());

    // Alt with another key in between does not.
    strip.KeyDown(menu, Alt);
    strip.KeyDown(menu, key::Enter);
    strip.KeyUp(menu, Alt);
    EXPECT_FALSE(strip.Active());
}

TEST_F(SdlMenuStrip, KeyboardMovesOpenListsAndEscClosesOneLevel) {
    strip.KeyDown(menu, 68);
    strip.KeyDown(menu, key::Down);  // File open
    strip.KeyDown(menu, key::Left);  // wraps to View, which opens
    EXPECT_EQ(strip.Hot(), 3);
    EXPECT_EQ(strip.Open(), 3);
    strip.KeyDown(menu, key::Enter);  // first row is greyed: nothing
    EXPECT_EQ(ChosenCount(), 0);
    EXPECT_EQ(strip.Open(), 3);
    strip.KeyDown(menu, key::Left);  // Load is a leaf: the list closes
    EXPECT_EQ(strip.Hot(), 2);
    EXPECT_EQ(strip.Open(), -1);
    strip.KeyDown(menu, key::Enter);  // greyed leaf
    EXPECT_EQ(ChosenCount(), 0);

    strip.KeyDown(menu, key::Right);
    strip.KeyDown(menu, key::Up);  // opens on the last row
    EXPECT_EQ(strip.DropHot(), 1);
    strip.KeyDown(menu, key::Esc);  // closes the list, keeps the focus
    EXPECT_EQ(strip.Open(), -1);
    EXPECT_TRUE(strip.Active());
    strip.KeyDown(menu, key::Esc);
    EXPECT_FALSE(strip.Active());
}

TEST_F(SdlMenuStrip, ARebuiltMenuClosesTheOpenList) {
    strip.Sync(menu);
    Click(Top(3));
    strip.Sync(menu);  // unchanged
    EXPECT_EQ(strip.Open(), 3);
    menu.erase(menu.begin() + 6);  // "Standard size" removed
    strip.Sync(menu);
    EXPECT_FALSE(strip.Active());

    // With no top-level items, F10 is the game's.
    std::vector<MenuItem> none;
    EXPECT_FALSE(strip.KeyDown(none, 68));
    EXPECT_FALSE(MenuHasTopItems(none));
    EXPECT_TRUE(MenuHasTopItems(menu));
}

}  // namespace
}  // namespace kove
