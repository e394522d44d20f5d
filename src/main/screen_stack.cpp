/*
 * Keeps the open screen ids in an array from bottom to top and answers the engine's questions
 * about them through each screen's route row. Open places a screen by its layer after dropping
 * other mode screens, and Remove shifts the rest down. Neither ever touches slot 0. CloseScreen
 * and CloseScreensForReturn run a screen's Close before taking it off.
 */
#include "main/screen_stack.h"

#include "debug/diagnostics.h"
#include "main/engine.h"
#include "main/screen.h"
#include "platform/sjis.h"

namespace kove {

// Returns false only for a bar-layer screen or when the stack is full after the removals.
bool ScreenStack::Open(ScreenId id) {
    const ScreenLayer layer = LayerOf(id);
    if (layer == ScreenLayer::Bar) return false;
    if (layer == ScreenLayer::Base) {
        // Showing the story: the screen in its place goes.
        for (int i = depth_ - 1; i > 0; --i)
            if (LayerOf(ids_[size_t(i)]) == ScreenLayer::Mode) Remove(ids_[size_t(i)]);
        return true;
    }
    if (layer == ScreenLayer::Mode) {
        for (int i = depth_ - 1; i > 0; --i)
            if (LayerOf(ids_[size_t(i)]) == ScreenLayer::Mode && ids_[size_t(i)] != id) Remove(ids_[size_t(i)]);
    }
    // Removing first makes a reopened screen move to its new place instead of appearing twice, and
    // it frees the slot before the full check.
    Remove(id);
    if (depth_ >= kMaxDepth) return false;
    // Above every screen of the same or a lower layer.
    int at = depth_;
    while (at > 1 && LayerOf(ids_[size_t(at - 1)]) > layer) --at;
    for (int i = depth_; i > at; --i) ids_[size_t(i)] = ids_[size_t(i - 1)];
    ids_[size_t(at)] = id;
    ++depth_;
    return true;
}

// Only the topmost copy of id is taken off; the result is false when id is absent or sits only in
// slot 0.
bool ScreenStack::Remove(ScreenId id) {
    for (int i = depth_ - 1; i > 0; --i) {
        if (ids_[size_t(i)] != id) continue;
        for (int j = i; j + 1 < depth_; ++j) ids_[size_t(j)] = ids_[size_t(j + 1)];
        --depth_;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------

namespace {
const ScreenStack& Stack(const Engine& e) { return e.st.run.screens; }
}  // namespace

bool ScreenOpen(const Engine& e, ScreenId id) { return Stack(e).Has(id); }
ScreenId ModeScreen(const Engine& e) { return Stack(e).Mode(); }
bool StoryShown(const Engine& e) { return ModeScreen(e) == ScreenId::Story; }
bool OverlayOpen(const Engine& e) { return Stack(e).AnyOf(ScreenLayer::Overlay); }
ScreenId TopOverlay(const Engine& e) { return Stack(e).TopOf(ScreenLayer::Overlay); }
const ScreenRoute& ModeRow(const Engine& e) { return RouteOf(ModeScreen(e)); }

bool QuickButtonsAct(const Engine& e) { return !OverlayOpen(e) && ModeRow(e).quickActions; }
bool QuickButtonsAnswer(const Engine& e) { return ModeRow(e).quickBar; }

bool QuickButtonsFrozen(const Engine& e) { return AnyOpenWith(e, &ScreenRoute::freezesQuickButtons); }

bool AnyOpenWith(const Engine& e, bool ScreenRoute::*flag) {
    const ScreenStack& s = Stack(e);
    for (int i = 0; i < s.Depth(); ++i)
        if (RouteOf(s.At(i)).*flag) return true;
    return false;
}

void OpenScreen(Engine& e, ScreenId id) {
    if (e.st.run.screens.Open(id)) return;
    ReportError(e, kReportRuntime, Utf8ToSjis("画面が多すぎます"),
                std::string("too many screens are open: the ") + RouteOf(id).name + " screen does not open");
}

void LeaveScreen(Engine& e, ScreenId id) { e.st.run.screens.Remove(id); }

void CloseScreen(Engine& e, ScreenId id) {
    if (!ScreenOpen(e, id)) return;
    e.screens.Of(id).Close(e);
    LeaveScreen(e, id);
}

void CloseScreensForReturn(Engine& e, ScreenLayer layer) {
    ScreenStack& s = e.st.run.screens;
    for (int i = s.Depth() - 1; i > 0; --i) {
        // Walking from the top down keeps the lower indices valid when a Close also takes other
        // screens off.
        if (i >= s.Depth()) continue;  // a Close took more than itself off
        const ScreenId id = s.At(i);
        if (LayerOf(id) != layer) continue;
        // Screens whose row lacks closedByReturn leave the stack without their Close running.
        if (RouteOf(id).closedByReturn) e.screens.Of(id).Close(e);
        s.Remove(id);
    }
}

}  // namespace kove
