// Fields of the engine state owned by the process frame: the screen
// stack, the input of this frame, timing, display, paths, fonts and the
// composite rule sets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "main/screen_id.h"

namespace kove {

// How the script waits in the script mode (waitKind).
enum WaitKind : int {
    kWaitNone = 0,            // not waiting: the interpreter runs
    kWaitMessageEnd = 1,      // a click at the end of a message ends the message
    kWaitClick = 2,           // a click goes on
    kWaitVoice = 3,           // until the voice stops
    kWaitEffect = 4,          // until the sound effect stops
    kWaitVoiceAndEffect = 5,  // until both stop
};

// What holds the script while a presentation effect runs
// (presentationWait).
enum PresentationWait : int {
    kPresentationNone = 0,
    kPresentationPlaying = 1,    // an effect plays; a click does not cut it
    kPresentationCuttable = 2,   // an effect plays; a click ends it
    kPresentationImageWork = 3,  // an image operation is in progress
};

struct RunState {
    // The open screens, the story at the bottom (main/screen_stack.h).
    ScreenStack screens;
    // A screen was laid over the game at the last frame step (the quick
    // buttons are refreshed once it goes).
    bool overlayWasOpen = false;
    int presentationWait = kPresentationNone;  // a PresentationWait
    int waitKind = kWaitNone;                  // a WaitKind
    int waitTimerMs = 0;
    int SkipMode = 0;
    int ctrlSkip = 0;
    int skipRequested = 0;
    int autoMode = 0;
    int autoCountdown = 0;
    int textTyping = 0;
    int continueSlice = 0;
    int endSlice = 0;
    int rollScriptRuns = 0;
    int clickLatch = 0;
    int systemButtonsHidden = 0;  // the script hid the system-button bar

    // Input of this frame.
    int rawMouseX = 0, rawMouseY = 0;
    int mouseX = 0, mouseY = 0;  // minus the drawing origin
    int mouseButtons = 0;
    int previousButtons = 0;
    int wheelDelta = 0;
    int shiftHeld = 0, ctrlHeld = 0;
    std::array<std::array<uint8_t, 256>, 2> keyBuffers{};
    int keyBufferIndex = 0;

    // Window menu.
    int standardSizeItemShown = 0;

    // Run control.
    int quitRequested = 0;
    // Counts the times the scene was replaced wholesale: a return to the
    // script (title, load), a new script. Work a command started on the
    // scene (a slide) notes it first and stops writing once it changed.
    uint32_t sceneGeneration = 0;
    int screenMode = 0;  // 0 windowed, 1 full screen, 2 maximised
    int windowResizeMode = 0;

    // Frame timing.
    int frameStartMs = 0;
    int lateFrames = 0;
    int frameCounter = 0;  // frames presented (KitPresentedFrames)
    // Records run in a row without the slice ending; guards against a
    // script that keeps asking to continue at once.
    int sliceGuardReported = 0;

    // The drawing origin (letterbox offset inside the back buffer).
    int originX = 0, originY = 0;
};

struct StartupState {
    int desktopWidth = 0, desktopHeight = 0;
    double windowScale = 0.0;
    std::string startDirectory;
    std::string saveDirectory;
    std::string tempDirectory;
    std::string alternateDataDirectory;

    std::vector<std::string> japaneseFonts;
    std::string defaultFontName;
    std::string fontName;
    int fontSize = 0;
    int glyphCellWidth = 0, glyphCellHeight = 0;
    std::vector<uint8_t> glyphCache;  // glyph data read from _FONTSET.KOV
    int glyphCacheValid = 0;

    std::vector<std::string> SpriteRuleList, SpriteNameList;
    std::vector<std::string> BackgroundRuleList, BackgroundNameList;

    // The eight text colours (0xAARRGGBB, opaque).
    std::array<uint32_t, 8> textColours{};

    uint32_t randomSeed = 0;
    int seedFromCommandLine = 0;
    int startupFailed = 0;  // start-up stopped because the game cannot run
    int configRead = 0;  // the configuration was read (shutdown may save)
    int systemDataRead = 0;  // the system data was read (shutdown may save it)
};

// lateFrames from a frame's elapsed milliseconds: whole 16 ms periods, and
// none once the overrun reaches 144 ms (9 periods).
constexpr int LateFramesFor(int elapsedMs) {
    if (elapsedMs < 16) return 0;
    int late = elapsedMs / 16;
    return late > 8 ? 0 : late;
}

}  // namespace kove
