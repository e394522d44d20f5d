// The pictures subsystem: the picture cache and the composite rule sets at
// start-up, and making the story screen's drawable images again after
// every image was freed.
#include "file/archive_set.h"
#include "graph/compose.h"
#include "graph/image_cache.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "script/interpreter.h"

namespace kove {

namespace {

// A drawable image of a held picture; none without one.
KitGraphHandle GraphOf(Engine& e, KitSoftImageHandle soft) {
    return soft != kKitNoSoftImage ? KitCreateImageFromSoft(e.kit, soft) : kKitNoGraph;
}

// Places again what the story screen shows, from the pictures it holds:
// the background, its parts and the overlay. (The sprites, the objects and
// the face are the sprite subsystem's, whose step comes after this one.)
void RestoreScene(Engine& e) {
    auto& g = e.st.graph;
    g.background.graph.Reset(e.kit, GraphOf(e, g.background.soft));
    for (PlacedImage& part : g.background.parts)
        if (!part.name.empty()) SetPlaced(g.backgroundParts, AcquireBackgroundPart(e, part.name), &part);
    g.overlay.graph.Reset(e.kit, GraphOf(e, g.overlay.soft));
}

// Loads a composite rule set (_sprset or _bgset) into its lists. A game
// without one is normal: it is asked for before loading, so a missing set
// is not reported, and its lists stay empty.
void LoadRuleSet(Engine& e, const char* script, bool forBackgrounds, const char* section1, const char* section2) {
    auto& st = e.st.startup;
    auto& rules = forBackgrounds ? st.BackgroundRuleList : st.SpriteRuleList;
    auto& names = forBackgrounds ? st.BackgroundNameList : st.SpriteNameList;
    rules.clear();
    names.clear();
    if (!FindScriptEntry(e.st.file.archives, script) || !LoadScriptIntoSlot(e, script, 1)) return;
    ExpandRuleLines(e, e.st.script.slots[1].strings, forBackgrounds);
    CollectRuleSetNames(rules, section1, section2, &names);
}

}  // namespace

void CollectRuleSetNames(const std::vector<std::string>& rules, const char* skip1, const char* skip2,
                         std::vector<std::string>* names) {
    for (auto& line : rules) {
        if (line == "#END") break;
        if (line == skip1 || line == skip2) continue;
        if (!line.empty() && line[0] == '#') names->push_back(line);
    }
}

Pictures::Pictures(Engine&) : Subsystem("pictures") {}

StartUpResult Pictures::StartUp(Engine& e) {
    // An empty cache, and every image handle "none".
    LoadImageCached(e, "");
    RestoreGraphics(e, 0);
    LoadRuleSet(e, "_sprset", false, "#RULE_SPR", "#RULE_SPR2");
    LoadRuleSet(e, "_bgset", true, "#RULE_BG", "#RULE_BG2");
    return StartUpResult::Go;
}

void Pictures::RestoreImages(Engine& e, bool reenter) {
    auto& g = e.st.graph;
    // The scene's own images went with every other image: they are let go
    // (not freed again) and made again when the scene is shown.
    g.background.graph.release();
    g.background.zoomGraph.release();
    g.overlay.graph.release();
    g.thumbnailTarget.release();
    // The display caches (the picture cache keeps its pictures).
    FlushDisplayCache(e, g.spriteImages);
    FlushDisplayCache(e, g.partImages);
    FlushDisplayCache(e, g.backgroundParts);
    if (reenter && StoryShown(e)) RestoreScene(e);
}

}  // namespace kove
