/*
 * Finds the installed Japanese font families, picks the face and size the game's text uses, and
 * prepares the glyph cache for them. Constructing Fonts registers its GlyphDrawing as the engine's
 * glyph service. StartUp copies the player's chosen face from config, then runs DiscoverFonts,
 * which keeps that face or falls back to the default. It then sets the cache path, reads or builds
 * the cache, and pre-draws the hiragana. RestoreImages only remakes the hiragana graphs from the
 * pictures already held.
 */
#include "text/fonts.h"

#include <algorithm>
#include <cstdio>

#include "main/engine.h"
#include "platform/font.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "text/glyph_cache.h"

namespace kove {

void DiscoverFonts(Engine& e) {
    auto& st = e.st.startup;
    auto& cfg = e.st.config;
    st.japaneseFonts.clear();
    for (auto& family : InstalledJapaneseFamilies()) {
        // Empty names and names starting with '@' are skipped, so neither can become the default
        // face or match the preferred face below.
        if (family.empty() || family[0] == '@') continue;
        st.japaneseFonts.push_back(Utf8ToSjis(family));
    }
    // A setting of 0 or 1 picks one of two fixed faces; any other value leaves the default empty.
    int family = cfg.values.Int(cfgval::kFontFamily);
    st.defaultFontName = family == 0   ? Utf8ToSjis("ＭＳ 明朝")
                         : family == 1 ? Utf8ToSjis("ＭＳ ゴシック")
                                       : std::string();
    std::string meiryo = Utf8ToSjis("メイリオ");
    // The preferred face overrides the default only when that exact Shift-JIS name is among the
    // installed families.
    if (cfg.values.Int(cfgval::kPreferMeiryo) &&
        std::find(st.japaneseFonts.begin(), st.japaneseFonts.end(), meiryo) != st.japaneseFonts.end())
        st.defaultFontName = meiryo;
    // A face the player already chose wins over the default.
    if (st.fontName.empty()) st.fontName = st.defaultFontName;
    st.fontSize = cfg.fontSize;
    // For example, size 24 gives a 36 × 46 cell.
    const GlyphCell cell = CacheGlyphCell(st.fontSize);
    st.glyphCellWidth = cell.width;
    st.glyphCellHeight = cell.height;
}

void GlyphDrawing::DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image,
                                   int advance, uint32_t colour) {
    kove::DrawTextToImage(e, text, x, y, image, advance, colour);
}

Fonts::Fonts(Engine& e) : Subsystem("fonts") { e.services.glyphs = &glyphs_; }

StartUpResult Fonts::StartUp(Engine& e) {
    if (!HasJapaneseFont()) std::fprintf(stderr, "kove: %s\n", MissingJapaneseFontMessage().c_str());
    // The face the player chose (the registry's FONT_NAME); the game's
    // default when there is none.
    e.st.startup.fontName = e.st.config.fontName;
    DiscoverFonts(e);
    // Without a data folder the cache lives in memory only.
    e.st.glyphs.cachePath = e.dataDirectory.empty() ? std::string() : JoinPath(e.dataDirectory, kGlyphCacheFileName);
    LoadOrBuildGlyphCache(e);
    PrepareHiragana(e, HiraganaMode::Start);
    return StartUpResult::Go;
}

// The pictures survive; only their graphs are made again.
void Fonts::RestoreImages(Engine& e, bool) { PrepareHiragana(e, HiraganaMode::Graphs); }

}  // namespace kove
