#include "main/frame_loop.h"

#include <cmath>

#include "debug/diagnostics.h"
#include "graph/background.h"
#include "graph/compose.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "platform/sjis.h"
#include "script/interpreter.h"
#include "system/screen_modes.h"

namespace kove {

namespace {

// Window-menu item texts.
const char* const kMenuSave = "セーブ";
const char* const kMenuLoad = "ロード";
const char* const kMenuSettings = "設定";
const char* const kMenuQuit = "終了";
const char* const kMenuQuitGame = "ゲーム終了";
const char* const kMenuEndReplay = "回想終了";
const char* const kMenuToTitle = "タイトルへ戻る";
const char* const kMenuStandardSize = "標準サイズ";
const char* const kMenuMaximise = "最大化";

// How long the hidden text window takes to come back, in ms.
constexpr int kShowWindowMs = 500;
// Frames a click stays latched after it cut a movie.
constexpr int kClickLatchFrames = 4;
// The wheel step of the Up and Down keys.
constexpr int kKeyWheelNotches = 2;
// The backlog's scroll step of the Page Up and Page Down keys.
constexpr int kKeyBacklogLines = 2;
// The mouse position is passed on at least every this many frames.
constexpr int kHoverRefreshFrames = 8;
// The slice of the script: records run until this much of the frame has
// passed.
constexpr int kSliceMs = 12;
// Without a window: the nominal time a record that finishes normally takes,
// in microseconds (a slice then holds about twelve thousand of them).
constexpr int64_t kHeadlessRecordMicros = 1;

RunState& Run(Engine& e) { return e.st.run; }
bool InGame(Engine& e) { return SVar(e, svar::kPlayContext) != kNotInGame; }

// Cursor inside the game picture.
bool InsideGame(Engine& e) {
    auto& r = Run(e);
    return r.mouseX >= 0 && r.mouseY >= 0 && r.mouseX < e.st.config.gameWidth &&
           r.mouseY < e.st.config.gameHeight;
}

// The six key-disable flags of the configuration, by the keys they cover.
bool KeyDisabled(Engine& e, int key) {
    int entry = -1;
    switch (key) {
    case key::W: entry = cfgval::kKeyDisableW; break;
    case key::S: case key::L: entry = cfgval::kKeyDisableSaveLoad; break;
    case key::A: entry = cfgval::kKeyDisableA; break;
    case key::R: entry = cfgval::kKeyDisableR; break;
    case key::Up: case key::Down: entry = cfgval::kKeyDisableUpDown; break;
    case key::PageUp: case key::PageDown: entry = cfgval::kKeyDisablePageUpDown; break;
    default: return false;
    }
    return e.st.config.values.Int(entry) != 0;
}

TextService& Text(Engine& e) { return *e.services.text; }
SoundService& Sound(Engine& e) { return *e.services.sound; }

void StopSkipping(Engine& e) {
    auto& r = Run(e);
    r.SkipMode = 0;
    r.skipRequested = 0;
    SVar(e, svar::kSkipping) = 0;
}

// The hidden text window comes back.
void ShowHiddenWindow(Engine& e) {
    Text(e).ShowWindow(e, kShowWindowMs);
    Run(e).overlay = kOverlayNone;
}

// The text rule: what a left click does to the message and the waits.
bool TextRule(Engine& e, int flags) {
    if (!(flags & kKitMouseLeft)) return false;
    auto& r = Run(e);
    switch (r.waitKind) {
    case kWaitNone:
        if (r.textTyping == 1) Text(e).ShowRestOfMessage(e);
        return true;
    case kWaitMessageEnd:
        if (r.textTyping) {
            Text(e).ShowRestOfMessage(e);
        } else {
            Text(e).EndMessage(e);
            r.waitKind = kWaitNone;
        }
        return true;
    case kWaitClick: case kWaitVoice: case kWaitEffect: case kWaitVoiceAndEffect:
        r.waitKind = kWaitNone;
        return true;
    default:
        return false;
    }
}

bool KeepVoiceOnClick(Engine& e) { return e.st.vars.G[gvar::kVoiceContinues] != 0; }
// Which backlog view the wheel and Page Up open.
int BacklogPresentation(Engine& e) {
    return e.st.vars.G[gvar::kWheelBacklog] ? kOverlayBacklogInWindow : kOverlayBacklog;
}

// Records of the interpreter in the script mode for one slice: until a
// record asks to stop, or the slice's time is used up. Records that ask to
// go on at once do not look at the time; a run of too many of them in a row
// can only be a script that never yields, and ends the slice with a report.
//
// Without a window the clock only moves when a frame is presented, so a
// slice could never run out of time: there every record that finished
// normally counts a fixed nominal cost, and the slice ends when those costs
// (plus any frames the records ran themselves) pass the budget. The same
// script then always ends its slices at the same records.
void RunSlice(Engine& e) {
    auto& r = Run(e);
    ScriptService& script = *e.services.script;
    const bool headless = KitIsHeadless(e.kit) != 0;
    int64_t chargedUs = 0;
    for (int atOnce = 0;;) {
        if (atOnce >= kMaxRecordsPerSlice) {
            if (!r.sliceGuardReported) {
                r.sliceGuardReported = 1;
                ReportError(e, kReportRuntime, Utf8ToSjis("スクリプトが止まりません: このフレームを終わります"),
                            "the script never lets the frame end: this frame's slice stops here");
            }
            r.continueSlice = r.endSlice = 0;
            return;
        }
        const int waitBefore = r.presentationWait;
        int result = script.RunStep(e, 0) & 0xFF;  // compared as one byte
        // A record that ran frames of its own may have seen the window close.
        if (r.quitRequested) return;
        if (r.continueSlice) {
            r.continueSlice = r.endSlice = 0;
            ++atOnce;
            continue;
        }
        if (r.endSlice) {
            r.continueSlice = r.endSlice = 0;
            return;
        }
        // A presentation effect that began here ends the slice (one already
        // running does not: only a script that runs through effects gets
        // here while one plays).
        if (result == 1 || (r.presentationWait != kPresentationNone && waitBefore == kPresentationNone)) return;
        if (result != 0) {
            ++atOnce;
            continue;
        }
        atOnce = 0;
        if (r.mainMode != kModeScript || r.waitKind != kWaitNone) return;
        int64_t elapsedMs = KitMsDiff(KitNowMs(e.kit), r.frameStartMs);
        if (headless) elapsedMs += (chargedUs += kHeadlessRecordMicros) / 1000;
        if (elapsedMs > kSliceMs) return;
    }
}

void RouteMenu(Engine& e, bool* consumed) {
    Kit& kit = e.kit;
    auto& r = Run(e);
    SystemService& system = *e.services.system;
    auto chosen = [&](const char* item) { return KitMenuItemSelected(kit, item) != 0; };
    *consumed = true;
    if (chosen(kMenuSave)) return e.services.save->OpenSaveScreen(e);
    if (chosen(kMenuLoad)) {
        e.services.save->OpenLoadScreen(e);
        r.previousButtons = r.mouseButtons = KitMouseButtons(kit);
        return;
    }
    if (chosen(kMenuSettings)) return system.OpenConfigScreen(e);
    if (chosen(kMenuQuit) || chosen(kMenuQuitGame)) return system.AskConfirmation(e, Confirmation::Quit);
    if (chosen(kMenuEndReplay)) return system.AskConfirmation(e, Confirmation::EndReplay);
    if (chosen(kMenuToTitle)) return system.AskConfirmation(e, Confirmation::ReturnToTitle);
    if (chosen(kMenuStandardSize)) {
        KitMenuDeleteItem(kit, kMenuStandardSize);
        e.st.startup.windowScale = 1.0;
        r.standardSizeItemShown = 0;
        KitSetWindowScale(kit, 1.0, -1.0);
    }
    if (chosen(kMenuMaximise)) return SetScreenMode(e, kScreenMaximised);
    *consumed = false;
}

void FollowWindowScale(Engine& e) {
    Kit& kit = e.kit;
    auto& r = Run(e);
    auto& st = e.st.startup;
    double sx = 1.0, sy = 1.0;
    KitGetWindowScale(kit, &sx, &sy);
    if (sx == st.windowScale) return;
    if (r.screenMode == kScreenMaximised) SetScreenMode(e, kScreenWindowed);
    int mode = r.windowResizeMode;
    if (mode == 1 || (mode == 2 && sx < 1.0)) {
        KitSetWindowScale(kit, st.windowScale, -1.0);
        return;
    }
    if (sx != 1.0 && !r.standardSizeItemShown) {
        KitMenuAddItem(kit, "", kMenuStandardSize);
        r.standardSizeItemShown = 1;
    }
    st.windowScale = sx;
}

// What each kind of frame runs.
struct FrameParts {
    bool input;         // read and route input
    bool inputEndsWork; // an event the input consumed ends the frame's work
    bool sound;
    bool step;          // timed waits, the script or the screen's step
    bool compose;
};

FrameParts PartsOf(FrameKind kind) {
    switch (kind) {
    case FrameKind::Game: return {true, true, true, true, true};
    case FrameKind::Modal: return {true, false, true, false, true};
    case FrameKind::TransitionWait: return {false, false, true, false, true};
    case FrameKind::WarmUp: return {true, false, false, false, false};
    }
    return {};
}

// Timed waits, then the frame step of whoever owns the frame.
void StepFrameWork(Engine& e) {
    auto& r = Run(e);
    if (r.waitTimerMs > 0) {
        r.waitTimerMs -= 16 * (1 + r.lateFrames);
        if (r.waitTimerMs < 0) r.waitTimerMs = 0;
        return;
    }
    // A presentation effect holds everything but a script that runs through
    // effects; an open confirmation holds everything.
    if (r.confirmationOpen != 0) return;
    if (r.presentationWait != kPresentationNone && !ScriptRunsThroughEffects(e)) return;
    if (r.overlay == kOverlayNone && r.previousOverlay != kOverlayNone) Text(e).RefreshQuickButtons(e);
    r.previousOverlay = r.overlay;
    switch (OverlayRouteOf(r.overlay).frame) {
    case OverlayFrame::None: return;
    case OverlayFrame::Own: e.screens.Of(r.overlay).FrameStep(e); return;
    case OverlayFrame::Mode: break;
    }
    switch (ModeRouteOf(r.mainMode).frame) {
    case ModeFrame::None: break;
    case ModeFrame::Script: ScriptStep(e); break;
    case ModeFrame::Own: e.screens.Of(r.mainMode).FrameStep(e); break;
    case ModeFrame::RollScript:
        if (r.rollScriptRuns) e.services.script->RunStep(e, 0);
        e.screens.Of(r.mainMode).FrameStep(e);
        break;
    }
}

// The wheel rules of the story modes: towards the user acts as a click at
// a message, away from the user opens the backlog.
bool TextWheel(Engine& e, int delta) {
    auto& r = Run(e);
    if (delta < 0) {
        if (!KeepVoiceOnClick(e)) Sound(e).StopVoice(e);
        if (r.waitKind == kWaitMessageEnd && r.textTyping) {
            Text(e).ShowRestOfMessage(e);
        } else if (r.waitKind == kWaitMessageEnd) {
            Text(e).EndMessage(e);
            r.waitKind = kWaitNone;
        } else if (r.waitKind == kWaitClick) {
            r.waitKind = kWaitNone;
        }
        return true;
    }
    if (r.textTyping) return false;
    Text(e).ShowRestOfMessage(e);
    e.services.system->OpenBacklog(e, BacklogPresentation(e));
    return true;
}

}  // namespace

void ScriptStep(Engine& e) {
    auto& r = Run(e);
    if (r.SkipMode) {
        if (r.waitKind == kWaitMessageEnd) {
            Text(e).EndMessage(e);
            r.waitKind = kWaitNone;
        } else if (r.waitKind == kWaitClick) {
            r.waitKind = kWaitNone;
        }
    }
    switch (r.waitKind) {
    case kWaitNone: RunSlice(e); break;
    case kWaitMessageEnd:
    case kWaitClick:
        if (r.textTyping || !r.autoMode || r.autoCountdown == 0) break;
        // Auto mode waits for the voice: the page turns once it stops.
        if (--r.autoCountdown == 0 && Sound(e).VoicePlaying(e)) r.autoCountdown = 1;
        if (r.autoCountdown == 0) {
            if (r.waitKind == kWaitMessageEnd) Text(e).EndMessage(e);
            r.waitKind = kWaitNone;
        }
        break;
    case kWaitVoice:
        if (!Sound(e).VoicePlaying(e)) r.waitKind = kWaitNone;
        break;
    case kWaitEffect:
        if (!Sound(e).EffectPlaying(e)) r.waitKind = kWaitNone;
        break;
    case kWaitVoiceAndEffect:
        if (!Sound(e).VoicePlaying(e) && !Sound(e).EffectPlaying(e)) r.waitKind = kWaitNone;
        break;
    default: break;
    }
}

namespace {

// A frame's work before presenting.
void DoFrameWork(Engine& e, FrameKind kind) {
    const FrameParts parts = PartsOf(kind);
    if (kind == FrameKind::Game && e.frameHooks.beforeWork) e.frameHooks.beforeWork(e);
    const bool consumed = parts.input && InputStep(e);
    if (!(consumed && parts.inputEndsWork)) {
        if (parts.sound) Sound(e).Step(e);
        if (parts.step) StepFrameWork(e);
    }
    if (!parts.compose) return;
    e.subsystems.Animate(e);
    ComposeFrame(e);
    if (e.frameHooks.drawOver) e.frameHooks.drawOver(e);
}

}  // namespace

void FrameStep(Engine& e) { DoFrameWork(e, FrameKind::Game); }

bool RunFrame(Engine& e, FrameKind kind) {
    Kit& kit = e.kit;
    auto& r = Run(e);
    // The window's events first, so that what happens in frame N (a click
    // given for it) is seen by frame N's own work.
    if (KitProcessMessages(kit) == -1) {
        r.quitRequested = 1;
        return false;
    }
    r.frameStartMs = KitNowMs(kit);
    DoFrameWork(e, kind);
    if (kind != FrameKind::WarmUp) r.lateFrames = LateFramesFor(KitMsDiff(KitNowMs(kit), r.frameStartMs));
    KitFlip(kit);
    r.frameCounter = int(KitPresentedFrames(kit));
    return true;
}

int ModalFrame(Engine& e) {
    RunFrame(e, FrameKind::Modal);
    return Run(e).lateFrames;
}

bool InputStep(Engine& e) {
    Kit& kit = e.kit;
    auto& r = Run(e);

    // A script file dropped on the window starts that script.
    if (KitDropCount(kit) > 0) {
        std::string path;
        if (KitDropPop(kit, &path) == 0) {
            std::string name = path;
            if (auto slash = name.find_last_of("/\\"); slash != std::string::npos)
                name = name.substr(slash + 1);
            if (auto dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
            ReturnToScript(e);
            r.mainMode = kModeScript;
            e.services.script->StartScript(e, Utf8ToSjis(name));
            e.services.sprites->ResetLayout(e);
        }
        KitDropListClear(kit);
        return true;
    }
    // Keys and clicks reach nobody while the window is in the background.
    if (!KitIsWindowActive(kit)) return false;
    // The window menu (windowed mode only).
    if (r.screenMode == kScreenWindowed) {
        bool consumed = false;
        RouteMenu(e, &consumed);
        if (consumed) return true;
    }
    // The window scale the user dragged to.
    FollowWindowScale(e);
    // Mouse position.
    KitMousePos(kit, &r.rawMouseX, &r.rawMouseY);
    int mx = r.rawMouseX - r.originX, my = r.rawMouseY - r.originY;
    if (mx != r.mouseX || my != r.mouseY || r.frameCounter % kHoverRefreshFrames == 0) {
        r.mouseX = mx;
        r.mouseY = my;
        OnMouseMove(e);
    }
    // Buttons: presses, and releases when no press was consumed.
    int buttons = KitMouseButtons(kit);
    SVar(e, svar::kMouseButtons) = buttons;
    int before = r.previousButtons;
    r.mouseButtons = r.previousButtons = buttons;
    if (buttons != before) {
        bool consumed = OnButtonsPressed(e, buttons & ~before);
        if (!consumed) consumed = OnButtonsReleased(e, before & ~buttons);
        if (consumed) return true;
    }
    // Wheel.
    r.wheelDelta = KitWheelDelta(kit, 1);
    if (r.wheelDelta != 0 && OnWheel(e, r.wheelDelta)) return true;
    // Keys: every key whose state changed since the last frame.
    auto& previous = r.keyBuffers[size_t(r.keyBufferIndex)];
    r.keyBufferIndex ^= 1;
    auto& current = r.keyBuffers[size_t(r.keyBufferIndex)];
    KitAllKeys(kit, current.data());
    r.shiftHeld = current[key::LShift] || current[key::RShift];
    r.ctrlHeld = current[key::LCtrl] || current[key::RCtrl];
    for (int k = 0; k < 256; ++k) {
        if (current[size_t(k)] == previous[size_t(k)]) continue;
        bool consumed = false;
        if (current[size_t(k)]) consumed = OnKeyDown(e, k);
        if (!consumed && previous[size_t(k)]) consumed = OnKeyUp(e, k);
        if (consumed) return true;
    }
    return false;
}

bool OnKeyDown(Engine& e, int key) {
    auto& r = Run(e);
    TextService& text = Text(e);
    if (r.confirmationOpen == 1) return true;
    if (KeyDisabled(e, key)) return false;
    bool inGame = InGame(e);
    switch (key) {
    case key::Esc: return OnButtonsPressed(e, kKitMouseRight);
    case key::Backspace:
        if (!inGame) return false;
        text.PressQuickButton(e, kQuickBacklog);
        return true;
    case key::W:
        SetScreenMode(e, r.screenMode == kScreenMaximised ? kScreenWindowed : kScreenMaximised);
        return true;
    case key::R:
        if (!inGame) return false;
        text.PressQuickButton(e, kQuickReplayVoice);
        return true;
    case key::Enter:
    case key::NumEnter: return OnButtonsPressed(e, kKitMouseLeft);
    case key::LCtrl:
    case key::RCtrl:
        Sound(e).StopVoice(e);
        r.SkipMode = r.ctrlSkip = 1;
        SVar(e, svar::kSkipping) = 1;
        return true;
    case key::A:
        if (!inGame) return false;
        text.PressQuickButton(e, kQuickAuto);
        return true;
    case key::S:
        if (SVar(e, svar::kPlayContext) != kInGame) return false;
        text.PressQuickButton(e, kQuickSave);
        return true;
    case key::L:
        text.PressQuickButton(e, kQuickLoad);
        return true;
    case key::Space:
        if (!inGame) return false;
        if (r.overlay == kOverlayWindowHidden) {
            ShowHiddenWindow(e);
        } else if (SVar(e, svar::kWindowShown)) {
            text.PressQuickButton(e, kQuickHideWindow);
        }
        return true;
    case key::Up:
    case key::Down:
        if (!inGame) return false;
        return OnWheel(e, key == key::Up ? kKeyWheelNotches : -kKeyWheelNotches);
    case key::PageUp:
        if (r.overlay == kOverlayBacklogInWindow) {
            e.services.system->ScrollBacklog(e, kKeyBacklogLines);
            return true;
        }
        if (r.mainMode >= kModeScript && r.mainMode <= kModeClickMap) {
            e.services.system->OpenBacklog(e, BacklogPresentation(e));
            return true;
        }
        return false;
    case key::PageDown:
        if (r.overlay == kOverlayBacklogInWindow) {
            e.services.system->ScrollBacklog(e, -kKeyBacklogLines);
            return true;
        }
        return false;
    default: return false;
    }
}

bool OnKeyUp(Engine& e, int key) {
    if (key != key::LCtrl && key != key::RCtrl) return false;
    auto& r = Run(e);
    r.SkipMode = r.ctrlSkip = 0;
    SVar(e, svar::kSkipping) = 0;
    return true;
}

bool OnButtonsPressed(Engine& e, int flags) {
    auto& r = Run(e);
    if (flags == 0) return false;
    const ModeRoute& mode = ModeRouteOf(r.mainMode);
    if (mode.systemBar && !r.systemButtonsHidden && e.screens.Of(Panel::SystemBar).Pressed(e, flags)) return true;
    if (r.mouseY < 0) return false;
    if (r.confirmationOpen) {
        e.screens.Of(Panel::Confirmation).Pressed(e, flags);
        return true;
    }
    if (r.clickLatch) {
        r.clickLatch = kClickLatchFrames;
        return false;
    }
    if (r.presentationWait == kPresentationPlaying) {
        if (CancellableMovieShown(e)) {
            r.clickLatch = kClickLatchFrames;
            r.presentationWait = kPresentationNone;
        }
        return false;
    }
    if (r.presentationWait == kPresentationCuttable) {
        // A click cuts the transition short.
        SVar(e, svar::kTransitionCut) = 1;
        SVar(e, svar::kTransitionSpeed) = 0;
        EndTransition(e);
        r.presentationWait = kPresentationNone;
        return true;
    }
    if (r.waitTimerMs > 0 && SVar(e, svar::kNoCutting) == 0) r.waitTimerMs = 0;
    if ((flags & kKitMouseLeft) && !KeepVoiceOnClick(e)) Sound(e).StopVoice(e);
    switch (OverlayRouteOf(r.overlay).press) {
    case OverlayPress::Mode: break;
    case OverlayPress::Own: e.screens.Of(r.overlay).Pressed(e, flags); return true;
    case OverlayPress::ShowWindow: ShowHiddenWindow(e); return true;
    case OverlayPress::ClosePanic:
        r.overlay = kOverlayNone;
        e.screens.Of(kOverlayPanic).Close(e);
        return true;
    }
    if (SVar(e, svar::kClicksBlocked) != 0) return false;
    switch (mode.press) {
    case ModePress::None: return false;
    case ModePress::TextRule: return TextRule(e, flags);
    case ModePress::Story:
        if (!InsideGame(e)) return false;
        if (r.SkipMode) {
            StopSkipping(e);
            Text(e).RefreshQuickButtons(e);
            return true;
        }
        if (r.autoMode) {
            r.autoMode = 0;
            Text(e).RefreshQuickButtons(e);
            return true;
        }
        if (e.screens.Of(Panel::QuickBar).Pressed(e, flags)) return true;
        return TextRule(e, flags);
    case ModePress::Own:
        if (!(mode.quickBar && e.screens.Of(Panel::QuickBar).Pressed(e, flags))) e.screens.Of(r.mainMode).Pressed(e, flags);
        return true;
    }
    return false;
}

bool OnButtonsReleased(Engine& e, int flags) {
    auto& r = Run(e);
    if (flags == 0) return false;
    if (OverlayRouteOf(r.overlay).release == OverlayInput::Own) {
        e.screens.Of(r.overlay).Released(e, flags);
        return true;
    }
    const ModeRoute& mode = ModeRouteOf(r.mainMode);
    if (mode.quickRelease) e.screens.Of(Panel::QuickBar).Released(e, flags);
    if (mode.ownRelease) e.screens.Of(r.mainMode).Released(e, flags);
    return false;
}

bool OnMouseMove(Engine& e) {
    auto& r = Run(e);
    if (r.confirmationOpen) return e.screens.Of(Panel::Confirmation).Hover(e);
    if (OverlayRouteOf(r.overlay).hover == OverlayInput::Own) return e.screens.Of(r.overlay).Hover(e);
    const ModeRoute& mode = ModeRouteOf(r.mainMode);
    if (mode.systemBar) e.screens.Of(Panel::SystemBar).Hover(e);
    if (mode.quickBar) e.screens.Of(Panel::QuickBar).Hover(e);
    if (mode.ownHover) e.screens.Of(r.mainMode).Hover(e);
    return false;
}

bool OnWheel(Engine& e, int delta) {
    auto& r = Run(e);
    if (r.confirmationOpen) return true;
    const ModeRoute& mode = ModeRouteOf(r.mainMode);
    if (mode.ownWheel && mode.ownWheelFirst) {
        e.screens.Of(r.mainMode).Wheel(e, delta);
        return true;
    }
    if (!InGame(e)) return false;
    switch (OverlayRouteOf(r.overlay).wheel) {
    case OverlayInput::Ignored: return false;
    case OverlayInput::Own: e.screens.Of(r.overlay).Wheel(e, delta); return true;
    case OverlayInput::Mode: break;
    }
    if (mode.ownWheel) {
        e.screens.Of(r.mainMode).Wheel(e, delta);
        return true;
    }
    if (!mode.textWheel || !InsideGame(e)) return false;
    return TextWheel(e, delta);
}

void ReturnToScript(Engine& e) {
    auto& r = Run(e);
    ++r.sceneGeneration;
    if (OverlayRouteOf(r.overlay).closedByReturn) e.screens.Of(r.overlay).Close(e);
    r.overlay = kOverlayNone;
    ClearZoomAndOverlay(e);
    Sound(e).StopForReturn(e);
    e.services.script->ResetChoiceFlags(e);
    Text(e).ResetWindowFlags(e);
    if (SVar(e, svar::kPlayContext) == kReplayingScene) {
        e.services.viewer->LeaveReplay(e);
        SVar(e, svar::kPlayContext) = kNotInGame;
    }
    if (ModeRouteOf(r.mainMode).closedByReturn) e.screens.Of(r.mainMode).Close(e);
    r.mainMode = kModeScript;
    r.waitKind = kWaitNone;
    Text(e).EndMessage(e);
}

}  // namespace kove
