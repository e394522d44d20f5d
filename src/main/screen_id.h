// The names of the screens and the stack they are shown on. Kept apart from
// screen.h so that the run state can hold the stack without the screens'
// interface and routing table.
//
// The stack: the story is its base and is always there. Above it, in layer
// order: at most one screen shown in place of the story (a choice menu, a
// click map, a game screen, the viewer, the credits roll, or the halted
// script), then the screens laid over the game (the backlog, the save and
// load screen, the system menu, …) in the order they were opened, then the
// panels that hold everything (a confirmation). Input walks the stack from
// the top; a save records the ids from the bottom up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kove {

enum class ScreenId : uint8_t {
    // The base: the story, where the script runs its slices and waits.
    Story,
    // In place of the story.
    Halted,      // the script stopped for good; clicks still end waits
    ChoiceMenu,  // the buttons of a SELECT
    ClickMap,    // the areas of a CLICKMAP
    GameScreen,  // the game's own screens (map, status)
    Viewer,      // the gallery's viewers
    Roll,        // the credits roll
    // Laid over the game.
    WindowHidden,     // the player hid the text window: a click brings it back
    Backlog,          // the backlog as a screen of its own
    BacklogInWindow,  // the backlog inside the text window
    Config,           // the configuration screen
    SaveLoad,         // the save and load screens
    SubScreen,        // a sub-screen of the game's own screens
    Panic,            // the panic picture hides the game
    SystemMenu,       // the pop-up system menu and the menu bar
    // Holding everything.
    Confirmation,  // a yes/no panel
    // Bars: never on the stack; each screen's route says whether they answer.
    SystemBar,  // the system-button bar
    QuickBar,   // the quick buttons of the text window
    Count,
};
constexpr int kScreenIds = int(ScreenId::Count);

// Where a screen sits on the stack.
enum class ScreenLayer : uint8_t {
    Base,     // the story
    Mode,     // in place of the story: at most one
    Overlay,  // laid over the game, in the order opened
    Modal,    // holds everything beneath it
    Bar,      // not on the stack
};

// The layer of a screen (from the routing table, screen_routes.cpp).
ScreenLayer LayerOf(ScreenId id);

// The ids on the stack, bottom first. Plain data: the stack's operations
// that open and close screens are in screen_stack.h.
class ScreenStack {
public:
    // Deeper than any real game goes: every overlay once, a confirmation
    // and a second one above it.
    static constexpr int kMaxDepth = 16;

    // A new engine shows the story with the script halted until start-up
    // lets it run.
    ScreenStack() : ids_{ScreenId::Story, ScreenId::Halted}, depth_(2) {}

    int Depth() const { return depth_; }
    ScreenId At(int i) const { return ids_[std::size_t(i)]; }
    ScreenId Top() const { return ids_[std::size_t(depth_ - 1)]; }
    bool Has(ScreenId id) const {
        for (int i = 0; i < depth_; ++i)
            if (ids_[std::size_t(i)] == id) return true;
        return false;
    }
    // The story, or the screen shown in its place.
    ScreenId Mode() const {
        for (int i = depth_ - 1; i > 0; --i)
            if (LayerOf(ids_[std::size_t(i)]) == ScreenLayer::Mode) return ids_[std::size_t(i)];
        return ScreenId::Story;
    }
    // The topmost screen of a layer; Story when there is none.
    ScreenId TopOf(ScreenLayer layer) const {
        for (int i = depth_ - 1; i >= 0; --i)
            if (LayerOf(ids_[std::size_t(i)]) == layer) return ids_[std::size_t(i)];
        return ScreenId::Story;
    }
    bool AnyOf(ScreenLayer layer) const { return TopOf(layer) != ScreenId::Story || layer == ScreenLayer::Base; }

    // Puts `id` on the stack at the top of its layer (a screen already
    // there moves up); a mode screen replaces the one there, and the story
    // itself removes it. False when the stack is full or `id` is a bar.
    bool Open(ScreenId id);
    // Takes `id` off the stack wherever it is (the story stays). False
    // when it was not there.
    bool Remove(ScreenId id);

private:
    std::array<ScreenId, kMaxDepth> ids_;
    int depth_;
};

}  // namespace kove
