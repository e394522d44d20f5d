// Small writers of BMP and PNG files for tests and fuzz seeds: they write
// the variants our own encoder never makes (palettes, RLE, colour masks,
// other headers; PNG colour types, bit depths, interlacing, tRNS), byte by
// byte, so a test can say exactly what a file holds.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kove::testing {

inline void PutLe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
inline void PutBe(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// ---------------------------------------------------------------------------
// BMP

struct BmpFileLayout {
    int w = 0, h = 0;
    int bits = 24;
    uint32_t compression = 0;  // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    bool topDown = false;
    uint32_t headerSize = 40;  // 12 (core), 40, 56, 108 (V4), 124 (V5)
    std::vector<uint32_t> palette{};  // 0x00RRGGBB
    // Red, green, blue (and alpha) masks: inside a header of 56 bytes or
    // more, otherwise written after the 40-byte header.
    std::vector<uint32_t> masks{};
    std::vector<uint8_t> data{};  // the pixel data as stored (rows or RLE codes)
};

// Byte offsets of header fields a test may overwrite.
constexpr size_t kBmpDataOffsetAt = 10, kBmpWidthAt = 18, kBmpHeightAt = 22, kBmpBitsAt = 28,
                 kBmpCompressionAt = 30, kBmpColoursUsedAt = 46;

inline std::vector<uint8_t> WriteBmp(const BmpFileLayout& s) {
    std::vector<uint8_t> head;
    PutLe(head, s.headerSize, 4);
    if (s.headerSize == 12) {
        PutLe(head, s.w, 2);
        PutLe(head, s.h, 2);
        PutLe(head, 1, 2);
        PutLe(head, s.bits, 2);
    } else {
        PutLe(head, uint32_t(s.w), 4);
        PutLe(head, uint32_t(s.topDown ? -s.h : s.h), 4);
        PutLe(head, 1, 2);
        PutLe(head, s.bits, 2);
        PutLe(head, s.compression, 4);
        PutLe(head, s.compression == 1 || s.compression == 2 ? s.data.size() : 0, 4);
        PutLe(head, 2835, 4);
        PutLe(head, 2835, 4);
        PutLe(head, s.palette.size(), 4);
        PutLe(head, 0, 4);
        if (s.headerSize > 40)
            for (size_t i = 0; i < 4; ++i) PutLe(head, i < s.masks.size() ? s.masks[i] : 0, 4);
        head.resize(s.headerSize, 0);
        if (s.headerSize == 40)
            for (uint32_t m : s.masks) PutLe(head, m, 4);
    }
    for (uint32_t c : s.palette) PutLe(head, c, s.headerSize == 12 ? 3 : 4);
    std::vector<uint8_t> out = {'B', 'M'};
    PutLe(out, 14 + head.size() + s.data.size(), 4);
    PutLe(out, 0, 4);
    PutLe(out, 14 + head.size(), 4);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), s.data.begin(), s.data.end());
    return out;
}

// Plain BMP rows (bottom row first unless topDown), padded to 32 bits;
// value(x, y) is the palette index or the pixel value (little-endian).
inline std::vector<uint8_t> BmpRows(int w, int h, int bits, bool topDown,
                                    const std::function<uint32_t(int x, int y)>& value) {
    const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
    std::vector<uint8_t> out;
    for (int r = 0; r < h; ++r) {
        const int y = topDown ? r : h - 1 - r;
        std::vector<uint8_t> row(stride, 0);
        for (int x = 0; x < w; ++x) {
            uint32_t v = value(x, y);
            if (bits < 8) {
                const size_t bit = size_t(x) * bits;
                row[bit / 8] |= uint8_t(v << (8 - bits - bit % 8));
            } else {
                for (int i = 0; i < bits / 8; ++i) row[size_t(x) * (bits / 8) + i] = uint8_t(v >> (8 * i));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// ---------------------------------------------------------------------------
// PNG (deflate "stored" blocks: no compression, nothing to get wrong)

inline uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

inline void PngChunk(std::vector<uint8_t>& out, const char type[5], const std::vector<uint8_t>& data) {
    PutBe(out, data.size(), 4);
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBe(out, Crc32(out.data() + start, out.size() - start), 4);
}

inline std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out = {0x78, 0x01};
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(raw.size() - pos, 65535);
        out.push_back(pos + n == raw.size() ? 1 : 0);
        PutLe(out, n, 2);
        PutLe(out, ~n & 0xFFFF, 2);
        out.insert(out.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBe(out, b << 16 | a, 4);
    return out;
}

struct PngFileLayout {
    int w = 0, h = 0;
    int depth = 8;
    int colourType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    bool interlaced = false;
    std::vector<uint8_t> palette{};  // PLTE: R, G, B per entry
    std::vector<uint8_t> trns{};     // tRNS chunk data as stored
    std::vector<uint16_t> samples{};  // w * h * channels, rows top first
};

inline int PngChannels(int colourType) {
    switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

inline std::vector<uint8_t> WritePng(const PngFileLayout& s) {
    const int ch = PngChannels(s.colourType);
    // The rows of one sub-picture, each with filter byte 0.
    auto rows = [&](int x0, int y0, int dx, int dy, std::vector<uint8_t>& raw) {
        for (int y = y0; y < s.h; y += dy) {
            raw.push_back(0);
            std::vector<uint8_t> row;
            int bit = 0;
            for (int x = x0; x < s.w; x += dx) {
                for (int c = 0; c < ch; ++c) {
                    uint16_t v = s.samples[(size_t(y) * s.w + x) * ch + c];
                    if (s.depth == 16) {
                        PutBe(row, v, 2);
                    } else if (s.depth == 8) {
                        row.push_back(uint8_t(v));
                    } else {
                        if (bit % 8 == 0) row.push_back(0);
                        row.back() |= uint8_t(v << (8 - s.depth - bit % 8));
                        bit += s.depth;
                    }
                }
            }
            raw.insert(raw.end(), row.begin(), row.end());
        }
    };
    std::vector<uint8_t> raw;
    if (!s.interlaced) {
        rows(0, 0, 1, 1, raw);
    } else {
        static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : kPass)
            if (p[0] < s.w && p[1] < s.h) rows(p[0], p[1], p[2], p[3], raw);
    }
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    PutBe(ihdr, uint32_t(s.w), 4);
    PutBe(ihdr, uint32_t(s.h), 4);
    ihdr.push_back(uint8_t(s.depth));
    ihdr.push_back(uint8_t(s.colourType));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(s.interlaced ? 1 : 0);
    PngChunk(out, "IHDR", ihdr);
    if (!s.palette.empty()) PngChunk(out, "PLTE", s.palette);
    if (!s.trns.empty()) PngChunk(out, "tRNS", s.trns);
    PngChunk(out, "IDAT", ZlibStored(raw));
    PngChunk(out, "IEND", {});
    return out;
}

}  // namespace kove::testing
