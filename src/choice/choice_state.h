// Fields of the engine state owned by the choices: the options each open
// choice construct offered (one entry per block depth that has a construct
// table, 0..9), the construct-wide flags, the buttons of the menu on
// screen and the click map on screen.
//
// A construct offers at most kMaxOfferedOptions options (a CANCEL option
// is not offered and does not count); further offered options are left
// out with a report. The end offset of the construct at each depth is kept
// by the interpreter (ScriptState::choiceEndOffset), which uses it for
// BREAK and for an option line reached while running.
#pragma once

#include <array>
#include <string>

#include "platform/owned_image.h"
#include "script/script_state.h"

namespace kove {

constexpr int kMaxOfferedOptions = 20;

// The options a construct offered at one block depth, in order: their
// texts and the code offsets where their bodies start.
struct ChoiceDepthEntry {
    int visibleCount = 0;
    std::array<std::string, kMaxOfferedOptions> text;
    std::array<int, kMaxOfferedOptions> target{};
};

// One button of the menu: the option text drawn into a normal and a
// highlighted picture, their drawable copies, and the rectangle it covers
// (right and bottom exclusive).
struct ChoiceButton {
    OwnedSoftImage text, litText;
    OwnedGraph textGraph, litTextGraph;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Click maps: a base picture with areas that light up from a lit picture
// (type 0) or from part pictures (type 1).
constexpr int kMapTypeAreas = 0;
constexpr int kMapTypeParts = 1;
constexpr int kMapParts = 19;  // part pictures 1..19

struct MapPicture {
    OwnedSoftImage soft;
    OwnedGraph graph;
    int w = 0, h = 0;
};

// One area of a click map: the rectangle that is clicked (right and bottom
// exclusive) and the option body it enters. Type 0: where its highlight
// comes from in the lit picture, whether it fades out slowly, and its fade
// level (16 lit, 0 gone). Type 1: the part drawn at the area, and the part
// drawn at the highlight position while hovered.
struct MapArea {
    int left = 0, top = 0, right = 0, bottom = 0;
    int target = 0;
    int sourceX = 0, sourceY = 0;
    bool slowFade = false;
    int fade = 0;
    int part = 0;
    int highlightX = 0, highlightY = 0, highlightPart = 0;
};

struct ClickMapState {
    int type = kMapTypeAreas;
    MapPicture base, lit, third;
    std::array<MapPicture, kMapParts + 1> parts;  // [0] unused
    std::array<MapArea, kMaxOfferedOptions> areas;
};

struct ChoiceState {
    std::array<ChoiceDepthEntry, kChoiceDepths> depths;
    // Which of the construct's first options were not hidden by a false
    // condition (a CANCEL option counts as hidden).
    std::array<bool, kMaxOfferedOptions> enabled{};
    // Body of the construct's CANCEL option, run by a right click; 0 none.
    int cancelTarget = 0;
    // The slot whose record opened the construct: the chosen option runs
    // there (slot 1 when a CALL2 sub-script asks); the block depth of the
    // construct (its entry in depths).
    int slot = 0;
    int depth = 0;
    // Buttons on screen and the one under the cursor (1-based, 0 none).
    int presented = 0;
    int hovered = 0;
    std::array<ChoiceButton, kMaxOfferedOptions> buttons;
    ClickMapState map;
};

}  // namespace kove
