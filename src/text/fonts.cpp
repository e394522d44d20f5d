#include "text/fonts.h"

#include <algorithm>
#include <cstdio>

#include "debug/diagnostics.h"
#include "main/engine.h"
#include "platform/font.h"
#include "platform/os.h"
#include "platform/sjis.h"

namespace kove {

namespace {

// Bytes of the cache file's header: the cell size and the face name.
constexpr size_t kGlyphCacheHeader = 128;
constexpr size_t kGlyphCacheFaceBytes = 120;
// Glyphs in the cache: every Shift-JIS code with a slot.
constexpr uint64_t kGlyphCacheGlyphs = 9264;

// Number of bytes of a zero-terminated string in a fixed field.
size_t FieldLength(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n && p[i]) ++i;
    return i;
}

}  // namespace

void DiscoverFonts(Engine& e) {
    auto& st = e.st.startup;
    auto& cfg = e.st.config;
    st.japaneseFonts.clear();
    for (auto& family : InstalledJapaneseFamilies()) {
        if (family.empty() || family[0] == '@') continue;
        st.japaneseFonts.push_back(Utf8ToSjis(family));
    }
    int family = cfg.values.Int(cfgval::kFontFamily);
    st.defaultFontName = family == 0   ? Utf8ToSjis("ＭＳ 明朝")
                         : family == 1 ? Utf8ToSjis("ＭＳ ゴシック")
                                       : std::string();
    std::string meiryo = Utf8ToSjis("メイリオ");
    if (cfg.values.Int(cfgval::kPreferMeiryo) &&
        std::find(st.japaneseFonts.begin(), st.japaneseFonts.end(), meiryo) != st.japaneseFonts.end())
        st.defaultFontName = meiryo;
    if (st.fontName.empty()) st.fontName = st.defaultFontName;
    st.fontSize = cfg.fontSize;
    st.glyphCellWidth = st.fontSize + 12;
    st.glyphCellHeight = st.fontSize + 22;
    st.glyphBytes = st.glyphCellWidth * st.glyphCellHeight * 2;
}

bool CheckGlyphCache(Engine& e, const std::string& path) {
    auto& st = e.st.startup;
    st.glyphCache.clear();
    st.glyphCacheValid = 0;
    auto bytes = ReadWholeFile(path);
    if (!bytes || bytes->size() < kGlyphCacheHeader || st.glyphBytes <= 0) return false;
    const uint8_t* p = bytes->data();
    if (p[0] != uint8_t(st.glyphCellWidth) || p[1] != uint8_t(st.glyphCellHeight)) return false;
    size_t nameLen = FieldLength(p + 2, kGlyphCacheFaceBytes);
    std::string stored(reinterpret_cast<const char*>(p + 2), nameLen);
    std::string want = st.fontName.substr(0, kGlyphCacheFaceBytes);
    if (stored != want) return false;
    uint64_t need = uint64_t(st.glyphBytes) * kGlyphCacheGlyphs;
    if (bytes->size() - kGlyphCacheHeader < need) return false;  // short file: rebuild
    st.glyphCache.assign(bytes->begin() + kGlyphCacheHeader,
                         bytes->begin() + std::ptrdiff_t(kGlyphCacheHeader) + std::ptrdiff_t(need));
    st.glyphCacheValid = 1;
    return true;
}

StartUpResult Fonts::StartUp(Engine& e) {
    if (!HasJapaneseFont()) std::fprintf(stderr, "kove: %s\n", MissingJapaneseFontMessage().c_str());
    // The face the player chose (the registry's FONT_NAME); the game's
    // default when there is none.
    e.st.startup.fontName = e.st.config.fontName;
    DiscoverFonts(e);
    if (!CheckGlyphCache(e, JoinPath(e.dataDirectory, kGlyphCacheFileName)))
        ReportNotBuilt(e, "building the glyph cache");
    return StartUpResult::Go;
}

}  // namespace kove
