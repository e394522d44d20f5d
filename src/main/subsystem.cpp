#include "main/subsystem.h"

#include "main/engine.h"

namespace kove {

StartUpResult SubsystemList::StartUp(Engine& e) {
    for (auto& s : items_) {
        StartUpResult r = s->StartUp(e);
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
    // The open overlay and the mode's own screen, when they have one.
    auto& run = e.st.run;
    if (OverlayRouteOf(run.overlay).screen) e.screens.Of(run.overlay).RestoreImages(e);
    if (ModeRouteOf(run.mainMode).screen) e.screens.Of(run.mainMode).RestoreImages(e);
}

}  // namespace kove
