/*
 * Places the sprite list at layout presets and characters in their slots, keeps the layout and
 * sprite S variables, and runs the one slide that moves a sprite's offset and opacity variables.
 * All state lives in e.st.graph and the S variables: list positions and character slots hold
 * placements taken from the sprite and part display caches, and spriteCount is -1 while characters
 * are shown, so the next SPR empties everything first. StartSlide writes frame 0 and marks the
 * slide fresh; each AdvanceSlide then steps it, writes the exact target on its last frame, and
 * stops it without writing anything if the scene generation changed.
 */
#include "graph/sprites.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "debug/diagnostics.h"
#include "graph/compose.h"
#include "graph/image_cache.h"
#include "graph/transition.h"
#include "main/engine.h"

namespace kove {

namespace {

// A slide's frame length, and while skipping.
constexpr int kAnimationFrameMs = 16;
// Used while skipping or with fast effects: a 500 ms slide gives 31 frames normally and 7 then.
constexpr int kSkippedAnimationFrameMs = 64;
// Full opacity of a list sprite (× 256).
constexpr int kOpaqueSprite = 255 * 256;
// Character slots whose S100 + slot, S105 + slot are list-sprite offsets.
constexpr int kSlotsWithListOffsets = kListSprites;

// The default layout's spacings (a, b, c, d, e, f) for an 800-pixel screen
// and for any other width.
constexpr int kSpacing800[6] = {150, 250, 250, 100, 300, 150};
// ResetSpriteLayout turns these into the preset x positions about the screen middle, one group for
// each list length from one to five.
constexpr int kSpacingOther[6] = {200, 320, 450, 150, 500, 250};

// A sprite body from the sprite cache; an empty name is no picture (it
// would empty the cache).
int AcquireBody(Engine& e, const std::string& name) {
    // Callers read any negative index as no picture.
    if (name.empty()) return -1;
    return AcquireSpriteImage(e, name);
}

// A list position shows nothing; its name stays for "-".
void DropPlacement(ListSprite& sp) {
    // lines == 0 is what RestoreSpriteImages checks to skip a position.
    sp.lines = 0;
    sp.body = PlacedImage{};
    sp.parts.clear();
}

// The body at `index` of the sprite cache into a placement; its size.
void TakeBody(Engine& e, int index, PlacedImage* body, int* w, int* h) {
    const DisplayCache& cache = e.st.graph.spriteImages;
    // The index must be one an acquire has just returned, since entries is indexed without a
    // check.
    SetPlaced(cache, index, body);
    const DisplayEntry& entry = cache.entries[size_t(index)];
    *w = entry.width;
    *h = entry.height;
}

// A composite list sprite at layout point (cx, cy): the body at its
// offset, bottom by the anchoring, with the parts that could be had.
bool PlaceComposite(Engine& e, const std::string& name, int64_t cx, int64_t cy, ListSprite* sp) {
    const auto& rules = e.st.startup.SpriteRuleList;
    // substr(1) drops the '#' that sent the name here.
    const auto lines = DefinitionLines(rules, FindDefinition(rules, name.substr(1)), kSpriteDefinitionLines);
    if (lines.empty()) {
        ReportName(e, "GRA:", name, " がない", "no sprite definition {}");
        return false;
    }
    const int index = AcquireBody(e, lines[0].name);
    if (index < 0) {
        // Only the missing body name is reported here; a failed acquire of a named body is not.
        if (lines[0].name.empty()) ReportName(e, "GRA:", name, " がない", "the sprite definition {} has no body");
        return false;
    }
    int w, h;
    TakeBody(e, index, &sp->body, &w, &h);
    // The body is centred on cx plus its line's offset: cx 400, offset 10, width 200 gives 310.
    sp->drawX = ClampPosition(cx + lines[0].x - w / 2);
    sp->drawY = ClampPosition(cy + lines[0].y + SpriteAnchorY(e, h));
    for (size_t k = 1; k < lines.size(); ++k) {
        // An empty or unobtainable part is skipped; the sprite still counts as placed without it.
        if (lines[k].name.empty()) continue;
        const int part = AcquirePartImage(e, lines[k].name);
        if (part < 0) continue;
        PlacedImage placed;
        SetPlaced(e.st.graph.partImages, part, &placed);
        placed.x = lines[k].x;
        placed.y = lines[k].y;
        sp->parts.push_back(std::move(placed));
    }
    // Counts the body and only the parts that were kept.
    sp->lines = 1 + int(sp->parts.size());
    return true;
}

// A plain list sprite centred on cx, its top by the anchoring alone.
bool PlacePlain(Engine& e, const std::string& name, int64_t cx, ListSprite* sp) {
    const int index = AcquireBody(e, name);
    if (index < 0) return false;
    int w, h;
    TakeBody(e, index, &sp->body, &w, &h);
    sp->drawX = ClampPosition(cx - w / 2);
    // A plain sprite ignores the layout's y, unlike a composite one.
    sp->drawY = SpriteAnchorY(e, h);
    sp->lines = 1;
    return true;
}

// Position i of the list at layout preset k. Only a placement that worked
// changes anything: the record, the name and the sprite's variables.
void PlaceListPosition(Engine& e, int i, int k, const std::string& requested) {
    ListSprite& current = e.st.graph.sprites[size_t(i)];
    // "-" places the position's current name again, at the new layout point.
    const std::string name = requested == "-" ? current.name : requested;
    if (name.empty()) {
        current.name.clear();
        DropPlacement(current);
        return;
    }
    ListSprite placed;
    placed.name = name;
    const int64_t cx = SVar(e, svar::LayoutX(k)), cy = SVar(e, svar::LayoutY(k));
    const bool ok = name[0] == '#' ? PlaceComposite(e, name, cx, cy, &placed) : PlacePlain(e, name, cx, &placed);
    // On failure the old placement, its name and variables stay as they were.
    if (!ok) return;
    current = std::move(placed);
    // Opacity is kept ×256, from the list opacity clamped to 0..255; the offsets go back to 0.
    SVar(e, svar::SpriteOpacity(i)) = std::clamp(SVar(e, svar::ListOpacity(i)), 0, 255) * 256;
    SVar(e, svar::SpriteX(i)) = 0;
    SVar(e, svar::SpriteY(i)) = 0;
}

// No sprites in either mode: the display caches emptied, the list's
// placements dropped (names kept), every character slot emptied.
void EmptySprites(Engine& e) {
    auto& g = e.st.graph;
    // Flushing makes every cached index stale, so every placement and slot that used them is
    // dropped as well.
    FlushDisplayCache(e, g.spriteImages);
    FlushDisplayCache(e, g.partImages);
    for (ListSprite& sp : g.sprites) DropPlacement(sp);
    for (CharacterSlot& slot : g.characters) slot = CharacterSlot{};
    g.spriteCount = 0;
}

// The body, centre and draw position of a character for the point (x, y).
void PositionCharacter(CharacterSlot& c, int64_t x, int64_t y) {
    // The draw position is the point less half the width; the centre is taken half the height
    // below the anchored top.
    c.drawX = ClampPosition(x - c.halfWidth);
    c.centreX = ClampPosition(x);
    c.drawY = ClampPosition(y + c.anchorY);
    c.centreY = ClampPosition(y + c.anchorY + c.height / 2);
}

// PlaceCharacter; false (nothing changed) when the picture cannot be had.
bool PlaceCharacterAt(Engine& e, int slot, const std::string& name, int x, int y) {
    auto& g = e.st.graph;
    const int index = AcquireBody(e, name);
    if (index < 0) {
        if (name.empty()) Report(e, "CHAR: 画像名がない", "CHAR without a picture name: ignored");
        return false;
    }
    CharacterSlot c;
    c.name = name;
    int w, h;
    TakeBody(e, index, &c.body, &w, &h);
    c.halfWidth = w / 2;
    c.height = h;
    c.anchorY = SpriteAnchorY(e, h);
    PositionCharacter(c, x, y);
    g.characters[size_t(slot)] = std::move(c);
    // The requested point is kept unclamped; ReplaceCharacters places the slot again from it.
    SVar(e, svar::CharacterX(slot)) = x;
    SVar(e, svar::CharacterY(slot)) = y;
    // S100 + slot and S105 + slot are the list sprites' offsets only for
    // the first five slots; beyond them they hold other slots' points.
    if (slot < kSlotsWithListOffsets) {
        SVar(e, svar::SpriteX(slot)) = 0;
        SVar(e, svar::SpriteY(slot)) = 0;
    }
    // -1 marks character mode: the next PlaceSpriteList empties characters and caches first.
    g.spriteCount = -1;
    return true;
}

}  // namespace

// The message is reported in both languages, with the counts as "given > limit".
void ReportExtraValues(Engine& e, const char* command, size_t given, size_t limit) {
    const std::string counts = std::to_string(given) + " > " + std::to_string(limit);
    Report(e, std::string(command) + ": 値が多すぎます (" + counts + ")",
           std::string(command) + " gives " + std::to_string(given) + " values; only the first " +
               std::to_string(limit) + " are used");
}

int SpriteAnchorY(const Engine& e, int height) {
    const auto& cfg = e.st.config.values;
    switch (cfg.Int(cfgval::kSpriteAnchorMode)) {
        case kAnchorTop: return 0;
        case kAnchorBaseLine:
            return ClampPosition(int64_t(cfg.Int(cfgval::kSpriteBaseLine)) -
                                 int64_t(height) * cfg.Int(cfgval::kSpriteAnchorPercent) / 100);
        // Any other mode puts the sprite's bottom on the bottom of the game screen.
        default: return e.st.config.gameHeight - height;
    }
}

void ResetSpriteLayout(Engine& e) {
    const auto& cfg = e.st.config.values;
    // With the setting 1 the preset x positions come from the configuration as given.
    if (cfg.Int(cfgval::kSpriteLayoutPercent) == 1) {
        for (int k = 0; k < svar::kLayoutPresets; ++k) SVar(e, svar::LayoutX(k)) = cfg.Int(cfgval::SpriteLayoutX(k));
    } else {
        const int W = e.st.config.gameWidth, m = W / 2;
        const int* s = W == 800 ? kSpacing800 : kSpacingOther;
        // For an 800-pixel screen m is 400, so the three-sprite group (entries 3 to 5) is 150,
        // 400, 650.
        const int x[svar::kLayoutPresets] = {m,        m - s[0], m + s[0], m - s[1], m,        m + s[1], m - s[2], m - s[3],
                                             m + s[3], m + s[2], m - s[4], m - s[5], m,        m + s[5], m + s[4]};
        for (int k = 0; k < svar::kLayoutPresets; ++k) SVar(e, svar::LayoutX(k)) = x[k];
    }
    // Every preset y goes back to 0 and every list opacity to 255.
    for (int k = 0; k < svar::kLayoutPresets; ++k) SVar(e, svar::LayoutY(k)) = 0;
    for (int j = 0; j < kListSprites; ++j) SVar(e, svar::ListOpacity(j)) = 255;
}

void SetLayoutValues(Engine& e, LayoutValues kind, std::span<const int> values) {
    // LayoutBase gives the first preset of the group for this many values; a value of
    // kLayoutUnchanged leaves its slot as it is.
    const int base = LayoutBase(int(values.size()));
    for (size_t k = 0; k < values.size(); ++k) {
        if (values[k] == kLayoutUnchanged) continue;
        const int at = base + int(k);
        switch (kind) {
            case LayoutValues::X: SVar(e, svar::LayoutX(at)) = values[k]; break;
            case LayoutValues::Y: SVar(e, svar::LayoutY(at)) = values[k]; break;
            // The opacities belong to list positions, not to one layout.
            case LayoutValues::Opacity: SVar(e, svar::ListOpacity(int(k))) = values[k]; break;
        }
    }
}

void PlaceSpriteList(Engine& e, std::span<const std::string> names, int transition) {
    auto& g = e.st.graph;
    // The extra names are reported and dropped, not placed.
    if (names.size() > size_t(kListSprites)) {
        ReportExtraValues(e, "SPR", names.size(), kListSprites);
        names = names.first(kListSprites);
    }
    // Coming from character mode, everything is emptied before the list is placed.
    if (g.spriteCount == -1) EmptySprites(e);
    const int count = int(names.size());
    g.spriteCount = count;
    // Position i uses preset i of the group for this list length.
    for (int i = 0; i < count; ++i) PlaceListPosition(e, i, LayoutBase(count) + i, names[size_t(i)]);
    // Positions past the list show nothing but keep their names for a later "-".
    for (int i = count; i < kListSprites; ++i) DropPlacement(g.sprites[size_t(i)]);
    if (transition >= 0) BeginTransition(e, transition);
    // A presentation wait is raised to image work only when one is pending.
    if (e.st.run.presentationWait != kPresentationNone) e.st.run.presentationWait = kPresentationImageWork;
}

void ClearSprites(Engine& e, int transition) {
    EmptySprites(e);
    if (transition >= 0) BeginTransition(e, transition);
}

void PlaceCharacter(Engine& e, int slot, const std::string& name, int x, int y) {
    PlaceCharacterAt(e, slot, name, x, y);
}

void RemoveCharacter(Engine& e, int slot) {
    // 255 empties everything, list placements and sprite count included, not only the slots.
    if (IsEveryIndex(slot)) return EmptySprites(e);
    // The slot must already be in range; the command checks it before calling.
    e.st.graph.characters[size_t(slot)] = CharacterSlot{};
}

void MoveCharacter(Engine& e, int slot, int x, int y) {
    // The slot keeps its body and is placed again from its stored half width and anchor, with no
    // picture reloaded.
    PositionCharacter(e.st.graph.characters[size_t(slot)], x, y);
    SVar(e, svar::CharacterX(slot)) = x;
    SVar(e, svar::CharacterY(slot)) = y;
}

void SetCharacterAlpha(Engine& e, int slot, int alpha) {
    // The alpha is clamped to 0..255.
    e.st.graph.characters[size_t(slot)].alpha = std::clamp(alpha, 0, 255);
}

void SetCharacterZoom(Engine& e, int slot, int percent) {
    // A zoom of 0 is accepted; only negative values are reported and dropped.
    if (percent < 0) {
        Report(e, "ZOOM_SPR: 倍率が負です: " + std::to_string(percent),
               "zoom " + std::to_string(percent) + " percent is below 0: ignored");
        return;
    }
    e.st.graph.characters[size_t(slot)].zoom = percent;
}

int BringPercent(int value) {
    // Each unit of value adds a quarter: 1 gives 125, -1 gives 75; exactly 100 comes back as 0,
    // and below -4 the result is negative and SetCharacterZoom rejects it.
    const int64_t percent = (256 + 64 * int64_t(value)) * 100 / 256;
    return percent == 100 ? 0 : int(std::clamp<int64_t>(percent, INT32_MIN, INT32_MAX));
}

void BringCharacters(Engine& e, std::span<const int> values) {
    if (values.empty()) {
        // With no values the first five slots get BringPercent(0), which is 0.
        for (int slot = 0; slot < kListSprites; ++slot) SetCharacterZoom(e, slot, BringPercent(0));
        return;
    }
    if (values.size() > size_t(kListSprites)) {
        ReportExtraValues(e, "BRING", values.size(), kListSprites);
        values = values.first(kListSprites);
    }
    // Slots past the given values keep their zoom.
    for (size_t k = 0; k < values.size(); ++k) SetCharacterZoom(e, int(k), BringPercent(values[k]));
}

void ReplaceCharacters(Engine& e) {
    auto& g = e.st.graph;
    // Each named slot is placed again from its S variables; a slot whose picture cannot be had
    // keeps its name but loses its body.
    for (int slot = 0; slot < kCharacterSlots; ++slot) {
        CharacterSlot& c = g.characters[size_t(slot)];
        if (c.name.empty()) {
            c = CharacterSlot{};
        } else if (!PlaceCharacterAt(e, slot, c.name, SVar(e, svar::CharacterX(slot)),
                                     SVar(e, svar::CharacterY(slot)))) {
            c.body = PlacedImage{};
        }
    }
}

int AnimationFrames(const Engine& e, int durationMs) {
    const bool fast = e.st.run.SkipMode || e.st.vars.G[gvar::kFastEffects] != 0;
    // Integer division: a duration under one frame gives 0 frames, and the sprite jumps to its end
    // state.
    return durationMs / (fast ? kSkippedAnimationFrameMs : kAnimationFrameMs);
}

namespace {

// The variables at frame t of the slide.
void WriteSlideFrame(Engine& e, const SlideWork& s) {
    // The variables are fixed point with 2^shift per unit; the start and step are in whole units.
    const int64_t unit = int64_t(1) << s.shift;
    const int64_t t = s.t;
    SVar(e, s.x) = int32_t((t * s.stepX + s.startX) * unit);
    SVar(e, s.y) = int32_t((t * s.stepY + s.startY) * unit);
    switch (Motion(s.motion)) {
        // With 4 frames In gives 63, 127, 191, 255 and Out 255, 191, 127, 63 (each ×unit).
        case Motion::In: SVar(e, s.opacity) = int32_t((t + 1) * 255 / s.frames * unit); break;
        case Motion::Out: SVar(e, s.opacity) = int32_t((s.frames - t) * 255 / s.frames * unit); break;
        case Motion::Move: SVar(e, s.opacity) = int32_t(255 * unit); break;
    }
}

}  // namespace

void StartSlide(Engine& e, Motion motion, int frames, const SlideVariables& v, int64_t targetX, int64_t targetY) {
    SlideWork& s = e.st.graph.slide;
    // The struct is reset whole, so t starts at 0.
    s = SlideWork{};
    s.running = s.fresh = 1;
    s.motion = int(motion);
    s.x = v.x;
    s.y = v.y;
    s.opacity = v.opacity;
    s.shift = v.shift;
    // At least one frame, so the divisions below and in WriteSlideFrame never divide by zero.
    s.frames = std::max(1, frames);
    s.startX = SVar(e, v.x) >> v.shift;
    s.startY = SVar(e, v.y) >> v.shift;
    // The step truncates: start 0, target 100, 3 frames gives 0, 33, 66, and the last frame writes
    // 100 exactly.
    s.stepX = (targetX - s.startX) / s.frames;
    s.stepY = (targetY - s.startY) / s.frames;
    s.targetX = targetX;
    s.targetY = targetY;
    s.generation = e.st.run.sceneGeneration;
    WriteSlideFrame(e, s);
}

void AdvanceSlide(Engine& e) {
    SlideWork& s = e.st.graph.slide;
    if (!s.running) return;
    // The first call after StartSlide only clears fresh, leaving frame 0 in place for that tick.
    if (s.fresh) {
        s.fresh = 0;
        return;
    }
    // A slide from an older scene stops without writing its end values.
    if (e.st.run.sceneGeneration != s.generation) {
        s.running = 0;
        return;
    }
    // Frames the engine fell behind by are skipped; a negative lateFrames counts as 0.
    s.t += 1 + std::max(0, e.st.run.lateFrames);
    if (s.t < s.frames) return WriteSlideFrame(e, s);
    const int64_t unit = int64_t(1) << s.shift;
    SVar(e, s.x) = int32_t(s.targetX * unit);
    SVar(e, s.y) = int32_t(s.targetY * unit);
    // The end values: the exact target, opacity 0 for Out and full for the others.
    SVar(e, s.opacity) = Motion(s.motion) == Motion::Out ? 0 : int32_t(255 * unit);
    s.running = 0;
}

bool SlideRunning(const Engine& e) {
    const SlideWork& s = e.st.graph.slide;
    // The script hold: a slide from an older scene holds nothing, even before AdvanceSlide stops
    // it.
    return s.running && s.generation == e.st.run.sceneGeneration;
}

void AnimateSprite(Engine& e, Motion motion, int i, int durationMs, int x, int y) {
    // List sprite variables are ×256, so the shift is 8.
    const SlideVariables v{svar::SpriteX(i), svar::SpriteY(i), svar::SpriteOpacity(i), 8};
    int64_t targetX = x, targetY = y;
    // For In, (x, y) is the starting offset and the sprite slides to offset 0.
    if (motion == Motion::In) {
        SVar(e, v.x) = int32_t(targetX * 256);
        SVar(e, v.y) = int32_t(targetY * 256);
        targetX = targetY = 0;
    }
    const int frames = AnimationFrames(e, durationMs);
    if (frames > 0) {
        StartSlide(e, motion, frames, v, targetX, targetY);
        return;
    }
    SVar(e, v.x) = int32_t(targetX * 256);
    SVar(e, v.y) = int32_t(targetY * 256);
    // With no frames the end state is written at once.
    SVar(e, v.opacity) = motion == Motion::Out ? 0 : kOpaqueSprite;
}

bool LoadLayerPicture(Engine& e, const std::string& name, OwnedGraph* graph, KitSoftImageHandle* soft, int* w,
                      int* h) {
    // The old image goes first, so a failed load leaves the layer without one.
    graph->Reset();
    const KitSoftImageHandle picture = name.empty() ? kKitNoSoftImage : LoadImageCached(e, name, w, h);
    // The held soft picture is replaced by the result, also when there is none.
    HoldSoftImage(e, soft, picture);
    if (picture == kKitNoSoftImage) return false;
    graph->Reset(e.kit, KitCreateImageFromSoft(e.kit, picture));
    return true;
}

void RestoreSpriteImages(Engine& e) {
    auto& g = e.st.graph;
    for (ListSprite& sp : g.sprites) {
        if (sp.lines == 0) continue;
        // Caches were flushed, so each picture is acquired again by name and may get a new index.
        if (!sp.body.name.empty()) SetPlaced(g.spriteImages, AcquireSpriteImage(e, sp.body.name), &sp.body);
        for (PlacedImage& part : sp.parts)
            if (!part.name.empty()) SetPlaced(g.partImages, AcquirePartImage(e, part.name), &part);
    }
    for (CharacterSlot& slot : g.characters)
        if (!slot.body.name.empty()) SetPlaced(g.spriteImages, AcquireSpriteImage(e, slot.body.name), &slot.body);
    FaceLayer& face = g.face;
    // The face images are rebuilt from its held soft pictures.
    face.graph.release();
    face.partGraph.release();
    if (face.soft != kKitNoSoftImage) face.graph.Reset(e.kit, KitCreateImageFromSoft(e.kit, face.soft));
    if (face.partSoft != kKitNoSoftImage) face.partGraph.Reset(e.kit, KitCreateImageFromSoft(e.kit, face.partSoft));
}

void SpriteOperations::ResetLayout(Engine& e) { ResetSpriteLayout(e); }
void SpriteOperations::Clear(Engine& e, int effect) { ClearSprites(e, effect); }

}  // namespace kove
