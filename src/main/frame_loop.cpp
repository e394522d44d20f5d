#include "main/frame_loop.h"

#include "graph/compose.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "script/interpreter.h"

namespace kove {

namespace {

RunState& Run(Engine& e) { return e.st.run; }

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
    case FrameKind::WarmUp: return {true, false, false, false, false};
    }
    return {};
}

// The frame work at one screen of the stack: true when the walk ends there.
bool FrameAt(Engine& e, ScreenId id) {
    switch (RouteOf(id).frame) {
    case FrameRoute::PassOn: return false;
    case FrameRoute::Block: return true;
    case FrameRoute::Own: e.screens.Of(id).FrameStep(e); return true;
    case FrameRoute::RollScript:
        if (Run(e).rollScriptRuns) e.services.script->RunStep(e, 0);
        e.screens.Of(id).FrameStep(e);
        return true;
    }
    return true;
}

// Timed waits, then the frame step of whoever owns the frame: the stack is
// walked from the top until a screen takes the frame or holds it.
void StepFrameWork(Engine& e) {
    auto& r = Run(e);
    if (r.waitTimerMs > 0) {
        r.waitTimerMs -= 16 * (1 + r.lateFrames);
        if (r.waitTimerMs < 0) r.waitTimerMs = 0;
        return;
    }
    const ScreenStack stack = r.screens;  // a step may open or close screens
    int i = stack.Depth() - 1;
    // Panels come first: they hold even a presentation effect.
    for (; i > 0 && LayerOf(stack.At(i)) == ScreenLayer::Modal; --i)
        if (FrameAt(e, stack.At(i))) return;
    // A presentation effect holds everything but a script that runs through
    // effects.
    if (r.presentationWait != kPresentationNone && !ScriptRunsThroughEffects(e)) return;
    const bool overlayOpen = OverlayOpen(e);
    if (!overlayOpen && r.overlayWasOpen) e.services.text->RefreshQuickButtons(e);
    r.overlayWasOpen = overlayOpen;
    for (; i >= 0; --i)
        if (FrameAt(e, stack.At(i))) return;
}

// A frame's work before presenting.
void DoFrameWork(Engine& e, FrameKind kind) {
    const FrameParts parts = PartsOf(kind);
    if (kind == FrameKind::Game && e.frameHooks.beforeWork) e.frameHooks.beforeWork(e);
    const bool consumed = parts.input && InputStep(e);
    if (!(consumed && parts.inputEndsWork)) {
        if (parts.sound) e.services.sound->Step(e);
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

}  // namespace kove
