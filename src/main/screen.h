// Screens: everything that owns the frame's input and draws over (or
// instead of) the story screen. Each overlay (a screen laid over the game)
// and each main mode registers one Screen; so do the three panels that
// take input before them (the confirmation panel, the system-button bar,
// the quick-button bar).
//
// Which events and which frame work a screen receives, whether the script
// runs beneath it and how it is drawn is not decided by the screen but by
// one table, one row per overlay and per main mode (screen_routes.cpp);
// the frame loop, the input routing, ReturnToScript and the frame
// composition all read that table.
//
// A slot nobody registered holds a stand-in that reports "not built yet"
// once and does nothing, so a screen that does not exist yet is never a
// silent no-op.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "main/run_state.h"

namespace kove {

struct Engine;

class Screen {
public:
    virtual ~Screen() = default;

    // Frame work, when the routing table gives the screen the frame.
    virtual void FrameStep(Engine&) {}
    // Input. Each returns whether the event was consumed; the table says
    // where the answer is used and where the event counts as consumed
    // whatever the screen answers.
    virtual bool Pressed(Engine&, int /*flags*/) { return false; }
    virtual bool Released(Engine&, int /*flags*/) { return false; }
    virtual bool Hover(Engine&) { return false; }
    virtual bool Wheel(Engine&, int /*delta*/) { return false; }
    // Closes the screen (ReturnToScript, or its owner).
    virtual void Close(Engine&) {}
    // Draws the screen inside the frame composition, at the layer the
    // routing table gives it.
    virtual void Draw(Engine&) {}
    // What a save thumbnail shows of the screen: drawn into the current
    // draw target at the game screen's own coordinates (no origin, no
    // shake).
    virtual void DrawThumbnail(Engine&) {}
    // Makes the screen's drawable images again after every image was freed.
    virtual void RestoreImages(Engine&) {}
};

// The panels that take input before the overlay and the mode.
enum class Panel : int {
    Confirmation = 0,  // an open yes/no panel
    SystemBar = 1,     // the system-button bar
    QuickBar = 2,      // the quick buttons of the text window
};
constexpr int kPanelCount = 3;
constexpr int kOverlaySlots = 8;
constexpr int kModeSlots = 8;

// The registered screens of an engine.
class Screens {
public:
    Screens();
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    // Registration by the owning subsystem; the screen must outlive the
    // engine's use of it (subsystems own their screens).
    void Register(Overlay overlay, Screen& screen);
    void Register(MainMode mode, Screen& screen);
    void Register(Panel panel, Screen& screen);

    Screen& Of(Overlay overlay);
    Screen& Of(MainMode mode);
    Screen& Of(Panel panel);

private:
    // A slot that nobody registered: reports once, then does nothing.
    class NotBuilt final : public Screen {
    public:
        std::string name;
        void FrameStep(Engine& e) override { Report(e); }
        bool Pressed(Engine& e, int) override { return Report(e); }
        bool Released(Engine& e, int) override { return Report(e); }
        bool Hover(Engine& e) override { return Report(e); }
        bool Wheel(Engine& e, int) override { return Report(e); }
        void Close(Engine& e) override { Report(e); }
        void Draw(Engine& e) override { Report(e); }
        void DrawThumbnail(Engine& e) override { Report(e); }
        void RestoreImages(Engine& e) override { Report(e); }

    private:
        bool Report(Engine& e);
    };

    std::array<NotBuilt, kOverlaySlots> notBuiltOverlays_;
    std::array<NotBuilt, kModeSlots> notBuiltModes_;
    std::array<NotBuilt, kPanelCount> notBuiltPanels_;
    std::array<Screen*, kOverlaySlots> overlays_{};
    std::array<Screen*, kModeSlots> modes_{};
    std::array<Screen*, kPanelCount> panels_{};
};

// ---------------------------------------------------------------------------
// The routing table

// The frame work an overlay leaves to the mode beneath it, or takes.
enum class OverlayFrame : uint8_t {
    None,  // nothing runs (the script waits beneath)
    Own,   // the overlay's frame step
    Mode,  // the main mode runs as if no overlay were open
};

// What a button press does while the overlay is open (always consumed,
// except for Mode).
enum class OverlayPress : uint8_t {
    Mode,        // no overlay: the panels and the mode take it
    Own,         // the overlay's screen
    ShowWindow,  // the hidden text window comes back
    ClosePanic,  // the panic picture goes
};

// Where released buttons, hovering and the wheel go while the overlay is
// open.
enum class OverlayInput : uint8_t {
    Mode,     // on to the main mode
    Own,      // the overlay's screen (the release and the wheel are consumed)
    Ignored,  // nobody; not consumed (the wheel while a screen of menus is up)
};

// How the overlay appears in the frame.
enum class OverlayDraw : uint8_t {
    Story,         // the story screen as usual
    OverWindow,    // the story screen and the window group, then the overlay draws
    NoWindow,      // the story screen without the window group, then the overlay draws
    InWindow,      // the story screen up to the window group and nothing above it
    Panic,         // the panic picture alone
};

struct OverlayRoute {
    Overlay overlay;
    const char* name;  // for reports
    bool screen;       // a subsystem registers a screen for it
    OverlayFrame frame;
    OverlayPress press;
    OverlayInput release;
    OverlayInput hover;
    OverlayInput wheel;
    OverlayDraw draw;
    bool closedByReturn;  // ReturnToScript closes it through Screen::Close
};

// The frame work of a main mode.
enum class ModeFrame : uint8_t {
    None,
    Script,      // the script's time slice, or the wait it is in
    Own,         // the mode's frame step
    RollScript,  // one interpreter call when the roll lets the script run, then the frame step
};

// What a button press does in the mode (after the system-button bar).
enum class ModePress : uint8_t {
    None,       // not consumed
    TextRule,   // the message and wait rules of a left click
    Story,      // skip and auto mode off, the quick bar, then the text rule
    Own,        // the quick bar (when the row offers it), then the mode's screen; consumed
};

// How the mode is composed.
enum class ModeDraw : uint8_t {
    Story,          // the story screen
    StoryAndOwn,    // the story screen, with the mode drawn above the window group
    Replaces,       // the mode draws instead of the story screen; overlays and menus above it
    ReplacesAlone,  // the mode draws instead of everything
};

// What a save thumbnail of the mode shows.
enum class ModeThumbnail : uint8_t {
    Scene,             // the story scene
    SceneAndOwn,       // the story scene with the mode's screen drawn into it
    Own,               // the mode's screen alone
    OwnAndObjects,     // the mode's screen, then object layers 1 and 2
};

struct ModeRoute {
    MainMode mode;
    const char* name;  // for reports
    bool screen;       // a subsystem registers a screen for it
    ModeFrame frame;
    ModePress press;
    bool systemBar;    // the system-button bar takes presses and hovering first
    bool quickBar;     // the quick-button bar takes presses and hovering (before the mode)
    bool quickRelease; // the quick-button bar takes released buttons
    bool ownRelease;   // the mode's screen takes released buttons
    bool ownHover;     // the mode's screen takes hovering (after the bars)
    // The wheel: the mode's screen takes it (consumed), before anything
    // else when ownWheelFirst; else the text rules of the story modes when
    // textWheel; else it is not consumed.
    bool ownWheel;
    bool ownWheelFirst;
    bool textWheel;
    ModeDraw draw;
    ModeThumbnail thumbnail;
    bool closedByReturn;   // ReturnToScript closes it through Screen::Close
};

// The rows; an overlay or mode outside the enums gets the row of "none"
// or "halted".
const OverlayRoute& OverlayRouteOf(int overlay);
const ModeRoute& ModeRouteOf(int mode);

}  // namespace kove
