// Screen modes: windowed, full screen and maximised. The start-up step
// gives a player whose display cannot show full screen a way back (Shift
// held at start) and enters the saved mode; the exit step leaves full
// screen and remembers it for the next start.
#pragma once

#include "main/subsystem.h"

namespace kove {

struct Engine;

// The screen modes (screenMode, CFG_SCR).
enum ScreenMode : int {
    kScreenWindowed = 0,
    kScreenFull = 1,
    kScreenMaximised = 2,
};

// Switches the screen mode. Not built yet: reports it once.
void SetScreenMode(Engine& engine, int mode);

class ScreenModes final : public Subsystem {
public:
    explicit ScreenModes(Engine&) : Subsystem("screen modes") {}
    StartUpResult StartUp(Engine& e) override;
    void Shutdown(Engine& e) override;
};

}  // namespace kove
