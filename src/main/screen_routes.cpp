// The routing table: one row per screen, in id order, each saying with
// named fields which events and which frame work the screen takes, passes
// on or blocks, how the frame shows it and what a thumbnail shows. The
// frame, the input routing, ReturnToScript, the composition and the
// thumbnail read these rows; no other code decides by screen id.
#include <iterator>

#include "debug/diagnostics.h"
#include "main/engine.h"
#include "main/screen.h"
#include "main/screen_stack.h"

namespace kove {

namespace {

using L = ScreenLayer;
using R = Route;
using P = PressRoute;
using F = FrameRoute;
using D = DrawRoute;
using T = ThumbnailRoute;

constexpr ScreenRoute kRoutes[] = {
    // The story: the script runs; clicks follow the text rules, the bars
    // answer, the wheel turns pages or opens the backlog.
    {.id = ScreenId::Story, .name = "script", .layer = L::Base, .frame = F::Own, .press = P::OwnAnswer,
     .textWheel = true, .keys = R::Own, .systemBar = true, .quickBar = true, .quickRelease = true,
     .quickActions = true},
    // The script stopped: a click still ends the wait it stopped in.
    {.id = ScreenId::Halted, .name = "halted", .layer = L::Mode, .registered = false, .frame = F::Block,
     .press = P::TextRule},
    {.id = ScreenId::ChoiceMenu, .name = "choice", .layer = L::Mode, .frame = F::Block, .press = P::Own,
     .hover = R::Own, .textWheel = true, .systemBar = true, .quickBar = true, .quickActions = true,
     .draw = D::StoryAndOwn, .thumbnail = T::SceneAndOwn, .closedByReturn = true},
    {.id = ScreenId::ClickMap, .name = "click map", .layer = L::Mode, .frame = F::Block, .press = P::Own,
     .hover = R::Own, .textWheel = true, .systemBar = true, .quickActions = true, .draw = D::Replaces,
     .thumbnail = T::OwnAndObjects, .closedByReturn = true},
    {.id = ScreenId::GameScreen, .name = "game screen", .layer = L::Mode, .frame = F::Own, .press = P::Own,
     .release = R::Own, .hover = R::Own, .wheel = R::Own, .systemBar = true, .quickActions = true,
     .draw = D::Replaces, .thumbnail = T::Own, .closedByReturn = true},
    {.id = ScreenId::Viewer, .name = "viewer", .layer = L::Mode, .frame = F::Own, .press = P::Own,
     .release = R::Own, .hover = R::Own, .wheel = R::Own, .wheelFirst = true, .systemBar = true,
     .draw = D::Replaces, .closedByReturn = true},
    {.id = ScreenId::Roll, .name = "roll", .layer = L::Mode, .frame = F::RollScript, .press = P::Own,
     .draw = D::ReplacesAlone},
    // The text window hidden by the player: a click brings it back.
    {.id = ScreenId::WindowHidden, .name = "hidden window", .registered = false, .frame = F::Block,
     .press = P::ShowWindow, .wheel = R::Ignore},
    {.id = ScreenId::Backlog, .name = "backlog", .frame = F::Own, .press = P::Own, .release = R::Own,
     .hover = R::Own, .wheel = R::Own, .draw = D::NoWindow, .closedByReturn = true},
    // The backlog shown inside the text window: its owner takes the
    // clicks and the wheel here.
    {.id = ScreenId::BacklogInWindow, .name = "backlog in window", .frame = F::Block, .press = P::Own,
     .wheel = R::Own, .freezesQuickButtons = true, .draw = D::InWindow, .closedByReturn = true},
    {.id = ScreenId::Config, .name = "configuration", .frame = F::Own, .press = P::Own, .release = R::Own,
     .hover = R::Own, .wheel = R::Ignore, .freezesQuickButtons = true, .draw = D::OverWindow,
     .closedByReturn = true},
    {.id = ScreenId::SaveLoad, .name = "save and load", .frame = F::Block, .press = P::Own, .hover = R::Own,
     .wheel = R::Ignore, .freezesQuickButtons = true, .draw = D::OverWindow, .closedByReturn = true},
    {.id = ScreenId::SubScreen, .name = "game sub-screen", .frame = F::Own, .press = P::Own, .release = R::Own,
     .hover = R::Own, .wheel = R::Own, .freezesQuickButtons = true, .draw = D::OverWindow,
     .closedByReturn = true},
    // The panic picture hides the game, which goes on beneath it; a click
    // closes it.
    {.id = ScreenId::Panic, .name = "panic picture", .press = P::Close, .freezesQuickButtons = true,
     .draw = D::Panic},
    {.id = ScreenId::SystemMenu, .name = "system menu", .frame = F::Block, .press = P::Own, .release = R::Own,
     .hover = R::Own, .wheel = R::Ignore, .freezesQuickButtons = true, .draw = D::OverWindow,
     .closedByReturn = true},
    // A yes/no panel holds the frame, the keys and the wheel; releases
    // still reach the screens beneath.
    {.id = ScreenId::Confirmation, .name = "confirmation panel", .layer = L::Modal, .frame = F::Block,
     .press = P::Own, .hover = R::Own, .wheel = R::Block, .keys = R::Block, .draw = D::Panel,
     .opensTopBand = true},
    {.id = ScreenId::SystemBar, .name = "system-button bar", .layer = L::Bar},
    {.id = ScreenId::QuickBar, .name = "quick-button bar", .layer = L::Bar},
};

static_assert(std::size(kRoutes) == kScreenIds, "one row per screen");

constexpr bool RowsInOrder() {
    for (int i = 0; i < kScreenIds; ++i)
        if (int(kRoutes[i].id) != i) return false;
    return true;
}
static_assert(RowsInOrder(), "the rows are in id order");

}  // namespace

const ScreenRoute& RouteOf(ScreenId id) {
    const int i = int(id);
    return kRoutes[i < kScreenIds ? i : 0];
}

ScreenLayer LayerOf(ScreenId id) { return RouteOf(id).layer; }

// ---------------------------------------------------------------------------

Screens::Screens() {
    for (int i = 0; i < kScreenIds; ++i) {
        const ScreenRoute& row = kRoutes[i];
        NotBuilt& standIn = notBuilt_[size_t(i)];
        standIn.id = row.id;
        standIn.name = row.name;
        if (row.layer == ScreenLayer::Overlay) standIn.name += " screen";
        if (row.layer == ScreenLayer::Mode || row.layer == ScreenLayer::Base) standIn.name += " mode";
        screens_[size_t(i)] = &standIn;
    }
}

void Screens::Register(ScreenId id, Screen& screen) {
    if (int(id) < kScreenIds) screens_[size_t(id)] = &screen;
}

Screen& Screens::Of(ScreenId id) { return *screens_[size_t(int(id) < kScreenIds ? int(id) : 0)]; }

bool Screens::NotBuilt::Report(Engine& e) {
    ReportNotBuilt(e, name);
    return false;
}

bool Screens::NotBuilt::Pressed(Engine& e, int flags) {
    Report(e);
    if ((flags & kKitMouseRight) && ScreenOpen(e, id)) LeaveScreen(e, id);
    return false;
}

}  // namespace kove
