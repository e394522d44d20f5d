// One frame of the game: input (main/input_routing.h), sound, timed waits,
// the frame step of the screen that owns the frame (the story's is the
// script's time slice, main/story_screen.h), the animations, composing and
// presenting the frame. Where the frame's work goes is read from the
// routing table of main/screen.h.
#pragma once

#include "main/input_routing.h"
#include "main/story_screen.h"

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

}  // namespace kove
