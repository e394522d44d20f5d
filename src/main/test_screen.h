// The screen the player shows until a game is running: the engine's name,
// a frame counter and the live input state, drawn with the debug font.
// It exercises the kit end to end (soft images, graph images, blending,
// input) and gives the headless tests a deterministic picture.
#pragma once

#include "main/engine.h"

namespace kove {

class TestScreen {
public:
    explicit TestScreen(Engine& engine);
    ~TestScreen();
    TestScreen(const TestScreen&) = delete;
    TestScreen& operator=(const TestScreen&) = delete;
    void Draw(long long frame);

private:
    Engine& e_;
    KitSoftImageHandle panel_ = -1;  // text panel, redrawn when its text changes
    KitGraphHandle panelGraph_ = -1;
    KitSoftImageHandle tile_ = -1;
    KitGraphHandle tileGraph_ = -1;
    std::string lastText_;
};

}  // namespace kove
