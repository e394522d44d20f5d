/*
 * Keeps up to 50 decoded pictures by upper-cased name within a KiB budget, filled in ring order,
 * and makes drawable copies of them in three display caches (sprite bodies, sprite parts,
 * background parts) that age by one on every acquisition of their own cache. Slots and display
 * entries each hold a counted reference in softRefs, so a picture leaves memory only when its last
 * holder lets go. A placement records an entry's index and serial, and ResolvePlaced refuses it
 * once the entry is emptied or refilled. Rule files are expanded into composite definitions: a
 * "#NAME" line followed by its image lines, read back by FindDefinition and DefinitionLines.
 */
#include "graph/image_cache.h"

#include <algorithm>

#include "compile/list_field.h"
#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "main/engine.h"
#include "platform/sjis.h"

namespace kove {

namespace {

// Every acquisition ages each entry in use by one, so an entry is emptied after its hit age in
// acquisitions without a hit: a sprite body filled at 10 is freed by the tenth acquisition that
// misses it.
constexpr int kSpriteCacheEntries = 40;
constexpr int kPartCacheEntries = 40;
constexpr int kBackgroundPartEntries = 10;
constexpr int kSpriteHitAge = 10;
constexpr int kPartHitAge = 39;
constexpr int kBackgroundPartHitAge = 10;


ImageCache& Cache(Engine& e) { return e.st.graph.cache; }

// Drops only the slot's reference; the picture stays alive while a display entry or a layer still
// holds it. totalKib goes down only for a slot that held a picture.
void FreeSlot(Engine& e, int i) {
    ImageCache& c = Cache(e);
    if (c.soft[size_t(i)] != kKitNoSoftImage) {
        ReleaseSoftImage(e, c.soft[size_t(i)]);
        c.totalKib -= c.kib[size_t(i)];
    }
    c.name[size_t(i)].clear();
    c.soft[size_t(i)] = kKitNoSoftImage;
    c.kib[size_t(i)] = 0;
    c.width[size_t(i)] = c.height[size_t(i)] = 0;
}

// The totals are reset outright after freeing every slot.
void EmptyCache(Engine& e) {
    for (int i = 0; i < kImageCacheSlots; ++i) FreeSlot(e, i);
    ImageCache& c = Cache(e);
    c.totalKib = 0;
    c.count = 0;
    c.insertAt = 0;
}

// Evicts slot insertAt (or slot 0 past the searched slots) and closes the
// gap, keeping the order of the later slots.
void EvictOne(Engine& e) {
    // Precondition: count > 0. Example: count 3, insertAt 3 evicts slot 0, slots 1 and 2 move down
    // to 0 and 1, count becomes 2 and insertAt is pulled back to 2.
    ImageCache& c = Cache(e);
    int at = c.insertAt >= c.count ? 0 : c.insertAt;
    FreeSlot(e, at);
    for (int i = at; i + 1 < c.count; ++i) {
        size_t a = size_t(i), b = size_t(i + 1);
        c.name[a] = std::move(c.name[b]);
        c.soft[a] = c.soft[b];
        c.kib[a] = c.kib[b];
        c.width[a] = c.width[b];
        c.height[a] = c.height[b];
    }
    size_t last = size_t(c.count - 1);
    c.name[last].clear();
    c.soft[last] = kKitNoSoftImage;
    c.kib[last] = 0;
    c.width[last] = c.height[last] = 0;
    --c.count;
    if (c.count < c.insertAt) c.insertAt = c.count;
}

// Resizes only on a size mismatch, so entries already in place survive and a cache is sized on its
// first use.
DisplayCache& Sized(DisplayCache& cache, int entries) {
    if (cache.entries.size() != size_t(entries)) cache.entries.resize(size_t(entries));
    return cache;
}

// Empties an entry: its graph is freed and its reference dropped.
void ReleaseEntry(Engine& e, DisplayEntry& entry) {
    // Resetting to a default entry sets age 0 (free) and serial 0, so no placement resolves to it
    // any more.
    entry.graph.Reset();
    ReleaseSoftImage(e, entry.soft);
    entry = DisplayEntry{};
}

// Fills an entry with a freshly loaded picture; false when it cannot be
// loaded (the entry is then left as it was).
bool FillEntry(Engine& e, DisplayEntry& entry, const std::string& name, int age) {
    // The picture comes through the picture cache, so the entry shares its soft image with the
    // slot. The new serial makes placements of the entry's previous picture stop resolving.
    int w = 0, h = 0;
    KitSoftImageHandle soft = LoadImageCached(e, name, &w, &h);
    if (soft == kKitNoSoftImage) return false;
    RetainSoftImage(e, soft);  // before the old one goes: it may be the same picture
    ReleaseEntry(e, entry);
    entry.name = name;
    entry.soft = soft;
    entry.graph.Reset(e.kit, KitCreateImageFromSoft(e.kit, soft));
    entry.width = w;
    entry.height = h;
    entry.age = age;
    entry.serial = ++e.st.graph.nextSerial;
    return true;
}

// Ageing shared by the three caches: every entry in use loses one; those
// reaching 0 are emptied. Returns the first free entry afterwards, -1 when
// none.
int AgeEntries(Engine& e, DisplayCache& cache) {
    // The first free entry counts entries emptied by this pass.
    int firstFree = -1;
    for (size_t i = 0; i < cache.entries.size(); ++i) {
        DisplayEntry& entry = cache.entries[i];
        if (entry.age > 0 && --entry.age == 0) ReleaseEntry(e, entry);
        if (entry.age == 0 && firstFree < 0) firstFree = int(i);
    }
    return firstFree;
}

// Sprite bodies and background parts: a miss replaces the entry with the
// smallest age (the lowest index among equals).
int AcquireByAge(Engine& e, DisplayCache& cache, const std::string& rawName, int hitAge) {
    // An empty name flushes the whole cache. minAge starts above every hit age, so a free entry
    // (age 0) is always preferred: ages {3, 0, 0} replace entry 1. A failed load returns -1 and
    // leaves the chosen entry untouched.
    if (rawName.empty()) {
        FlushDisplayCache(e, cache);
        return -1;
    }
    std::string name = SjisUpperAscii(rawName);
    AgeEntries(e, cache);
    int kept = 0, minAge = 100;
    for (size_t i = 0; i < cache.entries.size(); ++i) {
        DisplayEntry& entry = cache.entries[i];
        if (entry.age > 0 && entry.name == name) {
            entry.age = hitAge;
            return int(i);
        }
        if (entry.age < minAge) {
            minAge = entry.age;
            kept = int(i);
        }
    }
    return FillEntry(e, cache.entries[size_t(kept)], name, hitAge) ? kept : -1;
}

}  // namespace

// A source set in the graph state replaces the archive read.
KitSoftImageHandle ReadPictureDirect(Engine& e, const std::string& name) {
    auto& source = e.st.graph.pictureSource;
    return source ? source(e, name) : LoadImageResource(e, name);
}

// Four bytes a pixel, rounded down to KiB: 800 × 600 gives 1,920,000 bytes, 1875 KiB.
int64_t PictureKib(int w, int h) {
    if (w <= 0 || h <= 0) return 0;
    return (int64_t(w) * int64_t(h) * 4) >> 10;
}

int64_t ImageBudgetKib(const Engine& e) {
    return GVar(e, gvar::kSaveMemory) != 0 ? kImageBudgetSmallKib : kImageBudgetKib;
}

void RetainSoftImage(Engine& e, KitSoftImageHandle soft) {
    if (soft != kKitNoSoftImage) ++e.st.graph.softRefs[soft];
}

// A handle never retained is not in the map and is left alone, not deleted.
void ReleaseSoftImage(Engine& e, KitSoftImageHandle soft) {
    if (soft == kKitNoSoftImage) return;
    auto& refs = e.st.graph.softRefs;
    auto it = refs.find(soft);
    if (it == refs.end()) return;
    if (--it->second <= 0) {
        refs.erase(it);
        KitDeleteSoftImage(e.kit, soft);
    }
}

// Retaining before releasing keeps a picture alive when the holder is given the picture it already
// holds.
void HoldSoftImage(Engine& e, KitSoftImageHandle* held, KitSoftImageHandle soft) {
    RetainSoftImage(e, soft);
    ReleaseSoftImage(e, *held);
    *held = soft;
}

// Bits 24..26 choose the mode, the low three bytes give r, g, b; pixels are read as B, G, R and
// alpha (px[3]) is untouched. Mode 0 scales the grey average: (90, 120, 150) with all channels 255
// becomes 120 × 255 >> 8 = 119 in each. Mode 1 scales each channel; higher modes change nothing.
void ApplyTint(uint8_t* px, int64_t pixelCount, int32_t tint) {
    int mode = (tint >> 24) & 7;
    uint32_t r = uint32_t(tint >> 16) & 255, g = uint32_t(tint >> 8) & 255, b = uint32_t(tint) & 255;
    if (mode > 1) return;
    for (int64_t i = 0; i < pixelCount; ++i, px += 4) {
        if (mode == 0) {
            uint32_t grey = (uint32_t(px[0]) + px[1] + px[2]) / 3;
            px[0] = uint8_t(grey * b >> 8);
            px[1] = uint8_t(grey * g >> 8);
            px[2] = uint8_t(grey * r >> 8);
        } else {
            px[0] = uint8_t(px[0] * b >> 8);
            px[1] = uint8_t(px[1] * g >> 8);
            px[2] = uint8_t(px[2] * r >> 8);
        }
    }
}

// A change of S15 empties the picture cache and all three display caches before anything is looked
// up.
KitSoftImageHandle LoadImageCached(Engine& e, const std::string& rawName, int* w, int* h) {
    ImageCache& c = Cache(e);
    int32_t tint = SVar(e, svar::kTint);
    // Pictures made under another tint are never used again.
    if (tint != c.lastTint) {
        c.lastTint = tint;
        EmptyCache(e);
        auto& g = e.st.graph;
        FlushDisplayCache(e, g.spriteImages);
        FlushDisplayCache(e, g.partImages);
        FlushDisplayCache(e, g.backgroundParts);
    }
    // An empty name empties the cache.
    if (rawName.empty()) {
        EmptyCache(e);
        return kKitNoSoftImage;
    }
    std::string name = SjisUpperAscii(rawName);
    // Hits only without a tint.
    if (tint == 0) {
        // Only the count searched slots are compared, against the upper-cased name.
        for (int i = 0; i < c.count; ++i) {
            if (c.name[size_t(i)] == name) {
                if (w) *w = c.width[size_t(i)];
                if (h) *h = c.height[size_t(i)];
                return c.soft[size_t(i)];
            }
        }
    }
    // Room within the budget (the picture read now may leave the total
    // above it until the next load).
    int64_t budget = ImageBudgetKib(e);
    while (c.totalKib > budget && c.count > 0) EvictOne(e);
    // The picture, read and checked.
    KitSoftImageHandle soft = ReadPictureDirect(e, rawName);
    int pw = 0, ph = 0;
    // A failed read or size query leaves the cache unchanged; a picture that was made is deleted,
    // then the failure is reported.
    if (soft == kKitNoSoftImage || KitSoftImageSize(e.kit, soft, &pw, &ph) != 0) {
        if (soft != kKitNoSoftImage) KitDeleteSoftImage(e.kit, soft);
        ReportName(e, "GRA:", rawName, " がない", "no picture {}");
        return kKitNoSoftImage;
    }
    // A tinted picture takes a slot name that no later load finds.
    if (tint != 0) {
        if (uint8_t* px = KitSoftImagePixels(e.kit, soft)) ApplyTint(px, int64_t(pw) * ph, tint);
        // The tinted picture still takes a slot and counts against the budget, but no lookup ever
        // matches it.
        name = kTintedSlotName;
    }
    // Into the slot next in turn.
    size_t at = size_t(c.insertAt);
    // The ring slot's old picture loses the slot's reference here.
    FreeSlot(e, c.insertAt);
    c.name[at] = name;
    c.soft[at] = soft;
    // The slot's own reference; the caller gets the handle without one.
    RetainSoftImage(e, soft);
    c.kib[at] = PictureKib(pw, ph);
    c.width[at] = pw;
    c.height[at] = ph;
    c.totalKib += c.kib[at];
    // Ring order once every slot is filled.
    if (c.insertAt == c.count && c.count < kImageCacheSlots) ++c.count;
    if (++c.insertAt >= kImageCacheSlots) c.insertAt = 0;
    if (w) *w = pw;
    if (h) *h = ph;
    return soft;
}

// Entries are freed but the cache keeps its size.
void FlushDisplayCache(Engine& e, DisplayCache& cache) {
    for (auto& entry : cache.entries) ReleaseEntry(e, entry);
}

int AcquireSpriteImage(Engine& e, const std::string& name) {
    return AcquireByAge(e, Sized(e.st.graph.spriteImages, kSpriteCacheEntries), name, kSpriteHitAge);
}

int AcquireBackgroundPart(Engine& e, const std::string& name) {
    return AcquireByAge(e, Sized(e.st.graph.backgroundParts, kBackgroundPartEntries), name, kBackgroundPartHitAge);
}

// Unlike the other two caches, a miss fills only the first entry left free after ageing and never
// replaces one in use; with none free it reports and returns -1.
int AcquirePartImage(Engine& e, const std::string& rawName) {
    DisplayCache& cache = Sized(e.st.graph.partImages, kPartCacheEntries);
    if (rawName.empty()) {
        FlushDisplayCache(e, cache);
        return -1;
    }
    std::string name = SjisUpperAscii(rawName);
    int firstFree = AgeEntries(e, cache);
    for (size_t i = 0; i < cache.entries.size(); ++i) {
        DisplayEntry& entry = cache.entries[i];
        if (entry.age > 0 && entry.name == name) {
            entry.age = kPartHitAge;
            return int(i);
        }
    }
    if (firstFree < 0) {
        Report(e, "エンジンの設計ミス", "internal fault: no free entry in a display cache");
        return -1;
    }
    return FillEntry(e, cache.entries[size_t(firstFree)], name, kPartHitAge) ? firstFree : -1;
}

// Null for an index outside the cache, a free entry, or an entry refilled since it was placed
// (serial differs).
const DisplayEntry* ResolvePlaced(const DisplayCache& cache, const PlacedImage& placed) {
    if (placed.index < 0 || size_t(placed.index) >= cache.entries.size()) return nullptr;
    const DisplayEntry& entry = cache.entries[size_t(placed.index)];
    if (entry.age == 0 || entry.serial != placed.serial) return nullptr;
    return &entry;
}

// On an invalid index the placement is cleared but keeps its name, which is what lets a scene be
// placed again later by name.
void SetPlaced(const DisplayCache& cache, int index, PlacedImage* placed) {
    placed->index = -1;
    placed->serial = 0;
    if (index < 0 || size_t(index) >= cache.entries.size()) return;
    placed->index = index;
    placed->serial = cache.entries[size_t(index)].serial;
    placed->name = cache.entries[size_t(index)].name;
}

// ---------------------------------------------------------------------------
// Composite definitions

namespace {

// One BODY, FACE, PARTS or PARTS2 line: the name suffix, the file, and its offset.
struct RuleEntry {
    std::string name, file;
    int x = 0, y = 0;
};

// The offset is written only when non-zero: prefix "CH_", file "A.BMP", (10, 0) gives
// "CH_A.BMP,10,0".
std::string ImageLine(const std::string& prefixFile, const RuleEntry& r) {
    std::string line = prefixFile + r.file;
    if (r.x != 0 || r.y != 0) line += "," + std::to_string(r.x) + "," + std::to_string(r.y);
    return line;
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

// At each closing brace every body is combined with every face, part and part2 in nesting order;
// without faces, bodies combine with parts alone, and a body with neither emits nothing. Parts
// with an empty file add only their name. Example: bodies A, B and face X emit "#pnAX" and
// "#pnBX", each followed by its body and face lines.
std::vector<std::string> ExpandRuleLines(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::string pn, pf;
    bool inside = false;
    std::vector<RuleEntry> body, face, parts, parts2;
    auto emit = [&](std::string name, std::initializer_list<const RuleEntry*> images) {
        out.push_back("#" + pn + name);
        for (const RuleEntry* r : images)
            if (r) out.push_back(ImageLine(pf, *r));
    };
    // The first line is the file's header when it is a "#RULE" marker. The
    // compiler drops the "#RULE_SPR" and "#RULE_BG" markers themselves, so
    // a line is skipped only when it is a marker: otherwise the first real
    // line of such a file would be lost.
    size_t first = !lines.empty() && StartsWith(lines[0], "#RULE") ? 1 : 0;
    for (size_t i = first; i < lines.size(); ++i) {
        std::string line = SjisUpperAscii(lines[i]);
        // A line holding "//" anywhere is dropped whole.
        if (line.empty() || line.find("//") != std::string::npos || line[0] == ';') continue;
        if (line[0] == '{') {
            body.clear();
            face.clear();
            parts.clear();
            parts2.clear();
            inside = true;
        } else if (line[0] == '}') {
            for (const RuleEntry& b : body) {
                if (!face.empty()) {
                    for (const RuleEntry& f : face) {
                        if (parts.empty()) {
                            emit(b.name + f.name, {&b, &f});
                            continue;
                        }
                        for (const RuleEntry& p : parts) {
                            const RuleEntry* pl = p.file.empty() ? nullptr : &p;
                            if (parts2.empty()) {
                                emit(b.name + f.name + p.name, {&b, &f, pl});
                                continue;
                            }
                            for (const RuleEntry& q : parts2)
                                emit(b.name + f.name + p.name + q.name, {&b, &f, pl, q.file.empty() ? nullptr : &q});
                        }
                    }
                } else {
                    for (const RuleEntry& p : parts) emit(b.name + p.name, {&b, &p});
                }
            }
            inside = false;
        } else if (line.find("PREFIX:") != std::string::npos) {
            pn = ListField(line, 1);
            pf = ListField(line, 2);
        } else {
            static constexpr std::pair<const char*, int> kKeys[] = {
                {"BODY:", 0}, {"FACE:", 1}, {"PARTS:", 2}, {"PARTS2:", 3}};
            std::vector<RuleEntry>* lists[] = {&body, &face, &parts, &parts2};
            bool taken = false;
            // The first key found wins; key lines outside a block are still collected, and the
            // next opening brace clears them.
            for (auto [key, k] : kKeys) {
                if (line.find(key) == std::string::npos) continue;
                lists[k]->push_back(
                    {ListField(line, 1), ListField(line, 2), ListFieldNumber(line, 3), ListFieldNumber(line, 4)});
                taken = true;
                break;
            }
            // Other lines outside a block pass through upper-cased.
            if (!taken && !inside) out.push_back(line);
        }
    }
    return out;
}

void ExpandRuleLines(Engine& e, const std::vector<std::string>& lines, bool forBackgrounds) {
    auto& target = forBackgrounds ? e.st.startup.BackgroundRuleList : e.st.startup.SpriteRuleList;
    target = ExpandRuleLines(lines);
}

// The definition header's index in the list, -1 when absent.
int FindDefinition(const std::vector<std::string>& list, std::string_view name) {
    // The lists hold upper-cased lines already.
    std::string wanted = "#" + SjisUpperAscii(name);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == wanted) return int(i);
    return -1;
}

// The image lines after the header up to the next "#" line or maxLines: field 0 the file, fields 1
// and 2 the offset. A negative index gives none.
std::vector<DefinitionLine> DefinitionLines(const std::vector<std::string>& list, int index, int maxLines) {
    std::vector<DefinitionLine> out;
    if (index < 0) return out;
    for (size_t i = size_t(index) + 1; i < list.size() && int(out.size()) < maxLines; ++i) {
        const std::string& line = list[i];
        if (StartsWith(line, "#")) break;
        out.push_back({ListField(line, 0), ListFieldNumber(line, 1), ListFieldNumber(line, 2)});
    }
    return out;
}

}  // namespace kove
