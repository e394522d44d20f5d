// Frame composition: the whole screen drawn into the back buffer once per
// frame in one fixed layer order (background, overlay, objects, sprites,
// the text-window group, the click-wait icon, choices, screens, menus,
// the transition overlay, letterbox bars), and the scene's animations
// (shake, background zoom steps, background-movie loop, full-screen movie
// player) that the graphics step just before it (Animate). Composition
// draws what the animations left and changes none of it. Also the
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

// What the next composed frame shows, asked by the animations that step
// only while their layer is drawn. The story scene: no scrolling picture,
// no full-screen movie (after the movie player's step of the frame), no
// panic picture and no screen in place of the story. The window group:
// the story scene with an overlay that leaves the window.
bool ComposesStoryScene(const Engine& engine);
bool ComposesWindowGroup(const Engine& engine);
// The frame draws the running transition over the screens (not over a
// scroll, a full-screen movie, the panic picture, a screen that replaces
// everything, or the backlog inside the window).
bool ComposesTransition(const Engine& engine);
// Whether the click-wait icon is shown in the window group: the script
// waits for a click at text that is not typing any more, not skipping,
// with no screen open.
bool ClickWaitIconShown(const Engine& engine);

// The scene's animations for the next composed frame, in this order: the
// full-screen movie player, then, while the frame shows the story scene,
// the shake, the background zoom and the looping background movie.
void StepSceneAnimations(Engine& engine);
// One step of the shake: sets st.graph.shake.x/y for this frame and counts
// the shake down (type 0 and presentationWait 0 at its end).
void StepShake(Engine& engine);
// One frame of a moving zoom (S150 shown or ending with frames left): the
// centre and factor move by their steps, the centre lands on its target
// with the last frame.
void StepBackgroundZoom(Engine& engine);
// A looping background movie (S150 a movie) that reached its end starts
// again.
void LoopBackgroundMovie(Engine& engine);
// One step of the full-screen movie player, unless a scrolling picture
// is the frame: what the frame shows of it (MoviePlayer::holdsFrame,
// pictureShown) and its next state.
void StepMoviePlayer(Engine& engine);

// Starts the full-screen movie player (the movie command).
void StartFullScreenMovie(Engine& engine);
// The full-screen movie player runs (from its opening pause to the removal
// of the movie's file): the script waits.
bool FullScreenMoviePlaying(const Engine& engine);

// Whether a movie that a click may cut is shown (a click then ends the
// presentation wait instead of reaching the game).
bool CancellableMovieShown(const Engine& engine);

}  // namespace kove
