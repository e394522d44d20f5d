// Character sprites, in one of two modes at a time:
//
//  - List mode (sprite count C = 1..5): SPR names up to five sprites and
//    each is placed at the layout preset for a list of that length (x
//    centre S70 + LayoutBase(C) + i; a composite's y offset S55 + ..).
//    A name "#NAME" is a composite of the sprite rule set (a body and up
//    to six parts). Each list sprite can slide and fade by its offsets
//    S100 + i, S105 + i and its opacity S95 + i (all × 256).
//  - Character mode (C = -1): CHAR puts a picture into one of 40 slots at
//    a point; every slot has its own opacity and zoom. The slot record is
//    what is drawn; the point is also kept in S70 + slot, S55 + slot for
//    saved games (those variables are shared from slot 15 up).
//
// Bodies are anchored vertically by the configuration: the bottom on the
// screen's bottom (mode 0), the top on its top (1), or the base line less
// a percentage of the height (2); a point's y is added to that anchor.
//
// The operations take indices that are in range: a list position 0..4, a
// character slot 0..39, an object 0..31. The command handlers
// (sprite_commands.cpp) check each index and count a script gives before
// they call them. "All" (255 or -1) is taken only by RemoveCharacter and
// RemoveObject.
//
// The slides (AnimateSprite, AnimateObject) go on over the frames after
// the command; they stop writing as soon as the scene was replaced under
// them (a new scene generation: a load, a return to the title, a new
// script).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "main/services.h"
#include "main/subsystem.h"
#include "platform/kit.h"
#include "platform/owned_image.h"

namespace kove {

struct Engine;

// The index that stands for every slot or object where a command allows
// it (DEL_CHAR, OBJ_DEL).
constexpr bool IsEveryIndex(int n) { return n == 255 || n == -1; }

// The configuration's anchoring modes.
enum SpriteAnchor : int {
    kAnchorBottom = 0,    // bottom on the screen's bottom (any unknown mode too)
    kAnchorTop = 1,       // top on the screen's top
    kAnchorBaseLine = 2,  // base line less height × percent / 100
};
// The top of a body of this height for a point y of 0.
int SpriteAnchorY(const Engine& engine, int height);

// The first layout preset of a list of `count` sprites: 0, 0, 1, 3, 6, 10
// for 0..5 (0 outside).
constexpr int LayoutBase(int count) {
    constexpr int kBase[] = {0, 0, 1, 3, 6, 10};
    return count >= 0 && count <= 5 ? kBase[count] : 0;
}

// The layout presets of a new game or script: x centres from the
// configuration (when its layout switch is set) or from the screen width,
// y offsets 0, list opacities 255.
void ResetSpriteLayout(Engine& engine);
// SET_SPR: the values for a layout of as many sprites as values (one to
// five), kLayoutUnchanged leaving a preset as it is.
// X and Y go to the presets of that layout; opacities to S170 + k.
enum class LayoutValues { X = 0, Y = 1, Opacity = 2 };
constexpr int kLayoutUnchanged = 0x7FFF;
void SetLayoutValues(Engine& engine, LayoutValues kind, std::span<const int> values);

// SPR: the list of sprites, C = the number of names (at most five; more
// are reported). A name "-" keeps the name at its position, an empty one
// shows nothing there. A position whose picture or definition cannot be
// had is reported and keeps what it showed, exactly as it was. In
// character mode the characters go first. transition -1 starts none.
void PlaceSpriteList(Engine& engine, std::span<const std::string> names, int transition);
// CLRS, CLRB and backgrounds: no sprites in either mode (list names stay
// for "-"), then the transition.
void ClearSprites(Engine& engine, int transition);

// CHAR: the picture into a slot at (x, y), character mode from now on. A
// picture that cannot be read changes nothing.
void PlaceCharacter(Engine& engine, int slot, const std::string& name, int x, int y);
// DEL_CHAR: empties a slot; every slot (and the list) for 255 or -1.
void RemoveCharacter(Engine& engine, int slot);
// POS_SPR: moves a slot's body, its centre and its kept point together.
void MoveCharacter(Engine& engine, int slot, int x, int y);
// TRANS_SPR (0..255) and ZOOM_SPR (percent, 0 unscaled; below 0 is
// reported and ignored).
void SetCharacterAlpha(Engine& engine, int slot, int alpha);
void SetCharacterZoom(Engine& engine, int slot, int percent);
// BRING: slot k's zoom from values[k], in quarters of the size above its
// own: (256 + 64 × v) / 256 of it (exactly 100 percent is stored as 0).
// Without values slots 0..4 are unscaled. Values beyond the fifth are
// reported and not used: the command is for the five sprites of a list.
void BringCharacters(Engine& engine, std::span<const int> values);
int BringPercent(int value);
// After a saved game was loaded: every named slot placed again at its
// kept point (S70 + slot, S55 + slot); a picture that cannot be read
// leaves the slot without a body. Only slots 0..14 have points of their
// own (see script/variables.h).
void ReplaceCharacters(Engine& engine);

// The slides: in (fade in from an offset to the place), out (fade out
// towards an offset), move (at full opacity). A slide of one frame or more
// starts here and goes on in the frames that follow (AdvanceSlide); the
// script waits while it runs (SlideRunning).
enum class Motion { In = 0, Out = 1, Move = 2 };
// IN_SPR, OUT_SPR, MOV_SPR on list sprite i (0..4) over durationMs (under
// one frame the sprite only jumps).
void AnimateSprite(Engine& engine, Motion motion, int i, int durationMs, int x, int y);
// Frames of a slide: one per 16 ms, one per 64 ms while skipping or with
// fast effects (G62).
int AnimationFrames(const Engine& engine, int durationMs);
// The variables a slide moves (S indices): a position and an opacity
// 0..255, each held × 2^shift (8 for list sprites, 0 for objects).
struct SlideVariables {
    int x;
    int y;
    int opacity;
    int shift;
};
// Starts a slide of `frames` frames (at least one) from where the variables
// stand to the target (in whole units): frame t shows the position t /
// frames of the way (in whole steps) and the opacity of the motion, frame t
// written now for t = 0, and by AdvanceSlide for the rest; t advances by
// the frames that passed. After the last frame the variables hold the
// target, opacity 0 after an out and full otherwise. A scene replaced under
// it (a load, a return to the title, a new script) ends it with no further
// write.
void StartSlide(Engine& engine, Motion motion, int frames, const SlideVariables& v, int64_t targetX, int64_t targetY);
// Once a frame, before composition: the running slide's next frame (none in
// the frame it started).
void AdvanceSlide(Engine& engine);
// A slide runs on the current scene: the script waits.
bool SlideRunning(const Engine& engine);

// Reports a command that gives more values than it takes; the first
// `limit` are used.
void ReportExtraValues(Engine& engine, const char* command, size_t given, size_t limit);

// A picture by name for a layer that keeps its own drawable image (the
// face, objects): the held soft image and the graph are replaced. False,
// with both none, when the name is empty or the picture cannot be read
// (reported). w and h get its size.
bool LoadLayerPicture(Engine& engine, const std::string& name, OwnedGraph* graph, KitSoftImageHandle* soft,
                      int* w = nullptr, int* h = nullptr);

// The sprite service of the engine (backgrounds clear the sprites, new
// scripts reset the layout).
class SpriteOperations final : public SpriteService {
public:
    void ResetLayout(Engine& e) override;
    void Clear(Engine& e, int effect) override;
};

// The sprites subsystem: SPR, CLRS/CLRB, CHAR, DEL_CHAR, POS_SPR, IN_SPR,
// OUT_SPR, MOV_SPR, TRANS_SPR, ZOOM_SPR, BRING, SET_SPR, the objects
// (OBJ_SET, OBJ_DEL, OBJ_IN/OUT/MOV, OBJ) and the face (FACE). A new game
// resets the layout; after images were freed it makes the sprites', the
// objects' and the face's images again.
class Sprites final : public Subsystem {
public:
    explicit Sprites(Engine& engine);
    void ResetGame(Engine& e) override;
    void RestoreImages(Engine& e, bool reenter) override;
    void Animate(Engine& e) override;

private:
    SpriteOperations service_;
};

// The drawable images of the sprites and the face, made again after every
// image was freed (the display caches are empty by then).
void RestoreSpriteImages(Engine& engine);

}  // namespace kove
