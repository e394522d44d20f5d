// Screens: everything that owns the frame's input and draws over (or
// instead of) the story. Each screen has an id (main/screen_id.h), a row
// in the routing table (screen_routes.cpp) that declares with named fields
// which events and which frame work it takes, passes on or blocks, how it
// is drawn and what a save thumbnail shows of it, and one Screen object
// that its subsystem registers. Open screens sit on the screen stack
// (main/screen_stack.h); the frame, the input routing, ReturnToScript, the
// composition and the thumbnail walk the stack and read the rows.
//
// An id nobody registered holds a stand-in that reports "not built yet"
// once and does nothing, so a screen that does not exist yet is never a
// silent no-op; a right click closes a stand-in that is open, so a player
// who reaches one is never stuck.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "main/screen_id.h"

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
    // A key went down, when the screen's row owns keys; true when taken.
    virtual bool Key(Engine&, int /*key*/) { return false; }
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

// The registered screens of an engine, one per id.
class Screens {
public:
    Screens();
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    // Registration by the owning subsystem; the screen must outlive the
    // engine's use of it (subsystems own their screens).
    void Register(ScreenId id, Screen& screen);
    Screen& Of(ScreenId id);

private:
    // An id that nobody registered: reports once, then does nothing but
    // close on a right click.
    class NotBuilt final : public Screen {
    public:
        std::string name;
        ScreenId id = ScreenId::Story;
        void FrameStep(Engine& e) override { Report(e); }
        bool Pressed(Engine& e, int flags) override;
        bool Released(Engine& e, int) override { return Report(e); }
        bool Hover(Engine& e) override { return Report(e); }
        bool Wheel(Engine& e, int) override { return Report(e); }
        bool Key(Engine& e, int) override { return Report(e); }
        void Close(Engine& e) override { Report(e); }
        void Draw(Engine& e) override { Report(e); }
        void DrawThumbnail(Engine& e) override { Report(e); }
        void RestoreImages(Engine& e) override { Report(e); }

    private:
        bool Report(Engine& e);
    };

    std::array<NotBuilt, kScreenIds> notBuilt_;
    std::array<Screen*, kScreenIds> screens_{};
};

// ---------------------------------------------------------------------------
// The routing table

// Where an event or the frame's work goes at one screen of the stack.
enum class Route : uint8_t {
    PassOn,  // on to the screen beneath
    Own,     // the screen's own handler
    Ignore,  // nobody, and the event is not consumed
    Block,   // nobody, and the event counts as consumed
};

// What a button press does at a screen.
enum class PressRoute : uint8_t {
    PassOn,      // on to the screen beneath
    Own,         // the screen's Pressed (consumed)
    Ignore,      // not consumed
    ShowWindow,  // the hidden text window comes back (consumed)
    Close,       // the screen closes (consumed)
    TextRule,    // the story's text rule (a click ends a message or a wait)
    OwnAnswer,   // the screen's Pressed, whose answer says whether it was taken
};

// The frame's work at a screen.
enum class FrameRoute : uint8_t {
    PassOn,      // the screen beneath runs as if this one were not there
    Own,         // the screen's frame step
    Block,       // nothing runs (the script waits beneath)
    RollScript,  // one interpreter call when the roll lets the script run, then the frame step
};

// How a screen appears in the frame.
enum class DrawRoute : uint8_t {
    Story,          // the story screen as usual (nothing of its own)
    StoryAndOwn,    // the story screen, with this screen drawn above the window group
    OverWindow,     // the story and the window group, then this screen with the screens above it
    NoWindow,       // the story without the window group, then this screen
    InWindow,       // the story up to the window group and nothing above it
    Replaces,       // drawn instead of the story; screens above it still draw
    ReplacesAlone,  // drawn instead of everything
    Panic,          // the panic picture alone
    Panel,          // above every screen and menu
};

// What a save thumbnail shows while a screen is the mode.
enum class ThumbnailRoute : uint8_t {
    Scene,          // the story scene
    SceneAndOwn,    // the story scene with the screen drawn into it
    Own,            // the screen alone
    OwnAndObjects,  // the screen, then object layers 1 and 2
};

struct ScreenRoute {
    ScreenId id = ScreenId::Story;
    const char* name = "";  // for reports
    ScreenLayer layer = ScreenLayer::Overlay;
    bool registered = true;  // a subsystem registers a screen for it (else the stand-in)
    FrameRoute frame = FrameRoute::PassOn;
    PressRoute press = PressRoute::PassOn;
    Route release = Route::PassOn;
    Route hover = Route::PassOn;
    Route wheel = Route::PassOn;
    // The wheel reaches this screen before the play checks and the screens
    // above it (a viewer scrolls even outside a game).
    bool wheelFirst = false;
    // The story's wheel (a turn towards the player is a click, away opens
    // the backlog) when nothing took the wheel; Page Up opens the backlog
    // here too.
    bool textWheel = false;
    Route keys = Route::PassOn;
    // The bars: the system-button bar takes presses and hovering first;
    // the quick buttons take presses and hovering before the screen, and
    // released buttons when quickRelease.
    bool systemBar = false;
    bool quickBar = false;
    bool quickRelease = false;
    // The quick buttons act (a mode screen beneath no overlay).
    bool quickActions = false;
    // The quick buttons keep their look while it is open (they are covered
    // or out of reach).
    bool freezesQuickButtons = false;
    DrawRoute draw = DrawRoute::Story;
    // The top letterbox band is left undrawn while it is open.
    bool opensTopBand = false;
    ThumbnailRoute thumbnail = ThumbnailRoute::Scene;
    bool closedByReturn = false;  // ReturnToScript closes it through Screen::Close
};

// The row of a screen.
const ScreenRoute& RouteOf(ScreenId id);

}  // namespace kove
