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

// Lead bytes with slots: 0x81..0x9F, then 0xE0..0xF0 (the last never used).
constexpr int kLowLeadFirst = 0x81, kLowLeadLast = 0x9F;
constexpr int kHighLeadFirst = 0xE0, kHighLeadLast = 0xEF;
constexpr int kTrailFirst = 0x40, kTrailLast = 0xFC, kTrailSkipped = 0x7F;
constexpr int kSingleFirst = 32, kSingleEnd = 224;
constexpr int kLowLeads = kLowLeadLast - kLowLeadFirst + 1;  // 31

// Coverage levels of the font reduced to 65, stored ×4 (255 from 64 on).
constexpr int kLevels = 64;
constexpr uint8_t StoredLevel(int v64) { return v64 <= 0 ? 0 : v64 >= kLevels ? 255 : uint8_t(4 * v64); }

using LevelTable = std::array<uint8_t, 256>;

const LevelTable& OutlineLevels() {
    static const LevelTable table = [] {
        LevelTable t{};
        for (int g = 0; g < 256; ++g) t[size_t(g)] = StoredLevel((g * kLevels + 127) / 255);
        return t;
    }();
    return table;
}

// The simple rasteriser's coverage goes in as it is.
const LevelTable& PrimitiveLevels() {
    static const LevelTable table = [] {
        LevelTable t{};
        for (int g = 0; g < 256; ++g) t[size_t(g)] = StoredLevel(g);
        return t;
    }();
    return table;
}

// The halo's weights: the first pass doubles, the others add half.
constexpr int kFirstBlur = 512, kLaterBlur = 384;

// One blur pass over the inner pixels of [x0, x1) × [y0, y1).
void BlurRect(const uint8_t* src, uint8_t* dst, int w, int k, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
        const uint8_t* row = src + size_t(y) * size_t(w);
        glyph_kernels::BlurRow(dst + size_t(y) * size_t(w), row - w, row, row + w, x0, x1, k);
    }
}

// The halo passes over the part of the cell that can hold anything: the
// ink's box grown by one pixel a pass, inside the border.
struct Box {
    int x0, y0, x1, y1;  // [x0, x1) × [y0, y1)
};

void HaloPasses(uint8_t* cell, int w, int h, uint8_t* temp, Box ink) {
    if (w < 3 || h < 3 || ink.x1 <= ink.x0 || ink.y1 <= ink.y0) return;
    const size_t plane = size_t(w) * size_t(h);
    uint8_t* grey = cell;
    uint8_t* alpha = cell + plane;
    std::memset(temp, 0, plane);
    const int ks[4] = {kFirstBlur, kLaterBlur, kLaterBlur, kLaterBlur};
    const uint8_t* from[4] = {grey, temp, alpha, temp};
    uint8_t* to[4] = {temp, alpha, temp, alpha};
    for (int pass = 0; pass < 4; ++pass) {
        ink = {std::max(1, ink.x0 - 1), std::max(1, ink.y0 - 1), std::min(w - 1, ink.x1 + 1),
               std::min(h - 1, ink.y1 + 1)};
        BlurRect(from[pass], to[pass], w, ks[pass], ink.x0, ink.y0, ink.x1, ink.y1);
    }
}

// The heart: the curve (x² + y² − 1)³ = x² y³, light inside, sampled 4 × 4
// per pixel so that its edge is smooth. The curve reaches past ±1, so it
// is scaled and lifted a little to fall wholly inside the picture, with a
// dark margin on every side.
std::vector<uint8_t> DrawHeart() {
    constexpr int n = kHeartPictureSide;
    constexpr int sub = 4;
    std::vector<uint8_t> px(size_t(n) * n, 0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            int inside = 0;
            for (int sj = 0; sj < sub; ++sj)
                for (int si = 0; si < sub; ++si) {
                    double x = ((i + (si + 0.5) / sub) - n / 2.0) / (n / 2.0) * 1.45;
                    double y = (n / 2.0 - (j + (sj + 0.5) / sub)) / (n / 2.0) * 1.45 + 0.15;
                    double q = x * x + y * y - 1;
                    if (q * q * q - x * x * y * y * y <= 0) ++inside;
                }
            px[size_t(j) * n + size_t(i)] = uint8_t(inside * 255 / (sub * sub));
        }
    return px;
}

// The heart picture sampled down to a w × h box: source coordinates in
// tenths of a pixel, neighbours mixed by the tenths.
std::vector<uint8_t> SampleHeart(int w, int h) {
    const auto& pic = HeartPicture();
    constexpr int n = kHeartPictureSide;
    std::vector<uint8_t> out(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        int sy10 = y * n * 10 / h, sy = sy10 / 10, fy = sy10 % 10, sy1 = std::min(sy + 1, n - 1);
        for (int x = 0; x < w; ++x) {
            int sx10 = x * n * 10 / w, sx = sx10 / 10, fx = sx10 % 10, sx1 = std::min(sx + 1, n - 1);
            auto at = [&](int yy, int xx) { return int(pic[size_t(yy) * n + size_t(xx)]); };
            int top = at(sy, sx) * (10 - fx) + at(sy, sx1) * fx;
            int bottom = at(sy1, sx) * (10 - fx) + at(sy1, sx1) * fx;
            out[size_t(y) * size_t(w) + size_t(x)] = uint8_t((top * (10 - fy) + bottom * fy) / 100);
        }
    }
    return out;
}

// Number of bytes of a zero-terminated string in a fixed field.
size_t FieldLength(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n && p[i]) ++i;
    return i;
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

GlyphCell CacheGlyphCell(int size) {
    size = std::max(size, 1);
    return {size + kGlyphCellExtraWidth, size + kGlyphCellExtraHeight};
}

GlyphCell SizedGlyphCell(int size) {
    size = std::max(size, 1);
    return {size + kGlyphCellExtraWidth, size + kSizedGlyphCellExtraHeight};
}

int GlyphIndex(int code) {
    if (code >= kSingleFirst && code < kSingleEnd) return code - kSingleFirst;
    if (code < 0x8140 || code > 0xEFFF || (code >= 0xA000 && code <= 0xE03F)) return -1;
    int lead = code >> 8, trail = code & 0xFF;
    if (trail < kTrailFirst || trail > kTrailLast) return -1;
    int row = lead <= kLowLeadLast ? lead - kLowLeadFirst : kLowLeads + lead - kHighLeadFirst;
    return kGlyphSingleByteSlots + row * kGlyphTrailBytes + (trail - kTrailFirst);
}

const std::vector<int>& GlyphCacheCodes() {
    static const std::vector<int> codes = [] {
        std::vector<int> c;
        for (int b = kSingleFirst; b < kSingleEnd; ++b)
            if (b < 127 || b >= 161) c.push_back(b);
        auto leads = [&](int first, int last) {
            for (int lead = first; lead <= last; ++lead)
                for (int trail = kTrailFirst; trail <= kTrailLast; ++trail)
                    if (trail != kTrailSkipped) c.push_back(lead << 8 | trail);
        };
        leads(kLowLeadFirst, kLowLeadLast);
        leads(kHighLeadFirst, kHighLeadLast);
        return c;
    }();
    return codes;
}

uint64_t GlyphCacheFileSize(const GlyphCell& cell) {
    return kGlyphCacheHeaderBytes + uint64_t(kGlyphSlots) * cell.SlotBytes();
}

// ---------------------------------------------------------------------------
// Rasterising

const std::array<uint8_t, 256>& GlyphLevels(bool primitive) {
    return primitive ? PrimitiveLevels() : OutlineLevels();
}

void BlurGlyphPlane(const uint8_t* src, uint8_t* dst, int w, int h, int k) {
    if (w < 3 || h < 3) return;
    BlurRect(src, dst, w, k, 1, 1, w - 1, h - 1);
}

void BuildGlyphHalo(uint8_t* cell, int w, int h, uint8_t* temp) { HaloPasses(cell, w, h, temp, {1, 1, w - 1, h - 1}); }

const std::vector<uint8_t>& HeartPicture() {
    static const std::vector<uint8_t> heart = DrawHeart();
    return heart;
}

GlyphRasteriser::GlyphRasteriser(std::unique_ptr<FontFace> face, const GlyphStyle& style)
    : face_(std::move(face)), style_(style) {
    if (face_) face_->SetBold(style.bold);
}

GlyphRasteriser::~GlyphRasteriser() = default;

bool GlyphRasteriser::SetSize(int size, bool sized) {
    if (size < 1) return false;
    if (face_ && !face_->SetPixelSize(GlyphEmPixels(size, sized ? GlyphEm::Sized : GlyphEm::Cache))) return false;
    size_ = size;
    cell_ = sized ? SizedGlyphCell(size) : CacheGlyphCell(size);
    ascent_ = face_ ? face_->Metrics().ascent : 0;
    blurTemp_.assign(cell_.PlaneBytes(), 0);
    return true;
}

bool PlaceGlyphBox(const uint8_t* src, int w, int h, int pitch, int column, int top, const uint8_t* levels,
                   const GlyphCell& cell, uint8_t* grey) {
    const int64_t r0 = std::max<int64_t>(0, -int64_t(top)), r1 = std::min<int64_t>(h, int64_t(cell.height) - top);
    const int64_t c0 = std::max<int64_t>(0, -int64_t(column)), c1 = std::min<int64_t>(w, int64_t(cell.width) - column);
    for (int64_t r = r0; r < r1; ++r) {
        const uint8_t* in = src + size_t(r) * size_t(pitch);
        uint8_t* out = grey + size_t(top + r) * size_t(cell.width);
        for (int64_t c = c0; c < c1; ++c) out[column + c] = levels[in[c]];
    }
    return r0 > 0 || r1 < h || c0 > 0 || c1 < w;
}

void GlyphRasteriser::Rasterise(int code, uint8_t* cell) {
    std::memset(cell, 0, cell_.SlotBytes());
    if (!face_ || size_ < 1) return;
    const uint8_t* levels = GlyphLevels(style_.primitive).data();
    auto cp = SjisCodeToUnicode(code);
    if (!cp) return;
    auto glyph = face_->RenderGlyph(*cp);
    // Blank: no glyph, or a glyph without ink (an empty box).
    if (!glyph || glyph->w <= 0 || glyph->h <= 0) return;
    int column = glyph->left;
    int top;
    std::vector<uint8_t> heart;
    const uint8_t* src = glyph->grey.data();
    if (style_.heart && code == kHeartCode) {
        // The heart takes the place and the box of ◆.
        heart = SampleHeart(glyph->w, glyph->h);
        src = heart.data();
        levels = OutlineLevels().data();
        top = kGlyphTopMargin;
    } else {
        top = style_.primitive ? kGlyphTopMargin + ascent_ - glyph->top
                               : ascent_ - glyph->top - style_.yAdjust + kGlyphTopMargin;
        // メイリオ sits low in its line: a third of the size up.
        if (style_.raise) top -= size_ / 3;
    }
    if (PlaceGlyphBox(src, glyph->w, glyph->h, glyph->w, column, top, levels, cell_, cell)) ++clipped_;
    Box ink{std::max(0, column), std::max(0, top), std::min(cell_.width, column + glyph->w),
            std::min(cell_.height, top + glyph->h)};
    HaloPasses(cell, cell_.width, cell_.height, blurTemp_.data(), ink);
}

void RasteriseGlyphSlots(GlyphRasteriser& r, std::vector<uint8_t>* slots,
                         const std::function<void(int, int)>& progress, std::span<const int> codes) {
    const size_t g = r.Cell().SlotBytes();
    slots->assign(size_t(kGlyphSlots) * g, 0);
    const int total = int(codes.size());
    constexpr int kProgressEvery = 1024;
    for (int i = 0; i < total; ++i) {
        int slot = GlyphIndex(codes[size_t(i)]);
        if (slot < 0) continue;
        r.Rasterise(codes[size_t(i)], slots->data() + size_t(slot) * g);
        if (progress && (i % kProgressEvery == 0)) progress(i, total);
    }
    if (progress) progress(total, total);
}

// ---------------------------------------------------------------------------
// The file

std::vector<uint8_t> GlyphCacheHeader(const GlyphCell& cell, std::string_view faceSjis) {
    std::vector<uint8_t> h(kGlyphCacheHeaderBytes, 0);
    h[0] = uint8_t(cell.width);
    h[1] = uint8_t(cell.height);
    size_t n = std::min(faceSjis.size(), kGlyphCacheFaceBytes);
    std::memcpy(h.data() + 2, faceSjis.data(), n);
    return h;
}

bool ReadGlyphCacheFile(const std::string& path, const GlyphCell& cell, std::string_view faceSjis,
                        std::vector<uint8_t>* slots, std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (DirectoryExists(path)) return fail("is a folder");
    if (!FileExists(path)) return fail("not found");
    RandomAccessFile file;
    std::string error;
    if (!file.Open(path, &error)) return fail(error);
    const uint64_t want = GlyphCacheFileSize(cell);
    if (file.Size() != want)
        return fail("has " + std::to_string(file.Size()) + " bytes, not " + std::to_string(want));
    std::vector<uint8_t> header(kGlyphCacheHeaderBytes);
    if (!file.ReadAt(0, header.data(), header.size())) return fail("cannot be read");
    std::string_view stored(reinterpret_cast<const char*>(header.data() + 2),
                            FieldLength(header.data() + 2, kGlyphCacheFaceBytes));
    if (header[0] != uint8_t(cell.width) || header[1] != uint8_t(cell.height) ||
        stored != faceSjis.substr(0, kGlyphCacheFaceBytes))
        return fail("was made for another cell or face");
    slots->resize(size_t(want - kGlyphCacheHeaderBytes));
    if (!file.ReadAt(kGlyphCacheHeaderBytes, slots->data(), slots->size())) {
        slots->clear();
        return fail("cannot be read");
    }
    return true;
}

bool WriteGlyphCacheFile(const std::string& path, const GlyphCell& cell, std::string_view faceSjis,
                         std::span<const uint8_t> slots, std::string* error) {
    if (slots.size() != size_t(kGlyphSlots) * cell.SlotBytes()) {
        if (error) *error = path + ": the glyphs do not fill the cache";
        return false;
    }
    OutputFile out;
    auto header = GlyphCacheHeader(cell, faceSjis);
    if (!out.CreateReplacing(path, error) || !out.Write(header.data(), header.size(), error) ||
        !out.Write(slots.data(), slots.size(), error) || !out.Commit(error)) {
        out.Abandon();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Text into pictures

void LayGlyphCell(const uint8_t* cellBytes, const GlyphCell& cell, uint32_t colour, int x, int y, uint8_t* pixels,
                  int pitch, int w, int h, bool inkAlpha) {
    if (!cellBytes || !pixels) return;
    // 64-bit so that no position can overflow.
    const int64_t r0 = std::max<int64_t>(0, -int64_t(y));
    const int64_t r1 = std::min<int64_t>(cell.height, int64_t(h) - y);
    const int64_t c0 = std::max<int64_t>(0, -int64_t(x));
    const int64_t c1 = std::min<int64_t>(cell.width, int64_t(w) - x);
    if (r1 <= r0 || c1 <= c0) return;
    const uint8_t* alpha = cellBytes + cell.PlaneBytes();
    for (int64_t r = r0; r < r1; ++r) {
        const size_t at = size_t(r) * size_t(cell.width) + size_t(c0);
        auto* out = reinterpret_cast<uint32_t*>(pixels + size_t(y + r) * size_t(pitch));
        glyph_kernels::LayGlyphRow(out + (x + c0), cellBytes + at, alpha + at, int(c1 - c0), colour, inkAlpha);
    }
}

namespace {

struct Target {
    uint8_t* pixels = nullptr;
    int pitch = 0, w = 0, h = 0;
};

// A 32-bit picture's pixels; none for a bad handle or a paletted picture.
Target TargetOf(Engine& e, KitSoftImageHandle image) {
    Target t;
    if (KitSoftImageSize(e.kit, image, &t.w, &t.h) != 0 || KitSoftImageFormat(e.kit, image) == KitPixelFormat::Pal8)
        return {};
    t.pixels = KitSoftImagePixels(e.kit, image);
    t.pitch = KitSoftImagePitch(e.kit, image);
    return t;
}

GlyphCell CurrentCell(const Engine& e) {
    return {e.st.startup.glyphCellWidth, e.st.startup.glyphCellHeight};
}

const uint8_t* CachedCell(const Engine& e, int code) {
    int slot = GlyphIndex(code);
    const GlyphCell cell = CurrentCell(e);
    const auto& cache = e.st.startup.glyphCache;
    if (slot < 0 || cell.SlotBytes() == 0 || cache.size() < (size_t(slot) + 1) * cell.SlotBytes()) return nullptr;
    return cache.data() + size_t(slot) * cell.SlotBytes();
}

void LayCached(Engine& e, const Target& t, int code, uint32_t colour, int x, int y) {
    if (t.pixels) LayGlyphCell(CachedCell(e, code), CurrentCell(e), colour, x, y, t.pixels, t.pitch, t.w, t.h);
}

// Half-width columns a character takes.
int Columns(int code) { return code >= kFullWidthSpace ? 2 : 1; }

// Glyphs left to right from x; lay(code, at) draws one.
template <typename Lay>
void LayText(std::string_view text, int x, int width, int advance, Lay lay) {
    size_t pos = 0;
    int64_t column = 0;
    while (pos < text.size()) {
        int code = SjisNextChar(text, &pos);
        lay(code, int(x + int64_t(advance) * column / 2));
        column += Columns(code);
        if (int64_t(advance) * (column + 1) / 2 + x >= width) break;
    }
}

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

}  // namespace

KitSoftImageHandle MakeGlyphPicture(Engine& e, int code) {
    const uint8_t* cellBytes = CachedCell(e, code);
    const GlyphCell cell = CurrentCell(e);
    if (!cellBytes) return kKitNoSoftImage;
    KitSoftImageHandle picture = KitCreateSoftImageARGB(e.kit, cell.width, cell.height);
    if (picture == kKitNoSoftImage) return picture;
    // A new picture is transparent black: laying the cell in white puts
    // the grey level into each colour and the halo into alpha.
    LayCached(e, TargetOf(e, picture), code, 0xFFFFFFFFu, 0, 0);
    return picture;
}

void PrepareHiragana(Engine& e, HiraganaMode mode) {
    auto& pictures = e.st.glyphs.hiraganaPictures;
    auto& graphs = e.st.glyphs.hiraganaGraphs;
    for (int i = 0; i < kHiraganaCount; ++i) {
        // Every graph was freed with the others: let the handles go.
        if (mode == HiraganaMode::Graphs) graphs[size_t(i)].release();
        if (mode != HiraganaMode::Graphs)
            pictures[size_t(i)].Reset(e.kit, MakeGlyphPicture(e, kHiraganaFirst + i));
        const KitSoftImageHandle picture = pictures[size_t(i)].get();
        graphs[size_t(i)].Reset(e.kit,
                                picture == kKitNoSoftImage ? kKitNoGraph : KitCreateImageFromSoft(e.kit, picture));
    }
}

void DrawGlyphToImage(Engine& e, int code, uint32_t colour, int x, KitSoftImageHandle image, int y) {
    LayCached(e, TargetOf(e, image), code, colour, x, y);
}

void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, int advance,
                     uint32_t colour) {
    Target t = TargetOf(e, image);
    if (!t.pixels) return;
    LayText(text, x, t.w, advance, [&](int code, int at) { LayCached(e, t, code, colour, at, y); });
}

void DrawTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, int advance) {
    DrawTextToImage(e, text, x, y, image, advance, uint32_t(SVar(e, svar::kNormalTextColour)));
}

namespace {

int HexDigit(int code) {
    if (code >= '0' && code <= '9') return code - '0';
    if (code >= 'A' && code <= 'F') return code - 'A' + 10;
    if (code >= 'a' && code <= 'f') return code - 'a' + 10;
    return -1;
}

// The colour a bracketed part "[C?RGB]" sets (its characters without the
// brackets in `inside`): each digit × 16, anything else 255.
uint32_t BracketColour(const std::vector<int>& inside) {
    constexpr size_t kFirstDigit = 2;  // after "C" and one more character
    constexpr int kDigitScale = 16;
    uint32_t colour = 0xFF000000u;
    for (size_t k = 0; k < 3; ++k) {
        size_t at = kFirstDigit + k;
        int d = at < inside.size() ? HexDigit(inside[at]) : -1;
        uint32_t v = d < 0 ? 255u : uint32_t(d * kDigitScale);
        colour |= v << (16 - 8 * k);
    }
    return colour;
}

}  // namespace

void DrawCentredTextToImage(Engine& e, std::string_view text, int y, int advance, KitSoftImageHandle image,
                            uint32_t colour) {
    Target t = TargetOf(e, image);
    if (!t.pixels) return;
    // Whole characters; brackets only as single-byte characters (0x5B and
    // 0x5D are also trail bytes of ー and ‐).
    struct Part {
        std::vector<int> codes;
        bool bracket = false;
    };
    std::vector<Part> parts(1);
    int64_t visibleBytes = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        int code = SjisNextChar(text, &pos);
        if (parts.back().bracket) {
            if (code == ']') parts.emplace_back();
            else parts.back().codes.push_back(code);
        } else if (code == '[') {
            parts.push_back({{}, true});
        } else {
            parts.back().codes.push_back(code);
            visibleBytes += int64_t(pos - start);
        }
    }
    const int64_t width = int64_t(advance) * visibleBytes / 2;
    if (width > t.w) return;
    int64_t x = (t.w - width) / 2;
    for (const Part& part : parts) {
        if (part.bracket) {
            if (!part.codes.empty() && part.codes[0] == 'C') colour = BracketColour(part.codes);
            continue;
        }
        for (int code : part.codes) {
            int64_t step = int64_t(advance) * Columns(code) / 2;
            if (x + step > t.w) return;
            LayCached(e, t, code, colour, int(x), y);
            x += step;
        }
    }
}

namespace {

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

void DrawSizedTextToImage(Engine& e, std::string_view text, int x, int y, KitSoftImageHandle image, uint32_t colour,
                          int size, int advance) {
    Target t = TargetOf(e, image);
    if (!t.pixels || size < 1) return;
    const GlyphCell cell = SizedGlyphCell(size);
    LayText(text, x, t.w, advance, [&](int code, int at) {
        if (code == kFullWidthSpace) return;
        if (const uint8_t* glyph = RasteriseGlyph(e, code, size))
            LayGlyphCell(glyph, cell, colour | 0xFF000000u, at, y, t.pixels, t.pitch, t.w, t.h, true);
    });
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
