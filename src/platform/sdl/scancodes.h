// Keyboard keys: SDL scancodes (which are USB HID keyboard usage numbers)
// to the set-1 scan codes the engine uses as key numbers, with extended
// keys (those sent with an E0 prefix) at code + 128.
#pragma once

#include <span>

namespace kove {

struct ScancodeMapping {
    int sdlScancode;  // SDL_Scancode value (USB HID usage)
    int key;          // set-1 key number 1..255
};

// Every key the window backend knows, each key number once.
std::span<const ScancodeMapping> ScancodeTable();

// The key number for an SDL scancode; 0 for a key without one.
int KeyFromScancode(int sdlScancode);

}  // namespace kove
