// The glyph cache's slots and its file: the cell geometry, which code goes
// to which slot, and reading and writing _FONTSET.KOV (the layout is in
// text/glyph_cache.h).
#include "text/glyph_cache_file.h"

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
// High lead rows follow the 31 low lead rows, so lead 0xE0 is row 31.
constexpr int kHighLeadFirst = 0xE0, kHighLeadLast = 0xEF;
// 0x7F keeps its slot in GlyphIndex, but GlyphCacheCodes never rasterises it.
constexpr int kTrailFirst = 0x40, kTrailLast = 0xFC, kTrailSkipped = 0x7F;
// Single bytes 32..223 map straight to slots 0..191.
constexpr int kSingleFirst = 32, kSingleEnd = 224;
constexpr int kLowLeads = kLowLeadLast - kLowLeadFirst + 1;  // 31

// Stops at the first zero byte or at n, so a 120-byte name with no terminator is read whole.
size_t FieldLength(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n && p[i]) ++i;
    return i;
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

GlyphCell CacheGlyphCell(int size) {
    // Sizes below 1 are treated as 1, so a cache cell is never smaller than 13 × 23.
    size = std::max(size, 1);
    return {size + kGlyphCellExtraWidth, size + kGlyphCellExtraHeight};
}

GlyphCell SizedGlyphCell(int size) {
    size = std::max(size, 1);
    return {size + kGlyphCellExtraWidth, size + kSizedGlyphCellExtraHeight};
}

// For example, 0x829F gives lead row 1 and trail offset 0x5F, so its slot is 192 + 189 + 95 = 476.
// For 0xE040 the slot is 192 + 31 × 189 = 6051.
int GlyphIndex(int code) {
    if (code >= kSingleFirst && code < kSingleEnd) return code - kSingleFirst;
    // This rejects the range between the two lead groups. Single bytes outside 32..223 also land
    // here, because they are below 0x8140.
    if (code < 0x8140 || code > 0xEFFF || (code >= 0xA000 && code <= 0xE03F)) return -1;
    int lead = code >> 8, trail = code & 0xFF;
    if (trail < kTrailFirst || trail > kTrailLast) return -1;
    int row = lead <= kLowLeadLast ? lead - kLowLeadFirst : kLowLeads + lead - kHighLeadFirst;
    return kGlyphSingleByteSlots + row * kGlyphTrailBytes + (trail - kTrailFirst);
}

const std::vector<int>& GlyphCacheCodes() {
    // The list is built once on first call and then shared.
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
    // For a 36 × 46 cell: 128 + 9264 × 3312 = 30,682,496 bytes.
    return kGlyphCacheHeaderBytes + uint64_t(kGlyphSlots) * cell.SlotBytes();
}

// ---------------------------------------------------------------------------
// The file

std::vector<uint8_t> GlyphCacheHeader(const GlyphCell& cell, std::string_view faceSjis) {
    // Zero-filling supplies the name padding and bytes 122..127.
    std::vector<uint8_t> h(kGlyphCacheHeaderBytes, 0);
    // Only the low byte is stored, and reading compares it the same way.
    h[0] = uint8_t(cell.width);
    h[1] = uint8_t(cell.height);
    // Longer names are cut to 120 bytes, and reading compares the same cut.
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
    // The folder test comes before the existence test so that a folder gets its own reason; "not
    // found" is the reason the loader passes over without a message.
    if (DirectoryExists(path)) return fail("is a folder");
    if (!FileExists(path)) return fail("not found");
    RandomAccessFile file;
    std::string error;
    if (!file.Open(path, &error)) return fail(error);
    const uint64_t want = GlyphCacheFileSize(cell);
    // The size is checked before anything is read, so a short or long file is rejected without a
    // partial read.
    if (file.Size() != want)
        return fail("has " + std::to_string(file.Size()) + " bytes, not " + std::to_string(want));
    std::vector<uint8_t> header(kGlyphCacheHeaderBytes);
    if (!file.ReadAt(0, header.data(), header.size())) return fail("cannot be read");
    std::string_view stored(reinterpret_cast<const char*>(header.data() + 2),
                            FieldLength(header.data() + 2, kGlyphCacheFaceBytes));
    if (header[0] != uint8_t(cell.width) || header[1] != uint8_t(cell.height) ||
        stored != faceSjis.substr(0, kGlyphCacheFaceBytes))
        return fail("was made for another cell or face");
    // The slots are only resized once the header matches, and they are cleared on a failed read,
    // so the caller never keeps half a cache.
    slots->resize(size_t(want - kGlyphCacheHeaderBytes));
    if (!file.ReadAt(kGlyphCacheHeaderBytes, slots->data(), slots->size())) {
        slots->clear();
        return fail("cannot be read");
    }
    return true;
}

bool WriteGlyphCacheFile(const std::string& path, const GlyphCell& cell, std::string_view faceSjis,
                         std::span<const uint8_t> slots, std::string* error) {
    // A wrong-sized buffer is refused, so a written file always has the exact size that reading
    // demands.
    if (slots.size() != size_t(kGlyphSlots) * cell.SlotBytes()) {
        if (error) *error = path + ": the glyphs do not fill the cache";
        return false;
    }
    OutputFile out;
    auto header = GlyphCacheHeader(cell, faceSjis);
    // The checks short-circuit: the first failing step stops the rest, and Abandon is called in
    // place of Commit.
    if (!out.CreateReplacing(path, error) || !out.Write(header.data(), header.size(), error) ||
        !out.Write(slots.data(), slots.size(), error) || !out.Commit(error)) {
        out.Abandon();
        return false;
    }
    return true;
}

}  // namespace kove
