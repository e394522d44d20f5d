// Scripted input for headless runs: one event per line,
//   FRAME move X Y
//   FRAME click [left|right|middle] X Y     press at FRAME, release at FRAME+1
//   FRAME press|release [BUTTON] X Y
//   FRAME key NAME                          down at FRAME, up at FRAME+1
//   FRAME keydown|keyup NAME
//   FRAME wheel N                           positive = away from the user
//   FRAME menu ITEM TEXT                    choose a window-menu item
//   FRAME drop PATH                         a file dropped on the window
//   FRAME text UTF8                         typed text
//   FRAME focus out|in                      the window loses or gets the focus
//   FRAME close                             the window's close button
// '#' starts a comment; blank lines are ignored.
#pragma once

#include <string>
#include <vector>

namespace kove {

struct InputEvent {
    enum class Kind { Move, Press, Release, KeyDown, KeyUp, Wheel, Menu, Drop, Text, Focus, Close };
    long long frame = 0;
    Kind kind = Kind::Move;
    int x = 0, y = 0;
    int button = 1;  // 1 left, 2 right, 4 middle
    int key = 0;     // set-1 scan code
    int wheel = 0;
    bool focused = true;  // Focus: in (true) or out
    std::string text;  // menu item, dropped path, typed text
};

// Key names (enter, esc, space, ctrl, a, f1, pageup, ...) or a decimal scan
// code; -1 when unknown.
int KeyCodeFromName(const std::string& name);

// Parses a whole script; events come out ordered by frame (stable). On a bad
// line, false with "NAME:LINE: problem" in *error.
bool ParseInputScript(const std::string& text, const std::string& name,
                      std::vector<InputEvent>* events, std::string* error);

}  // namespace kove
