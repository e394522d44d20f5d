// The screen the player shows until a game is running: the engine's name,
// a frame counter and the live input state, drawn with the debug font.
// It exercises the kit end to end (soft images, graph images, blending,
// input) and gives the headless tests a deterministic picture.
#pragma once

#include "main/engine.h"
#include "platform/owned_image.h"

namespace kove {

class TestScreen {
public:
    explicit TestScreen(Engine& engine);
    void Draw(long long frame);

private:
    Engine& e_;
    OwnedSoftImage panel_;  // text panel, redrawn when its text changes
    OwnedGraph panelGraph_;
    OwnedSoftImage tile_;
    OwnedGraph tileGraph_;
    std::string lastText_;
};

}  // namespace kove
