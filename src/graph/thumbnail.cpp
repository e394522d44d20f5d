// The thumbnail source: the current scene drawn again, at the game
// screen's own coordinates, into an off-screen picture with the same
// kernels as the frame. It draws the images the scene already holds, so
// building it re-places no sprite and changes no run state; only a
// placement whose display entry went stale is drawn from a temporary copy.
#include <algorithm>
#include <cstring>
#include <utility>

#include "graph/compose.h"
#include "graph/image_cache.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "window/text_window.h"

namespace kove {

namespace {

// Draws a placed picture; a stale placement draws from the picture cache
// through a temporary image.
void DrawPlacedCopy(Engine& e, const DisplayCache& cache, const PlacedImage& placed, int x, int y) {
    if (const DisplayEntry* entry = ResolvePlaced(cache, placed)) {
        if (KitDrawImage(e.kit, x, y, entry->graph.get(), 1) == 0) return;
    }
    if (placed.index < 0 || placed.name.empty()) return;
    KitSoftImageHandle soft = LoadImageCached(e, placed.name);
    if (soft == kKitNoSoftImage) return;
    OwnedGraph graph(e.kit, KitCreateImageFromSoft(e.kit, soft));
    KitDrawImage(e.kit, x, y, graph.get(), 1);
}

void DrawObjects(Engine& e, int key) {
    auto& S = e.st.vars.S;
    auto& g = e.st.graph;
    for (int n = 0; n < kObjectLayers; ++n) {
        if (S[size_t(svar::ObjectKey(n))] != key || !g.objects[size_t(n)].graph) continue;
        KitSetBlendMode(e.kit, BlendMode::Alpha, S[size_t(svar::ObjectOpacity(n))]);
        KitDrawImage(e.kit, S[size_t(svar::ObjectX(n))], S[size_t(svar::ObjectY(n))], g.objects[size_t(n)].graph.get(),
                     1);
    }
    KitSetBlendMode(e.kit, BlendMode::Alpha, 255);
}

void DrawStoryScene(Engine& e) {
    Kit& kit = e.kit;
    auto& g = e.st.graph;
    auto& S = e.st.vars.S;
    // Background (the zoom is not reproduced) with its parts.
    KitDrawImage(kit, 0, 0, g.background.graph.get(), 0);
    for (const PlacedImage& part : g.background.parts) DrawPlacedCopy(e, g.backgroundParts, part, part.x, part.y);
    // Overlay, whatever its layer; object layer 1.
    KitDrawImage(kit, 0, 0, g.overlay.graph.get(), 1);
    DrawObjects(e, 1);
    // List-mode sprites in natural order, without slides or opacity.
    if (g.spriteCount > 0) {
        for (int j = 0; j < std::min(g.spriteCount, kListSprites); ++j) {
            const ListSprite& sp = g.sprites[size_t(j)];
            if (sp.lines == 0) continue;
            DrawPlacedCopy(e, g.spriteImages, sp.body, sp.drawX, sp.drawY);
            for (const PlacedImage& part : sp.parts)
                DrawPlacedCopy(e, g.partImages, part, At(sp.drawX, part.x), At(sp.drawY, part.y));
        }
    } else if (g.spriteCount == -1) {
        for (const CharacterSlot& slot : g.characters)
            if (slot.zoom == 0) DrawPlacedCopy(e, g.spriteImages, slot.body, slot.drawX, slot.drawY);
    }
    // The window, the name plate, the face.
    const WindowPictures w = WindowPicturesOf(e);
    if (S[svar::kWindowShown] == 1) {
        int wx = S[svar::kWindowX], wy = S[svar::kWindowY];
        if (S[svar::kWindowType] != kWindowTextOnly) KitDrawImage(kit, wx, wy, w.window, 1);
        if (w.nameShown) {
            if (w.plateStyle == 0) {
                int px = At(wx, S[svar::kNamePlateX]), py = At(wy, S[svar::kNamePlateY]);
                KitDrawImage(kit, px, py, w.namePlate, 1);
                KitDrawImage(kit, At(px, w.nameTextX), At(py, w.nameTextY), w.nameText, 1);
            } else {
                KitDrawImage(kit, At(wx, w.nameTextX), At(wy, w.nameTextY), w.nameText, 1);
            }
        }
        if (g.face.shown) {
            KitDrawImage(kit, g.face.x, g.face.y, g.face.graph.get(), 1);
            KitDrawImage(kit, At(g.face.x, g.face.partX), At(g.face.y, g.face.partY), g.face.partGraph.get(), 1);
        }
    }
    if (ModeRow(e).thumbnail == ThumbnailRoute::SceneAndOwn) e.screens.Of(ModeScreen(e)).DrawThumbnail(e);
    DrawObjects(e, 2);
}

}  // namespace

void BuildThumbnailSource(Engine& e) {
    Kit& kit = e.kit;
    auto& g = e.st.graph;
    int W = e.st.config.gameWidth, H = e.st.config.gameHeight;
    // The target and the result are kept from one call to the next while
    // the game's size stays: making two frame-sized pictures every time
    // cost many times the drawing.
    int w = 0, h = 0;
    if (KitImageSize(kit, g.thumbnailTarget.get(), &w, &h) != 0 || w != W || h != H)
        g.thumbnailTarget.Reset(kit, KitCreateEmptyImage(kit, W, H, 0));
    if (KitSoftImageSize(kit, g.thumbnailSource.get(), &w, &h) != 0 || w != W || h != H)
        g.thumbnailSource.Reset(kit, KitCreateSoftImageARGB(kit, W, H));
    if (!g.thumbnailTarget || !g.thumbnailSource) {
        g.thumbnailSource.Reset();
        return;
    }
    KitGraphHandle target = g.thumbnailTarget.get();
    KitSoftImageHandle soft = g.thumbnailSource.get();
    KitSetDrawTarget(kit, target);
    KitClearDrawTarget(kit);
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    switch (ModeRow(e).thumbnail) {
        case ThumbnailRoute::OwnAndObjects:
            e.screens.Of(ModeScreen(e)).DrawThumbnail(e);
            DrawObjects(e, 1);
            DrawObjects(e, 2);
            break;
        case ThumbnailRoute::Own:
            e.screens.Of(ModeScreen(e)).DrawThumbnail(e);
            break;
        case ThumbnailRoute::Scene:
        case ThumbnailRoute::SceneAndOwn:
            DrawStoryScene(e);
            break;
    }
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    KitSetDrawTarget(kit, kKitBackBuffer);
    // Copy the picture out row by row (the two may differ in pitch).
    KitPixelsView view = KitImageView(kit, target);
    uint8_t* dst = KitSoftImagePixels(kit, soft);
    int pitch = KitSoftImagePitch(kit, soft);
    if (view.pixels && dst && view.w == W && view.h == H) {
        for (int y = 0; y < H; ++y)
            std::memcpy(dst + size_t(y) * size_t(pitch), view.pixels + size_t(y) * size_t(view.pitch), size_t(W) * 4);
    }
}

}  // namespace kove
