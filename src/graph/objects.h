// Object layers: 32 free pictures, each with eight variables S200 + 8n ..
// (layer key, x, y, opacity and three spare values, script/variables.h).
// The layer key says where composition draws it: 1 above the background,
// 2 above the sprites (where OBJ_SET puts it), 3 above the text window; 0
// not at all. Scripts move and fade objects by writing the variables, or
// with the slides here.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "graph/sprites.h"

namespace kove {

struct Engine;

// OBJ_SET: the picture as object n at (x, y) above the sprites, opaque,
// its spare values 0.
void PlaceObject(Engine& engine, int n, const std::string& name, int x, int y);
// OBJ_DEL: frees object n; every object for 255 or -1.
void RemoveObject(Engine& engine, int n);
// OBJ_IN, OBJ_OUT, OBJ_MOV. In: the object jumps to (x, y) and slides back
// to where it was while fading in; out: it slides to (x, y) while fading
// out; move: it slides to (x, y). Without frames only the position changes.
void AnimateObject(Engine& engine, Motion motion, int n, int durationMs, int x, int y);
// OBJ: object n's x, y, opacity and spare values in that order, as many as
// given (at most those six; more are reported).
void SetObjectValues(Engine& engine, int n, std::span<const int32_t> values);
// Every named object's picture read again and its image made again
// (after a saved game was loaded, or after every image was freed).
void ReloadObjects(Engine& engine);

}  // namespace kove
