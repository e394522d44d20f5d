#include "file/packed_image.h"

#include <algorithm>
#include <cstring>

#include "file/byte_reader.h"

namespace kove {

namespace {

bool Problem(std::string* problem, const char* what) {
    if (problem) *problem = what;
    return false;
}

bool Named(std::string* error, const std::string& name, const std::string& what) {
    if (error) *error = name + ": " + what;
    return false;
}

// The longest stream the LZ stage could have to fill for a picture of
// rawLength bytes: a run-length stream never needs more than three bytes
// per output byte (a one-byte run is three bytes long).
uint64_t MaxLzLength(uint64_t rawLength) { return rawLength * 3 + 64; }
// The most bytes a stage can make from n bytes: LZ makes at most 32768
// from a control byte and eight 3-byte tokens; a 6-byte run makes at most
// 32768. Checked before anything is allocated, so a short entry cannot
// claim a huge picture.
uint64_t MaxLzOutput(uint64_t n) { return n * 1311 + 32768; }
uint64_t MaxRunLengthOutput(uint64_t n) { return n * 5462 + 32768; }

// ---------------------------------------------------------------------------
// LZ match copies. Source and destination may overlap: the bytes repeat
// with the period `dist`.

inline void CopyMatch(uint8_t* op, size_t dist, size_t len, size_t roomAfter) {
    const uint8_t* src = op - dist;
    if (dist >= 16 && roomAfter >= len + 16) {
        // Whole 16-byte blocks; each block's source is complete before it
        // is read because dist >= 16. The tail overshoot lands in output
        // that later tokens overwrite.
        for (size_t i = 0; i < len; i += 16) std::memcpy(op + i, src + i, 16);
        return;
    }
    if (dist >= 8 && roomAfter >= len + 8) {
        for (size_t i = 0; i < len; i += 8) std::memcpy(op + i, src + i, 8);
        return;
    }
    if (dist >= len) {
        std::memcpy(op, src, len);
        return;
    }
    if (len <= 16) {
        for (size_t i = 0; i < len; ++i) op[i] = src[i];
        return;
    }
    // The pattern doubles with each copy: out[x] = out[x - k·dist].
    uint8_t* p = op;
    while (len > 0) {
        size_t n = std::min(len, size_t(p - src));
        std::memcpy(p, src, n);
        p += n;
        len -= n;
    }
}

// Bytes a coded token needs after its first byte b (a literal run's
// bytes not counted).
inline size_t TokenExtraBytes(unsigned b) { return b < 0x80 ? 0 : b < 0xC0 ? 1 : 2; }

// Distance and length of a match token whose first byte b (not a literal
// run) was read; ip points at its further bytes, which are there.
inline void ReadMatchToken(unsigned b, const uint8_t*& ip, size_t* dist, size_t* len) {
    if (b < 0x80) {
        *dist = (b >> 2) + 1;
        *len = (b & 3) + 2;
    } else if (b < 0xC0) {
        const unsigned c = *ip++;
        *dist = ((b & 0x3F) << 4) + (c >> 4) + 1;
        *len = (c & 0x0F) + 3;
    } else {
        const unsigned c = ip[0], d = ip[1];
        ip += 2;
        *dist = ((b & 0x3F) << 8) + c + 1;
        *len = d == 0xFF ? 4096 : d == 0xFE ? 1024 : d == 0xFD ? 256 : d + 3;
    }
}

inline bool IsLiteralRun(unsigned b) { return b < 0x80 && (b & 3) == 3; }

}  // namespace

// ---------------------------------------------------------------------------
// Decoding

bool PackedLzDecode(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t target,
                    std::string* problem) {
    const uint8_t* ip = src;
    const uint8_t* const iend = src + srcSize;
    uint8_t* op = dst;
    uint8_t* const oend = dst + target;
    // The control bits not used yet, most significant first, in the top
    // byte of ctrl.
    uint32_t ctrl = 0;
    int bits = 0;

    // Fast loop: while the input holds any token with room to over-read
    // and the output has room for the longest match with room to
    // over-write, tokens are decoded without bounds checks (matches are
    // still checked against the start of the output).
    constexpr ptrdiff_t kFastIn = 64, kFastOut = 4096 + 64;
    while (iend - ip >= kFastIn && oend - op >= kFastOut) {
        if (bits == 0) {
            ctrl = uint32_t(*ip++) << 24;
            bits = 8;
        }
        // A stretch of literals is one 8-byte copy.
        int lits = ctrl ? __builtin_clz(ctrl) : 32;
        if (lits > 0) {
            if (lits > bits) lits = bits;
            std::memcpy(op, ip, 8);
            op += lits;
            ip += lits;
            ctrl <<= lits;
            bits -= lits;
            continue;
        }
        ctrl <<= 1;
        --bits;
        const unsigned b = *ip++;
        if (IsLiteralRun(b)) {
            const size_t n = (b >> 2) + 9;
            std::memcpy(op, ip, 16);
            std::memcpy(op + 16, ip + 16, 16);
            std::memcpy(op + 32, ip + 32, 8);
            op += n;
            ip += n;
            continue;
        }
        size_t dist, len;
        ReadMatchToken(b, ip, &dist, &len);
        if (dist > size_t(op - dst)) return Problem(problem, "a match reaches before the start of the picture");
        CopyMatch(op, dist, len, size_t(oend - op));
        op += len;
    }

    // Careful loop for the last bytes of either side.
    while (op < oend) {
        if (bits == 0) {
            if (ip == iend) return Problem(problem, "packed data ends early");
            ctrl = uint32_t(*ip++) << 24;
            bits = 8;
        }
        const bool coded = ctrl & 0x80000000u;
        ctrl <<= 1;
        --bits;
        if (ip == iend) return Problem(problem, "packed data ends early");
        if (!coded) {
            *op++ = *ip++;
            continue;
        }
        const unsigned b = *ip++;
        if (IsLiteralRun(b)) {
            const size_t n = (b >> 2) + 9;
            if (size_t(iend - ip) < n) return Problem(problem, "packed data ends early");
            const size_t keep = std::min(n, size_t(oend - op));
            std::memcpy(op, ip, keep);
            op += keep;
            ip += n;
            continue;
        }
        if (size_t(iend - ip) < TokenExtraBytes(b)) return Problem(problem, "packed data ends early");
        size_t dist, len;
        ReadMatchToken(b, ip, &dist, &len);
        if (dist > size_t(op - dst)) return Problem(problem, "a match reaches before the start of the picture");
        const size_t room = size_t(oend - op);
        if (len > room) len = room;
        CopyMatch(op, dist, len, room);
        op += len;
    }
    return true;
}

bool PackedRunLengthDecode(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t rawLength,
                           std::string* problem) {
    const uint8_t* ip = src;
    const uint8_t* const iend = src + srcSize;
    uint8_t* op = dst;
    uint8_t* const oend = dst + rawLength;
    while (op < oend) {
        if (ip == iend) return Problem(problem, "run-length data ends early");
        const unsigned b = *ip++;
        if (b < 0x80) {
            const size_t n = b + 1;
            if (size_t(iend - ip) < n) return Problem(problem, "run-length data ends early");
            if (n > size_t(oend - op)) return Problem(problem, "a run-length copy passes the end of the picture");
            if (iend - ip >= 128 && oend - op >= 128) {
                // Room for whole 16-byte blocks; the overshoot is
                // overwritten by what follows.
                for (size_t k = 0; k < n; k += 16) std::memcpy(op + k, ip + k, 16);
            } else {
                std::memcpy(op, ip, n);
            }
            op += n;
            ip += n;
            continue;
        }
        if (ip == iend) return Problem(problem, "run-length data ends early");
        size_t count = ((b & 0x1F) << 8) + *ip++ + 1;
        const size_t unit = ((b >> 5) & 3) + 1;
        if (size_t(iend - ip) < unit) return Problem(problem, "run-length data ends early");
        const uint8_t* value = ip;
        ip += unit;
        count = std::min(count, size_t(oend - op) / unit);
        const size_t bytes = count * unit;
        if (bytes == 0) continue;
        if (unit == 1 && bytes <= 32 && oend - op >= 32) {
            uint8_t fill[32];
            std::memset(fill, value[0], 32);
            std::memcpy(op, fill, 32);
        } else if (unit == 1) {
            std::memset(op, value[0], bytes);
        } else if (unit == 4 && count <= 8) {
            uint32_t v;
            std::memcpy(&v, value, 4);
            for (size_t k = 0; k < count; ++k) std::memcpy(op + 4 * k, &v, 4);
        } else {
            std::memcpy(op, value, unit);
            // Doubling copies of the pattern already written.
            size_t done = unit;
            while (done < bytes) {
                size_t m = std::min(done, bytes - done);
                std::memcpy(op + done, op, m);
                done += m;
            }
        }
        op += bytes;
    }
    return true;
}

void PackedDeltaDecode(uint8_t* data, size_t size) {
    // A running sum per byte lane. Four pixels at a time: a prefix sum
    // inside the block (shift by one pixel and add, shift by two and add),
    // then the last pixel of the block before added to all four.
    using V = uint8_t __attribute__((vector_size(16)));
    const V zero = {};
    V prev = {};
    size_t i = 0;
    for (; i + 16 <= size; i += 16) {
        V v;
        std::memcpy(&v, data + i, 16);
        v += __builtin_shufflevector(zero, v, 0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27);
        v += __builtin_shufflevector(zero, v, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
        v += prev;
        std::memcpy(data + i, &v, 16);
        prev = __builtin_shufflevector(v, v, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15);
    }
    for (; i < size; ++i)
        if (i >= 4) data[i] = uint8_t(data[i] + data[i - 4]);
}

bool ReadPackedImageHeader(const uint8_t* data, size_t size, const std::string& name,
                           PackedImageHeader* out, std::string* error) {
    if (size < kPackedImageHeaderSize) return Named(error, name, "packed picture header is cut short");
    PackedImageHeader h;
    h.flags = data[2];
    h.bytesPerPixel = data[3];
    h.packedLength = LoadU32(data + 4);
    h.lzLength = LoadU32(data + 8);
    h.width = LoadU16(data + 12);
    h.height = LoadU16(data + 14);
    if (h.bytesPerPixel != 4)
        return Named(error, name, "packed picture has " + std::to_string(h.bytesPerPixel) +
                                      " bytes per pixel (only 4 is supported)");
    if (h.width == 0 || h.height == 0) return Named(error, name, "packed picture is empty");
    if (h.width > kMaxDecodeSide || h.height > kMaxDecodeSide ||
        int64_t(h.width) * h.height > kMaxDecodePixels)
        return Named(error, name, "packed picture of " + std::to_string(h.width) + "x" +
                                      std::to_string(h.height) + " is too large");
    if (h.packedLength > size - kPackedImageHeaderSize)
        return Named(error, name, "packed length passes the end of the entry");
    const bool rle = h.flags & kPackedFlagRunLength;
    if (rle && h.lzLength > MaxLzLength(h.RawLength()))
        return Named(error, name, "LZ length is larger than any picture of its size needs");
    if ((rle ? h.lzLength : h.RawLength()) > MaxLzOutput(h.packedLength) ||
        (rle && h.RawLength() > MaxRunLengthOutput(h.lzLength)))
        return Named(error, name, "packed data is too short for a picture of its size");
    *out = h;
    return true;
}

void WritePackedImageHeader(const PackedImageHeader& h, uint8_t out[kPackedImageHeaderSize]) {
    out[0] = 0;
    out[1] = 0;
    out[2] = h.flags;
    out[3] = h.bytesPerPixel;
    StoreU32(out + 4, h.packedLength);
    StoreU32(out + 8, h.lzLength);
    StoreU16(out + 12, h.width);
    StoreU16(out + 14, h.height);
}

bool DecodePackedImageInto(const uint8_t* data, size_t size, const std::string& name, uint8_t* dst,
                           size_t dstSize, std::string* error) {
    PackedImageHeader h;
    if (!ReadPackedImageHeader(data, size, name, &h, error)) return false;
    const size_t raw = size_t(h.RawLength());
    if (dstSize != raw) return Named(error, name, "output buffer does not match the picture size");
    const uint8_t* packed = data + kPackedImageHeaderSize;
    std::string problem;
    if (h.flags & kPackedFlagRunLength) {
        std::vector<uint8_t> lz(h.lzLength);
        if (!PackedLzDecode(packed, h.packedLength, lz.data(), lz.size(), &problem) ||
            !PackedRunLengthDecode(lz.data(), lz.size(), dst, raw, &problem))
            return Named(error, name, problem);
    } else if (!PackedLzDecode(packed, h.packedLength, dst, raw, &problem)) {
        return Named(error, name, problem);
    }
    if (h.flags & kPackedFlagDelta) PackedDeltaDecode(dst, raw);
    return true;
}

bool DecodePackedImage(const uint8_t* data, size_t size, const std::string& name, DecodedImage* out,
                       std::string* error) {
    PackedImageHeader h;
    if (!ReadPackedImageHeader(data, size, name, &h, error)) return false;
    // Decoded straight into the caller's picture: a picture decoded again
    // at the same size reuses its memory.
    out->w = h.width;
    out->h = h.height;
    out->pixels.resize(size_t(h.width) * h.height);
    if (DecodePackedImageInto(data, size, name, reinterpret_cast<uint8_t*>(out->pixels.data()),
                              out->pixels.size() * 4, error))
        return true;
    *out = DecodedImage{};
    return false;
}

// ---------------------------------------------------------------------------
// Encoding

namespace {

constexpr size_t kLzWindow = 16384;  // the longest distance a token can hold
constexpr size_t kLzMaxLen = 4096;   // the longest match a token can hold
constexpr int kLzHashBits = 16;
constexpr int kLzMaxChain = 64;

inline uint32_t Hash4(const uint8_t* p) {
    return (LoadU32(p) * 2654435761u) >> (32 - kLzHashBits);
}
inline uint32_t Hash12(const uint8_t* p) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    b = LoadU32(p + 8);
    return uint32_t(((a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full)) >> (64 - kLzHashBits));
}

// Length of the common prefix of a and b, at most max.
inline size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t max) {
    size_t k = 0;
    while (k + 8 <= max) {
        uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        if (x != y) return k + size_t(__builtin_ctzll(x ^ y) / 8);
        k += 8;
    }
    while (k < max && a[k] == b[k]) ++k;
    return k;
}

// How a match is written: a sequence of tokens, then leftover bytes that
// no token can hold (written as literals).
enum class TokenKind : uint8_t { Short, Medium, Long };
struct MatchToken {
    TokenKind kind;
    uint16_t len;
};
struct MatchPlan {
    MatchToken tokens[24];
    int count = 0;
    int leftover = 0;
    int bits = 0;  // cost, literals counted at 9 bits each
};

MatchPlan PlanMatch(size_t dist, size_t len) {
    MatchPlan plan;
    while (len > 0) {
        if (dist <= 32 && len >= 2 && len <= 4) {
            plan.tokens[plan.count++] = {TokenKind::Short, uint16_t(len)};
            plan.bits += 9;
            return plan;
        }
        if (dist <= 1024 && len >= 3 && len <= 18) {
            plan.tokens[plan.count++] = {TokenKind::Medium, uint16_t(len)};
            plan.bits += 17;
            return plan;
        }
        if (len < 3) break;
        size_t c = len >= 4096 ? 4096 : len >= 1024 ? 1024 : len >= 256 ? 256 : len;
        // 256 + 1 or 2 bytes is better written as 255 + 2 or 3.
        if (c == 256 && len - c > 0 && len - c < 3) c = 255;
        plan.tokens[plan.count++] = {TokenKind::Long, uint16_t(c)};
        plan.bits += 25;
        len -= c;
    }
    plan.leftover = int(len);
    plan.bits += 9 * int(len);
    return plan;
}

struct Candidate {
    size_t dist = 0, len = 0;
    int gain = 0;  // bits saved against literals
};

class LzWriter {
public:
    LzWriter(std::vector<uint8_t>* out, PackedEncodeStats* stats) : out_(*out), stats_(stats) {}

    void Literal(uint8_t b) { pending_.push_back(b); }
    void Literals(const uint8_t* p, size_t n) { pending_.insert(pending_.end(), p, p + n); }

    void Match(const uint8_t* at, size_t dist, size_t len) {
        FlushLiterals();
        MatchPlan plan = PlanMatch(dist, len);
        for (int k = 0; k < plan.count; ++k) {
            const MatchToken& t = plan.tokens[k];
            const unsigned d = unsigned(dist - 1);
            Token(true);
            switch (t.kind) {
                case TokenKind::Short:
                    out_.push_back(uint8_t((d << 2) | (t.len - 2)));
                    if (stats_) ++stats_->shortMatches;
                    break;
                case TokenKind::Medium:
                    out_.push_back(uint8_t(0x80 | (d >> 4)));
                    out_.push_back(uint8_t(((d & 15) << 4) | (t.len - 3)));
                    if (stats_) ++stats_->mediumMatches;
                    break;
                case TokenKind::Long: {
                    out_.push_back(uint8_t(0xC0 | (d >> 8)));
                    out_.push_back(uint8_t(d & 0xFF));
                    uint8_t code = t.len == 4096 ? 0xFF : t.len == 1024 ? 0xFE : t.len == 256 ? 0xFD : uint8_t(t.len - 3);
                    out_.push_back(code);
                    if (stats_) {
                        if (t.len == 4096) ++stats_->long4096;
                        else if (t.len == 1024) ++stats_->long1024;
                        else if (t.len == 256) ++stats_->long256;
                        else ++stats_->longMatches;
                    }
                    break;
                }
            }
        }
        if (plan.leftover > 0) Literals(at + (len - size_t(plan.leftover)), size_t(plan.leftover));
    }

    void Finish() { FlushLiterals(); }

private:
    void Token(bool coded) {
        if (bits_ == 8) {
            ctrlPos_ = out_.size();
            out_.push_back(0);
            bits_ = 0;
        }
        if (coded) out_[ctrlPos_] |= uint8_t(0x80 >> bits_);
        ++bits_;
    }

    // Runs of 9..40 literals cost one byte less per run than single ones
    // (and decode faster); shorter tails go out one by one.
    void FlushLiterals() {
        size_t i = 0, n = pending_.size();
        while (n - i >= 9) {
            size_t run = std::min<size_t>(40, n - i);
            Token(true);
            out_.push_back(uint8_t(((run - 9) << 2) | 3));
            out_.insert(out_.end(), pending_.begin() + ptrdiff_t(i), pending_.begin() + ptrdiff_t(i + run));
            if (stats_) ++stats_->literalRuns;
            i += run;
        }
        for (; i < n; ++i) {
            Token(false);
            out_.push_back(pending_[i]);
            if (stats_) ++stats_->literals;
        }
        pending_.clear();
    }

    std::vector<uint8_t>& out_;
    PackedEncodeStats* stats_;
    std::vector<uint8_t> pending_;
    size_t ctrlPos_ = 0;
    int bits_ = 8;
};

class MatchFinder {
public:
    MatchFinder(const uint8_t* data, size_t size, size_t hintDistance)
        : in_(data), n_(size), hint_(hintDistance),
          head_(size_t(1) << kLzHashBits, -1), prev_(kLzWindow, -1),
          longHead_(size_t(1) << kLzHashBits, -1), longPrev_(kLzWindow, -1) {}

    void Insert(size_t i) {
        if (i + 4 > n_) return;
        uint32_t h = Hash4(in_ + i);
        prev_[i & (kLzWindow - 1)] = head_[h];
        head_[h] = int32_t(i);
        if (i + 12 > n_) return;
        h = Hash12(in_ + i);
        longPrev_[i & (kLzWindow - 1)] = longHead_[h];
        longHead_[h] = int32_t(i);
    }

    Candidate Best(size_t i) const {
        Candidate best;
        const size_t maxLen = std::min(kLzMaxLen, n_ - i);
        if (maxLen < 2) return best;
        auto consider = [&](size_t dist) {
            if (dist == 0 || dist > i || dist > kLzWindow) return;
            const uint8_t* cand = in_ + i - dist;
            if (best.len > 0 && (best.len >= maxLen || cand[best.len] != in_[i + best.len])) return;
            size_t len = MatchLength(cand, in_ + i, maxLen);
            if (len < 2) return;
            int gain = 9 * int(len) - PlanMatch(dist, len).bits;
            if (gain > best.gain || (gain == best.gain && len > best.len)) best = {dist, len, gain};
        };
        // The usual repeats of a picture: the pixel before, the byte
        // before, and the row above.
        consider(4);
        consider(1);
        if (hint_) {
            consider(hint_);
            consider(hint_ + 4);
            consider(hint_ - 4);
        }
        // Two chains: positions with the same next 12 bytes (long
        // matches, not drowned by the many short repeats of flat areas)
        // and with the same next 4.
        auto walk = [&](int32_t cand, const std::vector<int32_t>& prev) {
            for (int depth = 0; cand >= 0 && depth < kLzMaxChain && best.len < maxLen; ++depth) {
                size_t dist = i - size_t(cand);
                if (dist > kLzWindow) break;
                consider(dist);
                cand = prev[size_t(cand) & (kLzWindow - 1)];
            }
        };
        if (i + 12 <= n_) walk(longHead_[Hash12(in_ + i)], longPrev_);
        if (i + 4 <= n_ && best.len < 12) walk(head_[Hash4(in_ + i)], prev_);
        if (best.len < 4) {
            // Short tokens reach 32 bytes back with 2..4 bytes.
            for (size_t d = 1; d <= 32 && d <= i; ++d)
                if (in_[i - d] == in_[i] && in_[i - d + 1] == in_[i + 1]) consider(d);
        }
        return best;
    }

private:
    const uint8_t* in_;
    size_t n_;
    size_t hint_;
    std::vector<int32_t> head_;
    std::vector<int32_t> prev_;
    std::vector<int32_t> longHead_;
    std::vector<int32_t> longPrev_;
};

std::vector<uint8_t> LzEncode(const uint8_t* data, size_t size, size_t hintDistance,
                              PackedEncodeStats* stats) {
    std::vector<uint8_t> out;
    out.reserve(size / 2 + 64);
    LzWriter writer(&out, stats);
    MatchFinder finder(data, size, hintDistance);
    size_t i = 0;
    Candidate cur = size ? finder.Best(0) : Candidate{};
    while (i < size) {
        if (cur.gain <= 0) {
            writer.Literal(data[i]);
            finder.Insert(i);
            ++i;
            if (i < size) cur = finder.Best(i);
            continue;
        }
        // One step of lazy matching: a clearly better match one byte on
        // is worth a literal now.
        finder.Insert(i);
        if (cur.len < 64 && i + 1 < size) {
            Candidate next = finder.Best(i + 1);
            if (next.gain > cur.gain + 9) {
                writer.Literal(data[i]);
                ++i;
                cur = next;
                continue;
            }
        }
        writer.Match(data + i, cur.dist, cur.len);
        for (size_t k = 1; k < cur.len; ++k) finder.Insert(i + k);
        i += cur.len;
        if (i < size) cur = finder.Best(i);
    }
    writer.Finish();
    return out;
}

}  // namespace

std::vector<uint8_t> PackedLzEncode(const uint8_t* data, size_t size, PackedEncodeStats* stats) {
    return LzEncode(data, size, 0, stats);
}

std::vector<uint8_t> PackedRunLengthEncode(const uint8_t* data, size_t size, PackedEncodeStats* stats) {
    std::vector<uint8_t> out;
    out.reserve(size + size / 128 + 16);
    size_t litStart = 0;
    auto flush = [&](size_t end) {
        while (litStart < end) {
            size_t n = std::min<size_t>(128, end - litStart);
            out.push_back(uint8_t(n - 1));
            out.insert(out.end(), data + litStart, data + litStart + n);
            if (stats) ++stats->runCopies;
            litStart += n;
        }
    };
    size_t i = 0;
    while (i < size) {
        size_t bestUnit = 0, bestCount = 0;
        for (size_t u = 1; u <= 4 && i + 2 * u <= size; ++u) {
            size_t m = MatchLength(data + i, data + i + u, size - i - u);
            size_t count = 1 + m / u;
            size_t covered = count * u;
            // A run costs 2 + unit bytes and splits the copy around it.
            if (covered >= (u == 1 ? 8u : 16u) && covered > bestCount * bestUnit) {
                bestUnit = u;
                bestCount = count;
            }
        }
        if (!bestUnit) {
            ++i;
            continue;
        }
        flush(i);
        size_t count = bestCount;
        while (count > 0) {
            size_t c = std::min<size_t>(count, 8192);
            out.push_back(uint8_t(0x80 | ((bestUnit - 1) << 5) | ((c - 1) >> 8)));
            out.push_back(uint8_t((c - 1) & 0xFF));
            out.insert(out.end(), data + i, data + i + bestUnit);
            if (stats) ++stats->runs[bestUnit - 1];
            count -= c;
        }
        i += bestCount * bestUnit;
        litStart = i;
    }
    flush(size);
    return out;
}

void PackedDeltaEncode(uint8_t* data, size_t size) {
    size_t words = size / 4;
    for (size_t i = size; i-- > words * 4;)
        if (i >= 4) data[i] = uint8_t(data[i] - data[i - 4]);
    for (size_t i = words; i-- > 1;) {
        uint32_t a, b;
        std::memcpy(&a, data + 4 * i, 4);
        std::memcpy(&b, data + 4 * (i - 1), 4);
        uint32_t d = ((a | 0x80808080u) - (b & 0x7F7F7F7Fu)) ^ ((a ^ ~b) & 0x80808080u);
        std::memcpy(data + 4 * i, &d, 4);
    }
}

bool EncodePackedImage(int w, int h, const uint32_t* pixels, size_t pitchPixels,
                       const PackedEncodeOptions& options, std::vector<uint8_t>* out,
                       std::string* error, PackedEncodeStats* stats) {
    if (w <= 0 || h <= 0 || w > kMaxDecodeSide || h > kMaxDecodeSide || int64_t(w) * h > kMaxDecodePixels) {
        if (error) *error = "cannot pack a picture of " + std::to_string(w) + "x" + std::to_string(h);
        return false;
    }
    const size_t rowBytes = size_t(w) * 4;
    std::vector<uint8_t> raw(rowBytes * size_t(h));
    for (int y = 0; y < h; ++y) std::memcpy(raw.data() + rowBytes * size_t(y), pixels + pitchPixels * size_t(y), rowBytes);

    std::vector<bool> deltaChoices;
    if (options.delta != PackedStage::On) deltaChoices.push_back(false);
    if (options.delta != PackedStage::Off) deltaChoices.push_back(true);

    bool have = false;
    std::vector<uint8_t> best;
    PackedImageHeader bestHeader;
    PackedEncodeStats bestStats;
    for (bool delta : deltaChoices) {
        std::vector<uint8_t> data = raw;
        if (delta) PackedDeltaEncode(data.data(), data.size());
        PackedEncodeStats rleStats;
        std::vector<uint8_t> rle;
        if (options.runLength != PackedStage::Off) rle = PackedRunLengthEncode(data.data(), data.size(), &rleStats);
        for (int withRle = 0; withRle < 2; ++withRle) {
            if (withRle == 0 && options.runLength == PackedStage::On) continue;
            if (withRle == 1 && options.runLength == PackedStage::Off) continue;
            // Left to itself, the run-length stage is tried only when it
            // removes a good share of the bytes, and kept only when the
            // result is at least an eighth smaller: it costs the decoder a
            // second pass over the picture.
            const bool autoRle = withRle == 1 && options.runLength == PackedStage::Auto;
            if (autoRle && rle.size() > data.size() - data.size() / 10) continue;
            const std::vector<uint8_t>& stream = withRle ? rle : data;
            PackedEncodeStats st = withRle ? rleStats : PackedEncodeStats{};
            std::vector<uint8_t> lz = LzEncode(stream.data(), stream.size(), withRle ? 0 : rowBytes, &st);
            if (have && lz.size() >= (autoRle ? best.size() - best.size() / 8 : best.size())) continue;
            st.delta = delta;
            st.runLength = withRle;
            PackedImageHeader hd;
            hd.flags = uint8_t((delta ? kPackedFlagDelta : 0) | (withRle ? kPackedFlagRunLength : 0));
            hd.packedLength = uint32_t(lz.size());
            hd.lzLength = withRle ? uint32_t(stream.size()) : 0;
            hd.width = uint16_t(w);
            hd.height = uint16_t(h);
            best = std::move(lz);
            bestHeader = hd;
            bestStats = st;
            have = true;
        }
    }
    out->resize(kPackedImageHeaderSize + best.size());
    WritePackedImageHeader(bestHeader, out->data());
    std::memcpy(out->data() + kPackedImageHeaderSize, best.data(), best.size());
    if (stats) *stats = bestStats;
    return true;
}

bool PackPicture(const std::vector<uint8_t>& file, const std::string& name, const PackedEncodeOptions& options,
                 std::vector<uint8_t>* out, std::string* error, PackedEncodeStats* stats) {
    DecodedImage img;
    if (!DecodeImageMemory(file.data(), file.size(), name, &img, error)) return false;
    if (!EncodePackedImage(img.w, img.h, img.pixels.data(), size_t(img.w), options, out, error, stats)) {
        *error = name + ": " + *error;
        return false;
    }
    return true;
}

std::string PackedPictureProblem(const std::vector<uint8_t>& data) {
    const std::string picture = PictureFileKind(data.data(), data.size());
    if (!picture.empty()) return "it is " + picture;
    PackedImageHeader header;
    std::string problem;
    if (ReadPackedImageHeader(data.data(), data.size(), "", &header, &problem)) return "";
    // The message starts with the (empty) name and ": ".
    return problem.starts_with(": ") ? problem.substr(2) : problem;
}

}  // namespace kove
