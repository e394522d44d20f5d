/*
 * Reads one frame's input from the kit and routes each event down the run's screen stack by the
 * routing table. InputStep takes a dropped file, the window menu, the window scale, the pointer,
 * button changes, the wheel and key changes, in that order, and returns true at the first consumed
 * event, skipping the later steps. Each On* handler walks the screens above the story with
 * WalkFromTop, whose visitor answers -1 to pass on, 0 to stop unconsumed and 1 to stop consumed,
 * and then falls back to the mode's row or the story.
 */
#include "main/input_routing.h"

#include "debug/diagnostics.h"
#include "graph/background.h"
#include "graph/compose.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "main/story_screen.h"
#include "main/window_menu.h"
#include "platform/sjis.h"
#include "system/screen_modes.h"

namespace kove {

namespace {

// Frames a click stays latched after it cut a movie.
constexpr int kClickLatchFrames = 4;
// The mouse position is passed on at least every this many frames.
constexpr int kHoverRefreshFrames = 8;

RunState& Run(Engine& e) { return e.st.run; }
bool KeepVoiceOnClick(Engine& e) { return e.st.vars.G[gvar::kVoiceContinues] != 0; }

// The screens above the story, from the top down, that an event meets
// before the screen in place of the story: the panels, and then (from
// `overlays` on) the screens laid over the game.
template <typename Visit>
int WalkFromTop(const ScreenStack& stack, ScreenLayer lowest, Visit visit) {
    // Index 0, the bottom entry, is never visited; the walk ends at the first screen below
    // `lowest`, or at the first non-negative answer, which it returns.
    for (int i = stack.Depth() - 1; i > 0; --i) {
        const ScreenLayer layer = LayerOf(stack.At(i));
        if (layer < lowest) break;
        if (int answer = visit(stack.At(i)); answer >= 0) return answer;
    }
    return -1;
}

// The answer of a route that does not reach a handler: -1 passes on.
int Answer(Route route) {
    switch (route) {
    case Route::PassOn: return -1;
    case Route::Ignore: return 0;
    case Route::Block: return 1;
    case Route::Own: break;
    }
    return -1;
}

}  // namespace

bool InputStep(Engine& e) {
    Kit& kit = e.kit;
    auto& r = Run(e);

    // A script file dropped on the window starts that script.
    if (KitDropCount(kit) > 0) {
        std::string path;
        // Only the first dropped path is popped; the whole list is then cleared and the frame ends
        // as consumed, even when the pop failed.
        if (KitDropPop(kit, &path) == 0) {
            // The script name is the file name without its folder and its last extension:
            // C:\game\intro.txt gives intro, and a.b.txt gives a.b.
            std::string name = path;
            if (auto slash = name.find_last_of("/\\"); slash != std::string::npos)
                name = name.substr(slash + 1);
            if (auto dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
            ReturnToScript(e);
            e.services.script->StartScript(e, Utf8ToSjis(name));
            e.services.sprites->ResetLayout(e);
        }
        KitDropListClear(kit);
        return true;
    }
    // Keys and clicks reach nobody while the window is in the background.
    if (!KitIsWindowActive(kit)) return false;
    // The window menu (windowed mode only).
    if (r.screenMode == kScreenWindowed && RouteWindowMenu(e)) return true;
    // The window scale the user dragged to.
    FollowWindowScale(e);
    // Mouse position.
    KitMousePos(kit, &r.rawMouseX, &r.rawMouseY);
    // A raw position of 130,40 with origin 10,0 gives 120,40; left of or above the game the values
    // are negative.
    int mx = r.rawMouseX - r.originX, my = r.rawMouseY - r.originY;
    // Hover also goes out on frames 0, 8, 16 and so on while the pointer is still.
    if (mx != r.mouseX || my != r.mouseY || r.frameCounter % kHoverRefreshFrames == 0) {
        r.mouseX = mx;
        r.mouseY = my;
        OnMouseMove(e);
    }
    // Buttons: presses, and releases when no press was consumed.
    int buttons = KitMouseButtons(kit);
    SVar(e, svar::kMouseButtons) = buttons;
    int before = r.previousButtons;
    // previousButtons takes the new state before routing, so each change is routed once, and a
    // release that comes with a consumed press is never routed.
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
    // A changed key has exactly one of current and previous set, so it calls either OnKeyDown or
    // OnKeyUp.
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
    const ScreenStack stack = Run(e).screens;
    int answer = WalkFromTop(stack, ScreenLayer::Mode, [&](ScreenId id) {
        const Route keys = RouteOf(id).keys;
        // An owning screen stops the walk only when its Key handler consumes the key; otherwise
        // the key goes on down the stack and at last to the story.
        if (keys == Route::Own) return e.screens.Of(id).Key(e, key) ? 1 : -1;
        return Answer(keys);
    });
    if (answer >= 0) return answer != 0;
    return e.screens.Of(ScreenId::Story).Key(e, key);
}

bool OnKeyUp(Engine& e, int key) {
    // Only a Ctrl release does anything: it ends skipping and counts as consumed.
    if (key != key::LCtrl && key != key::RCtrl) return false;
    auto& r = Run(e);
    r.SkipMode = r.ctrlSkip = 0;
    SVar(e, svar::kSkipping) = 0;
    return true;
}

bool OnButtonsPressed(Engine& e, int flags) {
    auto& r = Run(e);
    if (flags == 0) return false;
    const ScreenStack stack = r.screens;
    const ScreenRoute& mode = ModeRow(e);
    // The system bar sees the press before the stack walk and before the above-the-game check,
    // when the row has one and the system buttons are shown.
    if (mode.systemBar && !r.systemButtonsHidden && e.screens.Of(ScreenId::SystemBar).Pressed(e, flags)) return true;
    if (r.mouseY < 0) return false;
    // A press meets every screen above the story from the top; the panels
    // come before the effects that swallow clicks.
    auto press = [&](ScreenId id) {
        // An owning screen consumes the press whatever its handler returns; TextRule and OwnAnswer
        // only route the mode row, so here they pass on.
        switch (RouteOf(id).press) {
        case PressRoute::PassOn: return -1;
        case PressRoute::Own: e.screens.Of(id).Pressed(e, flags); return 1;
        case PressRoute::Ignore: return 0;
        case PressRoute::ShowWindow: ShowHiddenWindow(e); return 1;
        case PressRoute::Close: CloseScreen(e, id); return 1;
        case PressRoute::TextRule:
        case PressRoute::OwnAnswer: return -1;
        }
        return -1;
    };
    if (int answer = WalkFromTop(stack, ScreenLayer::Modal, press); answer >= 0) return answer != 0;
    // While the latch is set, a press is swallowed unconsumed and re-arms the latch to its full
    // count, so rapid clicks keep it latched.
    if (r.clickLatch) {
        r.clickLatch = kClickLatchFrames;
        return false;
    }
    // A playing presentation takes the press unconsumed; only a cancellable movie is stopped,
    // which latches the click.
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
    // A timed wait is cut unless the no-cutting variable is set, and a left press stops the voice
    // unless the voice-continues variable is set.
    if (r.waitTimerMs > 0 && SVar(e, svar::kNoCutting) == 0) r.waitTimerMs = 0;
    if ((flags & kKitMouseLeft) && !KeepVoiceOnClick(e)) e.services.sound->StopVoice(e);
    if (int answer = WalkFromTop(stack, ScreenLayer::Overlay, press); answer >= 0) return answer != 0;
    if (SVar(e, svar::kClicksBlocked) != 0) return false;
    // For Own, the quick bar gets the press first and the mode screen gets it only when the bar
    // did not take it; either way the press counts as consumed.
    switch (mode.press) {
    case PressRoute::PassOn:
    case PressRoute::Ignore: return false;
    case PressRoute::TextRule: return StoryTextRule(e, flags);
    case PressRoute::OwnAnswer: return e.screens.Of(ModeScreen(e)).Pressed(e, flags);
    case PressRoute::Own:
        if (!(mode.quickBar && e.screens.Of(ScreenId::QuickBar).Pressed(e, flags)))
            e.screens.Of(ModeScreen(e)).Pressed(e, flags);
        return true;
    case PressRoute::ShowWindow:
    case PressRoute::Close: return false;
    }
    return false;
}

bool OnButtonsReleased(Engine& e, int flags) {
    if (flags == 0) return false;
    const ScreenStack stack = Run(e).screens;
    int answer = WalkFromTop(stack, ScreenLayer::Overlay, [&](ScreenId id) {
        const Route release = RouteOf(id).release;
        if (release != Route::Own) return Answer(release);
        e.screens.Of(id).Released(e, flags);
        return 1;
    });
    if (answer >= 0) return answer != 0;
    const ScreenRoute& mode = ModeRow(e);
    // The quick bar and the mode screen may both get the release, yet the answer stays false, so
    // InputStep goes on to the wheel and keys.
    if (mode.quickRelease) e.screens.Of(ScreenId::QuickBar).Released(e, flags);
    if (mode.release == Route::Own) e.screens.Of(ModeScreen(e)).Released(e, flags);
    return false;
}

bool OnMouseMove(Engine& e) {
    const ScreenStack stack = Run(e).screens;
    int answer = WalkFromTop(stack, ScreenLayer::Overlay, [&](ScreenId id) {
        const Route hover = RouteOf(id).hover;
        if (hover != Route::Own) return Answer(hover);
        return e.screens.Of(id).Hover(e) ? 1 : 0;
    });
    if (answer >= 0) return answer != 0;
    const ScreenRoute& mode = ModeRow(e);
    // Unlike a press, the system bar's hover does not check systemButtonsHidden.
    if (mode.systemBar) e.screens.Of(ScreenId::SystemBar).Hover(e);
    if (mode.quickBar) e.screens.Of(ScreenId::QuickBar).Hover(e);
    if (mode.hover == Route::Own) e.screens.Of(ModeScreen(e)).Hover(e);
    return false;
}

bool OnWheel(Engine& e, int delta) {
    const ScreenStack stack = Run(e).screens;
    auto wheel = [&](ScreenId id) {
        const Route route = RouteOf(id).wheel;
        if (route != Route::Own) return Answer(route);
        e.screens.Of(id).Wheel(e, delta);
        return 1;
    };
    if (int answer = WalkFromTop(stack, ScreenLayer::Modal, wheel); answer >= 0) return answer != 0;
    const ScreenRoute& mode = ModeRow(e);
    // wheelFirst lets the mode screen take the wheel before the overlays, even outside the game.
    if (mode.wheel == Route::Own && mode.wheelFirst) {
        e.screens.Of(ModeScreen(e)).Wheel(e, delta);
        return true;
    }
    if (!InGame(e)) return false;
    if (int answer = WalkFromTop(stack, ScreenLayer::Overlay, wheel); answer >= 0) return answer != 0;
    if (mode.wheel == Route::Own) {
        e.screens.Of(ModeScreen(e)).Wheel(e, delta);
        return true;
    }
    // The story scrolls only when the row allows a text wheel and the pointer is inside the game.
    if (!mode.textWheel || !PointerInsideGame(e)) return false;
    return e.screens.Of(ScreenId::Story).Wheel(e, delta);
}

}  // namespace kove
