// The text window: the picture behind the message text in one of three
// types, the geometry each type gives the text layout, and the window's
// fade in and out.
//
// Types (S803, a WindowType):
//   0 normal: the configured window, its picture "sys_tw" (every colour
//     replaced by G46..G48 while G49 is on) with the optional overlay
//     "sys_tw2" and face frame "sys_tw_face";
//   1 text only: the full-screen text layout and no window picture;
//   2 custom: the picture and geometry CHG_TW gave, with the normal
//     window's advance, line height and grid (worked out for the custom
//     text area when the configuration works grids out).
// Setting a type writes the window position (S184, S185), the text origin
// inside it (S186, S187), the text area (S188, S189), the characters per
// line and lines (S190, S191), the advance and line height (S192, S193)
// and the name plate's offset (S194, S195) that the type has; setting the
// type already set does nothing. A new game starts with the normal window.
//
// Fades: FadeWindowIn and FadeWindowOut take n milliseconds and run n / S16
// frames (S16 the display rate; 0 or less counts as 60). Fewer than two
// frames, or skipping, switch at once. A new fade, or showing or hiding
// the window at once, always replaces the fade that runs. The fade steps
// once per frame that composes the window group (Animate); when a fade in
// ends the window counts as shown (S14 = 1), and when any fade ends a
// script waiting for it goes on. The frame a fade ends in still shows the
// window at the fade's last opacity.
//
// The click-wait icon's frame and the quick buttons' growth step in the
// same frames, after the message text typed (the icon shows only once the
// text is typed).
//
// Commands: WIN_OPEN ms and WIN_CLOSE ms fade and end the slice (the
// script waits while the fade runs); TW_SET v shows or hides the window at
// once; TW_MODE type sets a type (0..2; others are reported and ignored);
// CHG_TW name, x, y, text x, text y, text width, text height, plate x,
// plate y, icon x, icon y sets up the custom window (the icon position is
// the click-wait icon's, S182, S183) and loads its picture, even when the
// custom window is already shown. These three go on. The speaker records
// show a name in the plate and go on: NAME_SLOT n character name n (0..3),
// NAME text that text with the player's names put in (an empty one hides
// the plate).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "main/services.h"
#include "main/subsystem.h"
#include "platform/kit.h"
#include "platform/owned_image.h"

namespace kove {

struct Engine;

// The window's pictures at start-up: the frame picture of framed boxes,
// the name plate's, the click-wait icon's, the choice boxes, the quick
// buttons (and _system's settings for them); then the normal window and an
// empty message.
void LoadWindowImages(Engine& engine);
// Sets the window type (a WindowType); false (nothing changed) for a type
// outside 0..2.
bool SetWindowType(Engine& engine, int type);
// Reads the picture of the current window type again and applies the
// colour settings; with rebuildGraph its drawable copy too. Nothing for the
// text-only type.
void LoadWindowImage(Engine& engine, bool rebuildGraph);
// The custom window's picture: remembered for the next SetWindowType (2).
void SetCustomWindowPicture(Engine& engine, const std::string& name);

void FadeWindowIn(Engine& engine, int ms);
void FadeWindowOut(Engine& engine, int ms);
// One frame of the fade that runs.
void StepWindowFade(Engine& engine);
// How composition draws the window group this frame: whether at all (the
// window is shown, or a fade ran this frame), and the opacity of the
// window picture (G67, through the fade), of the text, the face and the
// name (the fade's) and of the name plate (G67).
struct WindowGroupAlphas {
    bool drawn = false;
    int window = 0, text = 255, plate = 0;
};
WindowGroupAlphas WindowGroupAlphasOf(const Engine& engine);

// The click-wait icon frame shown after one more tick, for a strip of
// `frames` frames in loop (pingPong false) or ping-pong style; advances
// the icon's counters.
int StepClickWait(Engine& engine, int frames, int ticksPerFrame, bool pingPong);
// The frame of the configured strip the icon shows now.
int ClickWaitFrameShown(const Engine& engine);
// Shows (1) or hides (0) the window at once, ending any fade: S14 = shown.
void SetWindowShown(Engine& engine, int shown);

// A framed box of w × h from the game's frame picture "win_parts" (see
// graph/framed_box.h); the caller owns it.
KitSoftImageHandle BuildFramedBox(Engine& engine, int w, int h);

// A drawable copy of a held picture; none for none.
KitGraphHandle DrawableCopy(Engine& engine, const OwnedSoftImage& soft);

// What composition and the thumbnail draw of the window: the pictures held
// now (none when absent) and where their parts go.
struct WindowPictures {
    KitGraphHandle window = kKitNoGraph, windowOverlay = kKitNoGraph, faceFrame = kKitNoGraph;
    KitGraphHandle namePlate = kKitNoGraph, nameText = kKitNoGraph;
    KitSoftImageHandle windowSoft = kKitNoSoftImage;
    int nameShown = 0;  // a NamePlateState
    int plateStyle = 0;  // 0 plate and name text, 1 name text only
    int nameTextX = 0, nameTextY = 0;  // name-text offset
    // Click-wait icon: a strip of frames side by side, each this size.
    KitGraphHandle clickWait = kKitNoGraph;
    int clickFrameW = 0, clickFrameH = 0;
    // End of the text (window-relative), where window types 1 and 2 put
    // the click-wait icon.
    int textEndX = 0, textEndY = 0;
    KitGraphHandle panic = kKitNoGraph;
};
WindowPictures WindowPicturesOf(const Engine& engine);
// Where the text laid out last ends (window-relative): the start of the
// row after it, where window types 1 and 2 put the click-wait icon.
void SetTextEnd(Engine& engine, int x, int y);

// The speaker's name plate (name_plate.cpp), drawn in the window group
// while its state is not hidden. Plate style 0 (configuration) draws the
// plate picture "sys_np" at the plate offset (S194, S195) from the window
// and the name at the name-text offset from the plate; style 1 draws only
// the name, at the name-text offset from the window.
enum NamePlateState : int {
    kPlateHidden = 0,
    kPlateShown = 1,
    kPlateUntilNextMessage = 2,  // the message ended; hidden when the next one starts
};
// The plate picture and the picture the name is drawn into (the
// configured name-text size), at start-up.
void LoadNamePlate(Engine& engine);
// Their drawable copies again, after every image was freed.
void RestoreNamePlate(Engine& engine);
void SetNamePlateState(Engine& engine, int state);
int NamePlateStateOf(const Engine& engine);
// Shows the speaker's name (Shift-JIS) in `colour` (0xAARRGGBB); an empty
// name hides the plate. The name is drawn at the left of its picture, or,
// when the configuration centres names, at width / 2 − bytes × advance / 4
// − advance / 2 with the window's advance (S192); a name wider than the
// picture is cut at its edges.
void SetSpeakerName(Engine& engine, std::string_view nameSjis, uint32_t colour);

// The quick buttons (quick_buttons.cpp). Button n (1..16, a QuickButton)
// exists when its picture "SYS_QBnnA" does; "B" is its hover picture and
// "C" its active one. Positions are the configuration's, from the window
// or from the screen. _system's QB_TYPE and QB_OM_OFS give the style and
// the highlight offset, its AUTO_SPD steps the auto speeds.
// Reads the buttons' pictures; keepStates keeps the states, the growth and
// the hovered button of the buttons still there (an image restore).
void LoadQuickButtons(Engine& engine, bool keepStates);
void ReadQuickButtonSettings(Engine& engine);
// Registers the quick-button bar and the panic picture's screen.
void RegisterQuickBar(Engine& engine);
// Which button the mouse is over, while the window is shown and no screen
// from the window-level backlog up is open; the skip and auto buttons
// show active while their mode is on. A button that cannot act now is not
// hovered. Hovering a new button plays system sound 4.
void QuickButtonHover(Engine& engine);
// A left click in the script or a choice: the hovered button acts. True
// when a button took the click.
bool QuickButtonPress(Engine& engine);
// What button n does (also asked by keys and the system menu), with
// system sound 9; only with no overlay open, in modes 1..4.
void QuickButtonAction(Engine& engine, int n);
// Draws the bar, dy pixels lower, each button grown as far as it has,
// around its centre.
void DrawQuickButtons(Engine& engine, int dy);
// One frame of the buttons' growth: with a hover limit a hovered button
// grows by 10 % of its size a frame up to the limit and shrinks by 5 %
// once left.
void StepQuickButtonGrowth(Engine& engine);

// Registers the handlers of the window's commands (window_commands.cpp).
void RegisterWindowCommands(Engine& engine);

// The fade of WIN_OPEN or WIN_CLOSE runs: the script waits.
bool WindowFadeHoldsScript(const Engine& engine);

// The text window subsystem. Start-up: the frame picture and the normal
// window. A new game: the window hidden without a fade, and the normal
// window's geometry again (after bank S was cleared). Each composed frame:
// the window's animations. Restoring images: the window's drawable pictures.
class TextWindow final : public Subsystem {
public:
    explicit TextWindow(Engine& engine);
    StartUpResult StartUp(Engine& e) override;
    void ResetGame(Engine& e) override;
    void RestoreImages(Engine& e, bool reenter) override;
    // While the frame composes the window group: the fade, the quick
    // buttons' growth, the click-wait icon.
    void Animate(Engine& e) override;
};

}  // namespace kove
