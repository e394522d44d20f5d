// The click map of CLICKMAP: the map definition read from "_MAP" (format
// in choice.h), its pictures, drawing with the lit areas and their fades,
// and closing, which leaves the base picture up as the background.
#include <algorithm>
#include <string>
#include <vector>

#include "choice/choice.h"
#include "compile/list_field.h"
#include "debug/diagnostics.h"
#include "graph/compose.h"
#include "graph/image_cache.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/sjis.h"
#include "script/interpreter.h"

namespace kove {

namespace {

// Slot 2 is free for data scripts read while a game runs; slot 1 may hold
// a running sub-script.
constexpr int kMapSlot = 2;
constexpr const char* kMapScript = "_MAP";
constexpr const char* kOldFormat = "#RULE_MAP_OLD";
// The transition that shows a map: it only ends the slice.
constexpr int kMapTransition = 4;
// Fade levels: 16 is fully lit; each level is 16 of opacity.
constexpr int kFadeFull = 16;
constexpr int kFadeOpacityStep = 16;
constexpr int kOpaque = 255;
// The mark of an area whose light fades out slowly.
constexpr char kSlowFadeMark = '*';

ClickMapState& Map(Engine& e) { return e.st.choice.map; }

void LoadPicture(Engine& e, const std::string& name, MapPicture& p) {
    p = MapPicture();
    if (name.empty()) return;
    p.soft.Reset(e.kit, ReadPictureDirect(e, name));
    if (!p.soft) {
        ReportName(e, "GRA:", name, "がない", "no picture {} for the click map");
        return;
    }
    KitSoftImageSize(e.kit, p.soft.get(), &p.w, &p.h);
}

void MakeGraph(Engine& e, MapPicture& p) {
    p.graph.Reset(e.kit, p.soft ? KitCreateImageFromSoft(e.kit, p.soft.get()) : kKitNoGraph);
}

template <typename F>
void ForEachPicture(ClickMapState& m, F f) {
    f(m.base);
    f(m.lit);
    f(m.third);
    for (MapPicture& p : m.parts) f(p);
}

bool PartLoaded(const ClickMapState& m, int n) { return n >= 1 && n <= kMapParts && m.parts[size_t(n)].soft; }

void ReportArea(Engine& e, const std::string& line, std::string_view why) {
    ReportName(e, "CMAP 領域が不正です: ", line, "", std::string("the click-map area {} ") + std::string(why) + ": left out");
}

// Reads an area line into `a`; false (reported) when it is unusable.
bool ReadArea(Engine& e, const ClickMapState& m, const std::string& line, MapArea* a) {
    if (m.type == kMapTypeParts) {
        a->left = ListFieldNumber(line, 0);
        a->top = ListFieldNumber(line, 1);
        a->part = ListFieldNumber(line, 2);
        a->highlightX = ListFieldNumber(line, 3);
        a->highlightY = ListFieldNumber(line, 4);
        a->highlightPart = ListFieldNumber(line, 5);
        if (!PartLoaded(m, a->part) || !PartLoaded(m, a->highlightPart)) {
            ReportArea(e, line, "names a part that is not one of 1..19 or not loaded");
            return false;
        }
        a->right = a->left + m.parts[size_t(a->part)].w;
        a->bottom = a->top + m.parts[size_t(a->part)].h;
        return true;
    }
    const std::string mark = ListField(line, 0);
    a->slowFade = !mark.empty() && mark[0] == kSlowFadeMark;
    a->left = ListFieldNumber(line, 1);
    a->top = ListFieldNumber(line, 2);
    a->right = ListFieldNumber(line, 3);
    a->bottom = ListFieldNumber(line, 4);
    const std::string sx = ListField(line, 5), sy = ListField(line, 6);
    a->sourceX = sx.empty() ? a->left : ParseNumber(sx);
    a->sourceY = sy.empty() ? a->top : ParseNumber(sy);
    if (a->right <= a->left || a->bottom <= a->top) {
        ReportArea(e, line, "has no size");
        return false;
    }
    return true;
}

// Copies the area's rectangle of the lit picture from its source position
// to the area, cut to the lit picture.
void DrawLitArea(Engine& e, const ClickMapState& m, const MapArea& a, int ox, int oy) {
    int sx = a.sourceX, sy = a.sourceY, dx = a.left, dy = a.top;
    int w = a.right - a.left, h = a.bottom - a.top;
    if (sx < 0) w += sx, dx -= sx, sx = 0;
    if (sy < 0) h += sy, dy -= sy, sy = 0;
    w = std::min(w, m.lit.w - sx);
    h = std::min(h, m.lit.h - sy);
    if (w <= 0 || h <= 0) return;
    KitDrawImageRect(e.kit, ox + dx, oy + dy, sx, sy, w, h, m.lit.graph.get(), 1, 0);
}

}  // namespace

bool ShowClickMap(Engine& e, const std::string& name) {
    ChoiceState& ch = e.st.choice;
    ClickMapState& m = Map(e);
    m = ClickMapState();
    ch.presented = 0;
    ch.hovered = 0;
    if (!LoadScriptIntoSlot(e, kMapScript, kMapSlot)) {
        ReportName(e, "CMAP ", name, "がない", "no click map {}: there is no _MAP");
        return false;
    }
    const std::vector<std::string>& lines = e.st.script.slots[kMapSlot].strings;
    const bool oldFormat = !lines.empty() && lines[0] == kOldFormat;
    const std::string head = ":" + SjisUpperAscii(name);
    size_t at = 0;
    while (at < lines.size() && lines[at] != head) ++at;
    if (at == lines.size()) {
        ReportName(e, "CMAP ", name, "がない", "no click map {} in _MAP");
        return false;
    }
    const ChoiceDepthEntry& entry = ch.depths[size_t(ch.depth)];
    int areaLine = 0, offered = 0;
    bool tooMany = false;
    for (++at; at < lines.size() && !(lines[at].starts_with(":")); ++at) {
        const std::string& line = lines[at];
        if (line.empty()) continue;
        const std::string key = ListField(line, 0);
        if (key == "TYPE") {
            m.type = ListFieldNumber(line, 1) == kMapTypeParts ? kMapTypeParts : kMapTypeAreas;
        } else if (key == "GRA") {
            LoadPicture(e, ListField(line, 1), m.base);
            LoadPicture(e, ListField(line, 2), m.lit);
            const std::string third = ListField(line, 3);
            if (ParseNumber(third) == 0) LoadPicture(e, third, m.third);
        } else if (key == "GPARTS") {
            LoadPicture(e, ListField(line, 1), m.base);
            for (int n = 1; n <= kMapParts; ++n) {
                const std::string part = ListField(line, n + 1);
                if (part.empty()) break;
                LoadPicture(e, part, m.parts[size_t(n)]);
            }
        } else {
            const int k = areaLine++;
            if (k >= kMaxOfferedOptions) {
                tooMany = true;
                continue;
            }
            if (!ch.enabled[size_t(k)]) continue;
            const int option = offered++;
            if (m.type == kMapTypeAreas && !oldFormat) continue;
            MapArea a;
            if (!ReadArea(e, m, line, &a) || option >= entry.visibleCount) continue;
            a.target = entry.target[size_t(option)];
            m.areas[size_t(ch.presented++)] = a;
        }
    }
    if (tooMany)
        ReportName(e, "CMAP 領域が多すぎます: ", name, "",
                   "the click map {} has more than 20 areas: the rest are left out");
    if (ch.presented == 0 && ch.cancelTarget == 0) {
        ReportName(e, "CMAP 選べる領域がありません: ", name, "",
                   "the click map {} has no area to click and no CANCEL: the script continues after it");
        m = ClickMapState();
        return false;
    }
    BeginTransition(e, kMapTransition);
    if (ch.presented > 0 && e.st.vars.G[gvar::kCursorToChoice]) {
        const MapArea& first = m.areas[0];
        KitSetMousePos(e.kit, e.st.run.originX + first.left + 1, e.st.run.originY + first.top + 1);
    }
    OpenScreen(e, ScreenId::ClickMap);
    ForEachPicture(m, [&](MapPicture& p) { MakeGraph(e, p); });
    return true;
}

void CloseClickMap(Engine& e, bool keepBase) {
    ChoiceState& ch = e.st.choice;
    ClickMapState& m = Map(e);
    ch.cancelTarget = 0;
    ch.hovered = 0;
    ch.presented = 0;
    // The base picture stays on screen as the background until the next
    // background command; the background's name stays as it was. The
    // picture it was made from is let go, so that the next background
    // command draws its picture anew even when it names the one shown
    // before the map (it would otherwise find it already up and keep the
    // map's picture on screen).
    if (keepBase && m.base.soft) {
        BackgroundLayer& bg = e.st.graph.background;
        bg.graph.Reset(e.kit, KitCreateImageFromSoft(e.kit, m.base.soft.get()));
        HoldSoftImage(e, &bg.soft, kKitNoSoftImage);
    }
    m = ClickMapState();  // every picture, parts included
}

void DrawClickMap(Engine& e, int ox, int oy, bool advanceFades) {
    ChoiceState& ch = e.st.choice;
    ClickMapState& m = Map(e);
    KitSetBlendMode(e.kit, BlendMode::Alpha, kOpaque);
    if (m.base.graph) KitDrawImage(e.kit, ox, oy, m.base.graph.get(), 1);
    if (m.type == kMapTypeParts) {
        for (int i = 0; i < ch.presented; ++i) {
            const MapArea& a = m.areas[size_t(i)];
            KitDrawImage(e.kit, ox + a.left, oy + a.top, m.parts[size_t(a.part)].graph.get(), 1);
            if (ch.hovered == i + 1)
                KitDrawImage(e.kit, ox + a.highlightX, oy + a.highlightY, m.parts[size_t(a.highlightPart)].graph.get(), 1);
        }
        return;
    }
    if (advanceFades) DrawObjectLayer(e, 1);
    for (int i = 0; i < ch.presented; ++i) {
        MapArea& a = m.areas[size_t(i)];
        if (ch.hovered == i + 1) {
            if (advanceFades) a.fade = kFadeFull;
            KitSetBlendMode(e.kit, BlendMode::Alpha, kOpaque);
            if (m.lit.graph) DrawLitArea(e, m, a, ox, oy);
            continue;
        }
        if (a.fade <= 0) continue;
        KitSetBlendMode(e.kit, BlendMode::Alpha, std::min(kOpaque, a.fade * kFadeOpacityStep));
        if (m.lit.graph) DrawLitArea(e, m, a, ox, oy);
        if (advanceFades) a.fade = std::max(0, a.fade - (a.slowFade ? 1 : kFadeFull));
    }
    KitSetBlendMode(e.kit, BlendMode::Alpha, kOpaque);
    if (advanceFades) DrawObjectLayer(e, 2);
}

void RestoreClickMap(Engine& e) {
    ForEachPicture(Map(e), [&](MapPicture& p) { MakeGraph(e, p); });
}

}  // namespace kove
