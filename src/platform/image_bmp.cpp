// Our own BMP reader: 1, 4 and 8-bit palette pictures (uncompressed, RLE8,
// RLE4), 16, 24 and 32-bit pictures (plain or with colour masks), bottom-up
// and top-down, with the core, info, V2/V3, V4 and V5 headers.
//
// Every read is bounds-checked against the bytes we were given; a header
// that promises more data than the file holds is refused before the
// picture is allocated.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "platform/image_file.h"

namespace kove {
namespace {

// Compression codes as they are stored in the info header.
enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6 };

// Bounds-checked little-endian reads.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Written so that offset + length is never computed and cannot wrap; Has(size, 0) is true, so
    // an offset at the very end is allowed when no bytes are read.
    bool Has(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    bool U16(uint64_t offset, uint32_t* v) const {
        if (!Has(offset, 2)) return false;
        *v = uint32_t(data_[offset]) | uint32_t(data_[offset + 1]) << 8;
        return true;
    }
    bool U32(uint64_t offset, uint32_t* v) const {
        if (!Has(offset, 4)) return false;
        *v = uint32_t(data_[offset]) | uint32_t(data_[offset + 1]) << 8 |
             uint32_t(data_[offset + 2]) << 16 | uint32_t(data_[offset + 3]) << 24;
        return true;
    }
    // Unchecked: call it only on a range that Has has accepted.
    const uint8_t* At(uint64_t offset) const { return data_ + offset; }
    uint64_t size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

// One channel of a colour mask: where it sits and how wide it is.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    // A zero mask leaves an empty channel whose Get gives 0; e.g. 0x03E0 gives shift 5, v = 0x1F
    // and bits 5, while 0x0F0F fails as non-contiguous.
    bool Set(uint32_t m) {
        mask = m;
        if (m == 0) return true;
        shift = std::countr_zero(m);
        uint32_t v = m >> shift;
        bits = std::popcount(v);
        // v & (v + 1) is zero only when v is a solid run of ones from bit 0.
        return (v & (v + 1)) == 0;  // contiguous
    }
    uint32_t Get(uint32_t pixel) const {
        if (bits == 0) return 0;
        uint32_t v = (pixel & mask) >> shift;
        // Wide channels keep their top 8 bits, e.g. a 10-bit 1023 gives 255.
        if (bits >= 8) return v >> (bits - 8);
        uint32_t max = (1u << bits) - 1;
        // Narrow channels are scaled to 0..255 with rounding, e.g. 5-bit 31 gives (7905 + 15) / 31
        // = 255 and 16 gives (4080 + 15) / 31 = 132.
        return (v * 255 + max / 2) / max;
    }
};

struct BmpHeader {
    int64_t w = 0, h = 0;
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = kBiRgb;
    uint64_t sizeImage = 0;
    uint64_t dataOffset = 0;
    uint64_t paletteOffset = 0;
    uint32_t paletteEntry = 4;  // bytes per palette entry (3 in the core header)
    uint64_t paletteCount = 0;
    bool hasMasks = false;  // colour masks given (header or after it)
    bool hasAlphaMask = false;
    uint32_t masks[4] = {};  // red, green, blue, alpha
};

// The 14-byte file header is followed by the DIB header at offset 14, whose first field is its
// size; width and height start at 18.
bool ParseHeader(const Bytes& in, const std::string& name, BmpHeader* hd, std::string* error) {
    if (in.size() < 18 || in.At(0)[0] != 'B' || in.At(0)[1] != 'M')
        return ImageFail(error, name, "not a BMP file");
    uint32_t dataOffset = 0, headerSize = 0;
    // These reads cannot fail, since at least 18 bytes are present.
    in.U32(10, &dataOffset);
    in.U32(14, &headerSize);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
        headerSize != 108 && headerSize != 124)
        return ImageFail(error, name, "unsupported BMP header size " + std::to_string(headerSize));
    // Once the whole header is known to be present, every fixed-offset read below it stays in
    // bounds, which is why their results go unchecked.
    if (!in.Has(14, headerSize)) return ImageFail(error, name, "truncated BMP header");
    hd->dataOffset = dataOffset;
    // The palette follows the header unless the masks are placed after an info header.
    hd->paletteOffset = 14 + uint64_t(headerSize);

    uint32_t v = 0;
    if (headerSize == 12) {
        in.U16(18, &v);
        // Core header sides are unsigned 16-bit, so such a picture is never top-down.
        hd->w = v;
        in.U16(20, &v);
        hd->h = v;
        in.U16(24, &hd->bits);
        hd->paletteEntry = 3;
    } else {
        in.U32(18, &v);
        // Info header sides are signed 32-bit; a negative height marks a top-down picture.
        hd->w = int32_t(v);
        in.U32(22, &v);
        hd->h = int32_t(v);
        in.U16(28, &hd->bits);
        in.U32(30, &hd->compression);
        in.U32(34, &v);
        hd->sizeImage = v;
        in.U32(46, &v);
        hd->paletteCount = v;
        int maskCount = 0;
        // V2 headers (52) carry red, green and blue masks, V3 and later (56+) alpha too; they are
        // read even for BI_RGB, where DecodeRows ignores them.
        if (headerSize >= 52) {
            maskCount = headerSize >= 56 ? 4 : 3;
        } else if (hd->compression == kBiBitfields || hd->compression == kBiAlphaBitfields) {
            // The info header is followed by the masks.
            maskCount = hd->compression == kBiAlphaBitfields ? 4 : 3;
            if (!in.Has(54, 4 * maskCount)) return ImageFail(error, name, "truncated colour masks");
            hd->paletteOffset += 4 * maskCount;
        }
        for (int i = 0; i < maskCount; ++i) in.U32(54 + 4 * i, &hd->masks[i]);
        hd->hasMasks = maskCount > 0;
        // An alpha mask of zero means the picture has no alpha.
        hd->hasAlphaMask = maskCount == 4 && hd->masks[3] != 0;
    }

    if (hd->w <= 0) return ImageFail(error, name, "bad width " + std::to_string(hd->w));
    if (hd->h == 0 || hd->h == INT32_MIN)
        return ImageFail(error, name, "bad height " + std::to_string(hd->h));
    hd->topDown = hd->h < 0;
    if (hd->topDown) hd->h = -hd->h;
    // Size limits are checked before the palette or any pixels are touched.
    if (!CheckDecodeSize(hd->w, hd->h, name, error)) return false;

    const uint32_t b = hd->bits;
    if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32)
        return ImageFail(error, name, "unsupported bit depth " + std::to_string(b));
    bool ok = false;
    switch (hd->compression) {
    case kBiRgb: ok = true; break;
    case kBiRle8: ok = b == 8; break;
    case kBiRle4: ok = b == 4; break;
    case kBiBitfields:
    case kBiAlphaBitfields: ok = b == 16 || b == 32; break;
    default: break;
    }
    if (!ok)
        return ImageFail(error, name,
                    "unsupported compression " + std::to_string(hd->compression) + " at " +
                        std::to_string(b) + " bits");
    // Has with length 0 accepts an offset exactly at the end of the file.
    if (!in.Has(hd->dataOffset, 0))
        return ImageFail(error, name, "pixel data offset " + std::to_string(hd->dataOffset) +
                                     " is beyond the end of the file");
    return true;
}

// The palette as 0xAARRGGBB; indices past the stored entries are opaque
// black.
bool ReadPalette(const Bytes& in, const BmpHeader& hd, const std::string& name,
                 uint32_t palette[256], std::string* error) {
    for (int i = 0; i < 256; ++i) palette[i] = 0xFF000000u;
    // A count of 0 means the full 2^bits entries, and larger counts are cut to 2^bits, e.g. 4-bit
    // with count 0 gives 16.
    uint64_t count = hd.paletteCount ? hd.paletteCount : uint64_t(1) << hd.bits;
    count = std::min<uint64_t>(count, uint64_t(1) << hd.bits);
    // A palette never runs into the pixels.
    if (hd.dataOffset >= hd.paletteOffset)
        count = std::min<uint64_t>(count, (hd.dataOffset - hd.paletteOffset) / hd.paletteEntry);
    // count is at most 256 and an entry at most 4 bytes, so the product cannot overflow.
    if (!in.Has(hd.paletteOffset, count * hd.paletteEntry))
        return ImageFail(error, name, "truncated palette");
    const uint8_t* p = in.At(hd.paletteOffset);
    for (uint64_t i = 0; i < count; ++i, p += hd.paletteEntry)
        palette[i] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    return true;
}

// Bytes from one stored row to the next (rows are padded to 32 bits).
uint64_t Stride(const BmpHeader& hd) { return (uint64_t(hd.w) * hd.bits + 31) / 32 * 4; }

uint32_t* RowOf(uint32_t* base, size_t pitch, const BmpHeader& hd, int64_t fileRow) {
    // Bottom-up files store the last picture row first, so file row 0 lands on row h - 1.
    int64_t y = hd.topDown ? fileRow : hd.h - 1 - fileRow;
    return base + size_t(y) * pitch;
}

bool DecodeRle(const Bytes& in, const BmpHeader& hd, const uint32_t palette[256], uint32_t* base,
               size_t pitch, const std::string& name, std::string* error) {
    // A nonzero sizeImage limits the stream; zero means it runs to the end of the file.
    uint64_t end = in.size();
    if (hd.sizeImage) {
        if (!in.Has(hd.dataOffset, hd.sizeImage))
            return ImageFail(error, name, "truncated compressed data");
        end = hd.dataOffset + hd.sizeImage;
    }
    const bool four = hd.compression == kBiRle4;
    const uint8_t* p = in.At(0);
    uint64_t pos = hd.dataOffset;
    int64_t x = 0, row = 0;
    // Pixels a run leaves out (skipped by a delta or an early end of line)
    // stay transparent.
    auto put = [&](uint32_t index) {
        // Pixels beyond the picture are dropped but x still advances, so an overlong run or a
        // delta past the edge writes nothing out of range.
        if (x < hd.w && row < hd.h) RowOf(base, pitch, hd, row)[x] = palette[index];
        ++x;
    };
    for (;;) {
        // pos never passes end (each advance is checked first), so end - pos cannot wrap.
        if (end - pos < 2) return ImageFail(error, name, "compressed data ends without an end mark");
        uint32_t a = p[pos], b = p[pos + 1];
        pos += 2;
        if (a > 0) {
            // An RLE4 run alternates the high and low nibble of b, e.g. a = 3, b = 0x12 gives
            // indices 1, 2, 1.
            for (uint32_t i = 0; i < a; ++i) put(four ? (i & 1 ? b & 15 : b >> 4) : b);
            continue;
        }
        if (b == 0) {  // end of line
            x = 0;
            ++row;
        } else if (b == 1) {  // end of picture
            return true;
        } else if (b == 2) {  // move right and down
            if (end - pos < 2) return ImageFail(error, name, "truncated compressed data");
            x += p[pos];
            // A delta may move row past h; later pixels are then dropped by put.
            row += p[pos + 1];
            pos += 2;
        } else {  // b literal pixels, padded to 16 bits
            // RLE4 literals pack two pixels a byte, e.g. b = 5 takes 3 bytes, padded to 4.
            uint64_t bytes = four ? (b + 1) / 2 : b;
            uint64_t padded = (bytes + 1) & ~uint64_t(1);
            if (end - pos < padded) return ImageFail(error, name, "truncated compressed data");
            for (uint32_t i = 0; i < b; ++i)
                put(four ? (i & 1 ? p[pos + i / 2] & 15 : p[pos + i / 2] >> 4) : p[pos + i]);
            pos += padded;
        }
    }
}

// Uncompressed rows; the caller has checked that they are all in the file.
bool DecodeRows(const Bytes& in, const BmpHeader& hd, const uint32_t palette[256], uint32_t* base,
                size_t pitch, const std::string& name, std::string* error) {
    const uint64_t stride = Stride(hd);

    // Masked (16 and 32-bit) pixels.
    Channel ch[4];
    bool alphaChannel = false;
    if (hd.bits == 16 || hd.bits == 32) {
        uint32_t m[4];
        // BI_RGB defaults: 16-bit is 5-5-5 with no alpha, 32-bit is 8-8-8 with the top byte as
        // alpha.
        if (hd.compression == kBiRgb) {
            if (hd.bits == 16) {
                m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F, m[3] = 0;
            } else {
                m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF, m[3] = 0xFF000000u;
            }
        } else {
            std::memcpy(m, hd.masks, sizeof m);
            // Header masks without an alpha mask give no alpha channel.
            if (!hd.hasAlphaMask) m[3] = 0;
        }
        for (int i = 0; i < 4; ++i)
            if (!ch[i].Set(m[i])) return ImageFail(error, name, "bad colour mask");
        alphaChannel = ch[3].bits > 0;
    }

    uint32_t alphaSeen = 0;
    const int w = int(hd.w);
    for (int64_t r = 0; r < hd.h; ++r) {
        // DecodeBmp has already checked that every row's pixels lie within the file.
        const uint8_t* s = in.At(hd.dataOffset + uint64_t(r) * stride);
        uint32_t* d = RowOf(base, pitch, hd, r);
        switch (hd.bits) {
        case 1:
            // 1-bit pixels are packed most significant bit first.
            for (int x = 0; x < w; ++x) d[x] = palette[(s[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            // 4-bit pixels take the high nibble first.
            for (int x = 0; x < w; ++x) d[x] = palette[(s[x >> 1] >> (x & 1 ? 0 : 4)) & 15];
            break;
        case 8:
            for (int x = 0; x < w; ++x) d[x] = palette[s[x]];
            break;
        case 24:
            for (int x = 0; x < w; ++x, s += 3)
                d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            break;
        default: {
            const int bytes = int(hd.bits / 8);
            for (int x = 0; x < w; ++x, s += bytes) {
                // Pixels are little-endian, 2 or 4 bytes each.
                uint32_t v = bytes == 2 ? uint32_t(s[0] | s[1] << 8)
                                        : uint32_t(s[0]) | uint32_t(s[1]) << 8 |
                                              uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24;
                // Without an alpha channel every pixel is opaque.
                uint32_t a = alphaChannel ? ch[3].Get(v) : 0xFF;
                alphaSeen |= a;
                d[x] = a << 24 | ch[0].Get(v) << 16 | ch[1].Get(v) << 8 | ch[2].Get(v);
            }
            break;
        }
        }
    }
    // Many writers leave the fourth byte zero: such a picture is opaque.
    if (alphaChannel && alphaSeen == 0) {
        // Rows are walked in memory order here, since every row is changed whatever the file's
        // orientation.
        for (int64_t y = 0; y < hd.h; ++y) {
            uint32_t* d = base + size_t(y) * pitch;
            for (int x = 0; x < w; ++x) d[x] |= 0xFF000000u;
        }
    }
    return true;
}

}  // namespace

// Parses the header, reads the palette for up to 8 bits, checks that uncompressed data is all
// present, then allocates through alloc and decodes RLE or plain rows into it.
bool DecodeBmp(const uint8_t* data, size_t size, const std::string& name,
               const PixelAllocator& alloc, std::string* error) {
    Bytes in(data, size);
    BmpHeader hd;
    if (!ParseHeader(in, name, &hd, error)) return false;
    uint32_t palette[256];
    // Pictures above 8 bits leave palette unfilled; their decoding never reads it.
    if (hd.bits <= 8 && !ReadPalette(in, hd, name, palette, error)) return false;
    const bool rle = hd.compression == kBiRle8 || hd.compression == kBiRle4;
    // Uncompressed data is checked before the picture is allocated.
    if (!rle) {
        // The last row's padding may be left out; the pixels may not.
        const uint64_t rowBytes = (uint64_t(hd.w) * hd.bits + 7) / 8;
        // h is at least 1 here; e.g. w = 3 at 24 bits and h = 2 needs 12 + 9 = 21 bytes.
        if (!in.Has(hd.dataOffset, Stride(hd) * uint64_t(hd.h - 1) + rowBytes))
            return ImageFail(error, name, "truncated pixel data");
    }
    size_t pitch = 0;
    // RLE data is only checked while decoding, so a broken RLE stream fails after allocation; the
    // callers then clear the half-filled picture.
    uint32_t* base = alloc(int(hd.w), int(hd.h), &pitch);
    if (!base) return ImageFail(error, name, "out of memory");
    return rle ? DecodeRle(in, hd, palette, base, pitch, name, error)
               : DecodeRows(in, hd, palette, base, pitch, name, error);
}

}  // namespace kove
