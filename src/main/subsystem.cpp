/*
 * Runs each subsystem step over the list in list order, except that start-up stops at the first
 * step that does not say Go and shutdown walks the list backwards. RestoreGraphics frees every
 * drawable image, lets each subsystem make its own again, and on re-entry has the open screens
 * above the base do the same.
 */
#include "main/subsystem.h"

#include "main/engine.h"
#include "main/screen_stack.h"

namespace kove {

StartUpResult SubsystemList::StartUp(Engine& e) {
    for (auto& s : items_) {
        StartUpResult r = s->StartUp(e);
        // Stop and Fail both end start-up at once; the subsystems after this one never start.
        if (r != StartUpResult::Go) return r;
    }
    return StartUpResult::Go;
}

void SubsystemList::ResetGame(Engine& e) {
    for (auto& s : items_) s->ResetGame(e);
}

void SubsystemList::RestoreImages(Engine& e, bool reenter) {
    for (auto& s : items_) s->RestoreImages(e, reenter);
}

void SubsystemList::Animate(Engine& e) {
    for (auto& s : items_) s->Animate(e);
}

void SubsystemList::SaveSystemData(Engine& e) {
    for (auto& s : items_) s->SaveSystemData(e);
}

void SubsystemList::Shutdown(Engine& e) {
    // Reverse order, so a subsystem shuts down before those started ahead of it.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) (*it)->Shutdown(e);
}

std::vector<std::string> SubsystemList::Names() const {
    std::vector<std::string> names;
    for (auto& s : items_) names.push_back(s->Name());
    return names;
}

void RestoreGraphics(Engine& e, int reenter) {
    KitDeleteAllImages(e.kit, 0);
    e.subsystems.RestoreImages(e, reenter != 0);
    if (!reenter) return;
    // The open screens that have one, from the top down (a screen may close
    // itself when its pictures are gone).
    const ScreenStack stack = e.st.run.screens;
    // Stops above index 0, so the base screen at the bottom of the stack is left out; screens
    // whose route is not registered are skipped.
    for (int i = stack.Depth() - 1; i > 0; --i)
        if (RouteOf(stack.At(i)).registered) e.screens.Of(stack.At(i)).RestoreImages(e);
}

}  // namespace kove
