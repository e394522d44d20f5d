/*
 * Finds a Japanese font file for a face name through Fontconfig and rasterises single characters
 * with FreeType. A face name is reduced by Canonical and sorted by Classify into mincho, gothic or
 * other, and ResolveLocked turns that into a Fontconfig match. ResolveFontFile caches each answer
 * under the Fontconfig mutex; every function here whose name ends in Locked is reached only with
 * that mutex held. OpenFontFile builds a FontFace whose Impl shares the process-wide FreeType
 * library, and it creates and destroys the face under that library's own mutex. RenderGlyph loads,
 * optionally emboldens and renders one glyph, then rescales grey or one-bit bitmaps to 0..255.
 */
#include "platform/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

namespace kove {

namespace {

// The one FreeType library of the process. Faces keep a reference, so the
// library outlives every face whatever the order of destruction at exit.
// FreeType wants face creation and destruction on one library serialised.
struct FtLibrary {
    FT_Library lib = nullptr;
    // Held by OpenFontFile around FT_New_Face and by Impl's destructor around FT_Done_Face.
    std::mutex mu;
    ~FtLibrary() {
        if (lib) FT_Done_FreeType(lib);
    }
};

// Creates the library on first use and hands out shared owners. If FT_Init_FreeType fails nothing
// is stored, so the caller gets null and a later call tries again. The static shared_ptr keeps one
// reference until static destruction, and each Impl holds another.
std::shared_ptr<FtLibrary> SharedLibrary() {
    static std::mutex mu;
    static std::shared_ptr<FtLibrary> shared;
    std::lock_guard<std::mutex> lock(mu);
    if (!shared) {
        auto made = std::make_shared<FtLibrary>();
        if (FT_Init_FreeType(&made->lib) != 0) return nullptr;
        shared = std::move(made);
    }
    return shared;
}

// Fontconfig calls are serialised here; the library is initialised once.
std::mutex& FcMutex() {
    static std::mutex mu;
    return mu;
}

// Fontconfig is released at exit, so that leak checkers see a clean
// process.
bool FcReady() {
    // The lambda runs only on the first call. A failed FcInit is remembered and never retried, and
    // FcFini is registered only after a successful init.
    static const bool ok = [] {
        if (FcInit() != FcTrue) return false;
        std::atexit([] { FcFini(); });
        return true;
    }();
    return ok;
}

// These deleters let unique_ptr release the Fontconfig objects on every early return below.
struct FcPatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
struct FcFontSetDeleter {
    void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};
struct FcObjectSetDeleter {
    void operator()(FcObjectSet* s) const { FcObjectSetDestroy(s); }
};
using PatternPtr = std::unique_ptr<FcPattern, FcPatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FcFontSetDeleter>;
using ObjectSetPtr = std::unique_ptr<FcObjectSet, FcObjectSetDeleter>;

const FcChar8* U8(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

bool SupportsJapanese(FcPattern* font) {
    FcLangSet* langs = nullptr;
    // A font without a language set is rejected. A font whose set has "ja" exactly, or in another
    // territory, is accepted; only a different language is refused.
    if (FcPatternGetLangSet(font, FC_LANG, 0, &langs) != FcResultMatch || !langs) return false;
    return FcLangSetHasLang(langs, U8("ja")) != FcLangDifferentLang;
}

// One name for each installed font that supports Japanese: its Japanese
// family name when it has one, else its first.
std::vector<std::string> ListJapaneseFamiliesLocked() {
    std::vector<std::string> names;
    if (!FcReady()) return names;
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return names;
    FcLangSet* ja = FcLangSetCreate();
    FcLangSetAdd(ja, U8("ja"));
    FcPatternAddLangSet(pattern.get(), FC_LANG, ja);
    FcLangSetDestroy(ja);
    // The pattern admits only fonts whose language set covers ja. FC_FAMILY and FC_FAMILYLANG are
    // the only properties fetched for each font.
    ObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr));
    FontSetPtr fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!fonts) return names;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        const char* chosen = nullptr;
        // FC_FAMILYLANG at index k names the language of the family name at index k. The loop
        // keeps the first family as a fallback, then replaces it with the first name tagged ja and
        // stops there. A font listing a name tagged en and then one tagged ja yields the second.
        for (int k = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &family) == FcResultMatch; ++k) {
            FcChar8* lang = nullptr;
            const bool japanese = FcPatternGetString(fonts->fonts[i], FC_FAMILYLANG, k, &lang) == FcResultMatch &&
                                  std::string_view(reinterpret_cast<const char*>(lang)) == "ja";
            if (!chosen || japanese) chosen = reinterpret_cast<const char*>(family);
            if (japanese) break;
        }
        if (chosen) names.emplace_back(chosen);
    }
    // ResolveLocked searches this list with binary_search, which needs it sorted. Dropping
    // duplicates turns the several styles of one family into a single entry.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// The file of the best Japanese font for a family (or a generic family
// such as "serif"); empty when the best match does not cover Japanese.
std::string MatchJapaneseFileLocked(const std::string& family) {
    if (!FcReady()) return {};
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return {};
    FcPatternAddString(pattern.get(), FC_FAMILY, U8(family.c_str()));
    FcPatternAddString(pattern.get(), FC_LANG, U8("ja"));
    // The configured and then the default substitutions fill in the missing properties before
    // matching.
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
    // FcFontMatch returns the closest font even when none covers Japanese, so the match is checked
    // again.
    if (!match || !SupportsJapanese(match.get())) return {};
    FcChar8* file = nullptr;
    if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return {};
    // The file string belongs to match. It is copied into the returned std::string before match is
    // destroyed.
    return reinterpret_cast<const char*>(file);
}

// A face name reduced for comparison: spaces dropped (ASCII and
// ideographic), full-width ASCII turned to ASCII, letters upper case.
std::string Canonical(const std::string& name) {
    std::string out;
    // Worked example: "ＭＳ ゴシック". The full-width Ｍ (EF BC AD) gives cp 0xFF2D and so 'M', and Ｓ
    // gives 'S'. The ASCII space is dropped and the katakana bytes pass through unchanged, giving
    // "MSゴシック".
    for (size_t i = 0; i < name.size();) {
        uint8_t b = uint8_t(name[i]);
        if (b == ' ') {
            ++i;
        } else if (b == 0xE3 && i + 2 < name.size() && uint8_t(name[i + 1]) == 0x80 &&
                   uint8_t(name[i + 2]) == 0x80) {
            i += 3;  // U+3000
        } else if (b == 0xEF && i + 2 < name.size() && (uint8_t(name[i + 1]) == 0xBC || uint8_t(name[i + 1]) == 0xBD)) {
            // U+FF01..U+FF5E → '!'..'~'
            uint32_t cp = 0xF000u | (uint32_t(uint8_t(name[i + 1]) & 0x3F) << 6) | (uint8_t(name[i + 2]) & 0x3F);
            // The bytes EF BC/BD cover U+FF00..U+FF7F, but only U+FF01..U+FF5E are mapped; the
            // rest are copied as their three bytes. A lower-case result is raised, so full-width ｍ
            // (U+FF4D) becomes 'M'.
            if (cp >= 0xFF01 && cp <= 0xFF5E) {
                char c = char(cp - 0xFF01 + '!');
                out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
            } else {
                out.append(name, i, 3);
            }
            i += 3;
        } else {
            // Only ASCII a..z are raised. Bytes of every other UTF-8 character are copied one at a
            // time, unchanged.
            out += (b >= 'a' && b <= 'z') ? char(b - 'a' + 'A') : char(b);
            ++i;
        }
    }
    return out;
}

enum class Kind { Mincho, Gothic, Other };

Kind Classify(const std::string& logicalName) {
    // The entries are already canonical, so "ＭＳ Ｐ明朝", "MS P明朝" and "ms mincho" all classify as
    // Mincho, and "Meiryo" as Gothic.
    static const char* const mincho[] = {"MS明朝", "MSP明朝", "MSMINCHO", "MSPMINCHO"};
    static const char* const gothic[] = {"MSゴシック", "MSPゴシック", "メイリオ", "MSGOTHIC", "MSPGOTHIC", "MEIRYO"};
    std::string c = Canonical(logicalName);
    for (const char* n : mincho)
        if (c == n) return Kind::Mincho;
    for (const char* n : gothic)
        if (c == n) return Kind::Gothic;
    return Kind::Other;
}

std::string ResolveLocked(const std::string& logicalName) {
    switch (Classify(logicalName)) {
    case Kind::Mincho: {
        // Mincho names prefer a Japanese serif font and fall back to sans-serif when no serif font
        // covers Japanese.
        std::string file = MatchJapaneseFileLocked("serif");
        return file.empty() ? MatchJapaneseFileLocked("sans-serif") : file;
    }
    case Kind::Gothic:
        break;
    case Kind::Other: {
        auto families = ListJapaneseFamiliesLocked();
        // Other names must equal an installed family exactly, not in canonical form. The family
        // list is rebuilt on each call, but the cache in ResolveFontFile limits this to once per
        // name. An empty name, an unknown name or a family whose match fails falls through to the
        // sans-serif default.
        if (!logicalName.empty() && std::binary_search(families.begin(), families.end(), logicalName)) {
            std::string file = MatchJapaneseFileLocked(logicalName);
            if (!file.empty()) return file;
        }
        break;
    }
    }
    // Gothic names and every fallback end here. The result is empty when even the sans-serif match
    // lacks Japanese.
    return MatchJapaneseFileLocked("sans-serif");
}

}  // namespace

struct FontFace::Impl {
    std::shared_ptr<FtLibrary> library;
    FT_Face face = nullptr;
    int pixelSize = 0;
    bool bold = false;
    std::string family;
    std::string path;

    // The face is freed under the library mutex. The library member is destroyed only after this
    // body runs, so the library outlives the face even when this Impl holds its last reference.
    ~Impl() {
        if (face) {
            std::lock_guard<std::mutex> lock(library->mu);
            FT_Done_Face(face);
        }
    }
};

FontFace::FontFace(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontFace::~FontFace() = default;

bool FontFace::SetPixelSize(int pixelSize) {
    // The range is checked first, and pixelSize is stored only after FreeType accepts the size, so
    // any failure leaves the previous size in place. A width of 0 makes FreeType use the height
    // for both.
    if (pixelSize < 1 || pixelSize > 1024) return false;
    if (FT_Set_Pixel_Sizes(impl_->face, 0, FT_UInt(pixelSize)) != 0) return false;
    impl_->pixelSize = pixelSize;
    return true;
}

int FontFace::PixelSize() const { return impl_->pixelSize; }
void FontFace::SetBold(bool bold) { impl_->bold = bold; }
const std::string& FontFace::FamilyName() const { return impl_->family; }
const std::string& FontFace::FilePath() const { return impl_->path; }

FontMetrics FontFace::Metrics() const {
    const FT_Size_Metrics& m = impl_->face->size->metrics;
    FontMetrics out;
    // FreeType metrics are 26.6 fixed point, and adding 63 before the shift rounds up: an ascender
    // of 1000 (15.625 px) gives 16. The descender is negative, hence the negation.
    out.ascent = int((m.ascender + 63) >> 6);
    out.descent = int((-m.descender + 63) >> 6);
    // lineHeight is never less than ascent plus descent, even when the font's own height is
    // smaller.
    out.lineHeight = std::max(int((m.height + 63) >> 6), out.ascent + out.descent);
    return out;
}

bool FontFace::HasGlyph(char32_t codepoint) const {
    return FT_Get_Char_Index(impl_->face, FT_ULong(codepoint)) != 0;
}

std::optional<Glyph> FontFace::RenderGlyph(char32_t codepoint) const {
    FT_Face face = impl_->face;
    FT_UInt index = FT_Get_Char_Index(face, FT_ULong(codepoint));
    // Index 0 is the face's missing glyph, so a character the face lacks gives nullopt rather than
    // a box.
    if (index == 0) return std::nullopt;
    // Outlines give the full range of grey levels; embedded bitmaps are
    // used only by fonts that have nothing else.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 &&
        FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return std::nullopt;
    FT_GlyphSlot slot = face->glyph;
    // Emboldening works on the loaded glyph before rendering, so an outline is widened before it
    // becomes pixels.
    if (impl_->bold) FT_GlyphSlot_Embolden(slot);
    // A glyph that loaded as a bitmap is already rendered, so FT_Render_Glyph is skipped.
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return std::nullopt;

    const FT_Bitmap& bm = slot->bitmap;
    Glyph g;
    // The advance is rounded to the nearest pixel: 1000 in 26.6 units (15.625 px) gives 1032 >> 6
    // = 16.
    g.advance = int((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // An empty bitmap still returns the advance and offsets, as a space does.
    if (bm.width == 0 || bm.rows == 0 || !bm.buffer) return g;
    // Only grey and one-bit bitmaps are converted; any other pixel mode gives nullopt.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.pixel_mode != FT_PIXEL_MODE_MONO) return std::nullopt;
    g.w = int(bm.width);
    g.h = int(bm.rows);
    g.grey.assign(size_t(g.w) * size_t(g.h), 0);
    // Levels are scaled to 0..255. With 256 grey levels maxLevel is 255 and values pass unchanged;
    // a one-bit bitmap has maxLevel 1, so its ink becomes 255.
    int maxLevel = bm.pixel_mode == FT_PIXEL_MODE_GRAY ? std::max(1, int(bm.num_grays) - 1) : 1;
    for (int y = 0; y < g.h; ++y) {
        // A negative pitch is taken as rows stored bottom first. Output row y is then read from
        // stored row h−1−y, stepping by the pitch's magnitude, so grey stays top first.
        const uint8_t* row = bm.pitch >= 0 ? bm.buffer + ptrdiff_t(y) * bm.pitch
                                           : bm.buffer + ptrdiff_t(g.h - 1 - y) * -bm.pitch;
        uint8_t* out = g.grey.data() + size_t(y) * size_t(g.w);
        for (int x = 0; x < g.w; ++x) {
            // One-bit rows pack eight pixels per byte, most significant bit first.
            int v = bm.pixel_mode == FT_PIXEL_MODE_GRAY ? row[x] : (row[x >> 3] >> (7 - (x & 7))) & 1;
            out[x] = uint8_t(maxLevel == 255 ? v : v * 255 / maxLevel);
        }
    }
    return g;
}

std::unique_ptr<FontFace> OpenFontFile(const std::string& path, int pixelSize, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<FontFace> {
        if (error) *error = why;
        return nullptr;
    };
    auto impl = std::make_unique<FontFace::Impl>();
    // Every face takes a share of the library, which keeps it alive until the last face is
    // destroyed.
    impl->library = SharedLibrary();
    if (!impl->library) return fail("the font library could not be initialised");
    {
        std::lock_guard<std::mutex> lock(impl->library->mu);
        // FT_New_Face runs under the library mutex. On failure the face is cleared so that Impl's
        // destructor does not free it.
        if (FT_New_Face(impl->library->lib, path.c_str(), 0, &impl->face) != 0) {
            impl->face = nullptr;
            return fail("cannot open font file " + path);
        }
    }
    // Selects the Unicode charmap so that FT_Get_Char_Index takes code points.
    FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE);
    impl->path = path;
    if (impl->face->family_name) impl->family = impl->face->family_name;
    auto face = std::make_unique<FontFace>(std::move(impl));
    // If the size is rejected, the new FontFace is dropped here and Impl's destructor frees the
    // face.
    if (!face->SetPixelSize(pixelSize)) return fail("font size " + std::to_string(pixelSize) + " is not usable");
    return face;
}

std::unique_ptr<FontFace> OpenFont(const std::string& logicalNameUtf8, int pixelSize, std::string* error) {
    std::string file = ResolveFontFile(logicalNameUtf8);
    // An empty resolution, cached or fresh, reports the install message rather than a Fontconfig
    // error.
    if (file.empty()) {
        if (error) *error = MissingJapaneseFontMessage();
        return nullptr;
    }
    return OpenFontFile(file, pixelSize, error);
}

std::string ResolveFontFile(const std::string& logicalNameUtf8) {
    // Fonts do not come and go while the engine runs: remember answers.
    static std::map<std::string, std::string> cache;
    std::lock_guard<std::mutex> lock(FcMutex());
    auto it = cache.find(logicalNameUtf8);
    if (it != cache.end()) return it->second;
    std::string file = ResolveLocked(logicalNameUtf8);
    cache.emplace(logicalNameUtf8, file);
    return file;
}

std::vector<std::string> InstalledJapaneseFamilies() {
    std::lock_guard<std::mutex> lock(FcMutex());
    return ListJapaneseFamiliesLocked();
}

// Checks by resolving a gothic name, which leads straight to the sans-serif Japanese match.
bool HasJapaneseFont() { return !ResolveFontFile("ＭＳ ゴシック").empty(); }

std::string MissingJapaneseFontMessage() {
    return "No Japanese font is installed. Install the Debian packages fonts-ipafont-gothic and "
           "fonts-ipafont-mincho (apt-get install fonts-ipafont-gothic fonts-ipafont-mincho).";
}

int PointsToPixels(int points, int dpi) {
    // A dpi of zero or less is taken as 96. Adding 36 rounds halves up: 10 points at 96 dpi is 996
    // / 72 = 13 (13.33 exact), and 24 points at 96 dpi is 2340 / 72 = 32.
    if (dpi <= 0) dpi = 96;
    return (points * dpi + 36) / 72;
}

int GlyphEmPixels(int size, GlyphEm kind) {
    if (size < 1) return 0;
    // The cache's point size is size × 96 / dpi, which at dpi pixels per
    // inch is an em of size × 96 / 72 pixels: the dpi cancels out.
    constexpr int kCacheDpi = 96;
    return kind == GlyphEm::Cache ? PointsToPixels(size, kCacheDpi) : size;
}

}  // namespace kove
