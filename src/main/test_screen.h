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
    KitSoftImageHandle panel_ = kKitNoSoftImage;  // text panel, redrawn when its text changes
    KitGraphHandle panelGraph_ = kKitNoGraph;
    KitSoftImageHandle tile_ = kKitNoSoftImage;
    KitGraphHandle tileGraph_ = kKitNoGraph;
    std::string lastText_;
};

}  // namespace kove
