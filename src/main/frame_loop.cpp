#include "main/frame_loop.h"

#include <cmath>

#include "debug/diagnostics.h"
#include "main/engine.h"
#include "platform/sjis.h"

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

RunState& Run(Engine& e) { return e.st.run; }
int& S(Engine& e, int n) { return e.st.vars.S[static_cast<size_t>(n)]; }
bool InGame(Engine& e) { return S(e, 1) != 0; }

// Cursor inside the game picture.
bool InsideGame(Engine& e) {
    auto& r = Run(e);
    return r.mouseX >= 0 && r.mouseY >= 0 && r.mouseX < e.st.config.gameWidth &&
           r.mouseY < e.st.config.gameHeight;
}

// The six key-disable flags of the configuration, by the keys they cover.
bool KeyDisabled(Engine& e, int key) {
    int flag = -1;
    switch (key) {
    case 17: flag = 0; break;            // W
    case 31: case 38: flag = 1; break;   // S, L
    case 30: flag = 2; break;            // A
    case 19: flag = 3; break;            // R
    case 200: case 208: flag = 4; break; // Up, Down
    case 201: case 209: flag = 5; break; // Page Up, Page Down
    default: return false;
    }
    return e.st.config.values.Int(292 + flag) != 0;
}

void EndMessage(Engine& e) { CallHook(e.hooks.endMessage, e); }
void ShowRestOfMessage(Engine& e) { CallHook(e.hooks.showRestOfMessage, e); }

void StopSkipping(Engine& e) {
    auto& r = Run(e);
    r.SkipMode = 0;
    r.skipRequested = 0;
    S(e, 8) = 0;
}

// The text rule: what a left click does to the message and the waits.
bool TextRule(Engine& e, int flags) {
    if (!(flags & 1)) return false;
    auto& r = Run(e);
    switch (r.waitKind) {
    case 0:
        if (r.textTyping == 1) ShowRestOfMessage(e);
        return true;
    case 1:
        if (r.textTyping) {
            ShowRestOfMessage(e);
        } else {
            EndMessage(e);
            r.waitKind = 0;
        }
        return true;
    case 2: case 3: case 4: case 5:
        r.waitKind = 0;
        return true;
    default:
        return false;
    }
}

// G63: the voice keeps playing after a click.
bool KeepVoiceOnClick(Engine& e) { return e.st.vars.G[63] != 0; }
// G56: which backlog view the wheel and Page Up open.
int BacklogPresentation(Engine& e) { return e.st.vars.G[56] ? 3 : 2; }

// Records of the interpreter in mode 1 for one slice.
void RunSlice(Engine& e) {
    auto& r = Run(e);
    if (!e.hooks.runScriptStep) return;
    for (int records = 0;; ++records) {
        if (records >= kMaxRecordsPerSlice) {
            if (!r.sliceGuardReported) {
                r.sliceGuardReported = 1;
                ReportError(e, 1, Utf8ToSjis("スクリプトが止まりません: このフレームを終わります"));
            }
            r.continueSlice = r.endSlice = 0;
            return;
        }
        int result = e.hooks.runScriptStep(e, 0) & 0xFF;  // compared as one byte
        if (r.continueSlice) {
            r.continueSlice = r.endSlice = 0;
            continue;
        }
        if (r.endSlice) {
            r.continueSlice = r.endSlice = 0;
            return;
        }
        if (r.presentationWait != 0 || result == 1) return;
        if (result != 0) continue;
        if (r.mainMode != kModeScript || r.waitKind != 0) return;
        if (KitMsDiff(KitNowMs(e.kit), r.frameStartMs) > 12) return;
    }
}

void RouteMenu(Engine& e, bool* consumed) {
    Kit& kit = e.kit;
    auto& r = Run(e);
    auto chosen = [&](const char* item) { return KitMenuItemSelected(kit, item) != 0; };
    *consumed = true;
    if (chosen(kMenuSave)) return CallHook(e.hooks.openSaveScreen, e);
    if (chosen(kMenuLoad)) {
        CallHook(e.hooks.openLoadScreen, e);
        r.previousButtons = r.mouseButtons = KitMouseButtons(kit);
        return;
    }
    if (chosen(kMenuSettings)) return CallHook(e.hooks.openConfigScreen, e);
    if (chosen(kMenuQuit) || chosen(kMenuQuitGame))
        return CallHook(e.hooks.askConfirmation, e, Confirmation::Quit);
    if (chosen(kMenuEndReplay)) return CallHook(e.hooks.askConfirmation, e, Confirmation::EndReplay);
    if (chosen(kMenuToTitle))
        return CallHook(e.hooks.askConfirmation, e, Confirmation::ReturnToTitle);
    if (chosen(kMenuStandardSize)) {
        KitMenuDeleteItem(kit, kMenuStandardSize);
        e.st.startup.windowScale = 1.0;
        r.standardSizeItemShown = 0;
        KitSetWindowScale(kit, 1.0, -1.0);
    }
    if (chosen(kMenuMaximise)) return CallHook(e.hooks.setScreenMode, e, 2);
    *consumed = false;
}

void FollowWindowScale(Engine& e) {
    Kit& kit = e.kit;
    auto& r = Run(e);
    auto& st = e.st.startup;
    double sx = 1.0, sy = 1.0;
    KitGetWindowScale(kit, &sx, &sy);
    if (sx == st.windowScale) return;
    if (r.screenMode == 2) CallHook(e.hooks.setScreenMode, e, 0);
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

}  // namespace

void ScriptStep(Engine& e) {
    auto& r = Run(e);
    if (r.SkipMode) {
        if (r.waitKind == 1) {
            EndMessage(e);
            r.waitKind = 0;
        } else if (r.waitKind == 2) {
            r.waitKind = 0;
        }
    }
    switch (r.waitKind) {
    case 0: RunSlice(e); break;
    case 1:
    case 2:
        if (r.textTyping || !r.autoMode || r.autoCountdown == 0) break;
        if (--r.autoCountdown == 0 && CallHook(e.hooks.voicePlaying, e)) r.autoCountdown = 1;
        if (r.autoCountdown == 0) {
            if (r.waitKind == 1) EndMessage(e);
            r.waitKind = 0;
        }
        break;
    case 3:
        if (!CallHook(e.hooks.voicePlaying, e)) r.waitKind = 0;
        break;
    case 4:
        if (!CallHook(e.hooks.effectPlaying, e)) r.waitKind = 0;
        break;
    case 5:
        if (!CallHook(e.hooks.voicePlaying, e) && !CallHook(e.hooks.effectPlaying, e)) r.waitKind = 0;
        break;
    default: break;
    }
}

void FrameStep(Engine& e) {
    auto& r = Run(e);
    auto& h = e.hooks;
    if (!InputStep(e)) {
        CallHook(h.soundStep, e);
        if (r.waitTimerMs > 0) {
            r.waitTimerMs -= 16 * (1 + r.lateFrames);
            if (r.waitTimerMs < 0) r.waitTimerMs = 0;
        } else if (r.presentationWait == 0 && r.confirmationOpen == 0) {
            if (r.overlay == 0 && r.previousOverlay != 0) CallHook(h.refreshQuickButtons, e);
            r.previousOverlay = r.overlay;
            if (r.overlay == kOverlayNone || r.overlay == kOverlayPanic) {
                switch (r.mainMode) {
                case kModeScript: ScriptStep(e); break;
                case kModeGameScreen:
                case kModeViewer: CallHook(h.modes[size_t(r.mainMode)].frameStep, e); break;
                case kModeRoll:
                    if (r.rollScriptRuns) CallHook(h.runScriptStep, e, 0);
                    CallHook(h.modes[kModeRoll].frameStep, e);
                    break;
                default: break;
                }
            } else if (r.overlay == kOverlayBacklog || r.overlay == kOverlayConfig ||
                       r.overlay == kOverlaySubScreen) {
                CallHook(h.overlays[size_t(r.overlay)].frameStep, e);
            }
        }
    }
    CallHook(h.composeFrame, e);
}

int ModalFrame(Engine& e) {
    auto& r = Run(e);
    r.frameStartMs = KitNowMs(e.kit);
    InputStep(e);
    CallHook(e.hooks.soundStep, e);
    CallHook(e.hooks.composeFrame, e);
    r.lateFrames = LateFramesFor(KitMsDiff(KitNowMs(e.kit), r.frameStartMs));
    KitFlip(e.kit);
    return r.lateFrames;
}

bool InputStep(Engine& e) {
    Kit& kit = e.kit;
    auto& r = Run(e);

    // 1. A script file dropped on the window starts that script.
    if (KitDropCount(kit) > 0) {
        std::string path;
        if (KitDropPop(kit, &path) == 0) {
            std::string name = path;
            if (auto slash = name.find_last_of("/\\"); slash != std::string::npos)
                name = name.substr(slash + 1);
            if (auto dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
            ReturnToScript(e);
            r.mainMode = kModeScript;
            CallHook(e.hooks.resetNesting, e);
            CallHook(e.hooks.jumpToScript, e, Utf8ToSjis(name));
            CallHook(e.hooks.resetSpriteLayout, e);
        }
        KitDropListClear(kit);
        return true;
    }
    // 2. Keys and clicks reach nobody while the window is in the background.
    if (!KitIsWindowActive(kit)) return false;
    // 3. The window menu (windowed mode only).
    if (r.screenMode == 0) {
        bool consumed = false;
        RouteMenu(e, &consumed);
        if (consumed) return true;
    }
    // 4. The window scale the user dragged to.
    FollowWindowScale(e);
    // 5. Mouse position.
    KitMousePos(kit, &r.rawMouseX, &r.rawMouseY);
    int mx = r.rawMouseX - r.originX, my = r.rawMouseY - r.originY;
    if (mx != r.mouseX || my != r.mouseY || r.frameCounter % 8 == 0) {
        r.mouseX = mx;
        r.mouseY = my;
        OnMouseMove(e);
    }
    // 6. Buttons.
    int buttons = KitMouseButtons(kit);
    S(e, 5) = buttons;
    int before = r.previousButtons;
    r.mouseButtons = r.previousButtons = buttons;
    if (buttons != before) {
        bool consumed = OnButtonsPressed(e, buttons & ~before);
        if (!consumed) consumed = OnButtonsReleased(e, before & ~buttons);
        if (consumed) return true;
    }
    // 7. Wheel.
    r.wheelDelta = KitWheelDelta(kit, 1);
    if (r.wheelDelta != 0 && OnWheel(e, r.wheelDelta)) return true;
    // 8. Keys.
    auto& previous = r.keyBuffers[size_t(r.keyBufferIndex)];
    r.keyBufferIndex ^= 1;
    auto& current = r.keyBuffers[size_t(r.keyBufferIndex)];
    KitAllKeys(kit, current.data());
    r.shiftHeld = current[42] || current[54];
    r.ctrlHeld = current[29] || current[157];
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
    auto& h = e.hooks;
    if (r.confirmationOpen == 1) return true;
    if (KeyDisabled(e, key)) return false;
    bool inGame = InGame(e);
    switch (key) {
    case 1: return OnButtonsPressed(e, 2);  // Esc: as a right click
    case 14:
        if (!inGame) return false;
        CallHook(h.quickButton, e, 3);
        return true;
    case 17:
        CallHook(h.setScreenMode, e, r.screenMode == 2 ? 0 : 2);
        return true;
    case 19:
        if (!inGame) return false;
        CallHook(h.quickButton, e, 10);
        return true;
    case 28:
    case 156: return OnButtonsPressed(e, 1);  // Enter: as a left click
    case 29:
    case 157:
        CallHook(h.stopVoice, e);
        r.SkipMode = r.ctrlSkip = 1;
        S(e, 8) = 1;
        return true;
    case 30:
        if (!inGame) return false;
        CallHook(h.quickButton, e, 4);
        return true;
    case 31:
        if (S(e, 1) != 1) return false;
        CallHook(h.quickButton, e, 5);
        return true;
    case 38:
        CallHook(h.quickButton, e, 6);
        return true;
    case 57:
        if (!inGame) return false;
        if (r.overlay == kOverlayWindowHidden) {
            CallHook(h.showTextWindow, e, 500);
            r.overlay = kOverlayNone;
        } else if (S(e, 14)) {
            CallHook(h.quickButton, e, 2);
        }
        return true;
    case 200:
    case 208:
        if (!inGame) return false;
        return OnWheel(e, key == 200 ? 2 : -2);
    case 201:
        if (r.overlay == kOverlayBacklogInWindow) {
            CallHook(h.scrollBacklog, e, 2);
            return true;
        }
        if (r.mainMode >= 1 && r.mainMode <= 3) {
            CallHook(h.openBacklog, e, BacklogPresentation(e));
            return true;
        }
        return false;
    case 209:
        if (r.overlay == kOverlayBacklogInWindow) {
            CallHook(h.scrollBacklog, e, -2);
            return true;
        }
        return false;
    default: return false;
    }
}

bool OnKeyUp(Engine& e, int key) {
    if (key != 29 && key != 157) return false;
    auto& r = Run(e);
    r.SkipMode = r.ctrlSkip = 0;
    S(e, 8) = 0;
    return true;
}

bool OnButtonsPressed(Engine& e, int flags) {
    auto& r = Run(e);
    auto& h = e.hooks;
    if (flags == 0) return false;
    if (r.mainMode >= 1 && r.mainMode <= 5 && !r.systemButtonsHidden &&
        CallHook(h.systemBar.pressed, e, flags))
        return true;
    if (r.mouseY < 0) return false;
    if (r.confirmationOpen) {
        CallHook(h.confirmation.pressed, e, flags);
        return true;
    }
    if (r.clickLatch) {
        r.clickLatch = 4;
        return false;
    }
    if (r.presentationWait == 1) {
        if (CallHook(h.cancellableMovie, e)) {
            r.clickLatch = 4;
            r.presentationWait = 0;
        }
        return false;
    }
    if (r.presentationWait == 2) {
        S(e, 19) = 1;
        S(e, 11) = 0;
        CallHook(h.clearTransition, e);
        r.presentationWait = 0;
        return true;
    }
    if (r.waitTimerMs > 0 && S(e, 3) == 0) r.waitTimerMs = 0;
    if ((flags & 1) && !KeepVoiceOnClick(e)) CallHook(h.stopVoice, e);
    switch (r.overlay) {
    case kOverlayWindowHidden:
        CallHook(h.showTextWindow, e, 500);
        r.overlay = kOverlayNone;
        return true;
    case kOverlayBacklog:
    case kOverlayBacklogInWindow:
        CallHook(h.overlays[kOverlayBacklog].pressed, e, flags);
        return true;
    case kOverlayConfig:
    case kOverlaySaveLoad:
    case kOverlaySubScreen:
        CallHook(h.overlays[size_t(r.overlay)].pressed, e, flags);
        return true;
    case kOverlayPanic:
        r.overlay = kOverlayNone;
        CallHook(h.closePanic, e);
        return true;
    default: break;
    }
    if (S(e, 20) != 0) return false;
    switch (r.mainMode) {
    case kModeScript:
        if (!InsideGame(e)) return false;
        if (r.SkipMode) {
            StopSkipping(e);
            CallHook(h.refreshQuickButtons, e);
            return true;
        }
        if (r.autoMode) {
            r.autoMode = 0;
            CallHook(h.refreshQuickButtons, e);
            return true;
        }
        if (CallHook(h.quickBar.pressed, e, flags)) return true;
        return TextRule(e, flags);
    case kModeChoice:
        if (!CallHook(h.quickBar.pressed, e, flags)) CallHook(h.modes[kModeChoice].pressed, e, flags);
        return true;
    case kModeClickMap:
    case kModeGameScreen:
    case kModeViewer:
    case kModeRoll:
        CallHook(h.modes[size_t(r.mainMode)].pressed, e, flags);
        return true;
    case kModeHalted: return TextRule(e, flags);
    default: return false;
    }
}

bool OnButtonsReleased(Engine& e, int flags) {
    auto& r = Run(e);
    auto& h = e.hooks;
    if (flags == 0) return false;
    if (r.overlay == kOverlayBacklog || r.overlay == kOverlayConfig ||
        r.overlay == kOverlaySubScreen) {
        CallHook(h.overlays[size_t(r.overlay)].released, e, flags);
        return true;
    }
    switch (r.mainMode) {
    case kModeScript: CallHook(h.quickBar.released, e, flags); break;
    case kModeGameScreen:
    case kModeViewer: CallHook(h.modes[size_t(r.mainMode)].released, e, flags); break;
    default: break;
    }
    return false;
}

bool OnMouseMove(Engine& e) {
    auto& r = Run(e);
    auto& h = e.hooks;
    if (r.confirmationOpen) return CallHook(h.confirmation.hover, e);
    switch (r.overlay) {
    case kOverlayBacklog:
    case kOverlayConfig:
    case kOverlaySaveLoad:
    case kOverlaySubScreen: return CallHook(h.overlays[size_t(r.overlay)].hover, e);
    default: break;
    }
    switch (r.mainMode) {
    case kModeScript:
        CallHook(h.systemBar.hover, e);
        CallHook(h.quickBar.hover, e);
        break;
    case kModeChoice:
        CallHook(h.systemBar.hover, e);
        CallHook(h.quickBar.hover, e);
        CallHook(h.modes[kModeChoice].hover, e);
        break;
    case kModeClickMap:
    case kModeGameScreen:
    case kModeViewer:
        CallHook(h.systemBar.hover, e);
        CallHook(h.modes[size_t(r.mainMode)].hover, e);
        break;
    default: break;
    }
    return false;
}

bool OnWheel(Engine& e, int delta) {
    auto& r = Run(e);
    auto& h = e.hooks;
    if (r.confirmationOpen) return true;
    if (r.mainMode == kModeViewer) {
        CallHook(h.modes[kModeViewer].wheel, e, delta);
        return true;
    }
    if (!InGame(e)) return false;
    switch (r.overlay) {
    case kOverlayWindowHidden:
    case kOverlayConfig:
    case kOverlaySaveLoad: return false;
    case kOverlayBacklog:
    case kOverlaySubScreen:
        CallHook(h.overlays[size_t(r.overlay)].wheel, e, delta);
        return true;
    case kOverlayBacklogInWindow:
        CallHook(h.backlogInWindow.wheel, e, delta);
        return true;
    default: break;
    }
    if (r.mainMode == kModeGameScreen) {
        CallHook(h.modes[kModeGameScreen].wheel, e, delta);
        return true;
    }
    if (r.mainMode < 1 || r.mainMode > 3 || !InsideGame(e)) return false;
    if (delta < 0) {
        if (!KeepVoiceOnClick(e)) CallHook(h.stopVoice, e);
        if (r.waitKind == 1 && r.textTyping) {
            ShowRestOfMessage(e);
        } else if (r.waitKind == 1) {
            EndMessage(e);
            r.waitKind = 0;
        } else if (r.waitKind == 2) {
            r.waitKind = 0;
        }
        return true;
    }
    if (r.textTyping) return false;
    ShowRestOfMessage(e);
    CallHook(h.openBacklog, e, BacklogPresentation(e));
    return true;
}

void ReturnToScript(Engine& e) {
    auto& r = Run(e);
    auto& h = e.hooks;
    switch (r.overlay) {
    case kOverlayWindowHidden: r.overlay = kOverlayNone; break;
    case kOverlayBacklog:
    case kOverlayBacklogInWindow: CallHook(h.overlays[kOverlayBacklog].close, e); break;
    case kOverlayConfig:
    case kOverlaySaveLoad:
    case kOverlaySubScreen: CallHook(h.overlays[size_t(r.overlay)].close, e); break;
    default: break;
    }
    r.overlay = kOverlayNone;
    CallHook(h.clearZoomAndOverlay, e);
    CallHook(h.stopForReturn, e);
    CallHook(h.resetPresentationFlags, e);
    if (S(e, 1) == 2) {
        CallHook(h.leaveReplay, e);
        S(e, 1) = 0;
    }
    if (r.mainMode >= kModeChoice && r.mainMode <= kModeViewer)
        CallHook(h.modes[size_t(r.mainMode)].close, e);
    r.mainMode = kModeScript;
    r.waitKind = 0;
    EndMessage(e);
}

}  // namespace kove
