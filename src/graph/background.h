// Backgrounds: the bottom layer of the story screen. Pictures by name
// (archive pictures, JPEG pictures, composites of a base and up to nine
// parts from _bgset), solid colours ("S" + three colour digits), the
// zoomed background with its S variables (S150..S161) and its list of
// recent pictures, the overlay layer (drawn where S18 says), background
// movies and the scroll of a large picture. ComposeFrame draws
// what these operations set up; the effect byte of a command starts the
// transition after the new state is set.
#pragma once

#include <string>

#include "main/subsystem.h"
#include "platform/kit.h"

namespace kove {

struct Engine;

// Colour digits of the solid-colour names: '0'..'9' and 'A'..'F' give
// value × 16, any other character 255.
int ColourDigit(char c);
// A background colour name: "S" and three digits (4 or 5 characters).
bool IsBackgroundColourName(const std::string& upperName);

// The background commands and the inline text command. transition -1
// starts no transition. A background movie shown stops first: with
// waitForMovie its ANIM_SAFE pauses run over the next frames and nothing
// else happens yet (false: call again once BackgroundWorkRunning is false);
// without, it stops at once.
bool ShowBackground(Engine& engine, const std::string& name, int transition, bool waitForMovie = false);
// BGZOOM: factor in per mille of the picture size (0 ends the zoom at the
// next background), duration in ms, centre in picture pixels.
void ZoomBackground(Engine& engine, int factor, int durationMs, int x, int y);
// Frees the zoom copy and the list and clears S150..S154.
void EndZoom(Engine& engine);
// OVR: an empty name or "OFF" removes the overlay; "S" + four digits is a
// screen-sized colour with alpha.
void SetOverlay(Engine& engine, const std::string& name, int transition);
// BG_ANIM: stops the movie shown and starts another; an empty name only
// stops. The stop pauses the movie, and ANIM_SAFE × 10 ms of frames pass
// before it is freed and again after: while they run this returns false
// and changes nothing else (call again once BackgroundWorkRunning is
// false). A movie that cannot be opened leaves S150 at 0.
bool SetBackgroundMovie(Engine& engine, const std::string& name, bool loop);
// SCROLL: the final screenful becomes the background at once; from the
// next frame on the picture moves across the screen, one step a frame,
// until it has passed (or a mouse button is held), and only it shows.
// direction 0 upward to the top, 1 leftward... (see the table in the
// source); speed 0..5 (clamped) moves 1, 2, 4 ... 32 pixels a frame.
void ScrollPicture(Engine& engine, const std::string& name, int direction, int speed);
// A scroll or the pauses of a movie's stop run: the script waits.
bool BackgroundWorkRunning(const Engine& engine);

// The frames a fade or zoom of durationMs takes at the display rate S16
// (S16 outside 1..1000 counts as 60).
int FramesFor(const Engine& engine, int durationMs);
// The path of a movie by its script name (upper-cased, '!' removed;
// names without ".MPG" are taken out of the movie archive); empty when
// there is none.
std::string MoviePath(Engine& engine, const std::string& name);
// Opens a movie as a drawable image with the movie volume of the
// settings; none on failure or for an empty name.
KitGraphHandle OpenMovieImage(Engine& engine, const std::string& name);
// The kit volume (0..10000) of movies from the settings G90 and G93.
int MovieVolume(const Engine& engine);

// Returning to the script: no zoom and no overlay.
void ClearZoomAndOverlay(Engine& engine);

// The backgrounds subsystem: BG, GRA, BGKEEP, OVR, BGZOOM, SCROLL,
// BG_ANIM, ANIM, MEMCLR, TITLE, GRA_ENTRY and SAVE_THMB; after images were
// freed it brings back the zoom copy's image and reopens a background
// movie. Each frame it moves the scroll and the stop of a movie on.
class Backgrounds final : public Subsystem {
public:
    explicit Backgrounds(Engine& engine);
    void RestoreImages(Engine& e, bool reenter) override;
    // The scroll, the stop of a movie, then the scene's animations for
    // the frame (StepSceneAnimations).
    void Animate(Engine& e) override;
};

}  // namespace kove
