// Screen transitions: when a command asks for one, the frame on screen is
// grabbed, the change is applied, and the grabbed picture is drawn over the
// new scene for some frames while it goes away — by fading, through a rule
// picture (loaded by MASK / MFADE, or a generated pattern), in blinds, or
// through a circle. While one runs the script waits (presentationWait);
// a click may cut it unless S3 is set.
//
// Effect numbers: 0 none (the script goes on in the same frame), 4 none
// but the slice ends, 1..3 fades, 5..10 and 14 the rule picture, 11..13
// blinds, 15, 16, 19..24 generated patterns, 17, 18 circles, 128..255 a
// timed fade of (code - 127) x 100 ms. Other numbers (25..125) act as 0
// and are reported. Speeds are given per 60 Hz frame; they follow S16 (the
// display rate, 0 counts as 60) and the frames that passed unseen.
#pragma once

#include <string>

#include "main/subsystem.h"

namespace kove {

struct Engine;

// The transitions subsystem: MASK, MFADE, MAKE_MASK and UPDATE.
class Transitions final : public Subsystem {
public:
    explicit Transitions(Engine& engine);
    // The running transition moves on, in the frames that draw it.
    void Animate(Engine& e) override;
};

// The effect byte of a graphics command (0..255).
void ApplyEffectByte(Engine& engine, int effect);
void BeginTransition(Engine& engine, int type);
// Loads the rule picture for the rule effects (MASK); an empty name only
// frees the one before. False when the picture cannot be had (reported).
bool LoadRule(Engine& engine, const std::string& name);
// A rule transition over durationMs (MFADE); nothing while skipping. A
// duration of 0 or less ends at once.
void RuleFade(Engine& engine, int durationMs, const std::string& name);
// Generates pattern 0..9 into the pattern picture (W x H grey) and its
// rule graph (MAKE_MASK).
void MakeMask(Engine& engine, int pattern);
// The display rate that timed effects count their frames by: S16, with 0
// or less, or more than 1000, counting as 60 Hz (svar::UsableDisplayHz).
int DisplayHz(Engine& engine);
// One frame of the running transition, drawn over the composed scene.
void DrawTransition(Engine& engine);
// Moves the running transition on by this frame's steps (once a frame,
// before it is drawn) and ends it on the frame its progress passes the
// end; DrawTransition then draws where it stands and changes nothing.
void StepTransition(Engine& engine);
// Ends the running transition and frees what it holds (the rule picture
// stays); presentationWait becomes 0 and S11 0.
void EndTransition(Engine& engine);

}  // namespace kove
