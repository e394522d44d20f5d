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

// What a frame runs. Every loop that presents frames (the frame loop, the
// blocking animations inside commands, waiting for a transition, the
// warm-up before the first frame) runs them through RunFrame with its kind.
// Every kind presents one frame and counts it: frameCounter is the number
// of frames presented (KitPresentedFrames).
enum class FrameKind {
    // A frame of the frame loop: input (an event it consumes ends the
    // frame's work), sound, timed waits, the script or the screen's step,
    // composition.
    Game,
    // A frame of a blocking animation inside a command (a scroll, the
    // pauses around stopping a movie): input is read and routed, sound and
    // composition run; the script and the screens do not step.
    Modal,
    // Waiting for a transition inside a command: sound and composition;
    // no input.
    TransitionWait,
    // Before the first frame: input is read and routed (so nothing given
    // for these frames is lost), nothing else runs.
    WarmUp,
};

// Runs one frame of the given kind: the window's events, the frame's work,
// lateFrames and presenting. False, without any work, when the window was
// closed; quitRequested is then set and every loop that runs frames ends.
bool RunFrame(Engine& e, FrameKind kind);

// The work of one frame of the frame loop, without presenting: input,
// sound, timed waits, the script or the screen's step, composition.
void FrameStep(Engine& e);
// One frame of a blocking animation (FrameKind::Modal); returns lateFrames.
int ModalFrame(Engine& e);

}  // namespace kove
