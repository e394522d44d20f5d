// The engine's glyph cache: the game's face rasterised on demand, the
// whole cache built (with its progress on screen), read from or written to
// its file, and a cache built before the data folder existed written later.
#include "text/glyph_cache.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "main/engine.h"
#include "platform/file_io.h"
#include "platform/font.h"
#include "platform/sjis.h"
#include "text/fonts.h"
#include "text/glyph_kernels.h"

namespace kove {

namespace {

std::string GlyphFaceName(const Engine& e) { return e.st.startup.fontName; }

GlyphStyle StyleFor(const Engine& e) {
    const auto& cfg = e.st.config;
    GlyphStyle s;
    s.bold = cfg.fontBold != 0;
    s.yAdjust = cfg.fontYAdjust;
    s.raise = e.st.startup.fontName == Utf8ToSjis("メイリオ");
    s.primitive = cfg.fontPrimitive != 0;
    s.heart = cfg.values.Int(cfgval::kHeartBitmap) != 0;
    return s;
}

// The rasteriser of the game's face and style in `slot` at a size, made on
// first use; null when no face can be opened or take the size.
GlyphRasteriser* RasteriserAt(Engine& e, std::unique_ptr<GlyphRasteriser>& slot, int size, bool sized) {
    auto& gs = e.st.glyphs;
    const GlyphCell want = sized ? SizedGlyphCell(size) : CacheGlyphCell(size);
    if (!slot) {
        if (gs.faceFailed) return nullptr;
        auto face = OpenFont(SjisToUtf8(GlyphFaceName(e)), GlyphEmPixels(size, sized ? GlyphEm::Sized : GlyphEm::Cache));
        if (!face) {
            gs.faceFailed = 1;
            return nullptr;
        }
        slot = std::make_unique<GlyphRasteriser>(std::move(face), StyleFor(e));
    }
    if ((slot->Cell().width != want.width || slot->Cell().height != want.height) && !slot->SetSize(size, sized))
        return nullptr;
    return slot.get();
}

}  // namespace

const uint8_t* RasteriseGlyph(Engine& e, int code, int size) {
    auto& gs = e.st.glyphs;
    auto& st = e.st.startup;
    if (size < 0) return nullptr;
    if (size == 0) {
        const int slot = GlyphIndex(code);
        GlyphRasteriser* r = slot < 0 ? nullptr : RasteriserAt(e, gs.cacheGlyphs, st.fontSize, false);
        if (!r || st.glyphCache.size() < size_t(kGlyphSlots) * r->Cell().SlotBytes()) return nullptr;
        uint8_t* cell = st.glyphCache.data() + size_t(slot) * r->Cell().SlotBytes();
        r->Rasterise(code, cell);
        return cell;
    }
    GlyphRasteriser* r = RasteriserAt(e, gs.sized, size, true);
    if (!r) return nullptr;
    gs.sizedCell.resize(r->Cell().SlotBytes());
    r->Rasterise(code, gs.sizedCell.data());
    return gs.sizedCell.data();
}

// ---------------------------------------------------------------------------
// The engine's cache

namespace {

void WriteCache(Engine& e) {
    auto& st = e.st.startup;
    auto& gs = e.st.glyphs;
    gs.writePending = 0;
    std::string error;
    if (!WriteGlyphCacheFile(gs.cachePath, CacheGlyphCell(st.fontSize), st.fontName, st.glyphCache, &error))
        std::fprintf(stderr, "kove: %s; the glyph cache is kept in memory only\n", error.c_str());
}

}  // namespace

namespace {
// The window shows a build once it has taken this long, this often.
constexpr auto kProgressAfter = std::chrono::milliseconds(500);
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr int kProgressTextSize = 24, kProgressBarHeight = 12;
}  // namespace

void ShowGlyphBuildProgress(Engine& e, int done, int total) {
    Kit& kit = e.kit;
    const KitPixelsView frame = KitBackBufferView(kit);
    KitSetDrawTarget(kit, kKitBackBuffer);
    KitSetBlendMode(kit, BlendMode::None, 255);
    KitClearDrawTarget(kit);
    const std::string line = "Preparing the font: " + std::to_string(done) + " of " + std::to_string(total) +
                             " characters";
    KitSetFontSize(kit, kProgressTextSize);
    const int textW = KitStringWidth(kit, line, int(line.size()), 0);
    const int y = frame.h / 2;
    KitDrawString(kit, (frame.w - textW) / 2, y - kProgressTextSize - kProgressBarHeight, line, 0xFFFFFF, 0);
    KitSetFontSize(kit, -1);
    const int barW = frame.w * 2 / 3, x = (frame.w - barW) / 2;
    KitDrawBox(kit, x, y, x + barW, y + kProgressBarHeight, 0x404040, 1);
    const int64_t filled = total > 0 ? int64_t(barW) * std::clamp(done, 0, total) / total : 0;
    if (filled > 0) KitDrawBox(kit, x, y, x + int(filled), y + kProgressBarHeight, 0xE0E0E0, 1);
    KitProcessMessages(kit);
    KitFlip(kit);
}

void BuildGlyphCache(Engine& e) {
    auto& st = e.st.startup;
    auto& cfg = e.st.config;
    auto& gs = e.st.glyphs;
    const GlyphCell cell = CacheGlyphCell(st.fontSize);
    st.glyphCellWidth = cell.width;
    st.glyphCellHeight = cell.height;
    st.glyphCacheValid = 0;
    gs.writePending = 0;
    // Every glyph rasterised from now on takes the new face and style.
    gs.sized.reset();
    gs.cacheGlyphs.reset();
    gs.faceFailed = 0;
    const std::string fileName = gs.cachePath.empty() ? std::string(kGlyphCacheFileName) : gs.cachePath;

    GlyphRasteriser* r = RasteriserAt(e, gs.cacheGlyphs, st.fontSize, false);
    if (!r) {
        // Without a face every cell stays blank; no file is kept, so that
        // a font installed later is used at the next start.
        st.glyphCache.assign(size_t(kGlyphSlots) * cell.SlotBytes(), 0);
        std::fprintf(stderr, "kove: %s: not built: %s\n", fileName.c_str(),
                     HasJapaneseFont() ? ("the font cannot be used at size " + std::to_string(st.fontSize)).c_str()
                                       : MissingJapaneseFontMessage().c_str());
        return;
    }

    std::fprintf(stderr, "kove: building the glyph cache %s (font %s, size %d)\n", fileName.c_str(),
                 SjisToUtf8(st.fontName).c_str(), st.fontSize);
    const auto started = std::chrono::steady_clock::now();
    const int clippedBefore = r->ClippedGlyphs();
    // A build that takes long shows itself in the window too, a few times
    // a second; a headless run keeps its frames for the game.
    const bool window = !KitIsHeadless(e.kit);
    auto shown = started;
    RasteriseGlyphSlots(*r, &st.glyphCache, [&](int done, int total) {
        std::fprintf(stderr, "\rkove: glyphs %d of %d", done, total);
        if (done == total) std::fputc('\n', stderr);
        std::fflush(stderr);
        const auto now = std::chrono::steady_clock::now();
        if (window && now - started >= kProgressAfter && now - shown >= kProgressEvery) {
            shown = now;
            ShowGlyphBuildProgress(e, done, total);
        }
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "kove: glyph cache built in %.1f s\n", seconds);
    st.glyphCacheValid = 1;
    gs.clippedGlyphs = r->ClippedGlyphs() - clippedBefore;

    // The settings the cache was made with.
    WriteRegistryString(cfg, "FONT_NAME", st.fontName);
    WriteRegistryInt(cfg, "FONT_BOLD", cfg.fontBold);
    WriteRegistryInt(cfg, "FONT_ADJ", cfg.fontAdjust);
    WriteRegistryInt(cfg, "FONT_Y_ADJ", cfg.fontYAdjust);

    if (gs.cachePath.empty()) return;
    // The data folder is made only once the game has started: until then
    // the cache waits in memory.
    if (!DirectoryExists(e.dataDirectory)) {
        gs.writePending = 1;
        return;
    }
    WriteCache(e);
}

void WritePendingGlyphCache(Engine& e) {
    if (e.st.glyphs.writePending) WriteCache(e);
}

bool LoadOrBuildGlyphCache(Engine& e) {
    auto& st = e.st.startup;
    const GlyphCell cell = CacheGlyphCell(st.fontSize);
    st.glyphCellWidth = cell.width;
    st.glyphCellHeight = cell.height;
    const auto& path = e.st.glyphs.cachePath;
    std::string why;
    if (!path.empty() && ReadGlyphCacheFile(path, cell, st.fontName, &st.glyphCache, &why)) {
        st.glyphCacheValid = 1;
        return true;
    }
    if (!path.empty() && why != "not found")
        std::fprintf(stderr, "kove: %s %s; it is built again\n", path.c_str(), why.c_str());
    BuildGlyphCache(e);
    return false;
}

}  // namespace kove
