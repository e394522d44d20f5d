// Rebuilding drawable images, and the graphics entries of the hook table.
#include "graph/compose.h"
#include "graph/image_cache.h"
#include "main/engine.h"

namespace kove {

namespace {

void RemakeGraph(Engine& e, KitGraphHandle* graph, KitSoftImageHandle soft) {
    *graph = soft != -1 ? KitCreateImageFromSoft(e.kit, soft) : -1;
}

// Places again what the story screen shows, from the pictures it holds:
// background, its parts, the overlay, the sprites and the face.
void RestoreScene(Engine& e) {
    auto& g = e.st.graph;
    RemakeGraph(e, &g.background.graph, g.background.soft);
    for (PlacedImage& part : g.background.parts)
        if (!part.name.empty()) SetPlaced(g.backgroundParts, AcquireBackgroundPart(e, part.name), &part);
    RemakeGraph(e, &g.overlay.graph, g.overlay.soft);
    for (ListSprite& sp : g.sprites) {
        if (sp.lines == 0) continue;
        if (!sp.body.name.empty()) SetPlaced(g.spriteImages, AcquireSpriteImage(e, sp.body.name), &sp.body);
        for (PlacedImage& part : sp.parts)
            if (!part.name.empty()) SetPlaced(g.partImages, AcquirePartImage(e, part.name), &part);
    }
    for (CharacterSlot& slot : g.characters)
        if (!slot.body.name.empty()) SetPlaced(g.spriteImages, AcquireSpriteImage(e, slot.body.name), &slot.body);
    RemakeGraph(e, &g.face.graph, g.face.soft);
    RemakeGraph(e, &g.face.partGraph, g.face.partSoft);
}

}  // namespace

void RestoreGraphics(Engine& e, int reenter) {
    auto& g = e.st.graph;
    // 1. Every drawable image goes.
    KitDeleteAllImages(e.kit, 0);
    WindowPictures& w = g.window;
    for (KitGraphHandle* graph : {&w.window, &w.windowOverlay, &w.faceFrame, &w.namePlate, &w.nameText, &w.clickWait,
                                  &w.panic})
        *graph = -1;
    // 2. The text window remakes its own.
    CallHook(e.hooks.restoreWindowImages, e);
    // 3.
    g.background.graph = g.background.zoomGraph = -1;
    g.overlay.graph = -1;
    g.face.graph = g.face.partGraph = -1;
    // 4. The display caches (the picture cache keeps its pictures).
    FlushDisplayCache(e, g.spriteImages);
    FlushDisplayCache(e, g.partImages);
    FlushDisplayCache(e, g.backgroundParts);
    // 5. Object layers, loaded again.
    for (ObjectLayer& obj : g.objects) {
        obj.graph = -1;
        if (obj.name.empty()) continue;
        KitSoftImageHandle soft = LoadImageCached(e, obj.name);
        if (soft == -1) soft = obj.soft;
        HoldSoftImage(e, &obj.soft, soft);
        RemakeGraph(e, &obj.graph, obj.soft);
    }
    // 6. The screens, and what the story screen shows.
    if (!reenter) return;
    CallHook(e.hooks.restoreScreens, e);
    if (e.st.run.mainMode == kModeScript) RestoreScene(e);
}

void InstallGraphics(Engine& e) {
    auto& h = e.hooks;
    h.initImageLoader = [](Engine& en) {
        LoadImageCached(en, "");
        RestoreGraphics(en, 0);
    };
    h.parseRuleSet = [](Engine& en, bool sprites) {
        ExpandRuleLines(en, en.st.script.slots[1].strings, !sprites);
    };
    h.restoreGraphics = [](Engine& en) { RestoreGraphics(en, 1); };
    h.composeFrame = [](Engine& en) { ComposeFrame(en); };
}

}  // namespace kove
