// Soft-image kernels: scalar references, their AVX2 rows, and the picture
// operations that clip and walk rows.
//
// The AVX2 blend works on 16-bit lanes, one colour channel each, where
// (255 - a) * d + s * a <= 65025 fits; the shift by 8 is then exact. The
// grey copy divides the sum of three channels (<= 765) by 3 as
// (sum * 21846) >> 16, which equals sum / 3 for every sum up to 765
// (the error term sum / 98304 stays below the 1/3 gap).
#include "graph/soft_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clip.h"
#include "platform/pixel_kernels.h"

namespace kove {

namespace soft_kernels {

namespace {
constexpr uint32_t kAlpha = 0xFF000000u;

inline uint32_t BlendPixel(uint32_t d, uint32_t s) {
    const uint32_t a = s >> 24, ia = 255 - a;
    uint32_t out = d & kAlpha;
    for (int sh = 0; sh < 24; sh += 8)
        out |= ((((d >> sh) & 255) * ia + ((s >> sh) & 255) * a) >> 8) << sh;
    return out;
}

inline uint32_t GreyPixel(uint32_t d, uint32_t s) {
    const uint32_t g = ((s & 255) + ((s >> 8) & 255) + ((s >> 16) & 255)) / 3;
    return (d & kAlpha) | g * 0x010101u;
}
}  // namespace

namespace scalar {

void BlendRow(uint32_t* dst, const uint32_t* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = BlendPixel(dst[i], src[i]);
}

void GreyRow(uint32_t* dst, const uint32_t* src, int n) {
    for (int i = 0; i < n; ++i) dst[i] = GreyPixel(dst[i], src[i]);
}

}  // namespace scalar

namespace avx2 {

#define KOVE_AVX2 __attribute__((target("avx2")))

namespace {

// Alpha of each pixel copied into its four 16-bit channel lanes.
KOVE_AVX2 inline __m256i SpreadAlpha(__m256i px16) {
    const __m256i shuffle = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                             6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    return _mm256_shuffle_epi8(px16, shuffle);
}

KOVE_AVX2 inline __m256i BlendHalf(__m256i d16, __m256i s16) {
    const __m256i a = SpreadAlpha(s16);
    const __m256i ia = _mm256_sub_epi16(_mm256_set1_epi16(255), a);
    const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(d16, ia), _mm256_mullo_epi16(s16, a));
    return _mm256_srli_epi16(sum, 8);
}

KOVE_AVX2 inline __m256i Blend8(__m256i d, __m256i s) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = BlendHalf(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero));
    const __m256i hi = BlendHalf(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero));
    const __m256i out = _mm256_packus_epi16(lo, hi);
    const __m256i alpha = _mm256_set1_epi32(int(kAlpha));
    return _mm256_or_si256(_mm256_andnot_si256(alpha, out), _mm256_and_si256(alpha, d));
}

KOVE_AVX2 inline __m256i Grey8(__m256i d, __m256i s) {
    const __m256i m = _mm256_set1_epi32(255);
    const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(s, m),
                                                          _mm256_and_si256(_mm256_srli_epi32(s, 8), m)),
                                         _mm256_and_si256(_mm256_srli_epi32(s, 16), m));
    // sum < 2^16 sits in the low 16-bit lane of each 32-bit lane; the high
    // lane is 0, so mulhi leaves it 0.
    const __m256i g = _mm256_mulhi_epu16(sum, _mm256_set1_epi32(21846));
    const __m256i grey = _mm256_mullo_epi32(g, _mm256_set1_epi32(0x010101));
    const __m256i alpha = _mm256_set1_epi32(int(kAlpha));
    return _mm256_or_si256(grey, _mm256_and_si256(alpha, d));
}

}  // namespace

KOVE_AVX2 void BlendRow(uint32_t* dst, const uint32_t* src, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Blend8(d, s));
    }
    scalar::BlendRow(dst + i, src + i, n - i);
}

KOVE_AVX2 void GreyRow(uint32_t* dst, const uint32_t* src, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Grey8(d, s));
    }
    scalar::GreyRow(dst + i, src + i, n - i);
}

#undef KOVE_AVX2

}  // namespace avx2

void BlendRow(uint32_t* dst, const uint32_t* src, int n) {
    kernels::UsingAvx2() ? avx2::BlendRow(dst, src, n) : scalar::BlendRow(dst, src, n);
}

void GreyRow(uint32_t* dst, const uint32_t* src, int n) {
    kernels::UsingAvx2() ? avx2::GreyRow(dst, src, n) : scalar::GreyRow(dst, src, n);
}

}  // namespace soft_kernels

namespace {

// A soft picture as rows of bytes.
struct Picture {
    uint8_t* bytes = nullptr;
    int w = 0, h = 0, pitch = 0;
    KitPixelFormat format = KitPixelFormat::ARGB;

    bool Is32() const { return format != KitPixelFormat::Pal8; }
    uint32_t* Row32(int64_t y) const { return reinterpret_cast<uint32_t*>(bytes + y * pitch); }
    uint8_t* Row8(int64_t y) const { return bytes + y * pitch; }
};

bool Open(Kit& kit, KitSoftImageHandle h, Picture* p) {
    if (KitSoftImageSize(kit, h, &p->w, &p->h) != 0) return false;
    p->bytes = KitSoftImagePixels(kit, h);
    p->pitch = KitSoftImagePitch(kit, h);
    p->format = KitSoftImageFormat(kit, h);
    return p->bytes != nullptr;
}

// Runs row(dstRow, srcRow, n) over the part of src (srcX, srcY, w, h) that
// lands inside dst at (x, y) and lies inside src. Both must be 32-bit.
template <typename RowFn>
void ForClippedRows(Kit& kit, KitSoftImageHandle dst, int x, int y, KitSoftImageHandle src, int srcX, int srcY,
                    int64_t w, int64_t h, RowFn row) {
    Picture d, s;
    if (!Open(kit, dst, &d) || !Open(kit, src, &s) || !d.Is32() || !s.Is32()) return;
    const ClipSpan cx = ClipAxis(x, d.w, srcX, s.w, w);
    const ClipSpan cy = ClipAxis(y, d.h, srcY, s.h, h);
    if (cx.count == 0 || cy.count == 0) return;
    if (dst == src) {
        // One picture onto itself: read a copy of the source rows first.
        std::vector<uint32_t> copy(size_t(cx.count * cy.count));
        for (int64_t k = 0; k < cy.count; ++k)
            std::memcpy(&copy[size_t(k * cx.count)], s.Row32(srcY + cy.first + k) + srcX + cx.first,
                        size_t(cx.count) * 4);
        for (int64_t k = 0; k < cy.count; ++k)
            row(d.Row32(y + cy.first + k) + x + cx.first, &copy[size_t(k * cx.count)], int(cx.count));
        return;
    }
    for (int64_t k = cy.first; k < cy.first + cy.count; ++k)
        row(d.Row32(y + k) + x + cx.first, s.Row32(srcY + k) + srcX + cx.first, int(cx.count));
}

// The corners put in order and clipped to the picture: [x1, x2) x [y1, y2).
struct Box {
    int64_t x1, y1, x2, y2;
    bool Empty() const { return x2 <= x1 || y2 <= y1; }
};
Box Ordered(int x1, int y1, int x2, int y2) {
    return {std::min<int64_t>(x1, x2), std::min<int64_t>(y1, y2), std::max<int64_t>(x1, x2),
            std::max<int64_t>(y1, y2)};
}
Box Clipped(Box b, const Picture& p) {
    return {std::max<int64_t>(b.x1, 0), std::max<int64_t>(b.y1, 0), std::min<int64_t>(b.x2, p.w),
            std::min<int64_t>(b.y2, p.h)};
}

// Stores value over [x1, x2) of row y (already clipped).
void FillSpan(const Picture& p, int64_t y, int64_t x1, int64_t x2, uint32_t value) {
    if (x2 <= x1) return;
    if (p.Is32()) {
        uint32_t* r = p.Row32(y);
        std::fill(r + x1, r + x2, value);
    } else {
        std::memset(p.Row8(y) + x1, int(value & 255), size_t(x2 - x1));
    }
}

// What a picture stores for a value: XRGB keeps its alpha at 255.
uint32_t Stored(const Picture& p, uint32_t value) {
    return p.format == KitPixelFormat::XRGB ? value | kernels::kOpaque : value;
}

}  // namespace

void BlendImage(Kit& kit, KitSoftImageHandle dst, int x, int y, KitSoftImageHandle src) {
    int w = 0, h = 0;
    if (KitSoftImageSize(kit, src, &w, &h) != 0) return;
    BlendRect(kit, dst, x, y, src, 0, 0, w, h);
}

void BlendImageUnclipped(Kit& kit, KitSoftImageHandle dst, int x, int y, KitSoftImageHandle src) {
    BlendImage(kit, dst, x, y, src);
}

void BlendRect(Kit& kit, KitSoftImageHandle dst, int x, int y, KitSoftImageHandle src, int srcX, int srcY, int w,
               int h) {
    // The destination alpha is kept, so an XRGB picture stays opaque.
    ForClippedRows(kit, dst, x, y, src, srcX, srcY, w, h, [](uint32_t* out, const uint32_t* in, int n) {
        soft_kernels::BlendRow(out, in, n);
    });
}

void GreyCopy(Kit& kit, KitSoftImageHandle dst, int x, int y, int mode, KitSoftImageHandle src) {
    if (mode != 0) return;
    int w = 0, h = 0;
    if (KitSoftImageSize(kit, src, &w, &h) != 0) return;
    ForClippedRows(kit, dst, x, y, src, 0, 0, w, h, [](uint32_t* out, const uint32_t* in, int n) {
        soft_kernels::GreyRow(out, in, n);
    });
}

void FillRect(Kit& kit, KitSoftImageHandle image, int x1, int y1, int x2, int y2, uint32_t value) {
    Picture p;
    if (!Open(kit, image, &p)) return;
    const Box b = Clipped(Ordered(x1, y1, x2, y2), p);
    if (b.Empty()) return;
    value = Stored(p, value);
    for (int64_t y = b.y1; y < b.y2; ++y) FillSpan(p, y, b.x1, b.x2, value);
}

void FrameRect(Kit& kit, KitSoftImageHandle image, int x1, int y1, int x2, int y2, uint32_t value) {
    Picture p;
    if (!Open(kit, image, &p)) return;
    const Box r = Ordered(x1, y1, x2, y2);
    if (r.Empty()) return;
    const Box c = Clipped(r, p);
    if (c.Empty()) return;
    value = Stored(p, value);
    const int64_t top = r.y1, bottom = r.y2 - 1, left = r.x1, right = r.x2 - 1;
    if (top >= c.y1) FillSpan(p, top, c.x1, c.x2, value);
    if (bottom != top && bottom < c.y2) FillSpan(p, bottom, c.x1, c.x2, value);
    for (int64_t y = std::max(c.y1, top + 1); y < std::min(c.y2, bottom); ++y) {
        if (left >= c.x1) FillSpan(p, y, left, left + 1, value);
        if (right != left && right < c.x2) FillSpan(p, y, right, right + 1, value);
    }
}

uint32_t ReadPixel(Kit& kit, KitSoftImageHandle image, int x, int y) {
    Picture p;
    if (!Open(kit, image, &p) || x < 0 || y < 0 || x >= p.w || y >= p.h) return 0;
    return p.Is32() ? p.Row32(y)[x] : p.Row8(y)[x];
}

void CopyRect(Kit& kit, KitSoftImageHandle dst, int dx, int dy, KitSoftImageHandle src, int x1, int y1, int x2,
              int y2) {
    const Box b = Ordered(x1, y1, x2, y2);
    // The kit clips in 64-bit; a rectangle wider than int is limited first.
    const int64_t w = std::min<int64_t>(b.x2 - b.x1, INT32_MAX), h = std::min<int64_t>(b.y2 - b.y1, INT32_MAX);
    if (w <= 0 || h <= 0) return;
    KitBlitSoftImage(kit, int(b.x1), int(b.y1), int(w), int(h), src, dx, dy, dst);
}

KitSoftImageHandle CloneImage(Kit& kit, KitSoftImageHandle src) {
    int w = 0, h = 0;
    if (KitSoftImageSize(kit, src, &w, &h) != 0) return kKitNoSoftImage;
    const KitSoftImageHandle copy = KitCreateSoftImageXRGB(kit, w, h);
    if (copy == kKitNoSoftImage) return kKitNoSoftImage;
    KitBlitSoftImage(kit, 0, 0, w, h, src, 0, 0, copy);
    return copy;
}

void CopyImage(Kit& kit, KitSoftImageHandle dst, int x, int y, KitSoftImageHandle src) {
    Picture d, s;
    if (!Open(kit, dst, &d) || !Open(kit, src, &s)) return;
    if (!d.Is32() || !s.Is32()) {
        KitBlitSoftImage(kit, 0, 0, s.w, s.h, src, x, y, dst);
        return;
    }
    ForClippedRows(kit, dst, x, y, src, 0, 0, s.w, s.h, [](uint32_t* out, const uint32_t* in, int n) {
        for (int i = 0; i < n; ++i) out[i] = in[i] | kernels::kOpaque;
    });
}

}  // namespace kove
