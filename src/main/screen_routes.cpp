// The routing table: for every overlay and every main mode, which events
// and which frame work its screen receives, whether the script runs
// beneath it, and how the frame shows it. The input routing, the frame
// step, ReturnToScript, the frame composition and the thumbnail read these
// rows; no other code decides by overlay or mode number.
#include <iterator>

#include "debug/diagnostics.h"
#include "main/engine.h"
#include "main/screen.h"

namespace kove {

namespace {

using OF = OverlayFrame;
using OP = OverlayPress;
using OI = OverlayInput;
using OD = OverlayDraw;

// One row per overlay, in enum order. Columns: overlay, name, has a
// screen, frame, press, release, hover, wheel, draw, closed by
// ReturnToScript.
constexpr OverlayRoute kOverlayRoutes[] = {
    {kOverlayNone,            "no overlay",        false, OF::Mode, OP::Mode,       OI::Mode, OI::Mode, OI::Mode,    OD::Story,      false},
    // The text window hidden by the player: a click brings it back.
    {kOverlayWindowHidden,    "hidden window",     false, OF::None, OP::ShowWindow, OI::Mode, OI::Mode, OI::Ignored, OD::Story,      false},
    {kOverlayBacklog,         "backlog",           true,  OF::Own,  OP::Own,        OI::Own,  OI::Own,  OI::Own,     OD::NoWindow,   true},
    // The backlog shown inside the text window: its owner registers the
    // backlog's click handling and its own wheel here.
    {kOverlayBacklogInWindow, "backlog in window", true,  OF::None, OP::Own,        OI::Mode, OI::Mode, OI::Own,     OD::InWindow,   true},
    {kOverlayConfig,          "configuration",     true,  OF::Own,  OP::Own,        OI::Own,  OI::Own,  OI::Ignored, OD::OverWindow, true},
    {kOverlaySaveLoad,        "save and load",     true,  OF::None, OP::Own,        OI::Mode, OI::Own,  OI::Ignored, OD::OverWindow, true},
    {kOverlaySubScreen,       "game sub-screen",   true,  OF::Own,  OP::Own,        OI::Own,  OI::Own,  OI::Own,     OD::OverWindow, true},
    // The panic picture hides the game, which goes on beneath it.
    {kOverlayPanic,           "panic picture",     true,  OF::Mode, OP::ClosePanic, OI::Mode, OI::Mode, OI::Mode,    OD::Panic,      false},
};

using MF = ModeFrame;
using MP = ModePress;
using MD = ModeDraw;
using MT = ModeThumbnail;

// One row per main mode, in enum order (mode 6 does not exist: nothing
// reaches it). Columns: mode, name, has a screen, frame, press, then the
// flags systemBar, quickBar, quickRelease, ownRelease, ownHover, ownWheel,
// ownWheelFirst, textWheel (see ModeRoute), then draw, thumbnail, closed
// by ReturnToScript.
constexpr ModeRoute kModeRoutes[] = {
    {kModeHalted,     "halted",      false, MF::None,       MP::TextRule, false, false, false, false, false, false, false, false, MD::Story,         MT::Scene,         false},
    {kModeScript,     "script",      false, MF::Script,     MP::Story,    true,  true,  true,  false, false, false, false, true,  MD::Story,         MT::Scene,         false},
    {kModeChoice,     "choice",      true,  MF::None,       MP::Own,      true,  true,  false, false, true,  false, false, true,  MD::StoryAndOwn,   MT::SceneAndOwn,   true},
    {kModeClickMap,   "click map",   true,  MF::None,       MP::Own,      true,  false, false, false, true,  false, false, true,  MD::Replaces,      MT::OwnAndObjects, true},
    {kModeGameScreen, "game screen", true,  MF::Own,        MP::Own,      true,  false, false, true,  true,  true,  false, false, MD::Replaces,      MT::Own,           true},
    {kModeViewer,     "viewer",      true,  MF::Own,        MP::Own,      true,  false, false, true,  true,  true,  true,  false, MD::Replaces,      MT::Scene,         true},
    {kModeHalted,     "none",        false, MF::None,       MP::None,     false, false, false, false, false, false, false, false, MD::Story,         MT::Scene,         false},
    {kModeRoll,       "roll",        true,  MF::RollScript, MP::Own,      false, false, false, false, false, false, false, false, MD::ReplacesAlone, MT::Scene,         false},
};

static_assert(std::size(kOverlayRoutes) == kOverlaySlots);
static_assert(std::size(kModeRoutes) == kModeSlots);

constexpr bool OverlayRowsInOrder() {
    for (int i = 0; i < kOverlaySlots; ++i)
        if (kOverlayRoutes[i].overlay != i) return false;
    return true;
}
static_assert(OverlayRowsInOrder(), "one overlay row per overlay, in enum order");

}  // namespace

const OverlayRoute& OverlayRouteOf(int overlay) {
    return kOverlayRoutes[overlay >= 0 && overlay < kOverlaySlots ? overlay : 0];
}

const ModeRoute& ModeRouteOf(int mode) { return kModeRoutes[mode >= 0 && mode < kModeSlots ? mode : 0]; }

// ---------------------------------------------------------------------------

Screens::Screens() {
    for (int i = 0; i < kOverlaySlots; ++i) {
        notBuiltOverlays_[size_t(i)].name = std::string(kOverlayRoutes[i].name) + " screen";
        overlays_[size_t(i)] = &notBuiltOverlays_[size_t(i)];
    }
    for (int i = 0; i < kModeSlots; ++i) {
        notBuiltModes_[size_t(i)].name = std::string(kModeRoutes[i].name) + " mode";
        modes_[size_t(i)] = &notBuiltModes_[size_t(i)];
    }
    const char* const panels[kPanelCount] = {"confirmation panel", "system-button bar", "quick-button bar"};
    for (int i = 0; i < kPanelCount; ++i) {
        notBuiltPanels_[size_t(i)].name = panels[i];
        panels_[size_t(i)] = &notBuiltPanels_[size_t(i)];
    }
}

void Screens::Register(Overlay overlay, Screen& screen) {
    if (overlay >= 0 && overlay < kOverlaySlots) overlays_[size_t(overlay)] = &screen;
}
void Screens::Register(MainMode mode, Screen& screen) {
    if (mode >= 0 && mode < kModeSlots) modes_[size_t(mode)] = &screen;
}
void Screens::Register(Panel panel, Screen& screen) { panels_[size_t(panel)] = &screen; }

Screen& Screens::Of(Overlay overlay) {
    return *overlays_[size_t(overlay >= 0 && overlay < kOverlaySlots ? overlay : kOverlayNone)];
}
Screen& Screens::Of(MainMode mode) { return *modes_[size_t(mode >= 0 && mode < kModeSlots ? mode : kModeHalted)]; }
Screen& Screens::Of(Panel panel) { return *panels_[size_t(panel)]; }

bool Screens::NotBuilt::Report(Engine& e) {
    ReportNotBuilt(e, name);
    return false;
}

}  // namespace kove
