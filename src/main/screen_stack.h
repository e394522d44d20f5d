// The screen stack: which screens are open, from the story at the bottom to
// the topmost panel (main/screen_id.h describes its layers). Code outside
// the frame asks the stack questions ("is the story shown", "is the panic
// picture up", "do the quick buttons act") and opens and closes screens by
// id; it never looks at positions in the stack.
#pragma once

#include "main/screen_id.h"

namespace kove {

struct Engine;
struct ScreenRoute;

// --- Questions

// `id` is open (anywhere on the stack).
bool ScreenOpen(const Engine& e, ScreenId id);
// The story, or the screen shown in its place.
ScreenId ModeScreen(const Engine& e);
// The story is the mode (the script runs its slices and waits).
bool StoryShown(const Engine& e);
// A screen is laid over the game (not counting panels).
bool OverlayOpen(const Engine& e);
// The topmost screen laid over the game; Story when none is.
ScreenId TopOverlay(const Engine& e);
// The row of the mode screen.
const ScreenRoute& ModeRow(const Engine& e);
// The quick buttons act on a click: no overlay, and the mode lets them.
bool QuickButtonsAct(const Engine& e);
// The quick buttons answer hovering and presses beneath the mode.
bool QuickButtonsAnswer(const Engine& e);
// A screen on the stack keeps the quick buttons' look as it is.
bool QuickButtonsFrozen(const Engine& e);
// A screen on the stack has `flag` set in its row.
bool AnyOpenWith(const Engine& e, bool ScreenRoute::*flag);

// --- Changes

// Opens `id`: a screen in place of the story replaces the one there (the
// story itself removes it); any other goes on top of its layer. The screen
// sets up its own state before or after; the stack only records it. A
// stack that is full is reported and left as it is.
void OpenScreen(Engine& e, ScreenId id);
// Takes `id` off the stack; the screen closed itself (or has nothing to
// close).
void LeaveScreen(Engine& e, ScreenId id);
// Closes `id` through its Screen::Close, then takes it off the stack.
void CloseScreen(Engine& e, ScreenId id);
// Takes every screen of `layer` off the stack, from the top down, closing
// through Screen::Close those whose row says a return to the script closes
// them (a return to the script does this for the overlays, then for the
// screen in place of the story).
void CloseScreensForReturn(Engine& e, ScreenLayer layer);

}  // namespace kove
