// One frame of the game: input routing, the script's time slice, timed
// waits, the screens' frame steps, composing and presenting the frame.
// Where each event and each frame's work go is read from the routing table
// of main/screen.h.
#pragma once

namespace kove {

struct Engine;

// What a frame runs. The frame loop and the warm-up before the first frame
// run their frames through RunFrame with its kind; no command runs frames
// of its own (but the kit's full-screen movie player of ANIM_TYPE 1). A
// command whose work takes time (a slide, a scroll, a transition, a movie,
// a shake) starts it and ends the slice; the frames that follow carry it
// on (the subsystems' Animate step, composition) and the script waits
// until it ends. Every kind presents one frame and counts it: frameCounter
// is the number of frames presented (KitPresentedFrames).
enum class FrameKind {
    // A frame of the frame loop: input (an event it consumes ends the
    // frame's work), sound, timed waits, the script or the screen's step,
    // the subsystems' Animate step, composition.
    Game,
    // Before the first frame: input is read and routed (so nothing given
    // for these frames is lost), nothing else runs.
    WarmUp,
};

// Runs one frame of the given kind: the window's events, the frame's work,
// lateFrames and presenting. False, without any work, when the window was
// closed; quitRequested is then set and the frame loop ends.
bool RunFrame(Engine& e, FrameKind kind);

// The work of one frame of the frame loop, without presenting: input,
// sound, timed waits, the script or the screen's step, the subsystems'
// Animate step, composition.
void FrameStep(Engine& e);
// Reads and routes all input; true when an event was consumed.
bool InputStep(Engine& e);
// Closes every overlay and mode and returns to the script; a new scene
// generation begins.
void ReturnToScript(Engine& e);

bool OnKeyDown(Engine& e, int key);
bool OnKeyUp(Engine& e, int key);
bool OnButtonsPressed(Engine& e, int flags);
bool OnButtonsReleased(Engine& e, int flags);
bool OnMouseMove(Engine& e);
bool OnWheel(Engine& e, int delta);

// The script step of the script mode (run the interpreter for the slice,
// or advance the wait the script is in).
void ScriptStep(Engine& e);

// Most records the interpreter may run in one slice when every one asks to
// continue at once; then the slice ends and the fault is reported once.
constexpr int kMaxRecordsPerSlice = 100000;

}  // namespace kove
