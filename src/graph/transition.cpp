/*
 * Screen transitions: when one begins, the game picture on screen is grabbed into a capture, and
 * each frame that capture is drawn over the new scene (faded, through a rule or generated pattern,
 * in blinds or around a circle) until the progress passes its end. BeginTransition and RuleFade
 * set the type, progress and tick carry in the engine's transition state and hold the script.
 * StepTransition, run from Animate while ComposesTransition holds, moves the progress by the 60 Hz
 * steps that passed and calls EndTransition, which frees the capture and pattern and clears the
 * presentation wait. DrawTransition draws the current state, and the record handlers registered in
 * the constructor start these from bytecode.
 */
#include "graph/transition.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "file/byte_reader.h"
#include "graph/compose.h"
#include "main/engine.h"
#include "platform/sjis.h"
#include "script/interpreter.h"

namespace kove {

namespace {

// Passed as the range to the rule draw for soft edges; the hard rule types 8..10 pass 1 instead.
constexpr int kSoftEdge = 64;  // border range of the soft rule effects

TransitionState& T(Engine& e) { return e.st.transition; }
int Width(Engine& e) { return e.st.config.gameWidth; }
int Height(Engine& e) { return e.st.config.gameHeight; }


// S11 outside 0..4 counts as 0.
int Speed(Engine& e) {
    const int s = SVar(e, svar::kTransitionSpeed);
    // The clamp also keeps the five-entry tables of PatternStep and CircleFactor in range.
    return s >= 0 && s <= 4 ? s : 0;
}

bool IsPatternType(int type) { return type == 15 || type == 16 || (type >= 19 && type <= 24); }
// Only reached for pattern types, so the default stands for 24 alone.
int PatternOf(int type) {
    switch (type) {
    case 15: return 0;
    case 16: return 1;
    case 19: return 2;
    case 20: return 3;
    case 21: return 5;
    case 22: return 8;
    case 23: return 9;
    default: return 7;  // 24
    }
}

// Grabs the game picture on screen into a new capture. A failed grab is
// tried once more with a fresh image; what a failed try made is freed, and
// the capture stays none when both fail.
void GrabScreen(Engine& e) {
    auto& t = T(e);
    // Reset first, so two failed grabs leave no capture rather than the previous screen.
    t.capture.Reset();
    const int w = Width(e), h = Height(e), x = e.st.run.originX, y = e.st.run.originY;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // An image that failed is freed by OwnedGraph at the end of the try; only a good one is
        // moved out.
        OwnedGraph g(e.kit, KitCreateEmptyImage(e.kit, w, h, 0));
        if (g && KitGrabScreen(e.kit, x, y, x + w, y + h, g.get()) == 0) {
            t.capture = std::move(g);
            return;
        }
    }
}

void HoldScript(Engine& e) {
    e.st.run.continueSlice = 0;
    e.st.run.endSlice = 1;
    // With no-cutting set the wait cannot be cut; otherwise it can.
    e.st.run.presentationWait = SVar(e, svar::kNoCutting) != 0 ? kPresentationPlaying : kPresentationCuttable;
}

// Ends the slice without setting a presentation wait.
void EndSliceOnly(Engine& e) {
    e.st.run.continueSlice = 0;
    e.st.run.endSlice = 1;
}

// Steps of a 60 Hz frame to apply in this presented frame: 1 + lateFrames
// at 60 Hz, proportionally fewer on faster displays.
int TakeSteps(Engine& e) {
    auto& t = T(e);
    const int hz = DisplayHz(e);
    // At 60 Hz with two late frames the carry gains 180, giving 3 steps; at 120 Hz with none it
    // gains 60, giving 0 steps and then 1 on the next frame. The clamp caps a catch-up at 9 steps
    // at 60 Hz.
    t.tickCarry += (1 + std::clamp(e.st.run.lateFrames, 0, 8)) * 60;
    const int steps = t.tickCarry / hz;
    t.tickCarry %= hz;
    return steps;
}

// Milliseconds a presented frame takes at the display rate (17 at 60 Hz).
int FrameMs(Engine& e) {
    const int hz = DisplayHz(e);
    // Rounded up: 1059 / 60 = 17 at 60 Hz, 7 at 144 Hz.
    return (1000 + hz - 1) / hz;
}

// --- Drawing ---------------------------------------------------------------

void DrawPart(Engine& e, int x, int y, int w, int h) {
    // CircleRow and DrawBlinds can ask for zero or negative sizes; those draw nothing.
    if (w <= 0 || h <= 0) return;
    KitSetBlendMode(e.kit, BlendMode::Alpha, 255);
    KitDrawImageRect(e.kit, e.st.run.originX + x, e.st.run.originY + y, x, y, w, h, T(e).capture.get(), 0, 0);
}

// Draws the capture at the given opacity; false when the draw failed.
bool DrawFaded(Engine& e, int opacity) {
    const auto& t = T(e);
    if (!t.capture) return false;
    KitSetBlendMode(e.kit, BlendMode::Alpha, opacity);
    const int r = KitDrawImage(e.kit, e.st.run.originX, e.st.run.originY, t.capture.get(), 0);
    // Restored so later draws of the frame are not faded too.
    KitSetBlendMode(e.kit, BlendMode::Alpha, 255);
    return r == 0;
}

void DrawThroughRule(Engine& e, KitGraphHandle rule, int border, int range) {
    const auto& t = T(e);
    // Without a capture or a rule nothing is drawn and the new scene shows fully.
    if (!t.capture || rule == kKitNoGraph) return;
    KitSetBlendMode(e.kit, BlendMode::Alpha, 255);
    KitDrawImageThroughRule(e.kit, e.st.run.originX, e.st.run.originY, t.capture.get(), 0, rule, border, range);
}

// Blinds: strips of `size` pixels along the axis of length `length`; strip
// n is (size - m + n) wide (at most size). `fromEnd` mirrors them.
void DrawBlinds(Engine& e, int m, bool vertical, bool fromEnd) {
    const int W = Width(e), H = Height(e);
    const int size = vertical ? 32 : 24;
    const int length = vertical ? W : H;
    for (int n = 0; n < length / size; ++n) {
        // At m = 0 every strip is full; strip n starts shrinking once m passes n and is gone at m
        // = size + n. For m = 40, strip 10 is 2 pixels wide. A remainder of length beyond whole
        // strips is never drawn.
        const int part = std::min(size, size - m + n);
        if (part <= 0) continue;
        // From the end, strip n's far edge sits size × n before the end of the axis.
        const int at = fromEnd ? length - part - size * n : size * n;
        if (vertical) DrawPart(e, at, 0, part, H);
        else DrawPart(e, 0, at, W, part);
    }
}

// One row of a circle at height Y with half-width h.
void CircleRow(Engine& e, bool opening, int Y, int h) {
    const int W = Width(e), H = Height(e), cx = W / 2;
    if (Y < 0 || Y >= H) return;
    // The half-width is clamped so a row never reaches past the screen's sides.
    const int hw = std::min(h, cx);
    if (opening) {
        DrawPart(e, 0, Y, cx - hw, 1);
        DrawPart(e, cx + hw, Y, W - cx - hw, 1);
    } else {
        DrawPart(e, cx - hw, Y, 2 * hw, 1);
    }
}

// The capture outside (opening) or inside (closing) a circle of radius r
// around the centre, rasterised by the midpoint method.
void DrawCircle(Engine& e, int r, bool opening) {
    const int W = Width(e), H = Height(e), cy = H / 2;
    // When the circle clears the top, the whole rows above and below it are drawn in one piece
    // each.
    if (opening && cy - r >= 1) {
        DrawPart(e, 0, 0, W, cy - r);
        DrawPart(e, 0, cy + r + 1, W, H - (cy + r + 1));
    }
    int x = r, y = 0, d = r;
    // Each pass draws four rows, using the circle's symmetry; d holds the midpoint error that
    // decides when x steps inward.
    while (x >= y) {
        CircleRow(e, opening, cy - y, x);
        CircleRow(e, opening, cy + y, x);
        CircleRow(e, opening, cy - x, y);
        CircleRow(e, opening, cy + x, y);
        d -= 2 * y - 1;
        ++y;
        if (d < 0) {
            d += 2 * x - 2;
            --x;
        }
    }
}

// The step of the progress per 60 Hz frame, by type and speed.
int FadeStep(int type) { return type == 1 ? 32 : type == 2 ? 16 : 4; }
int RuleStep(int type) {
    // Types 5 and 8 step 16, 6 and 9 step 8, 7 and 10 step 4.
    const int k = (type - 5) % 3;
    return k == 0 ? 16 : k == 1 ? 8 : 4;
}
int PatternStep(int speed) {
    static const int kStep[5] = {8, 16, 4, 2, 1};
    // At speed 0 a pattern falls 8 a step and ends after 32 steps.
    return kStep[speed];
}
int BlindPosition(int speed, int p) {
    switch (speed) {
    // Speed 1 moves the strips three times as fast; speeds 2..4 slow them.
    case 1: return 3 * p;
    case 2: return p / 2;
    case 3: return p / 3;
    case 4: return p / 4;
    default: return p;
    }
}
int CircleFactor(int speed) {
    // Pixels of radius per step of progress.
    static const int kFactor[5] = {20, 40, 10, 5, 3};
    return kFactor[speed];
}

// --- Patterns --------------------------------------------------------------

uint8_t RandomByte(Engine& e) {
    RandomGenerator& g = e.st.vars.random;
    // Seeded on first use from the startup seed, so random patterns both follow and advance the
    // game's generator.
    if (!g.seeded) g.Seed(e.st.startup.randomSeed);
    return uint8_t(g.Next() & 255);
}

// Writes one 8-bit value per pixel; the rule draw's border then rises over these values as the
// progress falls.
void FillPattern(Engine& e, int pattern, uint8_t* px, int pitch, int W, int H) {
    auto row = [&](int y) { return px + int64_t(y) * pitch; };
    auto block = [&](int64_t x0, int64_t y0, int64_t size, uint8_t v) {
        // Clipped to the picture, so blocks at the right and bottom edges fill only their part
        // inside it.
        const int64_t x1 = std::min<int64_t>(x0 + size, W), y1 = std::min<int64_t>(y0 + size, H);
        for (int64_t y = std::max<int64_t>(y0, 0); y < y1; ++y)
            for (int64_t x = std::max<int64_t>(x0, 0); x < x1; ++x) row(int(y))[x] = v;
    };
    switch (pattern) {
    case 0:  // interlaced bands: even rows grow from the top, odd ones from the bottom
        for (int y = 0; y < H; ++y) {
            // For H = 480, row 0 gets 0, row 1 gets 478 × 255 / 480 = 253, row 2 gets 1.
            const int i = y % 2 == 0 ? y : H - 1 - y;
            std::memset(row(y), i * 255 / H, size_t(W));
        }
        break;
    case 1:
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int i = x % 2 == 0 ? x : W - 1 - x;
                row(y)[x] = uint8_t(i * 255 / W);
            }
        break;
    case 2:
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) row(y)[x] = RandomByte(e);
        break;
    case 3: case 4: case 5: {
        const int size = pattern == 3 ? 4 : pattern == 4 ? 16 : 64;
        for (int y = 0; y < H; y += size)
            for (int x = 0; x < W; x += size) block(x, y, size, RandomByte(e));
        break;
    }
    case 6: case 7:
        // One random value for each whole row.
        for (int y = 0; y < H; ++y) std::memset(row(y), RandomByte(e), size_t(W));
        break;
    case 8: {
        // 40 x 40 blocks along diagonals, every block of the screen (the
        // partial ones at the right and bottom edges too).
        const int c = std::max(1, (W + H) / 40);
        const int cols = (W + 39) / 40, rows = (H + 39) / 40;
        for (int i = 0; i < cols + rows - 1; ++i)
            for (int j = 0; j < rows && j <= i; ++j) {
                if (i - j >= cols) continue;
                block(int64_t(i - j) * 40, int64_t(j) * 40, 40, uint8_t(std::min(255, i * 255 / c)));
            }
        break;
    }
    case 9:  // a left-to-right ramp
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) row(y)[x] = uint8_t(int64_t(x) * 255 / W);
        break;
    default: break;
    }
}

// --- Commands --------------------------------------------------------------

const std::string* StringAt(Engine& e, const RecordView& r, size_t at) {
    // Operands too short for the index, or the index 0xFFFF, give no string.
    if (r.operands.size() < at + 2) return nullptr;
    const uint16_t index = LoadU16(r.operands.data() + at);
    if (index == 0xFFFF) return nullptr;
    return RecordString(e, index);
}

int OnMask(Engine& e, const RecordView& r) {
    const std::string* name = StringAt(e, r, 0);
    // A missing name clears the rule.
    LoadRule(e, name ? *name : std::string());
    return 1;
}

int OnMakeMask(Engine& e, const RecordView& r) {
    if (!r.operands.empty()) MakeMask(e, r.operands[0]);
    return kRecordDone;
}

int OnUpdate(Engine& e, const RecordView& r) {
    // Without an operand the effect is 0, which lets the script go on.
    ApplyEffectByte(e, r.operands.empty() ? 0 : r.operands[0]);
    return 1;
}

int OnRuleFade(Engine& e, const RecordView& r) {
    if (r.operands.size() < 2) return kRecordDone;
    const int ms = LoadU16(r.operands.data());
    const std::string* name = StringAt(e, r, 2);
    // Read before RuleFade, which returns at once while skipping; the handler's result follows
    // this state.
    const bool skipping = e.st.run.SkipMode != 0;
    RuleFade(e, ms, name ? *name : std::string());
    return skipping ? 0 : 1;
}

}  // namespace

int DisplayHz(Engine& e) { return svar::UsableDisplayHz(SVar(e, svar::kDisplayHz)); }

Transitions::Transitions(Engine& e) : Subsystem("transitions") {
    SetCommandHandler(e, Op::Mask, OnMask);
    SetCommandHandler(e, Op::MakeMask, OnMakeMask);
    SetCommandHandler(e, Op::Update, OnUpdate);
    SetCommandHandler(e, Op::MFade, OnRuleFade);
}

// Keeps the low byte, so codes from 128 reach the timed range.
void ApplyEffectByte(Engine& e, int effect) { BeginTransition(e, effect & 255); }

void BeginTransition(Engine& e, int type) {
    auto& run = e.st.run;
    if (type < 0) return;
    // Effect 0 lets the slice go on with nothing drawn.
    if (type == 0) {
        run.continueSlice = 1;
        run.endSlice = 0;
        return;
    }
    if (type == 4 || type == 126 || type == 127) {
        // 126 and 127 only run with a duration (MFADE, codes from 128);
        // asked for directly they have none and end at once.
        EndSliceOnly(e);
        return;
    }
    // Type 4 was handled above, so every known type from 1 to 24 has a step in StepTransition.
    const bool known = (type >= 1 && type <= 24) || (type >= 128 && type <= 255);
    if (!known) {
        Report(e, "この画面効果はありません: " + std::to_string(type), "no screen effect " + std::to_string(type) + ": the script goes on at once");
        run.continueSlice = 1;
        run.endSlice = 0;
        return;
    }
    // While skipping or with fast effects, and cutting allowed, the effect is dropped and the
    // slice flags are left as they were.
    if (SVar(e, svar::kNoCutting) == 0 && (run.SkipMode || e.st.vars.G[gvar::kFastEffects])) return;

    auto& t = T(e);
    SVar(e, svar::kTransitionCut) = 0;
    GrabScreen(e);
    t.tickCarry = 0;
    t.type = type;
    if (type >= 128) {
        t.type = 127;
        // Codes 128..255 become a timed fade: 128 lasts 100 ms, 255 lasts 12800 ms.
        t.progress = t.total = type * 100 - 12700;
    } else if ((type >= 11 && type <= 13) || type == 17 || type == 18) {
        // Blinds and circles count their progress up from 0; every other type counts down from
        // 255.
        t.progress = 0;
    } else {
        t.progress = 255;
        // The pattern is made now, replacing any earlier one.
        if (IsPatternType(type)) MakeMask(e, PatternOf(type));
    }
    HoldScript(e);
}

bool LoadRule(Engine& e, const std::string& name) {
    auto& t = T(e);
    t.ruleGraph.Reset();
    t.ruleSoft.Reset();
    t.ruleName.clear();
    // The old rule is cleared first, so an empty name or a failed load leaves no rule; an empty
    // name still counts as success.
    if (name.empty()) return true;
    const KitSoftImageHandle soft = LoadImageResource(e, name);
    if (soft == kKitNoSoftImage) {
        ReportName(e, "マスク画像がない: ", name, "", "no rule picture {}");
        return false;
    }
    t.ruleSoft.Reset(e.kit, soft);
    t.ruleGraph.Reset(e.kit, KitCreateRuleImageFromSoft(e.kit, soft));
    t.ruleName = name;
    // False when only the soft image could be made.
    return bool(t.ruleGraph);
}

void RuleFade(Engine& e, int durationMs, const std::string& name) {
    if (e.st.run.SkipMode) return;
    // The rule is loaded even for a zero duration, so it stays for later rule effects.
    LoadRule(e, name);
    if (durationMs <= 0) {
        EndSliceOnly(e);
        return;
    }
    auto& t = T(e);
    SVar(e, svar::kTransitionCut) = 0;
    GrabScreen(e);
    t.tickCarry = 0;
    t.type = 126;
    t.progress = t.total = durationMs;
    HoldScript(e);
}

void MakeMask(Engine& e, int pattern) {
    auto& t = T(e);
    t.patternGraph.Reset();
    t.patternSoft.Reset();
    const int W = Width(e), H = Height(e);
    const KitSoftImageHandle soft = KitCreateSoftImagePal8(e.kit, W, H);
    // On failure no pattern is kept, and a pattern effect then draws nothing.
    if (soft == kKitNoSoftImage) return;
    // All 256 palette entries are set before the pixels are written.
    for (int i = 0; i < 256; ++i) KitSetSoftImagePalette(e.kit, soft, i, i, i, i, 255);
    FillPattern(e, pattern, KitSoftImagePixels(e.kit, soft), KitSoftImagePitch(e.kit, soft), W, H);
    t.patternSoft.Reset(e.kit, soft);
    t.patternGraph.Reset(e.kit, KitCreateRuleImageFromSoft(e.kit, soft));
}

void EndTransition(Engine& e) {
    auto& t = T(e);
    t.type = 0;
    t.progress = t.total = t.tickCarry = 0;
    // The rule loaded by LoadRule is kept; only the capture and the pattern are freed.
    t.capture.Reset();
    t.patternGraph.Reset();
    t.patternSoft.Reset();
    // The speed variable goes back to 0 after every effect.
    SVar(e, svar::kTransitionSpeed) = 0;
    e.st.run.presentationWait = kPresentationNone;
}

namespace {

// The blinds' strip position and the circle's radius of the running
// transition (both grow with its progress).
int BlindsPosition(Engine& e) { return BlindPosition(Speed(e), T(e).progress); }
int64_t CircleRadius(Engine& e) {
    const int64_t span = int64_t(T(e).progress) * CircleFactor(Speed(e));
    // Type 17 grows from 0; type 18 shrinks from 3W / 5. For W = 640 at speed 0, type 18 starts at
    // 384 and is 184 after 10 steps.
    return T(e).type == 17 ? span : 3 * Width(e) / 5 - span;
}

// A fade needs the grabbed screen: without it (or once its picture was
// freed) there is nothing to fade from.
bool CaptureDrawable(Engine& e) {
    int w = 0, h = 0;
    // A capture whose size cannot be read has had its picture freed.
    return T(e).capture && KitImageSize(e.kit, T(e).capture.get(), &w, &h) == 0;
}

}  // namespace

void StepTransition(Engine& e) {
    auto& t = T(e);
    const int type = t.type;
    if (type == 0) return;
    if (type == 126 || type == 127) {
        // Timed: once per frame by the frame's length, whatever was missed.
        t.progress -= FrameMs(e);
        if (t.progress <= 0 || t.total <= 0) EndTransition(e);
        return;
    }
    const int steps = TakeSteps(e);
    const int speed = Speed(e);
    const int W = Width(e), H = Height(e);
    // Each type ends on the frame its progress passes the end; that frame
    // shows nothing of the old screen.
    switch (type) {
    case 1: case 2: case 3:
        t.progress -= FadeStep(type) * steps;
        // A fade without a drawable capture ends at once, except type 2.
        if (t.progress < 0 || (!CaptureDrawable(e) && type != 2)) EndTransition(e);
        return;
    case 5: case 6: case 7: case 8: case 9: case 10:
        t.progress -= RuleStep(type) * steps;
        if (t.progress < 0) EndTransition(e);
        return;
    case 14:
        t.progress -= PatternStep(speed) * steps;
        if (t.progress < 0) EndTransition(e);
        return;
    case 11: case 12: case 13:
        t.progress += steps;
        // Vertical blinds end past W / 32 + 32 (52 for W = 640 at speed 0); type 12 is horizontal
        // and ends past H / 24 + 24.
        if (BlindsPosition(e) > (type != 12 ? W / 32 + 32 : H / 24 + 24)) EndTransition(e);
        return;
    case 17: case 18: {
        t.progress += steps;
        const int64_t r = CircleRadius(e);
        // The opening circle ends past 3W / 5; the closing one ends below 0.
        if (r > 3 * W / 5 || r < 0) EndTransition(e);
        return;
    }
    default:
        // Any type without a step ends at once.
        if (!IsPatternType(type)) return EndTransition(e);
        t.progress -= PatternStep(speed) * steps;
        if (t.progress < 0) EndTransition(e);
        return;
    }
}

void DrawTransition(Engine& e) {
    const auto& t = T(e);
    const int type = t.type;
    switch (type) {
    case 0: return;
    case 126: case 127: {
        if (t.total <= 0) return;
        // Halfway through a timed effect (500 of 1000 ms) the level is 127; type 126 raises the
        // rule border as it falls, type 127 fades the capture by it.
        const int level = int(int64_t(t.progress) * 255 / t.total);
        if (type == 126) DrawThroughRule(e, t.ruleGraph.get(), 255 - level, kSoftEdge);
        else DrawFaded(e, level);
        return;
    }
    case 1: case 2: case 3: DrawFaded(e, t.progress); return;
    case 5: case 6: case 7: case 8: case 9: case 10:
        // Types 5..7 use the soft range, 8..10 a hard edge of 1.
        DrawThroughRule(e, t.ruleGraph.get(), 255 - t.progress, type <= 7 ? kSoftEdge : 1);
        return;
    // Type 14 goes through the loaded rule at the pattern speed.
    case 14: DrawThroughRule(e, t.ruleGraph.get(), 255 - t.progress, kSoftEdge); return;
    case 11: case 12: case 13: DrawBlinds(e, BlindsPosition(e), type != 12, type == 13); return;
    case 17: case 18: DrawCircle(e, int(CircleRadius(e)), type == 17); return;
    default:
        // Pattern types go through the generated pattern rather than the loaded rule.
        if (IsPatternType(type)) DrawThroughRule(e, t.patternGraph.get(), 255 - t.progress, kSoftEdge);
        return;
    }
}

void Transitions::Animate(Engine& e) {
    // The progress only moves in frames that compose a transition.
    if (ComposesTransition(e)) StepTransition(e);
}

}  // namespace kove
