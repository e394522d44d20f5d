// Pictures by name: the 50-slot picture cache with its memory budget and
// colour tint (S15), the three display caches that turn cached pictures
// into drawable images (sprite bodies, sprite parts, background parts),
// composite definitions expanded from the rule files, and rebuilding every
// drawable image.
//
// Soft images are reference counted: the cache slot holds one reference,
// and each display entry or scene layer that keeps a soft image takes its
// own (RetainSoftImage). A picture leaves memory only when the last
// reference goes, so an eviction never frees a picture that is still
// shown, and since the kit never reuses handles a stale handle can only
// fail, never show another picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_state.h"
#include "main/subsystem.h"
#include "platform/kit.h"

namespace kove {

struct Engine;

// The memory budget in KiB (smaller while setting G64 is on).
int64_t ImageBudgetKib(const Engine& engine);
// KiB of a w × h picture (32-bit pixels), counted in 64 bits.
int64_t PictureKib(int w, int h);

// A picture by name through the cache; none (w, h untouched) when it
// cannot be read ("GRA:NAME がない" is reported). An empty name empties the
// cache and returns none. The caller must not free the result; it stays valid as
// long as the caller holds a reference (RetainSoftImage) or until later
// loads evict it.
KitSoftImageHandle LoadImageCached(Engine& engine, const std::string& name, int* w = nullptr, int* h = nullptr);

// A picture read by name straight from the archives (or the test's
// source), not through the cache and without the tint: a new picture the
// caller owns, or none when it is in no archive (not reported) or damaged
// (reported).
KitSoftImageHandle ReadPictureDirect(Engine& engine, const std::string& name);

void RetainSoftImage(Engine& engine, KitSoftImageHandle soft);
// Drops one reference; the picture is freed with the last one.
void ReleaseSoftImage(Engine& engine, KitSoftImageHandle soft);
// Replaces a held reference: releases *held, retains soft, stores it.
void HoldSoftImage(Engine& engine, KitSoftImageHandle* held, KitSoftImageHandle soft);

// The tint of S15 applied to BGRA pixels in place: bits 24..26 mode (0
// grey tone, 1 multiply, others none), bits 16..23 red, 8..15 green, 0..7
// blue factors. Alpha is never changed.
void ApplyTint(uint8_t* pixels, int64_t pixelCount, int32_t tint);

// Display caches. Each returns an entry index, -1 on failure; an empty
// name empties that cache and returns -1.
int AcquireSpriteImage(Engine& engine, const std::string& name);
int AcquirePartImage(Engine& engine, const std::string& name);
int AcquireBackgroundPart(Engine& engine, const std::string& name);
// Empties a display cache (graphs freed, references dropped, ages 0).
void FlushDisplayCache(Engine& engine, DisplayCache& cache);

// The entry a placement refers to, or null when the entry was emptied or
// now holds another picture.
const DisplayEntry* ResolvePlaced(const DisplayCache& cache, const PlacedImage& placed);
// Fills a placement from an acquired entry (index -1 leaves it empty).
void SetPlaced(const DisplayCache& cache, int index, PlacedImage* placed);

// Composite definitions. ExpandRuleLines turns the lines of a rule file
// (the first line is its header) into definition lines.
std::vector<std::string> ExpandRuleLines(const std::vector<std::string>& lines);
// The same into SpriteRuleList or BackgroundRuleList of the engine.
void ExpandRuleLines(Engine& engine, const std::vector<std::string>& lines, bool forBackgrounds);
// Index of the line "#" + name (names compared upper-cased); -1 when absent.
int FindDefinition(const std::vector<std::string>& list, std::string_view name);
// One image line of a definition.
struct DefinitionLine {
    std::string name;
    int x = 0, y = 0;
};
// The image lines of the definition at `index`, at most maxLines of them.
std::vector<DefinitionLine> DefinitionLines(const std::vector<std::string>& list, int index, int maxLines);
constexpr int kBackgroundDefinitionLines = 10;
constexpr int kSpriteDefinitionLines = 7;
constexpr int kFaceDefinitionLines = 2;

// The names of composite sets in a rule list: lines starting with '#' up to
// "#END", without the two section markers given.
void CollectRuleSetNames(const std::vector<std::string>& rules, const char* skip1, const char* skip2,
                         std::vector<std::string>* names);

// The pictures subsystem. Start-up: an empty picture cache, every image
// handle "none", the composite rule sets _sprset and _bgset. Restoring
// images: the scene's handles are cleared, the display caches flushed, and
// on re-entry the background and the overlay placed again (the sprites,
// objects and face come back with the sprite subsystem's step).
class Pictures final : public Subsystem {
public:
    explicit Pictures(Engine& engine);
    StartUpResult StartUp(Engine& e) override;
    void RestoreImages(Engine& e, bool reenter) override;
};

}  // namespace kove
