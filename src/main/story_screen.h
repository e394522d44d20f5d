// The story: the base of the screen stack, always there. Its rules are the
// reading rules (what a click does to a typed message and to the waits),
// the wheel (towards the player a click, away the backlog), the story's
// keys, and the frame's work while it owns the frame: the script's time
// slice or the wait the script is in. Screens shown in place of the story
// borrow its text rule and its wheel where their rows say so.
#pragma once

#include "main/screen.h"
#include "main/subsystem.h"

namespace kove {

struct Engine;

class StoryScreen final : public Screen {
public:
    // The script's slice, or the wait it is in (ScriptStep).
    void FrameStep(Engine& e) override;
    // Skip and auto mode end at a click; else the quick buttons, then the
    // text rule. The answer says whether the press was taken.
    bool Pressed(Engine& e, int flags) override;
    // Towards the player: a click at the message; away: the backlog.
    bool Wheel(Engine& e, int delta) override;
    bool Key(Engine& e, int key) override;
};

// Registers the story screen (its steps are empty).
class Story final : public Subsystem {
public:
    explicit Story(Engine& engine);

private:
    StoryScreen screen_;
};

// The script step of the story (run the interpreter for the slice, or
// advance the wait the script is in).
void ScriptStep(Engine& e);
// The text rule: what a left click does to the message and the waits;
// true when it was taken.
bool StoryTextRule(Engine& e, int flags);
// The hidden text window comes back.
void ShowHiddenWindow(Engine& e);
// Closes every screen laid over the game and the one in place of the
// story, and returns to the script; a new scene generation begins.
void ReturnToScript(Engine& e);

// A game is being played (not the title, not a viewer).
bool InGame(const Engine& e);
// The cursor is inside the game picture.
bool PointerInsideGame(const Engine& e);

// Most records the interpreter may run in one slice when every one asks to
// continue at once; then the slice ends and the fault is reported once.
constexpr int kMaxRecordsPerSlice = 100000;

}  // namespace kove
