// Frame composition: the whole screen drawn into the back buffer once per
// frame in one fixed layer order (background, overlay, objects, sprites,
// the text-window group, the click-wait icon, choices, screens, menus,
// the transition overlay, letterbox bars), and the per-frame animations
// that live here (shake, background zoom steps, window fade, click-wait
// icon, background-movie loop, full-screen movie player). Also the
// thumbnail source picture of the current scene.
#pragma once

#include <array>
#include <cstdint>

#include "platform/kit.h"

namespace kove {

struct Engine;

// A position worked out in 64 bits (origins plus offsets from scripts and
// rule lines), brought back into the range every draw accepts.
inline int ClampPosition(int64_t v) {
    constexpr int64_t kLimit = int64_t(1) << 30;
    return int(v < -kLimit ? -kLimit : v > kLimit - 1 ? kLimit - 1 : v);
}
inline int At(int64_t a, int64_t b, int64_t c = 0, int64_t d = 0) { return ClampPosition(a + b + c + d); }

// Draws the frame; does not present.
void ComposeFrame(Engine& engine);
// Draws the objects whose layer key (S200 + 8n) equals key.
void DrawObjectLayer(Engine& engine, int key);

// Builds a screen-sized CPU picture of the current scene into
// st.graph.thumbnailSource (the picture held there is reused when it has
// the game's size, otherwise replaced). The live scene is
// not changed: nothing is re-placed, faded or removed.
void BuildThumbnailSource(Engine& engine);

// The n-th sprite drawn (0..count-1) of a list of `count` sprites in the
// draw order `order` (S50); a negative, unknown or out-of-table order
// draws them in their natural order.
int SpriteDrawOrder(int count, int order, int n);

// One step of the shake: sets st.graph.shake.x/y for this frame and counts
// the shake down (type 0 and presentationWait 0 at its end).
void StepShake(Engine& engine);

// The click-wait icon frame shown after one more tick, for a strip of
// `frames` frames in loop (pingPong false) or ping-pong style; advances
// the animation counters.
int StepClickWait(Engine& engine, int frames, int ticksPerFrame, bool pingPong);

// Starts the full-screen movie player (the movie command).
void StartFullScreenMovie(Engine& engine);
// The full-screen movie player runs (from its opening pause to the removal
// of the movie's file): the script waits.
bool FullScreenMoviePlaying(const Engine& engine);

// Whether a movie that a click may cut is shown (a click then ends the
// presentation wait instead of reaching the game).
bool CancellableMovieShown(const Engine& engine);

}  // namespace kove
