#include "graph/face.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "debug/diagnostics.h"
#include "graph/compose.h"
#include "graph/image_cache.h"
#include "graph/sprites.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "window/text_window.h"

namespace kove {

namespace {

// The characters a row of the text window holds when its text starts
// `width` pixels before the area's right edge: one fewer than fit, at
// least one. Without a glyph advance there is nothing to work out.
void FitCharactersPerLine(Engine& e, int64_t width) {
    const int advance = SVar(e, svar::kGlyphAdvance);
    if (advance <= 0) return;
    SVar(e, svar::kCharactersPerLine) = int32_t(std::clamp<int64_t>(width / advance - 1, 1, INT32_MAX));
}

// The face's top-left for a picture of w × h with offset (dx, dy).
void PlaceFace(Engine& e, FaceLayer& face, int w, int h, int dx, int dy) {
    const FaceLayout& layout = e.st.config.faceLayout;
    const int64_t baseX = int64_t(layout.baseX) + dx;
    switch (layout.alignX) {
        case kFaceAlignCentre: face.x = ClampPosition(baseX - w / 2); break;
        case kFaceAlignEnd: face.x = ClampPosition(baseX - w); break;
        default: face.x = ClampPosition(baseX); break;
    }
    const int64_t winY = SVar(e, svar::kWindowY), winBottom = winY + TextWindowHeight(e);
    switch (layout.alignY) {
        case kFaceAlignCentre: face.y = ClampPosition(winY + layout.baseY + dy - h / 2); break;
        case kFaceAlignEnd: face.y = ClampPosition(winBottom + dy - layout.baseY); break;
        default: face.y = ClampPosition(winBottom + layout.baseY + dy - h); break;
    }
}

// No face picture nor part shown; the name and the indent are the
// caller's to keep or clear.
void HideFace(Engine& e, FaceLayer& face) {
    face.graph.Reset();
    face.partGraph.Reset();
    HoldSoftImage(e, &face.soft, kKitNoSoftImage);
    HoldSoftImage(e, &face.partSoft, kKitNoSoftImage);
    face.partX = face.partY = 0;
    face.shown = 0;
}

}  // namespace

int TextWindowHeight(Engine& e) {
    int w = 0, h = 0;
    const KitSoftImageHandle window = WindowPicturesOf(e).windowSoft;
    if (window != kKitNoSoftImage && KitSoftImageSize(e.kit, window, &w, &h) == 0) return h;
    return ConfigValue(e, cfgval::kWindowHeight);
}

void ClearFace(Engine& e) {
    FaceLayer& face = e.st.graph.face;
    HideFace(e, face);
    face.name.clear();
    face.textIndent = 0;
    if (e.st.config.faceLayout.indent) FitCharactersPerLine(e, SVar(e, svar::kWindowTextWidth));
}

void FitTextBesideFace(Engine& e) {
    const int indent = e.st.graph.face.textIndent;
    if (e.st.config.faceLayout.indent && indent != 0)
        FitCharactersPerLine(e, int64_t(SVar(e, svar::kWindowTextWidth)) - indent);
}

void SetFace(Engine& e, const std::string& name, int transition) {
    FaceLayer& face = e.st.graph.face;
    HideFace(e, face);
    // An empty name takes the face away, and with it the room the text
    // made for it: the text goes back to the full width of the window, as
    // it is in a game loaded while no face is shown (otherwise the text of
    // every later message would stay squeezed beside an empty space).
    if (name.empty()) {
        ClearFace(e);
        return;
    }
    // A picture, or a composite: the face and one part at their offsets.
    std::vector<DefinitionLine> lines;
    if (name[0] == '#') {
        const auto& rules = e.st.startup.SpriteRuleList;
        lines = DefinitionLines(rules, FindDefinition(rules, name.substr(1)), kFaceDefinitionLines);
        if (lines.empty()) ReportName(e, "GRA:", name, " がない", "no face definition {}");
    } else {
        lines.push_back({name, 0, 0});
    }
    int w = 0, h = 0;
    if (lines.empty() || !LoadLayerPicture(e, lines[0].name, &face.graph, &face.soft, &w, &h)) {
        ClearFace(e);
    } else {
        face.name = name;
        face.shown = 1;
        PlaceFace(e, face, w, h, lines[0].x, lines[0].y);
        if (e.st.config.faceLayout.indent) {
            face.textIndent = w;
            FitTextBesideFace(e);
        }
        if (lines.size() > 1 && LoadLayerPicture(e, lines[1].name, &face.partGraph, &face.partSoft)) {
            face.partX = lines[1].x;
            face.partY = lines[1].y;
        }
    }
    if (transition >= 0) BeginTransition(e, transition);
}

}  // namespace kove
