// The scene's animations, stepped once a frame before composition (the
// backgrounds' Animate step): the full-screen movie player, the shake, the
// background zoom and the looping background movie. Composition then only
// draws what they left.
#include "graph/compose.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "graph/background.h"
#include "graph/image_cache.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/sjis.h"
#include "window/text_window.h"

namespace kove {

namespace {

// One step of the full-screen movie player. True when the movie picture
// is to be drawn this frame.
bool StepMoviePlayerState(Engine& e) {
    MoviePlayer& m = e.st.graph.movie;
    Kit& kit = e.kit;
    int safe = std::max(0, e.st.config.animSafe);
    switch (m.state) {
        case kMovieOpening:
            if (--m.countdown < 0) {
                m.graph.Reset(kit, OpenMovieImage(e, e.st.graph.fullScreenMovieName));
                if (!m.graph) {
                    // The script does not wait for a movie that cannot play.
                    m.state = kMovieIdle;
                } else {
                    m.state = kMovieStarting;
                    m.countdown = safe * 5;
                    KitSetMovieVolume(kit, m.volume, m.graph.get());
                }
            }
            return false;
        case kMovieStarting:
            if (--m.countdown < 0) {
                KitPlayMovieToImage(kit, m.graph.get(), 1, 0);
                m.state = kMoviePlaying;
            }
            return false;
        case kMoviePlaying:
            if (KitMovieState(kit, m.graph.get()) != 1) m.state = kMovieEnded;
            return true;
        case kMovieEnded:
            KitPauseMovie(kit, m.graph.get(), 0);
            m.state = kMovieFreeing;
            m.countdown = safe * 3;
            return true;
        case kMovieFreeing:
            if (--m.countdown < 0) {
                m.graph.Reset();
                m.state = kMovieRemovingFile;
                m.countdown = safe * 5;
            }
            return true;
        case kMovieRemovingFile:
            if (--m.countdown < 0) {
                // The movie is gone: its temporary file goes, and the
                // script goes on.
                DeleteTemporaryFiles(e);
                m.state = kMovieIdle;
            }
            return true;
        default:
            m.state = kMovieIdle;
            return false;
    }
}

}  // namespace

void StepShake(Engine& e) {
    ShakeState& s = e.st.graph.shake;
    s.x = s.y = 0;
    if (s.type == 0) return;
    if (s.divisor > 0) {
        int64_t a = s.amplitude, r = s.remaining, d = s.divisor;
        int64_t v = a * r / d;
        if (r & 1) v = -v;
        if (s.type == 1) s.x = ClampPosition(v);
        if (s.type == 2) s.y = ClampPosition(v);
        if (s.type == 3 && a > 0) {
            auto& random = e.st.vars.random;
            int64_t rx = int64_t(random.Next() % uint64_t(2 * a));
            int64_t ry = int64_t(random.Next() % uint64_t(2 * a));
            s.x = ClampPosition(-(r * (a - rx)) / d);
            s.y = ClampPosition(-(r * (a - ry)) / d);
        }
    }
    if (s.remaining != 0) {
        int old = s.subCounter++;
        if (old >= 2) {
            s.subCounter = 0;
            --s.remaining;
        }
        if (s.remaining <= 0) {
            s.remaining = 0;
            s.type = 0;
            e.st.run.presentationWait = kPresentationNone;
        }
    } else {
        s.type = 0;
        e.st.run.presentationWait = kPresentationNone;
    }
}

void StepBackgroundZoom(Engine& e) {
    auto& S = e.st.vars.S;
    const int zoom = S[svar::kZoomState];
    if ((zoom != kZoomShown && zoom != kZoomEnding) || S[svar::kZoomFramesLeft] <= 0) return;
    S[svar::kZoomCentreX] += S[svar::kZoomStepX];
    S[svar::kZoomCentreY] += S[svar::kZoomStepY];
    S[svar::kZoomFactor] += S[svar::kZoomStepFactor];
    if (--S[svar::kZoomFramesLeft] == 0) {
        S[svar::kZoomCentreX] = S[svar::kZoomTargetX];
        S[svar::kZoomCentreY] = S[svar::kZoomTargetY];
    }
}

void LoopBackgroundMovie(Engine& e) {
    if (e.st.vars.S[svar::kZoomState] != kZoomMovie) return;
    BackgroundLayer& bg = e.st.graph.background;
    // A looping background movie that reached its end starts again.
    if (bg.movieLoop && bg.movieGraph && KitMovieState(e.kit, bg.movieGraph.get()) != 1) {
        KitSeekMovie(e.kit, bg.movieGraph.get(), 0);
        KitPlayMovieToImage(e.kit, bg.movieGraph.get(), 1, 0);
    }
}

void StepMoviePlayer(Engine& e) {
    MoviePlayer& m = e.st.graph.movie;
    // A scrolling picture is the whole frame, over the movie too: the
    // movie waits for it.
    m.holdsFrame = m.state != kMovieIdle && e.st.graph.scroll.picture == kKitNoGraph;
    m.pictureShown = m.holdsFrame && StepMoviePlayerState(e);
}

void StepSceneAnimations(Engine& e) {
    // The movie player first: while it holds the frame nothing of the
    // scene is drawn, so nothing of it moves either.
    StepMoviePlayer(e);
    if (!ComposesStoryScene(e)) return;
    StepShake(e);
    StepBackgroundZoom(e);
    LoopBackgroundMovie(e);
}

void StartFullScreenMovie(Engine& e) {
    MoviePlayer& m = e.st.graph.movie;
    m.state = kMovieOpening;
    m.countdown = std::max(0, e.st.config.animSafe) * 3;
}

bool FullScreenMoviePlaying(const Engine& e) { return e.st.graph.movie.state != kMovieIdle; }

bool CancellableMovieShown(const Engine&) {
    // The engine shows no movie that a click may cut: the full-screen movie
    // player always runs to the movie's end.
    return false;
}

}  // namespace kove
