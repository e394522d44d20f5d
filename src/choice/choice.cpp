// The menu of a SELECT: buttons built from the choice pictures of the
// text window ("sys_sel", the highlighted "sys_sel2") with the option
// texts drawn into pictures of their own, hovering with its sound, the
// click that enters an option, and the choices subsystem.
#include "choice/choice.h"

#include <cstdint>
#include <string>

#include "debug/diagnostics.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "script/interpreter.h"

namespace kove {

namespace {

// The size of a button when the text window has no choice picture.
constexpr int kFallbackButtonWidth = 500, kFallbackButtonHeight = 40;
constexpr int kDefaultSpacing = 20;
// The transition that shows the menu.
constexpr int kMenuTransition = 2;
// Text colours of the buttons: normal and highlighted (S32, S33).
constexpr int kButtonTextColour = svar::TextColour(2);
constexpr int kLitButtonTextColour = svar::TextColour(3);

ChoiceState& Choice(Engine& e) { return e.st.choice; }

// A new transparent w × h picture with `text` centred across it at the
// configured text offset.
KitSoftImageHandle TextPicture(Engine& e, const std::string& text, int w, int h, uint32_t colour) {
    KitSoftImageHandle soft = KitCreateSoftImageARGB(e.kit, w, h);
    if (soft == kKitNoSoftImage) return soft;
    KitFillSoftImage(e.kit, soft, 0, 0, 0, 0);
    const int advance = SVar(e, svar::kGlyphAdvance);
    // A single-byte character is half an advance wide.
    const int64_t x = (int64_t(w) - int64_t(text.size()) * advance / 2) / 2;
    e.services.glyphs->DrawTextToImage(e, text, int(x), ConfigValue(e, cfgval::kChoiceTextOffset), soft, advance, colour);
    return soft;
}

// The drawable copies of a button's text pictures.
void MakeButtonGraphs(Engine& e, ChoiceButton& b) {
    b.textGraph.Reset(e.kit, b.text ? KitCreateImageFromSoft(e.kit, b.text.get()) : kKitNoGraph);
    b.litTextGraph.Reset(e.kit, b.litText ? KitCreateImageFromSoft(e.kit, b.litText.get()) : kKitNoGraph);
}

// The menu's centre line: configured, else half the text window's top
// while the window is shown, else half the screen.
int MenuCentreY(Engine& e) {
    if (int y = ConfigValue(e, cfgval::kChoiceCentreY); y != 0) return y;
    if (SVar(e, svar::kWindowShown)) return SVar(e, svar::kWindowY) / 2;
    return e.st.config.gameHeight / 2;
}

void DrawButtons(Engine& e, int ox, int oy) {
    const ChoiceState& ch = Choice(e);
    const WindowState& w = e.st.window;
    KitSetBlendMode(e.kit, BlendMode::Alpha, 255);
    for (int i = 0; i < ch.presented; ++i) {
        const ChoiceButton& b = ch.buttons[size_t(i)];
        const bool lit = ch.hovered == i + 1;
        const KitGraphHandle box = lit && w.choiceBoxHighlightedGraph ? w.choiceBoxHighlightedGraph.get()
                                                                       : w.choiceBoxGraph.get();
        if (box != kKitNoGraph) KitDrawImage(e.kit, ox + b.left, oy + b.top, box, 1);
        const KitGraphHandle text = lit ? b.litTextGraph.get() : b.textGraph.get();
        if (text != kKitNoGraph) KitDrawImage(e.kit, ox + b.left, oy + b.top, text, 1);
    }
}

}  // namespace

void ShowChoiceMenu(Engine& e) {
    ChoiceState& ch = Choice(e);
    const ChoiceDepthEntry& entry = ch.depths[size_t(ch.depth)];
    BeginTransition(e, kMenuTransition);
    int w = kFallbackButtonWidth, h = kFallbackButtonHeight;
    if (e.st.window.choiceBox) KitSoftImageSize(e.kit, e.st.window.choiceBox.get(), &w, &h);
    const int centre = MenuCentreY(e);
    int x = ConfigValue(e, cfgval::kChoiceButtonX);
    if (x == 0) x = (e.st.config.gameWidth - w) / 2;
    int spacing = ConfigValue(e, cfgval::kChoiceSpacing);
    if (spacing == 0) spacing = kDefaultSpacing;
    const int count = entry.visibleCount;
    ch.presented = count;
    ch.hovered = 0;
    for (int i = 0; i < count; ++i) {
        ChoiceButton& b = ch.buttons[size_t(i)];
        const std::string& text = entry.text[size_t(i)];
        b.text.Reset(e.kit, TextPicture(e, text, w, h, uint32_t(SVar(e, kButtonTextColour))));
        b.litText.Reset(e.kit, TextPicture(e, text, w, h, uint32_t(SVar(e, kLitButtonTextColour))));
        MakeButtonGraphs(e, b);
        b.top = centre + (h + spacing) * i - (h + spacing) * count / 2;
        b.bottom = b.top + h;
        b.left = x;
        b.right = x + w;
    }
    if (count > 0 && e.st.vars.G[gvar::kCursorToChoice]) {
        const ChoiceButton& first = ch.buttons[0];
        KitSetMousePos(e.kit, e.st.run.originX + first.left + 1, e.st.run.originY + first.top + 1);
    }
    OpenScreen(e, ScreenId::ChoiceMenu);
}

int ChoiceHover(Engine& e) {
    ChoiceState& ch = Choice(e);
    const int mx = e.st.run.mouseX, my = e.st.run.mouseY;
    const bool map = ScreenOpen(e, ScreenId::ClickMap);
    int hovered = 0;
    for (int i = 0; i < ch.presented && hovered == 0; ++i) {
        const ChoiceButton& b = ch.buttons[size_t(i)];
        const MapArea& a = ch.map.areas[size_t(i)];
        const int left = map ? a.left : b.left, right = map ? a.right : b.right;
        const int top = map ? a.top : b.top, bottom = map ? a.bottom : b.bottom;
        if (mx >= left && mx < right && my >= top && my < bottom) hovered = i + 1;
    }
    if (hovered != 0 && hovered != ch.hovered) e.services.sound->PlaySystemSound(e, kSystemSoundHover);
    ch.hovered = hovered;
    return hovered;
}

bool ChoiceClick(Engine& e, int flags) {
    ChoiceState& ch = Choice(e);
    const bool map = ScreenOpen(e, ScreenId::ClickMap);
    int target = 0;
    if ((flags & kKitMouseRight) && ch.cancelTarget != 0) {
        target = ch.cancelTarget;
    } else if ((flags & kKitMouseLeft) && ch.hovered != 0) {
        e.services.sound->PlaySystemSound(e, kSystemSoundDecision);
        target = map ? ch.map.areas[size_t(ch.hovered - 1)].target
                     : ch.depths[size_t(ch.depth)].target[size_t(ch.hovered - 1)];
    } else {
        return false;
    }
    // The option runs in the slot that ran the construct.
    ContinueSlotAt(e, ch.slot, target);
    if (map) {
        CloseClickMap(e, true);
    } else {
        CloseChoiceMenu(e);
        if (!e.st.vars.G[gvar::kSkipAfterChoice]) {
            e.st.run.SkipMode = 0;
            SVar(e, svar::kSkipping) = 0;
        }
        e.services.text->EndMessage(e);
    }
    // The story goes on with the chosen option.
    OpenScreen(e, ScreenId::Story);
    return true;
}

void ForgetChoiceFlags(Engine& e) {
    Choice(e).cancelTarget = 0;
    Choice(e).hovered = 0;
}

void CloseChoiceMenu(Engine& e) {
    ChoiceState& ch = Choice(e);
    for (ChoiceButton& b : ch.buttons) b = ChoiceButton();
    ch.presented = 0;
    ch.hovered = 0;
    ch.cancelTarget = 0;
}

// ---------------------------------------------------------------------------

bool ChoiceItemsScreen::Pressed(Engine& e, int flags) {
    ChoiceHover(e);
    return ChoiceClick(e, flags);
}

bool ChoiceItemsScreen::Hover(Engine& e) {
    ChoiceHover(e);
    return true;
}

void ChoiceMenuScreen::Close(Engine& e) { CloseChoiceMenu(e); }
void ChoiceMenuScreen::Draw(Engine& e) { DrawButtons(e, e.st.run.originX, e.st.run.originY); }
void ChoiceMenuScreen::DrawThumbnail(Engine& e) { DrawButtons(e, 0, 0); }

void ChoiceMenuScreen::RestoreImages(Engine& e) {
    ChoiceState& ch = Choice(e);
    for (int i = 0; i < ch.presented; ++i) MakeButtonGraphs(e, ch.buttons[size_t(i)]);
}

void ClickMapScreen::Close(Engine& e) { CloseClickMap(e, false); }
void ClickMapScreen::Draw(Engine& e) { DrawClickMap(e, e.st.run.originX, e.st.run.originY, true); }
void ClickMapScreen::DrawThumbnail(Engine& e) { DrawClickMap(e, 0, 0, false); }
void ClickMapScreen::RestoreImages(Engine& e) { RestoreClickMap(e); }

Choices::Choices(Engine& e) : Subsystem("choices") {
    RegisterChoiceCommands(e);
    e.screens.Register(ScreenId::ChoiceMenu, menu_);
    e.screens.Register(ScreenId::ClickMap, map_);
}

void Choices::ResetGame(Engine& e) {
    CloseChoiceMenu(e);
    Choice(e).map = ClickMapState();
    for (ChoiceDepthEntry& d : Choice(e).depths) d.visibleCount = 0;
}

}  // namespace kove
