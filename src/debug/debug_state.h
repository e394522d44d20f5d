// Fields of the engine state owned by diagnostics.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kove {

class FontFace;

struct DebugState {
    // Hooks set by the debugging commands; nothing in the engine reads them.
    int debugMode = 0;
    int watchOn = 0;
    std::array<int, 20> watchSlots{};

    // Where run-time errors are reported from: the script in slot 0 and its
    // current source line (kept up to date by the interpreter).
    std::string scriptName;
    int scriptLine = 0;

    // Debug font: 9264 cells of 16 x 16 grey levels (built at start-up).
    std::vector<uint8_t> glyphs;
    // The font DrawCanvasText draws with: opened by BuildDebugFont (or on
    // first use) and kept for the run.
    std::shared_ptr<FontFace> canvasFont;
    // Reports written this run (for tests and the exit summary).
    int reportCount = 0;
    // What "not built yet" was reported for (each only once).
    std::set<std::string> notBuiltReported;
};

}  // namespace kove
