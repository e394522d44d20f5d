// The face picture beside the text window (FACE, and the inline text
// command): a picture or a composite of the sprite rule set (a face and
// one part), placed by the configuration's alignment against the text
// window. While the configuration indents the text beside the face, the
// face's width becomes the text indent and the characters per line (S190)
// shrink to what is left of the text area.
#pragma once

#include <string>

namespace kove {

struct Engine;

// The configuration's alignments of the face.
enum FaceAlign : int {
    kFaceAlignStart = 0,   // left edge on the base x; bottom on the window's bottom + base y
    kFaceAlignCentre = 1,  // centred on the base x; centred on the window's top + base y
    kFaceAlignEnd = 2,     // right edge on the base x; top on the window's bottom - base y
};

// Shows a face. An empty name hides it and keeps the text indent. A face
// that cannot be shown (no picture, no definition) is reported and acts as
// ClearFace. transition -1 starts none.
void SetFace(Engine& engine, const std::string& name, int transition);
// No face: no name, no indent, and the characters per line of the whole
// text area again (when the configuration indents text beside faces).
void ClearFace(Engine& engine);

// The characters per line (S190) of the current text area beside the
// face's indent, when the configuration indents text beside faces and a
// face indents it now: after a window type gave the area its own value.
void FitTextBesideFace(Engine& engine);

// The text window's height for placing the face: its picture's, else the
// configured one.
int TextWindowHeight(Engine& engine);

}  // namespace kove
