// The quick buttons of the text window: their pictures, hovering with its
// growth, clicks and what each button does; and the panic picture that
// button 16 shows.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "compile/list_field.h"
#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "graph/image_cache.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/os.h"
#include "script/interpreter.h"
#include "script/variables.h"
#include "window/text_window.h"

namespace kove {

namespace {

// The button, highlight and _system names are looked up among the game's pictures and scripts,
// while the panic picture is read as a file from the game folder.
inline constexpr const char* kHighlightPicture = "SYS_QB_ON";
inline constexpr const char* kHighlightPicture2 = "SYS_QB_ON2";
inline constexpr const char* kSystemDefinition = "_system";
inline constexpr const char* kPanicPicture = "PANIC.BMP";

// The hide-window button fades the window out over this many ms.
constexpr int kHideWindowMs = 1000;
// The pop value grows this much a frame while hovered, shrinks this much
// otherwise; a button drawn with pop p is (p + 100) % of its size.
constexpr int kPopGrowth = 10, kPopShrink = 5;
// Auto mode's countdown from a speed 0..255: (255 − speed) / 16 + 1.
constexpr int kFastestAuto = 255, kAutoSpeedStep = 16;
// The highlight of style 1 that button 2 has of its own.
constexpr int kButtonWithOwnHighlight = 2;


// For example n = 3 with 'B' gives "SYS_QB03B". 'A' is the normal picture, 'B' the hover picture
// and 'C' the active one, as DrawQuickButtons uses them.
std::string ButtonPictureName(int n, char state) {
    char name[16];
    std::snprintf(name, sizeof name, "SYS_QB%02d%c", n, state);
    return name;
}

// A drawable picture read by name and its size; none when the game has none.
KitGraphHandle ReadGraph(Engine& e, const std::string& name, int* w = nullptr, int* h = nullptr) {
    // The soft image is freed when soft goes out of scope; only the drawable copy is kept. The
    // size is written only when both pointers are given and the picture exists, so a missing
    // picture leaves w and h as they were.
    OwnedSoftImage soft(e.kit, ReadPictureDirect(e, name));
    if (soft && w && h) KitSoftImageSize(e.kit, soft.get(), w, h);
    return DrawableCopy(e, soft);
}


// Buttons 5..8 (saving and loading) and 11 (status) are gone in a replayed
// scene.
bool Hidden(Engine& e, int n) {
    return SVar(e, svar::kPlayContext) == kReplayingScene &&
           ((n >= kQuickSave && n <= kQuickLoadScreen) || n == kQuickStatus);
}

// State -1 marks a button without a normal picture. Buttons are numbered from 1, so button n is
// quick[n - 1].
bool Shown(Engine& e, int n) { return e.st.window.quick[size_t(n - 1)].state >= 0 && !Hidden(e, n); }

// Whether button n may be hovered now.
bool Hoverable(Engine& e, int n) {
    // Blocked clicks stop hovering on every button. Otherwise saving is refused only in menu state
    // 2, loading is allowed only in menu state 0, and both need the in-game context.
    const int menu = SVar(e, svar::kMenuControl), context = SVar(e, svar::kPlayContext);
    if (SVar(e, svar::kClicksBlocked) != 0) return false;
    switch (n) {
        // Skip can be hovered when the skip-mode setting is nonzero or the current message has
        // been read.
        case kQuickSkip: return GVar(e, gvar::kSkipMode) != 0 || SVar(e, svar::kMessageRead) != 0;
        case kQuickSave:
        case kQuickSaveScreen: return menu != 2 && context == kInGame;
        case kQuickLoad:
        case kQuickLoadScreen: return menu == 0 && context == kInGame;
        case kQuickStatus: return context != kReplayingScene;
        default: return true;
    }
}

// Turning skip on or off always ends auto mode. With setting 0 skip runs only over read text, and
// an unread message turns it off. With setting 1 an unread message flips a skip request instead:
// unread, not skipping, request off gives request on with SkipMode still 0. Any other setting
// toggles skip whatever was read.
void ToggleSkip(Engine& e) {
    RunState& r = e.st.run;
    const bool read = SVar(e, svar::kMessageRead) != 0;
    const int was = r.SkipMode;
    r.autoMode = 0;
    switch (GVar(e, gvar::kSkipMode)) {
        case 0:
            r.SkipMode = read ? !r.SkipMode : 0;
            r.skipRequested = 0;
            break;
        case 1:
            if (read) {
                r.SkipMode = !r.SkipMode;
                r.skipRequested = r.SkipMode;
            } else {
                r.skipRequested = !r.skipRequested;
                r.SkipMode = 0;
            }
            break;
        default:
            r.SkipMode = !r.SkipMode;
            r.skipRequested = 0;
            break;
    }
    // The script variable mirrors the run state, so scripts see the new skip mode.
    SVar(e, svar::kSkipping) = r.SkipMode;
    // The voice is stopped only when skip has just turned on, not when it was already on.
    if (r.SkipMode && !was) e.services.sound->StopVoice(e);
}

// Auto mode's countdown for the speed setting G69: from the AUTO_SPD step
// values when _system defines them (G69 is then a step, kept inside the
// table), else from G69 itself (0..255).
int AutoCountdown(Engine& e) {
    const std::vector<int>& table = e.st.window.autoSpeeds;
    int speed = GVar(e, gvar::kAutoSpeed);
    // With a table, G69 is a clamped index into it: for the table {50, 100, 150} and G69 = 7,
    // index 2 gives the speed 150.
    if (!table.empty()) speed = table[size_t(std::clamp(speed, 0, int(table.size()) - 1))];
    // For example speed 150 gives (255 − 150) / 16 + 1 = 6 + 1 = 7, speed 255 gives 1, and speed 0
    // gives 15 + 1 = 16.
    return (kFastestAuto - std::clamp(speed, 0, kFastestAuto)) / kAutoSpeedStep + 1;
}

void ToggleAuto(Engine& e) {
    RunState& r = e.st.run;
    // Turning auto on or off always ends skip.
    r.SkipMode = 0;
    if (r.autoMode) {
        r.autoMode = 0;
        r.autoCountdown = 0;
        if (r.textTyping) r.textTyping = 2;
        return;
    }
    r.autoMode = AutoCountdown(e);
    // A script already waiting counts down as after ten characters:
    // (characters / 15 + 5) × (auto level + 1) frames.
    constexpr int kWaitCharacters = 10, kCharactersPerStep = 15, kBaseSteps = 5;
    // In integer arithmetic 10 / 15 is 0, so this is 5 × (autoMode + 1); an autoMode of 7 gives 40
    // frames. Only a script that is already waiting gets the countdown.
    if (r.waitKind != kWaitNone) r.autoCountdown = (kWaitCharacters / kCharactersPerStep + kBaseSteps) * (r.autoMode + 1);
}

// Reads the panic picture from the game's folder; false (reported) when it
// cannot be read.
bool LoadPanicPicture(Engine& e) {
    WindowState& w = e.st.window;
    // When the path cannot be resolved, nothing is loaded and the picture counts as unreadable.
    const std::optional<std::string> path = ResolveGamePath(e.st.config.gameDirectory, kPanicPicture);
    KitGraphHandle picture = path ? KitLoadImageFile(e.kit, *path, 0) : kKitNoGraph;
    if (picture == kKitNoGraph) {
        ReportName(e, "PANIC:", kPanicPicture, "がない", "the panic picture {} cannot be read: no panic screen");
        return false;
    }
    w.panic.Reset(e.kit, picture);
    return true;
}

// The panic picture, shown only when it can be read: without it nothing
// changes, not even the message.
void OpenPanic(Engine& e) {
    // Without the picture the message, the screens and the volumes all stay as they were.
    if (!LoadPanicPicture(e)) return;
    // The message is shown whole before the panic screen opens, and the volumes are applied once
    // it is open. Close applies them again after the picture is freed.
    e.services.text->ShowRestOfMessage(e);
    OpenScreen(e, ScreenId::Panic);
    e.services.sound->ApplyVolumes(e);
}

// The quick-button bar as the input routing sees it.
class QuickBar final : public Screen {
public:
    // A left press; a release does nothing.
    bool Pressed(Engine& e, int flags) override { return (flags & 1) != 0 && QuickButtonPress(e); }
    bool Hover(Engine& e) override {
        QuickButtonHover(e);
        return false;
    }
};

// The panic picture: a click closes it and the game is heard again.
class PanicScreen final : public Screen {
public:
    // The picture is read again after every image was freed; without it
    // the screen closes.
    void RestoreImages(Engine& e) override {
        // Nothing happens unless the panic screen is open and its picture fails to load again;
        // only then is the screen left and closed.
        if (!ScreenOpen(e, ScreenId::Panic) || LoadPanicPicture(e)) return;
        LeaveScreen(e, ScreenId::Panic);
        Close(e);
    }
    void Close(Engine& e) override {
        e.st.window.panic.Reset();
        e.services.sound->ApplyVolumes(e);
    }
};

// These objects live at file scope, so the screens that RegisterQuickBar registers stay valid for
// the whole run.
QuickBar quickBar;
PanicScreen panicScreen;

}  // namespace

// For each button the hover and active pictures are read only when the normal one exists. With
// keepStates, a button keeps its state and pop across the reload unless it lost its picture or was
// hidden before. The size is zeroed first so that a button without a picture has an empty hit
// area.
void LoadQuickButtons(Engine& e, bool keepStates) {
    WindowState& w = e.st.window;
    for (int n = 1; n <= kQuickButtons; ++n) {
        QuickButtonPictures& b = w.quick[size_t(n - 1)];
        b.w = b.h = 0;
        b.a.Reset(e.kit, ReadGraph(e, ButtonPictureName(n, 'A'), &b.w, &b.h));
        b.b.Reset(e.kit, b.a ? ReadGraph(e, ButtonPictureName(n, 'B')) : kKitNoGraph);
        b.c.Reset(e.kit, b.a ? ReadGraph(e, ButtonPictureName(n, 'C')) : kKitNoGraph);
        if (!b.a || !keepStates || b.state < 0) {
            b.state = b.a ? 0 : -1;
            b.pop = 0;
        }
    }
    w.quickHighlight.Reset(e.kit, ReadGraph(e, kHighlightPicture));
    w.quickHighlight2.Reset(e.kit, ReadGraph(e, kHighlightPicture2));
    // std::max keeps the index valid when nothing is hovered (0). A kept hover is dropped when
    // that button is no longer shown.
    if (!keepStates || !Shown(e, std::max(1, w.quickHovered))) w.quickHovered = 0;
}

void ReadQuickButtonSettings(Engine& e) {
    WindowState& w = e.st.window;
    // The defaults are set first, so a game without _system gets style 0, no highlight offset and
    // no AUTO_SPD table.
    w.quickStyle = 0;
    w.quickHighlightX = w.quickHighlightY = 0;
    w.autoSpeeds.clear();
    // _system is loaded into script slot 1, and its string lines are read below as list fields.
    if (!FindScriptEntry(e.st.file.archives, kSystemDefinition) || !LoadScriptIntoSlot(e, kSystemDefinition, 1))
        return;
    constexpr int kMaxSpeedSteps = 5, kFirstStep = 5, kStepFields = 3;
    for (const std::string& line : e.st.script.slots[1].strings) {
        const std::string key = ListField(line, 0);
        if (key == "QB_TYPE") {
            w.quickStyle = ListFieldNumber(line, 1);
        } else if (key == "QB_OM_OFS") {
            w.quickHighlightX = ListFieldNumber(line, 1);
            w.quickHighlightY = ListFieldNumber(line, 2);
        } else if (key == "AUTO_SPD") {
            // Field 1 gives the count, clamped to 0..5. Step i is read from field 5 + 3i + 2, that
            // is fields 7, 10, 13, 16 and 19. A later AUTO_SPD line replaces the steps of an
            // earlier one.
            const int steps = std::clamp(ListFieldNumber(line, 1), 0, kMaxSpeedSteps);
            w.autoSpeeds.clear();
            for (int i = 0; i < steps; ++i) w.autoSpeeds.push_back(ListFieldNumber(line, kFirstStep + kStepFields * i + 2));
        }
    }
}

void RegisterQuickBar(Engine& e) {
    e.screens.Register(ScreenId::QuickBar, quickBar);
    e.screens.Register(ScreenId::Panic, panicScreen);
}

void QuickButtonHover(Engine& e) {
    RunState& r = e.st.run;
    WindowState& w = e.st.window;
    // While the buttons are frozen or the window is not fully shown, the states stay exactly as
    // they were.
    if (QuickButtonsFrozen(e) || SVar(e, svar::kWindowShown) != 1) return;
    // Each call resets every hover and active state to 0 and works them out again; -1 (no picture)
    // is kept.
    for (QuickButtonPictures& b : w.quick)
        if (b.state > 0) b.state = 0;
    auto activate = [&](int n) {
        if (w.quick[size_t(n - 1)].state >= 0) w.quick[size_t(n - 1)].state = 2;
    };
    // The skip and auto buttons stay drawn active for as long as their mode is on.
    if (r.SkipMode || r.skipRequested) activate(kQuickSkip);
    if (r.autoMode) activate(kQuickAuto);
    int hovered = 0;
    if (QuickButtonsAnswer(e) && r.presentationWait == kPresentationNone) {
        int mx = 0, my = 0;
        KitMousePos(e.kit, &mx, &my);
        // The mouse is made relative to the screen origin, and to the window too unless the
        // screen-relative setting is nonzero. This matches where DrawQuickButtons places the
        // buttons.
        mx -= r.originX, my -= r.originY;
        if (ConfigValue(e, cfgval::kQuickScreenRelative) == 0) mx -= SVar(e, svar::kWindowX), my -= SVar(e, svar::kWindowY);
        // The lowest-numbered shown button under the mouse wins. The test uses the unscaled size,
        // so growth never enlarges the hit area.
        for (int n = 1; n <= kQuickButtons && hovered == 0; ++n) {
            const QuickButtonPictures& b = w.quick[size_t(n - 1)];
            const int x = ConfigValue(e, cfgval::QuickX(n - 1)), y = ConfigValue(e, cfgval::QuickY(n - 1));
            if (Shown(e, n) && mx >= x && mx < x + b.w && my >= y && my < y + b.h) hovered = n;
        }
        // A button that may not be hovered leaves nothing hovered; no button below it gets the
        // hover.
        if (hovered != 0 && !Hoverable(e, hovered)) hovered = 0;
    }
    if (hovered != 0) {
        w.quick[size_t(hovered - 1)].state = 1;
        // The hover sound plays only when the hovered button changes.
        if (hovered != w.quickHovered) e.services.sound->PlaySystemSound(e, kSystemSoundHover);
    }
    w.quickHovered = hovered;
}

bool QuickButtonPress(Engine& e) {
    RunState& r = e.st.run;
    WindowState& w = e.st.window;
    if (!QuickButtonsAnswer(e) || r.presentationWait == kPresentationPlaying || SVar(e, svar::kWindowShown) != 1)
        return false;
    // The hit test runs again at the moment of the press, so the current mouse position counts,
    // not the last frame's.
    QuickButtonHover(e);
    const int n = w.quickHovered;
    if (n == 0) return false;
    // The active picture is shown only when the button has one.
    if (w.quick[size_t(n - 1)].c) w.quick[size_t(n - 1)].state = 2;
    // The press returns true even when QuickButtonAction then does nothing, so the click is used
    // up.
    QuickButtonAction(e, n);
    return true;
}

void QuickButtonAction(Engine& e, int n) {
    if (!QuickButtonsAct(e)) return;
    TextService& text = *e.services.text;
    SystemService& system = *e.services.system;
    SaveService& save = *e.services.save;
    const int menu = SVar(e, svar::kMenuControl), context = SVar(e, svar::kPlayContext);
    // The click sound plays before the switch, so an unknown button number still clicks but
    // returns without the hover reset below.
    e.services.sound->PlaySystemSound(e, kSystemSoundClick);
    switch (n) {
        case kQuickSkip: ToggleSkip(e); break;
        case kQuickHideWindow:
            if (SVar(e, svar::kWindowShown) == 1) {
                FadeWindowOut(e, kHideWindowMs);
                OpenScreen(e, ScreenId::WindowHidden);
            }
            break;
        case kQuickBacklog:
            text.ShowRestOfMessage(e);
            system.OpenBacklog(e, BacklogView::Screen);
            break;
        case kQuickAuto: ToggleAuto(e); break;
        case kQuickSave:
            // A quick save needs menu state 0 and the in-game context, while a quick load accepts
            // menu states 0 and 1.
            if (menu == 0 && context == kInGame) {
                text.ShowRestOfMessage(e);
                save.QuickSave(e);
                system.ShowSavedNotice(e);
            }
            break;
        case kQuickLoad:
            if (menu <= 1) {
                text.ShowRestOfMessage(e);
                save.QuickLoad(e);
            }
            break;
        case kQuickSaveScreen:
            if (menu == 0) save.OpenSaveScreen(e);
            break;
        case kQuickLoadScreen:
            // The message is shown whole even when the menu state keeps the load screen from
            // opening.
            text.ShowRestOfMessage(e);
            if (menu <= 1) save.OpenLoadScreen(e);
            break;
        case kQuickConfig:
            if (menu <= 2) system.OpenConfigScreen(e);
            break;
        case kQuickReplayVoice: e.services.sound->ReplayVoice(e); break;
        case kQuickStatus:
        case kQuickStatus2:
            text.ShowRestOfMessage(e);
            e.services.gameScreens->OpenStatusScreen(e);
            break;
        case kQuickExit:
        case kQuickExit + 1:
        case kQuickExit3:
            system.AskConfirmation(e, context == kReplayingScene ? Confirmation::EndReplay : Confirmation::Quit);
            break;
        case kQuickPanic: OpenPanic(e); break;
        default: return;
    }
    // Because the hover is cleared first, a button still under the mouse counts as newly hovered
    // and plays the hover sound again.
    e.st.window.quickHovered = 0;
    QuickButtonHover(e);
}

void StepQuickButtonGrowth(Engine& e) {
    WindowState& w = e.st.window;
    const int limit = e.st.config.quickButtonHoverLimit;
    // A limit of 0 turns growth off and leaves every pop value where it was.
    if (limit == 0) return;
    for (int n = 1; n <= kQuickButtons; ++n) {
        if (!Shown(e, n)) continue;
        QuickButtonPictures& b = w.quick[size_t(n - 1)];
        // With a limit of 30, a hovered button grows 0 → 10 → 20 → 30, and once left it shrinks 30
        // → 25 → … → 0 over six frames.
        b.pop = n == w.quickHovered ? std::min(b.pop + kPopGrowth, limit) : std::max(b.pop - kPopShrink, 0);
    }
}

void DrawQuickButtons(Engine& e, int dy) {
    WindowState& w = e.st.window;
    const RunState& r = e.st.run;
    // dy moves the whole bar up or down; the same window offset rule as in QuickButtonHover
    // follows.
    int baseX = r.originX, baseY = r.originY + dy;
    if (ConfigValue(e, cfgval::kQuickScreenRelative) == 0) baseX += SVar(e, svar::kWindowX), baseY += SVar(e, svar::kWindowY);
    for (int n = 1; n <= kQuickButtons; ++n) {
        if (!Shown(e, n)) continue;
        const QuickButtonPictures& b = w.quick[size_t(n - 1)];
        const int x = baseX + ConfigValue(e, cfgval::QuickX(n - 1)), y = baseY + ConfigValue(e, cfgval::QuickY(n - 1));
        // The picture of the state; a missing hover or active picture
        // leaves the normal one.
        KitGraphHandle picture = b.a.get();
        if (b.state == 2 && b.c) picture = b.c.get();
        // The hover picture is used only in style 0; style 1 draws the highlight overlay below
        // instead.
        if (b.state == 1 && b.b && w.quickStyle == 0) picture = b.b.get();
        if (b.pop > 0) {
            // For example a 40-pixel-wide button with pop 20 gets halfW = 40 × 120 / 200 = 24, so
            // it is drawn 48 pixels wide around its unchanged centre. The products are taken in
            // int64_t so they cannot overflow int.
            const int64_t halfW = int64_t(b.w) * (b.pop + 100) / 200, halfH = int64_t(b.h) * (b.pop + 100) / 200;
            const int cx = x + b.w / 2, cy = y + b.h / 2;
            KitDrawImageStretched(e.kit, int(cx - halfW), int(cy - halfH), int(cx + halfW), int(cy + halfH), picture, 1);
        } else {
            KitDrawImage(e.kit, x, y, picture, 1);
        }
    }
    const int h = w.quickHovered;
    if (w.quickStyle == 1 && h != 0 && Shown(e, h)) {
        // Button 2 takes the second highlight picture and every other button the first; each is
        // drawn at the button's place plus the QB_OM_OFS offset.
        const OwnedGraph& highlight = h == kButtonWithOwnHighlight ? w.quickHighlight2 : w.quickHighlight;
        KitDrawImage(e.kit, baseX + ConfigValue(e, cfgval::QuickX(h - 1)) + w.quickHighlightX,
                     baseY + ConfigValue(e, cfgval::QuickY(h - 1)) + w.quickHighlightY, highlight.get(), 1);
    }
}

}  // namespace kove
