// Fields of the engine state owned by graphics: the picture cache, the
// display caches, the scene that composition draws (background, overlay,
// sprites, objects, face), the animations the
// graphics step before each composed frame (shake, full-screen movie
// player) and the thumbnail source.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/owned_image.h"

namespace kove {

struct Engine;

// ---------------------------------------------------------------------------
// Picture cache

constexpr int kImageCacheSlots = 50;
constexpr int64_t kImageBudgetKib = 40000;
constexpr int64_t kImageBudgetSmallKib = 20000;  // setting G64
// Slot name of pictures read under a colour tint: never found again.
inline constexpr const char* kTintedSlotName = "$$$$$";

struct ImageCache {
    std::array<std::string, kImageCacheSlots> name{};
    std::array<KitSoftImageHandle, kImageCacheSlots> soft = Filled(kKitNoSoftImage);
    std::array<int64_t, kImageCacheSlots> kib{};
    std::array<int, kImageCacheSlots> width{}, height{};
    int64_t totalKib = 0;
    int count = 0;     // slots searched by name
    int insertAt = 0;  // slot the next picture goes into
    int lastTint = 0;  // S15 at the previous load

    static std::array<KitSoftImageHandle, kImageCacheSlots> Filled(KitSoftImageHandle v) {
        std::array<KitSoftImageHandle, kImageCacheSlots> a{};
        a.fill(v);
        return a;
    }
};

// One entry of a display cache: a drawable copy of a cached picture.
// `serial` changes every time the entry is filled, so that whoever placed
// the entry can tell that it now holds another picture.
struct DisplayEntry {
    std::string name;
    OwnedGraph graph;
    KitSoftImageHandle soft = kKitNoSoftImage;  // a reference is held while the entry is filled
    int width = 0, height = 0;
    int age = 0;  // 0: free
    uint64_t serial = 0;
};

struct DisplayCache {
    std::vector<DisplayEntry> entries;
};

// A display-cache entry as placed by a background part, a sprite body or a
// sprite part: the offsets belong to the placement, not to the shared
// entry, so one picture used twice draws at both places.
struct PlacedImage {
    std::string name;
    int index = -1;
    uint64_t serial = 0;
    int x = 0, y = 0;
};

// ---------------------------------------------------------------------------
// The scene

struct BackgroundLayer {
    std::string name;
    OwnedGraph graph;
    KitSoftImageHandle soft = kKitNoSoftImage;  // referenced; for thumbnails
    std::vector<PlacedImage> parts;  // in the background part cache
    OwnedGraph zoomGraph;
    OwnedGraph movieGraph;
    int movieLoop = 0;
    std::string movieName;
    // The zoomed background: a private copy with its parts blended in,
    // and the most recent full background pictures read while a zoom is
    // active (entry 0 the newest; the list owns their pictures).
    OwnedSoftImage zoomSoft;
    struct ZoomEntry {
        std::string name;
        OwnedSoftImage soft;
        int width = 0, height = 0;
    };
    std::array<ZoomEntry, 10> zoomList{};
};

struct OverlayLayer {
    std::string name;
    OwnedGraph graph;
    KitSoftImageHandle soft = kKitNoSoftImage;  // referenced
};

constexpr int kListSprites = 5;
constexpr int kCharacterSlots = 40;
constexpr int kObjectLayers = 32;

// A sprite of the list: its composite definition's lines (body first).
struct ListSprite {
    // The name the list gave ("#NAME" for a composite); a list entry "-"
    // keeps it, and clearing the sprites keeps it too.
    std::string name;
    int lines = 0;  // 0: nothing shown
    PlacedImage body;  // in the sprite image cache
    std::vector<PlacedImage> parts;  // lines 1.., in the part image cache
    int drawX = 0, drawY = 0;
};

// A character of character mode. The live scene is drawn from this record
// alone; the point kept in S70 + slot, S55 + slot is for saved games.
struct CharacterSlot {
    std::string name;  // as given; empty: no character
    PlacedImage body;  // index -1: empty
    int alpha = 255;
    int zoom = 0;  // percent; 0 draws at its own size
    int halfWidth = 0, height = 0;  // of the body when it was placed
    int anchorY = 0;  // top of the body for y = 0, by the anchoring mode
    int centreX = 0, centreY = 0;
    int drawX = 0, drawY = 0;
};

struct ObjectLayer {
    std::string name;
    OwnedGraph graph;
    KitSoftImageHandle soft = kKitNoSoftImage;  // referenced
};

// The face picture beside the text window, with one optional part.
struct FaceLayer {
    std::string name;  // as given; empty: no face
    int shown = 0;
    OwnedGraph graph, partGraph;
    KitSoftImageHandle soft = kKitNoSoftImage, partSoft = kKitNoSoftImage;  // referenced
    int x = 0, y = 0, partX = 0, partY = 0;
    // How far right of the window's text origin the message text starts
    // (the face's width while the configuration indents text beside it).
    int textIndent = 0;
};

struct ShakeState {
    int type = 0;  // 0 none, 1 horizontal, 2 vertical, 3 both at random
    int amplitude = 0, remaining = 0, divisor = 0, subCounter = 0;
    int x = 0, y = 0;
};

// The full-screen movie player's state. Each step that waits counts
// `countdown` down by one a frame and moves on once it is below 0.
enum MoviePlayerState : int {
    kMovieIdle = 0,
    kMovieOpening = 1,       // waits, then opens the movie (back to idle when it cannot)
    kMovieStarting = 2,      // waits, then starts playing it
    kMoviePlaying = 3,       // shown until it stops playing
    kMovieEnded = 4,         // pauses it
    kMovieFreeing = 5,       // its last picture stays; waits, then frees it
    kMovieRemovingFile = 6,  // waits, then removes the temporary movie file and lets the script go on
};

// The full-screen movie player.
struct MoviePlayer {
    int state = kMovieIdle;  // a MoviePlayerState
    int countdown = 0;
    OwnedGraph graph;
    int volume = 255;
    // What this frame shows, set by the frame's step: the player holds
    // the frame (black inside the letterbox), and the movie's picture is
    // drawn over it. The frame the player ends in is still its own.
    bool holdsFrame = false;
    bool pictureShown = false;
};

// A picture scrolling across the screen (SCROLL): while `picture` is not
// none the frame shows only it, at the drawing origin plus (x, y). The
// scroll owns the picture; each frame moves it `step` pixels along (dx, dy)
// until it has gone `distance`, or a mouse button was held.
struct ScrollView {
    KitGraphHandle picture = kKitNoGraph;
    int64_t x = 0, y = 0;
    OwnedGraph owned;
    int64_t t = 0, distance = 0;
    int step = 0, startX = 0, startY = 0, dx = 0, dy = 0;
    int fresh = 0;     // started in this frame: it shows where it starts
    int stopNext = 0;  // a button was held when this frame was made: the next one ends it
};

// A slide of a list sprite's or an object's variables (IN_SPR, OUT_SPR,
// MOV_SPR, OBJ_IN, OBJ_OUT, OBJ_MOV), advanced once a frame. The
// variables are S indices; position and opacity are held × 2^shift.
struct SlideWork {
    int running = 0;
    int fresh = 0;  // started in this frame: it shows its first position
    int motion = 0;  // a Motion (graph/sprites.h)
    int x = 0, y = 0, opacity = 0, shift = 0;
    int64_t frames = 0, t = 0;
    int64_t startX = 0, startY = 0, stepX = 0, stepY = 0, targetX = 0, targetY = 0;
    // The scene it writes to: a replaced scene ends it without a write.
    uint32_t generation = 0;
};

// Stopping a background movie: the movie is paused, and ANIM_SAFE × 10 ms
// of frames pass before it is freed and again after, before the command
// that stopped it goes on.
enum MovieStopPhase : int {
    kMovieStopNone = 0,
    kMovieStopPaused = 1,  // paused; freed once the pause has passed
    kMovieStopFreed = 2,   // freed; the command runs again once the pause has passed
};
struct MovieStop {
    int phase = kMovieStopNone;  // a MovieStopPhase
    int startMs = 0;             // when the phase began
    int pauseMs = 0;
    uint32_t generation = 0;     // the scene it stops the movie of
};

struct GraphState {
    ImageCache cache;
    // References to soft images beyond the one the cache slot holds: a
    // picture leaves memory only when nothing refers to it any more.
    std::map<KitSoftImageHandle, int> softRefs;
    DisplayCache spriteImages, partImages, backgroundParts;
    uint64_t nextSerial = 0;
    // Reads a picture by name; empty: the archive set. Tests put a
    // counting source here.
    std::function<KitSoftImageHandle(Engine&, const std::string&)> pictureSource;

    BackgroundLayer background;
    OverlayLayer overlay;
    int spriteCount = 0;  // C: list mode when > 0, character mode when -1
    int spriteLine = 0;   // source line of the last SPR (saves, the backlog)
    std::array<ListSprite, kListSprites> sprites{};
    std::array<CharacterSlot, kCharacterSlots> characters{};
    std::array<ObjectLayer, kObjectLayers> objects{};
    FaceLayer face;
    ShakeState shake;
    MoviePlayer movie;
    ScrollView scroll;
    SlideWork slide;
    MovieStop movieStop;
    // Drawing problems reported in this scene (what and picture); a new
    // background starts a new scene.
    std::set<std::string> drawingReported;
    // Bit 0: bars left and right, bit 1: bars above and below (screen modes).
    int letterbox = 0;

    OwnedSoftImage thumbnailSource;
    // The picture the thumbnail is drawn on, kept from one save to the next.
    OwnedGraph thumbnailTarget;
    // The movie the movie command plays over the screen, and the picture
    // the next save uses as its thumbnail (empty: the scene).
    std::string fullScreenMovieName;
    std::string saveThumbnailName;
};

}  // namespace kove
