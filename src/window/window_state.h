// Fields of the engine state owned by the text window: the pictures of the
// current window type and the frame picture of framed boxes, the name
// plate, the click-wait icon, the quick buttons, the fade. Composition asks
// for the pictures it draws through WindowPicturesOf (window/text_window.h).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/owned_image.h"

namespace kove {

// One quick button: its pictures (normal, hover, active; the button exists
// when its normal picture does), their size, its state (-1 absent, 0
// normal, 1 hovered, 2 active) and how far it has grown (0..the hover
// limit).
struct QuickButtonPictures {
    OwnedGraph a, b, c;
    int w = 0, h = 0;
    int state = -1;
    int pop = 0;
};

// The window's fade in or out. running, framesLeft, step and target
// belong to the fade that runs; fadedThisFrame says the frame being
// composed shows the window at alpha16 (a fade ran at the frame's start,
// the frame it ends in included).
struct WindowFade {
    int running = 0;
    int alpha16 = 0;  // 0..0xFFFF
    int step = 0;
    int framesLeft = 0;
    int target = 0;  // 0 hides, 0xFFFF shows
    bool fadedThisFrame = false;
};

// The click-wait icon's frame and the ticks it has been shown.
struct ClickWaitAnimation {
    int frame = 0, tick = 0;
};

struct WindowState {
    WindowFade fade;
    // WIN_OPEN or WIN_CLOSE started the fade that runs: the script waits
    // until it ends (WindowFadeHoldsScript).
    int fadeHoldsScript = 0;
    // The picture CHG_TW named for the custom window (type 2).
    std::string customName;
    // The window picture of the current type (recoloured when the settings
    // ask for it) and its drawable copy; none for the text-only type.
    OwnedSoftImage picture;
    OwnedGraph graph;
    // The optional overlay drawn above the text and the frame drawn over
    // the face ("sys_tw2", "sys_tw_face"); none when the game has none.
    OwnedGraph overlay, faceFrame;
    // The window's size: its picture's, else the configured one.
    int width = 0, height = 0;
    // The frame picture of framed boxes: "win_parts", else the fallback.
    OwnedSoftImage frameParts;

    // The speaker's name plate: its picture "sys_np" (none when the game
    // has none), the picture the name is drawn into (the configured
    // name-text size) and their drawable copies, and the name shown.
    OwnedSoftImage namePlate, nameText;
    OwnedGraph namePlateGraph, nameTextGraph;
    std::string speakerName;
    int nameShown = 0;  // a NamePlateState (window/text_window.h)
    int plateStyle = 0;  // 0 plate and name text, 1 name text only
    int nameTextX = 0, nameTextY = 0;  // name-text offset

    // The click-wait icon: a strip of the configured number of frames side
    // by side ("sys_clickw"), and its drawable copy.
    OwnedSoftImage clickWait;
    OwnedGraph clickWaitGraph;
    int clickFrameW = 0, clickFrameH = 0;
    ClickWaitAnimation clickWaitAnimation;
    // The end of the text (window-relative), where window types 1 and 2
    // put the click-wait icon.
    int textEndX = 0, textEndY = 0;

    // The quick buttons 1..16 (at index n − 1) and the button hovered (0
    // none); the bar's style (0 a picture per state, 1 the normal and
    // active pictures with a shared highlight "SYS_QB_ON", "SYS_QB_ON2" for
    // button 2, drawn at the highlight offset from the button).
    std::array<QuickButtonPictures, 16> quick;
    int quickHovered = 0;
    int quickStyle = 0;
    int quickHighlightX = 0, quickHighlightY = 0;
    OwnedGraph quickHighlight, quickHighlight2;
    // The auto speeds of the AUTO_SPD steps; empty when the game has none
    // (G69 is then the speed itself).
    std::vector<int> autoSpeeds;

    // The choice box and its highlighted form ("sys_sel", "sys_sel2"), and
    // their drawable copies. Without "sys_sel" the box is a framed box of
    // 500 × 40; the highlighted form is none when the game has none.
    OwnedSoftImage choiceBox, choiceBoxHighlighted;
    OwnedGraph choiceBoxGraph, choiceBoxHighlightedGraph;

    // The panic picture while it is shown.
    OwnedGraph panic;
};

}  // namespace kove
