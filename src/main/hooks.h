// The table through which the process frame reaches the subsystems it
// routes to. Each subsystem fills its own entries when it is set up (one
// registration per screen or operation); an empty entry does nothing, so
// the frame loop runs before every subsystem exists.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/kit.h"

namespace kove {

struct Engine;

// What a screen (an overlay, a main mode or a bar) does with the frame and
// the input it owns. Input handlers return true when they consumed the
// event.
struct ScreenHandlers {
    std::function<void(Engine&)> frameStep;
    std::function<bool(Engine&, int flags)> pressed;
    std::function<bool(Engine&, int flags)> released;
    std::function<bool(Engine&)> hover;
    std::function<bool(Engine&, int delta)> wheel;
    std::function<void(Engine&)> close;
    // Draws the screen inside the frame composition.
    std::function<void(Engine&)> draw;
};

// Confirmation panels asked from the window menu.
enum class Confirmation { Quit, EndReplay, ReturnToTitle };

struct Hooks {
    // By overlay number (0..7) and by mainMode (0..7).
    std::array<ScreenHandlers, 8> overlays;
    std::array<ScreenHandlers, 8> modes;
    ScreenHandlers confirmation;  // an open yes/no panel
    ScreenHandlers systemBar;     // the system-button bar
    ScreenHandlers quickBar;      // the quick buttons of the text window
    ScreenHandlers backlogInWindow;  // wheel of the in-window backlog (overlay 3)

    // Interpreter.
    std::function<int(Engine&, int slot)> runScriptStep;
    std::function<void(Engine&, const std::string& name)> jumpToScript;
    std::function<void(Engine&)> resetNesting;
    std::function<bool(Engine&, const std::string& name, int slot)> loadScriptIntoSlot;
    // Whether a script is in any archive (asks without reporting).
    std::function<bool(Engine&, const std::string& name)> scriptExists;

    // Start-up steps owned by other subsystems; each returns false when
    // start-up must stop.
    std::function<bool(Engine&)> prepareSaveSystem;
    std::function<void(Engine&)> startSound;
    std::function<bool(Engine&)> scanArchives;
    std::function<void(Engine&)> initConfirmationTexts;
    std::function<void(Engine&)> loadSystemImages;
    std::function<void(Engine&)> rebuildGlyphCache;
    std::function<void(Engine&)> initGlyphRenderer;
    std::function<void(Engine&)> loadViewerDefinition;
    std::function<void(Engine&)> initImageLoader;
    std::function<void(Engine&)> initGameScreens;
    std::function<void(Engine&, bool sprites)> parseRuleSet;
    std::function<void(Engine&)> buildWindowMenu;
    std::function<void(Engine&)> restoreGraphics;
    std::function<void(Engine&)> saveSystemData;
    std::function<void(Engine&)> shutdownSubsystems;

    // Game state reset.
    std::function<void(Engine&)> resetSpriteLayout;
    std::function<void(Engine&)> recomputeTypingSpeed;
    std::function<void(Engine&)> resetBacklog;

    // Frame.
    std::function<void(Engine&)> soundStep;
    std::function<void(Engine&)> composeFrame;

    // Layers of the frame composition drawn by their owners (the screens
    // themselves draw through ScreenHandlers::draw).
    std::function<void(Engine&, int textAlpha)> drawMessageGlyphs;
    std::function<void(Engine&)> drawQuickButtons;
    std::function<void(Engine&)> drawChoices;
    std::function<void(Engine&)> drawSystemMenu;  // when it is open
    std::function<void(Engine&)> drawTransition;  // the transition overlay, when one runs
    // What the thumbnail of a scene adds in choice mode, on the game
    // screen and on the click map: drawn into the current draw target at
    // the game screen's own coordinates (no origin, no shake).
    std::function<void(Engine&)> thumbnailChoices;
    std::function<void(Engine&)> thumbnailGameScreen;
    std::function<void(Engine&)> thumbnailClickMap;
    // The full-screen movie: opens the movie named by the command as a
    // drawable image (-1 on failure), and the movie operations on it.
    std::function<KitGraphHandle(Engine&)> openFullScreenMovie;
    std::function<void(Engine&, KitGraphHandle)> playMovie;
    std::function<void(Engine&, KitGraphHandle)> pauseMovie;
    std::function<void(Engine&, KitGraphHandle, int ms)> seekMovie;
    std::function<bool(Engine&, KitGraphHandle)> moviePlaying;
    std::function<void(Engine&, KitGraphHandle, int volume)> setMovieVolume;
    std::function<void(Engine&)> removeMovieFile;
    // Rebuilding drawable images: the text window's pictures and glyphs,
    // and (on re-entry) the open screens and the mode's own pictures.
    std::function<void(Engine&)> restoreWindowImages;
    std::function<void(Engine&)> restoreScreens;

    // Messages and the text window.
    std::function<void(Engine&)> endMessage;
    std::function<void(Engine&)> showRestOfMessage;
    std::function<void(Engine&, int ms)> showTextWindow;
    std::function<void(Engine&)> refreshQuickButtons;
    std::function<void(Engine&, int n)> quickButton;

    // Sound.
    std::function<bool(Engine&)> voicePlaying;
    std::function<bool(Engine&)> effectPlaying;
    std::function<void(Engine&)> stopVoice;
    std::function<void(Engine&)> stopForReturn;  // voices, music "OFF", loops

    // Screens opened from the window menu and keys.
    std::function<void(Engine&)> openSaveScreen;
    std::function<void(Engine&)> openLoadScreen;
    std::function<void(Engine&)> openConfigScreen;
    std::function<void(Engine&, Confirmation)> askConfirmation;
    std::function<void(Engine&, int presentation)> openBacklog;
    std::function<void(Engine&, int delta)> scrollBacklog;
    std::function<void(Engine&, int mode)> setScreenMode;
    std::function<void(Engine&)> closePanic;

    // Presentation.
    std::function<bool(Engine&)> cancellableMovie;
    std::function<void(Engine&)> clearTransition;
    std::function<void(Engine&)> clearZoomAndOverlay;
    // Asked by the background commands of their owners: clear the sprite
    // list with an effect, hide the speaker's name plate, mark a picture
    // seen in the gallery, show a picture in the credits roll, stop the
    // sound effects at once.
    std::function<void(Engine&, int effect)> clearSprites;
    std::function<void(Engine&)> clearSpeakerName;
    std::function<void(Engine&, const std::string& name)> markImageSeen;
    std::function<void(Engine&, const std::string& name)> showRollPicture;
    std::function<void(Engine&)> stopEffectNow;
    std::function<void(Engine&)> resetPresentationFlags;  // choice, window, system flags
    std::function<void(Engine&)> leaveReplay;
};

// Calls a hook when it is set; the default result otherwise.
template <typename F, typename... A>
auto CallHook(const F& f, A&&... args) {
    using R = decltype(f(std::forward<A>(args)...));
    if constexpr (std::is_void_v<R>) {
        if (f) f(std::forward<A>(args)...);
    } else {
        return f ? f(std::forward<A>(args)...) : R{};
    }
}

}  // namespace kove
