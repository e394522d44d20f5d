// The script variable banks. Bank S doubles as engine state and bank G as
// the player's settings; every S and G index the engine reads or writes has
// a name below (svar, gvar), with the enums of the states kept in them.
//
// Every variable also has one flat index, the number the bytecode carries
// (bases kBankV.. in compile/expression.h):
//   V      0..9999    signed 16-bit        B  10000..39999  unsigned 8-bit
//   F  40000..49999   flags                E  50000..50999  flags
//   D  51000..51999   signed 32-bit        R  52000..52999  signed 32-bit
//   S  53000..53999   signed 32-bit        L  54000..54999  signed 16-bit
//   G  55000..55099   signed 32-bit        Q  55100 + n     random 0..n-1
// Writing stores the low bits the element holds; a flag is set by any
// non-zero value, F is cleared by 0 while E keeps its state (an E flag is
// never cleared by a script). Q cannot be written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "compile/expression.h"

namespace kove {

// The random numbers behind Q: a small permuted congruential generator,
// seeded from --seed (or the clock) before the first number is drawn.
struct RandomGenerator {
    uint64_t state = 0;
    bool seeded = false;

    void Seed(uint32_t seed) {
        state = 0;
        seeded = true;
        Next();
        state += seed;
        Next();
    }
    uint32_t Next() {
        uint64_t old = state;
        state = old * 6364136223846793005ull + 1442695040888963407ull;
        uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
        uint32_t rot = uint32_t(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    // 0..n-1 for n >= 1.
    uint32_t Below(uint32_t n) { return uint32_t((uint64_t(Next()) * n) >> 32); }
};

// Bank B: B0..B19999 belong to one game; B20000 and above outlive games
// (kept with the system data).
constexpr size_t kGameBytes = 20000;

struct VariableBanks {
    std::array<int16_t, 10000> V{};
    std::array<uint8_t, 30000> B{};
    std::array<uint8_t, 10000> F{};  // flags, 0 or 1
    std::array<uint8_t, 1000> E{};   // flags, 0 or 1
    std::array<int32_t, 1000> D{};
    std::array<int32_t, 1000> R{};
    std::array<int32_t, 1000> S{};
    std::array<int16_t, 1000> L{};
    std::array<int32_t, 100> G{};
    RandomGenerator random;

    // The variable at a flat index of the banks V..G. False (value
    // untouched) for Q and every index outside the banks.
    bool Read(int flat, int32_t* value) const {
        if (flat < 0) return false;
        if (flat < kBankB) *value = V[size_t(flat)];
        else if (flat < kBankF) *value = B[size_t(flat - kBankB)];
        else if (flat < kBankE) *value = F[size_t(flat - kBankF)];
        else if (flat < kBankD) *value = E[size_t(flat - kBankE)];
        else if (flat < kBankR) *value = D[size_t(flat - kBankD)];
        else if (flat < kBankS) *value = R[size_t(flat - kBankR)];
        else if (flat < kBankL) *value = S[size_t(flat - kBankS)];
        else if (flat < kBankG) *value = L[size_t(flat - kBankL)];
        else if (flat < kBankQ) *value = G[size_t(flat - kBankG)];
        else return false;
        return true;
    }

    // Stores a value by flat index as the table above says. False (nothing
    // changed) for Q and every index outside the banks.
    bool Write(int flat, int32_t value) {
        if (flat < 0) return false;
        if (flat < kBankB) V[size_t(flat)] = int16_t(uint16_t(uint32_t(value)));
        else if (flat < kBankF) B[size_t(flat - kBankB)] = uint8_t(uint32_t(value));
        else if (flat < kBankE) F[size_t(flat - kBankF)] = value != 0;
        else if (flat < kBankD) {
            if (value != 0) E[size_t(flat - kBankE)] = 1;
        } else if (flat < kBankR) D[size_t(flat - kBankD)] = value;
        else if (flat < kBankS) R[size_t(flat - kBankR)] = value;
        else if (flat < kBankL) S[size_t(flat - kBankS)] = value;
        else if (flat < kBankG) L[size_t(flat - kBankL)] = int16_t(uint16_t(uint32_t(value)));
        else if (flat < kBankQ) G[size_t(flat - kBankG)] = value;
        else return false;
        return true;
    }
};

// The engine's own variables in bank S, by the number scripts see (S0..S999).
namespace svar {
// System-menu control that SAVECTRL sets; 1 while a background movie plays
// (saving is off then).
constexpr int kMenuControl = 0;
constexpr int kPlayContext = 1;  // a PlayContext
// Non-zero: presentation effects always run to their end (a click does not
// cut them, skipping and fast effects do not leave them out) and a click
// does not cut a timed wait.
constexpr int kNoCutting = 3;
constexpr int kMouseButtons = 5;  // the mouse buttons of this frame
// 1 when a registry name NAME1..NAME4 differs from its configured default.
constexpr int kNamesChanged = 6;
// Tenths the loop channels lose while a voice speaks (0..10).
constexpr int kLoopDucking = 2;
// 1 while the credits roll: music plays once instead of looping.
constexpr int kMusicOnce = 17;
constexpr int kSkipping = 8;  // the skip flag as scripts see it
// Non-zero: every record that runs to its end also ends the slice.
constexpr int kRecordPerSlice = 10;
// Speed 0..4 of the timed transitions (other values count as 0); back to 0
// when a transition ends.
constexpr int kTransitionSpeed = 11;
// 0 (and 1): the script waits while a presentation effect runs; 2 or more
// (kEffectsNeverWait): it never waits for one.
constexpr int kEffectWait = 12;
constexpr int kEffectsNeverWait = 2;
constexpr int kWindowShown = 14;  // 1 while the text window is shown
// Colour tint of every picture read (0 none): bits 24..26 mode, then RGB.
constexpr int kTint = 15;
constexpr int kDisplayHz = 16;      // the display's refresh rate (see UsableDisplayHz)
// S16 as a rate to divide by: scripts may write anything there, so 0 or
// less, or more than any display runs at, counts as 60.
constexpr int kFallbackDisplayHz = 60;
constexpr int kMaxDisplayHz = 1000;
constexpr int UsableDisplayHz(int s16) { return s16 <= 0 || s16 > kMaxDisplayHz ? kFallbackDisplayHz : s16; }
constexpr int kOverlayPlace = 18;   // an OverlayPlace
constexpr int kTransitionCut = 19;  // 1 when a click cut the last transition
// Non-zero: the story screen ignores clicks (the script blocks them).
constexpr int kClicksBlocked = 20;
// Non-zero: every message line counts as read before its read status is
// asked (a script that marks a whole route read).
constexpr int kMarkAllRead = 22;
// The appearance effect of glyphs whose page names none (a GlyphEffect).
constexpr int kDefaultGlyphEffect = 23;
// The eight text colours of the configuration, 0xAARRGGBB, set for every
// new game: normal message text first, then already-read text, then the
// colours of choices and screens.
constexpr int kNormalTextColour = 30;
constexpr int kTextColours = 8;
constexpr int TextColour(int i) { return kNormalTextColour + i; }
constexpr int kSpriteOrder = 50;  // drawing order of the list sprites

// Sprite layout presets, fifteen of each: a list of n sprites (n = 1..5)
// puts sprite i at the x centre S70 + LayoutBase(n) + i and the y offset
// S55 + LayoutBase(n) + i (graph/sprites.h). Character mode keeps the
// point of slot k (0..39) in S70 + k and S55 + k instead: from slot 15 up
// these variables are shared (S55 + 15 is S70, and S70 + 25.. runs into
// the list sprites' values below), so only slots 0..14 have points of
// their own.
constexpr int kLayoutY = 55;
constexpr int kLayoutX = 70;
constexpr int kLayoutPresets = 15;
constexpr int LayoutY(int k) { return kLayoutY + k; }
constexpr int LayoutX(int k) { return kLayoutX + k; }
constexpr int CharacterX(int slot) { return kLayoutX + slot; }
constexpr int CharacterY(int slot) { return kLayoutY + slot; }

// The five list sprites j = 0..4: opacity, x offset and y offset, each
// × 256.
constexpr int kSpriteOpacity = 95;
constexpr int kSpriteX = 100;
constexpr int kSpriteY = 105;
constexpr int SpriteOpacity(int j) { return kSpriteOpacity + j; }
constexpr int SpriteX(int j) { return kSpriteX + j; }
constexpr int SpriteY(int j) { return kSpriteY + j; }
// The opacity 0..255 list sprite j starts with when a list is placed
// (255 after a layout reset).
constexpr int kListOpacity = 170;
constexpr int ListOpacity(int j) { return kListOpacity + j; }

// The background zoom, S150..S161.
constexpr int kZoomState = 150;  // a ZoomState
// Zoom factor × 256, in per mille of the picture size (1000 unscaled).
constexpr int kZoomFactor = 151;
constexpr int kZoomFramesLeft = 152;  // frames the zoom still moves
constexpr int kZoomCentreX = 153;     // centre × 256, in picture pixels
constexpr int kZoomCentreY = 154;
constexpr int kZoomWidth = 155;  // size of the zoomed picture
constexpr int kZoomHeight = 156;
constexpr int kZoomTargetX = 157;  // centre the move ends at, × 256
constexpr int kZoomTargetY = 158;
constexpr int kZoomStepX = 159;  // change per frame of the centre and the factor (× 256)
constexpr int kZoomStepY = 160;
constexpr int kZoomStepFactor = 161;

// S40 + n, n = 1..9: 1 while the append archive kv_apndN.kov is there
// (S40 itself is always 0). Set whenever a game starts.
constexpr int kAppendArchives = 40;
constexpr int AppendArchivePresent(int n) { return kAppendArchives + n; }

// The text window, as its type sets it (window/text_window.h): the
// click-wait icon's place relative to the window (custom and text-only
// windows), the window's position, the text origin inside it and the text
// area's size, the characters a row holds and the rows, the advance of a
// full-width character and the line height, and the name plate's offset
// from the window.
constexpr int kClickWaitX = 182;
constexpr int kClickWaitY = 183;
constexpr int kWindowX = 184;
constexpr int kWindowY = 185;
constexpr int kWindowTextX = 186;
constexpr int kWindowTextY = 187;
constexpr int kWindowTextWidth = 188;
constexpr int kWindowTextHeight = 189;
constexpr int kCharactersPerLine = 190;
constexpr int kLinesPerWindow = 191;
constexpr int kGlyphAdvance = 192;
constexpr int kLineHeight = 193;
constexpr int kNamePlateX = 194;
constexpr int kNamePlateY = 195;

// The 32 object layers n = 0..31, eight variables each from S200 + 8n:
// layer key (0 not drawn, 1 above the background, 2 above the sprites, 3
// above the text window), x, y and opacity 0..255 (the rest belong to the
// object commands).
constexpr int kObjects = 200;
constexpr int kObjectStride = 8;
constexpr int ObjectKey(int n) { return kObjects + kObjectStride * n; }
constexpr int ObjectX(int n) { return ObjectKey(n) + 1; }
constexpr int ObjectY(int n) { return ObjectKey(n) + 2; }
constexpr int ObjectOpacity(int n) { return ObjectKey(n) + 3; }
// Three values of the object's own (k = 0..2, S204 + 8n ..): placing the
// object sets them to 0, OBJ may set them.
constexpr int kObjectSpareValues = 3;
constexpr int ObjectSpare(int n, int k) { return ObjectKey(n) + 4 + k; }

// S800..S850 keep the interpreter's position and depths and the window
// type, as saved with each game; the interpreter mirrors its own state
// into them.
constexpr int kSnapshot = 800;
constexpr int kCallDepth = kSnapshot + 0;
constexpr int kBlockDepth = kSnapshot + 1;
constexpr int kRecordStart = kSnapshot + 2;  // record being run in slot 0
constexpr int kWindowType = kSnapshot + 3;   // a WindowType
constexpr int kMusicPlaying = kSnapshot + 8;  // the music track playing (0 none)
constexpr int kMessageRead = kSnapshot + 9;  // 1 when the message shown was read before
constexpr int kMusicAskedFor = 851;          // the music track last asked for
// 1 while slot 1 (a sub-script) runs instead of slot 0.
constexpr int kSubScriptActive = 852;
}  // namespace svar

// The player's settings in bank G, by the number scripts see (G0..G99).
namespace gvar {
// The text window's colour.
constexpr int kWindowBlue = 46;
constexpr int kWindowGreen = 47;
constexpr int kWindowRed = 48;
constexpr int kWindowColourOverride = 49;  // 1: the window picture takes the colour above
constexpr int kReadTextColour = 54;     // already-read text in its own colour
constexpr int kSkipAfterChoice = 55;    // 1: skipping goes on after a choice
constexpr int kCursorToChoice = 60;     // 1: a menu opens with the cursor on its first button
constexpr int kWheelBacklog = 56;       // 1: the wheel opens the backlog inside the window
constexpr int kSoundInBackground = 57;  // 1: sound plays on while the window is inactive
// Text speed; -1 at start-up until the system data or the configuration
// gives it.
constexpr int kTextSpeed = 58;
// 1: text appears at once (when the configuration screen has no
// text-speed slider).
constexpr int kInstantText = 61;
constexpr int kFastEffects = 62;     // 1: effects are left out (unless S3 is set)
constexpr int kVoiceContinues = 63;  // 1: the voice keeps playing after a click
constexpr int kSaveMemory = 64;      // 1: the picture memory gets the smaller budget
constexpr int kSkipMode = 65;        // what skipping covers, a SkipCoverage
constexpr int kRightClick = 66;      // the right-click action during play
constexpr int kWindowOpacity = 67;   // 0..255
constexpr int kAutoSpeed = 69;       // auto-advance speed; -1 at start-up as kTextSpeed

// The four-way options n = 0..3, mirrored into the script variables the
// configuration names.
constexpr int kOptions = 86;
constexpr int Option(int n) { return kOptions + n; }

// The voice volume of voice characters n = 0..31 (0..255).
constexpr int kCharacterVolumes = 10;
constexpr int CharacterVolume(int n) { return kCharacterVolumes + n; }
// Bit n: voice character n is muted.
constexpr int kCharacterMutes = 45;
constexpr int kAllSoundOff = 53;
// 1: the voice folder kv_cv1 is left out.
constexpr int kSkipVoiceFolder1 = 59;
// The voice-prefix mutes n = 0..15 (one setting each; the extended layout
// keeps them as the bits of the first).
constexpr int kPrefixMutes = 70;
constexpr int PrefixMute(int n) { return kPrefixMutes + n; }
// The extended volume layout: the volumes of its entries n = 0..9
// (0..255), which the game's system settings map to the channel types.
constexpr int kLayoutVolumes = 71;
constexpr int kLayoutEntries = 10;
constexpr int LayoutVolume(int n) { return kLayoutVolumes + n; }
// The five volume sliders n = 0..4 (0..255).
constexpr int kVolumes = 90;
constexpr int Volume(int n) { return kVolumes + n; }
constexpr int kMasterVolume = Volume(0);
constexpr int kEffectVolume = Volume(3);  // sound effects, and movies with the master volume
// The four channel mutes: music, voice, sound effects, loops.
constexpr int kMusicOff = 95;
constexpr int kVoiceOff = 96;
constexpr int kEffectOff = 97;
constexpr int kLoopOff = 98;
}  // namespace gvar

// What skipping covers (G65).
enum SkipCoverage : int {
    kSkipReadOnly = 0,     // read text only; the skip button acts on read text
    kSkipAsRequested = 1,  // read text; the button's request waits for read text
    kSkipUnreadToo = 2,    // unread text too
};

// The play context in S1.
enum PlayContext : int {
    kNotInGame = 0,
    kInGame = 1,
    kReplayingScene = 2,  // a scene replayed from the viewer
};

// The background zoom's state in S150.
enum ZoomState : int {
    kZoomNone = 0,
    kZoomAskedFor = 1,  // set up by the next background
    kZoomShown = 2,
    kZoomEnding = 3,  // cleared by the next background
    kZoomMovie = 4,   // no zoom: a background movie plays
};

// The text window's type in S803.
enum WindowType : int {
    kWindowNormal = 0,    // the window picture; the click-wait icon at its configured place
    kWindowTextOnly = 1,  // the text without the window picture
    kWindowCustom = 2,    // the game's own window; the click-wait icon at the end of the text
};

// The layer an object is drawn on (S200 + 8n).
enum ObjectLayerKey : int {
    kObjectHidden = 0,  // free: not drawn
    kObjectAboveBackground = 1,
    kObjectAboveSprites = 2,  // where OBJ_SET puts an object
    kObjectAboveWindow = 3,
};

// Where the overlay layer is drawn (S18).
enum OverlayPlace : int {
    kOverlayAboveSprites = 0,
    kOverlayAboveBackground = 1,
    kOverlayAboveWindow = 2,
};

// Every non-zero variable, one "NAME=VALUE" a line ("V12=5", "S16=60"),
// by bank (V, B, F, E, D, R, S, L, G) and then by number.
std::string DumpNonZeroVariables(const VariableBanks& banks);

}  // namespace kove
