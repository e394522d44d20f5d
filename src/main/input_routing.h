// Input routing: the frame's input read from the kit and each event walked
// down the screen stack from the top, by the routing table, to the screen
// that owns or blocks it (main/screen.h).
#pragma once

namespace kove {

struct Engine;

// Reads and routes all input; true when an event was consumed.
bool InputStep(Engine& e);

bool OnKeyDown(Engine& e, int key);
bool OnKeyUp(Engine& e, int key);
bool OnButtonsPressed(Engine& e, int flags);
bool OnButtonsReleased(Engine& e, int flags);
bool OnMouseMove(Engine& e);
bool OnWheel(Engine& e, int delta);

}  // namespace kove
