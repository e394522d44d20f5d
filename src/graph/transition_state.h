// Fields of the engine state owned by screen transitions: the running
// effect, the grabbed previous screen, the rule picture of MASK and MFADE,
// and the generated pattern of the pattern effects.
#pragma once

#include <string>

#include "platform/owned_image.h"

namespace kove {

struct TransitionState {
    // 0 none; 1..3, 5..24, 126, 127 (codes from 128 run as 127).
    int type = 0;
    // Counts down from 255 (fades and rules), up from 0 (blinds and
    // circles), or down from `total` milliseconds (126, 127).
    int progress = 0;
    int total = 0;  // starting duration of 126 and 127
    // Display-rate ticks carried between frames: steps are given for a
    // 60 Hz display and run (60 / S16) times per presented frame.
    int tickCarry = 0;
    OwnedGraph capture;  // the previous screen, W x H
    // The rule picture of MASK / MFADE; kept until replaced.
    OwnedSoftImage ruleSoft;
    OwnedGraph ruleGraph;
    std::string ruleName;
    // The generated pattern (8-bit grey, W x H); freed when a transition ends.
    OwnedSoftImage patternSoft;
    OwnedGraph patternGraph;
};

}  // namespace kove
