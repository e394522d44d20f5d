// Clipping of copies and draws, one axis at a time, in 64-bit so that no
// rectangle (negative, inverted, near INT_MAX) can overflow.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kove {

// The steps k of a run of `len` pixels that read source position srcPos + k
// and write target position dstPos + k, kept where both lie inside their
// images: k in [first, first + count). count is 0 when nothing is left.
struct ClipSpan {
    int64_t first = 0, count = 0;
};

inline ClipSpan ClipAxis(int64_t dstPos, int64_t dstSize, int64_t srcPos, int64_t srcSize,
                         int64_t len) {
    const int64_t lo = std::max({int64_t(0), -dstPos, -srcPos});
    const int64_t hi = std::min({len, dstSize - dstPos, srcSize - srcPos});
    if (hi <= lo) return {};
    return {lo, hi - lo};
}

}  // namespace kove
