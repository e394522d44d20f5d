#include "main/story_screen.h"

#include "choice/choice.h"
#include "debug/diagnostics.h"
#include "graph/background.h"
#include "main/engine.h"
#include "main/input_routing.h"
#include "main/screen_stack.h"
#include "platform/sjis.h"
#include "system/screen_modes.h"

namespace kove {

namespace {

// How long the hidden text window takes to come back, in ms.
constexpr int kShowWindowMs = 500;
// The wheel step of the Up and Down keys.
constexpr int kKeyWheelNotches = 2;
// The backlog's scroll step of the Page Up and Page Down keys.
constexpr int kKeyBacklogLines = 2;
// The slice of the script: records run until this much of the frame has
// passed.
constexpr int kSliceMs = 12;
// Without a window: the nominal time a record that finishes normally takes,
// in microseconds (a slice then holds about twelve thousand of them).
constexpr int64_t kHeadlessRecordMicros = 1;

RunState& Run(Engine& e) { return e.st.run; }
TextService& Text(Engine& e) { return *e.services.text; }
SoundService& Sound(Engine& e) { return *e.services.sound; }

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

void StopSkipping(Engine& e) {
    auto& r = Run(e);
    r.SkipMode = 0;
    r.skipRequested = 0;
    SVar(e, svar::kSkipping) = 0;
}

bool KeepVoiceOnClick(Engine& e) { return e.st.vars.G[gvar::kVoiceContinues] != 0; }

// Which backlog view the wheel and Page Up open.
BacklogView BacklogPresentation(Engine& e) {
    return e.st.vars.G[gvar::kWheelBacklog] ? BacklogView::InWindow : BacklogView::Screen;
}

// Records of the interpreter in the script mode for one slice: until a
// record asks to stop, or the slice's time is used up. Records that ask to
// go on at once do not look at the time; a run of too many of them in a row
// can only be a script that never yields, and ends the slice with a report.
//
// Without a window the clock only moves when a frame is presented, so a
// slice could never run out of time: there every record that finished
// normally counts a fixed nominal cost, and the slice ends when those costs
// pass the budget. The same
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
        if (!StoryShown(e) || r.waitKind != kWaitNone) return;
        int64_t elapsedMs = KitMsDiff(KitNowMs(e.kit), r.frameStartMs);
        if (headless) elapsedMs += (chargedUs += kHeadlessRecordMicros) / 1000;
        if (elapsedMs > kSliceMs) return;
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

// The keys of the story, whatever is open above it unless a screen there
// took the key.
bool StoryKey(Engine& e, int key) {
    auto& r = Run(e);
    TextService& text = Text(e);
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
        if (ScreenOpen(e, ScreenId::WindowHidden)) {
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
        if (TopOverlay(e) == ScreenId::BacklogInWindow) {
            e.services.system->ScrollBacklog(e, kKeyBacklogLines);
            return true;
        }
        // Where the wheel opens the backlog, so does Page Up.
        if (ModeRow(e).textWheel) {
            e.services.system->OpenBacklog(e, BacklogPresentation(e));
            return true;
        }
        return false;
    case key::PageDown:
        if (TopOverlay(e) == ScreenId::BacklogInWindow) {
            e.services.system->ScrollBacklog(e, -kKeyBacklogLines);
            return true;
        }
        return false;
    default: return false;
    }
}

}  // namespace

bool InGame(const Engine& e) { return e.st.vars.S[svar::kPlayContext] != kNotInGame; }

// Cursor inside the game picture.
bool PointerInsideGame(const Engine& e) {
    const RunState& r = e.st.run;
    return r.mouseX >= 0 && r.mouseY >= 0 && r.mouseX < e.st.config.gameWidth &&
           r.mouseY < e.st.config.gameHeight;
}

// The hidden text window comes back.
void ShowHiddenWindow(Engine& e) {
    Text(e).ShowWindow(e, kShowWindowMs);
    LeaveScreen(e, ScreenId::WindowHidden);
}

// The text rule: what a left click does to the message and the waits.
bool StoryTextRule(Engine& e, int flags) {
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

void ReturnToScript(Engine& e) {
    auto& r = Run(e);
    ++r.sceneGeneration;
    CloseScreensForReturn(e, ScreenLayer::Overlay);
    ClearZoomAndOverlay(e);
    Sound(e).StopForReturn(e);
    ForgetChoiceFlags(e);
    Text(e).ResetWindowFlags(e);
    if (SVar(e, svar::kPlayContext) == kReplayingScene) {
        e.services.viewer->LeaveReplay(e);
        SVar(e, svar::kPlayContext) = kNotInGame;
    }
    CloseScreensForReturn(e, ScreenLayer::Mode);
    r.waitKind = kWaitNone;
    Text(e).EndMessage(e);
}

void StoryScreen::FrameStep(Engine& e) { ScriptStep(e); }

bool StoryScreen::Pressed(Engine& e, int flags) {
    auto& r = Run(e);
    if (!PointerInsideGame(e)) return false;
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
    if (e.screens.Of(ScreenId::QuickBar).Pressed(e, flags)) return true;
    return StoryTextRule(e, flags);
}

bool StoryScreen::Wheel(Engine& e, int delta) { return TextWheel(e, delta); }
bool StoryScreen::Key(Engine& e, int key) { return StoryKey(e, key); }

Story::Story(Engine& e) : Subsystem("story") { e.screens.Register(ScreenId::Story, screen_); }

}  // namespace kove
