#include "debug/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "main/engine.h"
#include "platform/font.h"
#include "platform/sjis.h"

namespace kove {

namespace {

// The face the debug font and the canvas text use, and the debug font's
// size in points: 12 × 96 / dpi, so that the pixel size stays 16 on any
// screen.
const char* const kDebugFace = "ＭＳ ゴシック";
constexpr int kDebugFontPoints96 = 12 * 96;

// The log stops growing at this size: it is moved aside and restarted, so
// that an error raised every frame cannot fill the disk.
constexpr uintmax_t kMaxLogBytes = 4u << 20;

void AppendToLog(const std::string& dir, const std::string& lineUtf8) {
    if (dir.empty()) return;
    namespace fs = std::filesystem;
    fs::path log = fs::path(dir) / "ERR_LOG.TXT";
    std::error_code ec;
    uintmax_t size = fs::file_size(log, ec);
    if (!ec && size >= kMaxLogBytes) fs::rename(log, fs::path(dir) / "ERR_LOG.OLD.TXT", ec);
    std::ofstream out(log, std::ios::binary | std::ios::app);
    if (out) out << lineUtf8 << '\n';
}

// A 32-bit soft image's pixels, or nothing for bad handles and palette
// images (whose rows could not hold 32-bit pixels).
struct Surface {
    uint8_t* pixels = nullptr;
    int w = 0, h = 0, pitch = 0;

    void Mask(int x, int y, uint8_t g, uint32_t colour) const {
        uint32_t v = (uint32_t(g) * 0x01010101u) & colour;
        std::memcpy(pixels + size_t(y) * size_t(pitch) + size_t(x) * 4, &v, 4);
    }
};

std::optional<Surface> Lock(Kit& kit, KitSoftImageHandle image) {
    Surface s;
    if (KitSoftImageSize(kit, image, &s.w, &s.h) != 0 || s.w <= 0 || s.h <= 0) return std::nullopt;
    if (KitSoftImageFormat(kit, image) == KitPixelFormat::Pal8) return std::nullopt;
    s.pixels = KitSoftImagePixels(kit, image);
    s.pitch = KitSoftImagePitch(kit, image);
    if (!s.pixels || s.pitch < s.w * 4) return std::nullopt;
    return s;
}

// The half-width cells a character code takes in debug text.
int CellsOf(int code) { return code >= 0x8140 ? 2 : 1; }

FontFace* CanvasFont(Engine& engine) {
    DebugState& d = engine.st.debug;
    if (!d.canvasFont) {
        std::string error;
        d.canvasFont = OpenFont(kDebugFace, 16, &error);
        if (!d.canvasFont) std::fprintf(stderr, "kove: %s\n", error.c_str());
    }
    return d.canvasFont.get();
}

// Draws a glyph into a grey cell of cellW × cellH with the cell's top-left
// corner at the line's top and the baseline at the font's ascent, the way a
// character written at (0, 0) lands; ink outside the cell is cut.
template <typename Put>
void PlaceGlyph(const Glyph& g, int ascent, int cellW, int cellH, Put put) {
    int top = ascent - g.top;
    for (int r = 0; r < g.h; ++r) {
        int cy = top + r;
        if (cy < 0 || cy >= cellH) continue;
        for (int c = 0; c < g.w; ++c) {
            int cx = g.left + c;
            if (cx < 0 || cx >= cellW) continue;
            uint8_t v = g.grey[size_t(r) * size_t(g.w) + size_t(c)];
            if (v) put(cx, cy, v);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Error reports

std::string FormatErrorLine(int kind, const std::string& file, int line, const std::string& message) {
    std::string ln = std::to_string(line);
    switch (kind) {
    case kReportCompile: return file + "(" + ln + "):(COMPILE) " + message;
    case kReportDefine: return file + "(" + ln + "):(DEFINE) " + message;
    default: return file + ".S(" + ln + "): " + message;
    }
}

std::string FormatTerminalLine(int kind, const std::string& file, int line, const std::string& message,
                               std::string_view english) {
    if (kind != kReportRuntime) return SjisToUtf8(FormatErrorLine(kind, file, line, message));
    const std::string original = SjisToUtf8(message);
    std::string text = english.empty() || english == original ? original
                                                              : std::string(english) + " (" + original + ")";
    if (file.empty() || line <= 0) return "kove: " + text;  // no record has run yet
    return SjisToUtf8(file) + ".S:" + std::to_string(line) + ": " + text;
}

void ReportErrorAt(Engine& engine, int kind, const std::string& file, int line, const std::string& message,
                   std::string_view english) {
    std::fprintf(stderr, "%s\n", FormatTerminalLine(kind, file, line, message, english).c_str());
    // The log keeps the engine's own line; with no script running there is
    // no place to name.
    const bool placeless = kind == kReportRuntime && (file.empty() || line <= 0);
    AppendToLog(engine.dataDirectory, SjisToUtf8(placeless ? message : FormatErrorLine(kind, file, line, message)));
    ++engine.st.debug.reportCount;
}

void ReportError(Engine& engine, int kind, const std::string& message, std::string_view english) {
    ReportErrorAt(engine, kind, engine.st.debug.scriptName, engine.st.debug.scriptLine, message, english);
}

void Report(Engine& engine, std::string_view utf8, std::string_view english) {
    ReportError(engine, kReportRuntime, Utf8ToSjis(std::string(utf8)), english);
}

void ReportName(Engine& engine, std::string_view before, const std::string& name, std::string_view after,
                std::string_view english) {
    std::string text(english);
    if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, SjisToUtf8(name));
    ReportError(engine, kReportRuntime, Utf8ToSjis(std::string(before)) + name + Utf8ToSjis(std::string(after)), text);
}

void ReportNotBuilt(Engine& engine, const std::string& what) {
    if (!engine.st.debug.notBuiltReported.insert(what).second) return;
    ReportError(engine, kReportRuntime, "not built yet: " + what);
}

// ---------------------------------------------------------------------------
// Debug font

int DebugGlyphSlot(int code) {
    if (code >= 32 && code <= 223) return code - 32;
    int lead = code >> 8, trail = code & 0xFF;
    if (trail < 0x40 || trail > 0xFC) return -1;
    if (lead >= 0x81 && lead <= 0x9F) return 192 + (lead * 189 + trail - 24445);
    if (lead >= 0xE0 && lead <= 0xEF) return 192 + (lead * 189 + trail - 36541);
    return -1;
}

bool BuildDebugFont(Engine& engine) {
    DebugState& d = engine.st.debug;
    d.glyphs.assign(size_t(kDebugFontSlots) * kDebugCell * kDebugCell, 0);
    int dpi = KitScreenDpi(engine.kit);
    if (dpi <= 0) dpi = 96;
    int pixels = PointsToPixels(kDebugFontPoints96 / dpi, dpi);
    std::string error;
    std::shared_ptr<FontFace> font = OpenFont(kDebugFace, pixels, &error);
    if (!font) {
        std::fprintf(stderr, "kove: %s\n", error.c_str());
        return false;
    }
    const int ascent = font->Metrics().ascent;
    auto rasterise = [&](int code) {
        auto cp = SjisCodeToUnicode(code);
        if (!cp) return;
        auto glyph = font->RenderGlyph(*cp);
        if (!glyph) return;
        uint8_t* cell = d.glyphs.data() + size_t(DebugGlyphSlot(code)) * kDebugCell * kDebugCell;
        PlaceGlyph(*glyph, ascent, kDebugCell, kDebugCell,
                   [&](int cx, int cy, uint8_t v) { cell[cy * kDebugCell + cx] = v; });
    };
    for (int c = 32; c <= 126; ++c) rasterise(c);
    for (int c = 161; c <= 223; ++c) rasterise(c);
    for (int lead = 0x81; lead <= 0xEF; ++lead) {
        if (lead > 0x9F && lead < 0xE0) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F) rasterise(lead * 256 + trail);
    }
    // The canvas text uses the same face; keep it open for the run.
    d.canvasFont = std::move(font);
    return true;
}

void DrawDebugGlyph(Engine& engine, int code, uint32_t colour, int x, KitSoftImageHandle image, int y) {
    if (code < 32 || (code >= 127 && code <= 160)) return;
    int slot = DebugGlyphSlot(code);
    const auto& glyphs = engine.st.debug.glyphs;
    if (slot < 0 || glyphs.size() < size_t(slot + 1) * kDebugCell * kDebugCell) return;
    auto s = Lock(engine.kit, image);
    if (!s) return;
    const uint8_t* cell = glyphs.data() + size_t(slot) * kDebugCell * kDebugCell;
    for (int r = 0; r < kDebugCell; ++r) {
        int py = y + r;
        if (py < 0 || py >= s->h) continue;
        for (int c = 0; c < kDebugCell; ++c) {
            int px = x + c;
            uint8_t g = cell[r * kDebugCell + c];
            if (g && px >= 0 && px < s->w) s->Mask(px, py, g, colour);
        }
    }
}

void DrawDebugText(Engine& engine, const std::string& text, int x, int y, KitSoftImageHandle image,
                   uint32_t colour, int width) {
    long long limit = std::min<long long>(static_cast<long long>(text.size()), width / 8 - 2);
    if (limit <= 0) return;
    // Only the bytes within the limit are drawn: a double-byte character
    // whose second byte lies beyond it is left out rather than overrun.
    std::string_view shown(text.data(), size_t(limit));
    int k = 0;
    for (size_t pos = 0; pos < shown.size();) {
        size_t n = SjisCharLength(shown, pos);
        if (n == 1 && SjisIsLeadByte(uint8_t(shown[pos])) && shown.size() < text.size()) break;
        int code = SjisNextChar(shown, &pos);
        DrawDebugGlyph(engine, code, colour, x + 8 * k, image, y);
        k += CellsOf(code);
    }
}

void DrawCanvasText(Engine& engine, const std::string& text, int x, int y, int size, KitSoftImageHandle image,
                    uint32_t colour) {
    if (size <= 0 || size > 512) return;
    auto s = Lock(engine.kit, image);
    if (!s) return;
    FontFace* font = CanvasFont(engine);
    if (!font) return;
    // Points at 96 dots per inch, the resolution the label layouts (an
    // advance of size × 2 / 3 per half-width cell) were made for.
    if (!font->SetPixelSize(PointsToPixels(size, 96))) return;
    const int ascent = font->Metrics().ascent;
    const int cellW = size + 12, cellH = size + 20;
    long long k = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t n = SjisCharLength(text, pos);
        int code = SjisNextChar(text, &pos);
        long long xk = x + (2 * k * size + 1) / 3;
        k += static_cast<long long>(n);
        if (code < 32) continue;
        auto cp = SjisCodeToUnicode(code);
        if (!cp) continue;
        auto glyph = font->RenderGlyph(*cp);
        if (!glyph) continue;
        PlaceGlyph(*glyph, ascent, cellW, cellH, [&](int cx, int cy, uint8_t v) {
            long long px = xk + cx, py = static_cast<long long>(y) + cy;
            if (px >= 0 && px < s->w && py >= 0 && py < s->h) s->Mask(int(px), int(py), v, colour);
        });
    }
}

}  // namespace kove
