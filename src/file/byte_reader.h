// A bounds-checked little-endian reader over bytes in memory. Every read
// either succeeds completely or fails and leaves the position unchanged;
// nothing reads past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace kove {

// Little-endian loads and stores that work on any host byte order and any alignment.
inline uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void StoreU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

class ByteReader {
public:
    // Only the pointer is kept, so the bytes must outlive the reader.
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Size() const { return size_; }
    size_t Position() const { return pos_; }
    // This never underflows, because every move keeps pos_ within size_.
    size_t Remaining() const { return size_ - pos_; }
    const uint8_t* Data() const { return data_; }

    bool Seek(size_t pos) {
        // Seeking to Size() is allowed and leaves nothing to read.
        if (pos > size_) return false;
        pos_ = pos;
        return true;
    }
    bool Skip(size_t n) {
        // n is compared with Remaining instead of being added to pos_, so a huge n cannot wrap.
        if (n > Remaining()) return false;
        pos_ += n;
        return true;
    }
    bool U8(uint8_t* v) {
        if (Remaining() < 1) return false;
        *v = data_[pos_++];
        return true;
    }
    bool U16(uint16_t* v) {
        if (Remaining() < 2) return false;
        *v = LoadU16(data_ + pos_);
        pos_ += 2;
        return true;
    }
    bool U32(uint32_t* v) {
        if (Remaining() < 4) return false;
        *v = LoadU32(data_ + pos_);
        pos_ += 4;
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u;
        if (!U32(&u)) return false;
        *v = int32_t(u);
        return true;
    }
    // A view of the next n bytes.
    bool Bytes(size_t n, const uint8_t** out) {
        if (n > Remaining()) return false;
        *out = data_ + pos_;
        pos_ += n;
        return true;
    }
    // A zero-terminated string; fails when no terminator is left.
    bool CString(std::string* out) {
        if (Remaining() == 0) return false;
        // The string leaves out the terminator and the position moves past it; a zero byte at the
        // current position gives an empty string.
        const void* end = std::memchr(data_ + pos_, 0, Remaining());
        if (!end) return false;
        size_t n = size_t(static_cast<const uint8_t*>(end) - (data_ + pos_));
        out->assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n + 1;
        return true;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace kove
