// Writers for the archive tests: packed-picture token streams written
// token by token, compiled scripts, pictures, and files in a private
// folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "file/archive.h"
#include "file/byte_reader.h"
#include "file/packed_image.h"
#include "platform/os.h"

namespace kove::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Repeat(size_t n, uint8_t b) { return Bytes(n, b); }
// Joins the parts in the given order; an empty list gives no bytes.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An LZ stream written token by token from the byte layout: a control
// byte before every group of eight tokens, bits from the top.
class LzTokens {
public:
    // A clear control bit, then the byte itself.
    LzTokens& Literal(uint8_t b) {
        Bit(false);
        out_.push_back(b);
        return *this;
    }
    LzTokens& Literals(const Bytes& bytes) {
        for (uint8_t b : bytes) Literal(b);
        return *this;
    }
    // Sets a control bit, writes a byte with low bits 3 and (size - 9) above them, then the bytes;
    // 12 bytes give ((12-9)<<2)|3 = 0x0F. Up to 40 bytes the top bit of that byte stays clear.
    LzTokens& Run(const Bytes& bytes) {  // 9..40 bytes
        Bit(true);
        out_.push_back(uint8_t(((bytes.size() - 9) << 2) | 3));
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Low two bits hold len - 2 (0..2, so 3 stays with Run) and the bits above hold dist - 1; dist
    // 5, len 3 gives (4<<2)|1 = 0x11.
    LzTokens& Short(unsigned dist, unsigned len) {  // 1..32, 2..4
        Bit(true);
        out_.push_back(uint8_t(((dist - 1) << 2) | (len - 2)));
        return *this;
    }
    // 0x80 plus the top six bits of dist - 1, then its low four bits over len - 3; dist 100, len 5
    // (dist - 1 = 0x63) gives 0x86, 0x32.
    LzTokens& Medium(unsigned dist, unsigned len) {  // 1..1024, 3..18
        Bit(true);
        out_.push_back(uint8_t(0x80 | ((dist - 1) >> 4)));
        out_.push_back(uint8_t((((dist - 1) & 15) << 4) | (len - 3)));
        return *this;
    }
    // 0xC0 plus the top six of fourteen bits of dist - 1, then its low byte, then the length byte
    // as passed; dist 16384 gives 0xFF, 0xFF.
    LzTokens& Long(unsigned dist, uint8_t lengthByte) {  // 1..16384
        Bit(true);
        out_.push_back(uint8_t(0xC0 | ((dist - 1) >> 8)));
        out_.push_back(uint8_t((dist - 1) & 0xFF));
        out_.push_back(lengthByte);
        return *this;
    }
    const Bytes& bytes() const { return out_; }

private:
    // A new zero control byte goes before the token's own bytes once eight bits are used, which
    // also covers the first token. Coded bits are set from the top, so a Literal then a Short give
    // 0x40.
    void Bit(bool coded) {
        if (bits_ == 8) {
            ctrl_ = out_.size();
            out_.push_back(0);
            bits_ = 0;
        }
        if (coded) out_[ctrl_] |= uint8_t(0x80 >> bits_);
        ++bits_;
    }
    Bytes out_;
    // Index in out_ of the control byte the current group fills.
    size_t ctrl_ = 0;
    // Starting at 8 makes the first token open a control byte; an empty stream has no bytes at
    // all.
    int bits_ = 8;
};

// A packed-picture entry around a packed stream.
inline Bytes PackedEntry(uint16_t w, uint16_t h, uint8_t flags, const Bytes& packed, uint32_t lzLength = 0,
                         uint8_t bytesPerPixel = 4) {
    // packedLength always comes from the stream's size. The header is written into the first
    // kPackedImageHeaderSize bytes and the stream follows.
    PackedImageHeader hd;
    hd.flags = flags;
    hd.bytesPerPixel = bytesPerPixel;
    hd.packedLength = uint32_t(packed.size());
    hd.lzLength = lzLength;
    hd.width = w;
    hd.height = h;
    Bytes out(kPackedImageHeaderSize);
    WritePackedImageHeader(hd, out.data());
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

// A compiled script in the stored layout.
struct ScriptSource {
    Bytes code;
    std::vector<uint16_t> labelOffsets;
    std::vector<std::string> strings;
    std::vector<std::string> labelNames;
    uint16_t lines = 1;
};
// Body: code, label offsets low byte first, then strings and label names each ended by a zero
// byte. Header: body size at 0, code size at 4, the two list counts at 8 and 10, lines at 12;
// bytes 14-15 stay zero.
inline Bytes CompiledScriptBytes(const ScriptSource& s) {
    Bytes body = s.code;
    for (uint16_t off : s.labelOffsets) {
        body.push_back(uint8_t(off));
        body.push_back(uint8_t(off >> 8));
    }
    for (const auto* list : {&s.strings, &s.labelNames})
        for (const std::string& str : *list) {
            body.insert(body.end(), str.begin(), str.end());
            body.push_back(0);
        }
    // The label offset count is not stored; only the code, strings and label names are counted in
    // the header.
    Bytes out(16 + body.size());
    std::copy(body.begin(), body.end(), out.begin() + 16);
    StoreU32(out.data(), uint32_t(body.size()));
    StoreU32(out.data() + 4, uint32_t(s.code.size()));
    StoreU16(out.data() + 8, uint16_t(s.strings.size()));
    StoreU16(out.data() + 10, uint16_t(s.labelNames.size()));
    StoreU16(out.data() + 12, s.lines);
    return out;
}

// A picture of w × h pixels from a function of (x, y).
struct Picture {
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
};
// Row-major, pixel (x, y) at y*w + x, and sizes are multiplied as size_t.
template <typename F>
Picture MakePicture(int w, int h, F f) {
    Picture p{w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.pixels[size_t(y) * size_t(w) + size_t(x)] = f(x, y);
    return p;
}

// The row stride is w pixels. A failed encode fails the test but still returns whatever out holds.
inline Bytes EncodePicture(const Picture& p, PackedEncodeOptions options = {}, PackedEncodeStats* stats = nullptr) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(EncodePackedImage(p.w, p.h, p.pixels.data(), size_t(p.w), options, &out, &error, stats)) << error;
    return out;
}

// A private folder removed after the test.
class TempFolder {
public:
    // The creation check uses EXPECT, so a failure does not stop the test.
    TempFolder() { EXPECT_TRUE(dir_.Create()); }
    const std::string& path() const { return dir_.Path(); }
    std::string File(const std::string& name) const { return dir_.Path() + "/" + name; }
    // Creates or truncates the file and returns its full path.
    std::string Write(const std::string& name, const Bytes& data) const {
        std::string p = File(name);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return p;
    }
    // Static, so it can rewrite any path, not only ones in the folder.
    static void Overwrite(const std::string& path, const Bytes& data) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    std::string SubFolder(const std::string& name) const {
        std::string p = File(name);
        EXPECT_TRUE(MakeDirectories(p));
        return p;
    }

private:
    TempDirectory dir_;
};

// A missing or unreadable file gives empty bytes, the same as an empty file.
inline Bytes ReadFile(const std::string& path) {
    auto data = ReadWholeFile(path);
    return data ? *data : Bytes{};
}

}  // namespace kove::testing
