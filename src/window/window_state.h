// Fields of the engine state owned by the text window: the pictures of the
// current window type and the frame picture of framed boxes. Composition
// draws the window from the handles in GraphState::window, which the text
// window keeps pointing at the pictures held here.
#pragma once

#include <string>

#include "platform/owned_image.h"

namespace kove {

struct WindowState {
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

    // The click-wait icon: a strip of the configured number of frames side
    // by side ("sys_clickw"), and its drawable copy.
    OwnedSoftImage clickWait;
    OwnedGraph clickWaitGraph;
};

}  // namespace kove
