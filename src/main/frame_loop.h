// One frame of the game: input routing, the script's time slice, timed
// waits, the screens' frame steps, and composing the frame.
#pragma once

namespace kove {

struct Engine;

// One pass of the frame loop (the caller presents the frame).
void FrameStep(Engine& e);
// One frame for blocking animations: input, sound, compose, present.
// Never runs the interpreter. Returns lateFrames.
int ModalFrame(Engine& e);
// Reads and routes all input; true when an event was consumed.
bool InputStep(Engine& e);
// Closes every overlay and mode and returns to the script.
void ReturnToScript(Engine& e);

bool OnKeyDown(Engine& e, int key);
bool OnKeyUp(Engine& e, int key);
bool OnButtonsPressed(Engine& e, int flags);
bool OnButtonsReleased(Engine& e, int flags);
bool OnMouseMove(Engine& e);
bool OnWheel(Engine& e, int delta);

// The script step of mode 1 (run the interpreter for the slice, or advance
// the wait the script is in).
void ScriptStep(Engine& e);

// Most records the interpreter may run in one slice when every one asks to
// continue at once; then the slice ends and the fault is reported once.
constexpr int kMaxRecordsPerSlice = 100000;

}  // namespace kove
