/*
 * Lays glyph-cell rows onto 32-bit pixels and runs one row of the halo blur. Each kernel has a
 * plain loop and an AVX2 build, and the public entry points pick one per call through
 * kernels::UsingAvx2(). LayBody and BlurBody hold the arithmetic. LayAvx2 handles blocks of
 * sixteen pixels through LaySixteen and hands rows shorter than sixteen to LayBody. BlurAvx2 is
 * BlurBody compiled for the AVX2 target.
 */
#include "text/glyph_kernels.h"

#include <immintrin.h>

#include <algorithm>

#include "platform/pixel_kernels.h"

namespace kove::glyph_kernels {

namespace {

// The weights sum to 8, so a flat plane of level v gives a sum of about 8v. With k = 512 that is
// 8v × 512 >> 11 = 2v, and with k = 384 it is 1.5v.
constexpr int kBlurShift = 11;

// The bodies are written for the compiler to vectorise; each is built
// twice, plain and for AVX2.
#define KOVE_GLYPH_INLINE inline __attribute__((always_inline))

KOVE_GLYPH_INLINE void LayBody(uint32_t* out, const uint8_t* grey, const uint8_t* alpha, int n, uint32_t colour,
                               bool inkAlpha) {
    const uint32_t cb = colour & 0xFF, cg = (colour >> 8) & 0xFF, cr = (colour >> 16) & 0xFF;
    // The mask is 0xFF or 0, so grey joins alpha only with inkAlpha, and the loop has no branch.
    const uint32_t inkMask = inkAlpha ? 0xFF : 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t v = grey[i];
        const uint32_t a = alpha[i] | (v & inkMask);
        // v × channel is at most 255 × 255 = 65025, the top of DivideBy255's exact range. For
        // example, v = 128 with channel 255 gives 32640, then 32641 + 127 = 32768 >> 8 = 128.
        out[i] |= DivideBy255(v * cb) | DivideBy255(v * cg) << 8 | DivideBy255(v * cr) << 16 | a << 24;
    }
}

KOVE_GLYPH_INLINE void BlurBody(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, int x0, int x1,
                                int k) {
    const uint32_t kk = uint32_t(k);
    for (int x = x0; x < x1; ++x) {
        // Reads x − 1 and x + 1, so x0 must be at least 1 and x1 at most the row width − 1.
        // BlurRect's callers keep to the inner pixels for this reason.
        const uint32_t sum = uint32_t(a[x - 1] >> 1) + a[x] + uint32_t(a[x + 1] >> 1) + b[x - 1] + 2u * b[x] +
                             b[x + 1] + uint32_t(c[x - 1] >> 1) + c[x] + uint32_t(c[x + 1] >> 1);
        out[x] = uint8_t(std::min<uint32_t>((sum * kk) >> kBlurShift, 255));
    }
}

void LayPlain(uint32_t* out, const uint8_t* grey, const uint8_t* alpha, int n, uint32_t colour, bool inkAlpha) {
    LayBody(out, grey, alpha, n, colour, inkAlpha);
}

// v × c / 255 truncated, in 16-bit lanes (DivideBy255).
__attribute__((target("avx2"))) KOVE_GLYPH_INLINE __m256i Times(__m256i v, __m256i c, __m256i one) {
    // The product is at most 65025, so it fits an unsigned 16-bit lane. After adding one and x >>
    // 8 the sum is at most 65280, so it does not wrap, and the logical shifts keep it unsigned.
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(v, c), one);
    return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
}

// Sixteen pixels in 16-bit lanes (grey × channel fits them, and so does
// the division's sum), woven into 32-bit pixels and OR-ed into out.
__attribute__((target("avx2"))) KOVE_GLYPH_INLINE void LaySixteen(uint32_t* out, const uint8_t* grey,
                                                                  const uint8_t* alpha, __m256i cb, __m256i cg,
                                                                  __m256i cr, bool inkAlpha) {
    const __m128i g8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey));
    __m128i a8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha));
    if (inkAlpha) a8 = _mm_or_si128(a8, g8);
    // Nothing to add where both planes are empty (the margins of a cell).
    if (_mm_testz_si128(_mm_or_si128(g8, a8), _mm_or_si128(g8, a8))) return;
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i v = _mm256_cvtepu8_epi16(g8);
    // Each 16-bit lane of low holds blue in its low byte and green in its high byte. Each lane of
    // high holds red and alpha. Interleaving the two gives B, G, R, A bytes per pixel.
    const __m256i low = _mm256_or_si256(Times(v, cb, one), _mm256_slli_epi16(Times(v, cg, one), 8));
    const __m256i high = _mm256_or_si256(Times(v, cr, one), _mm256_slli_epi16(_mm256_cvtepu8_epi16(a8), 8));
    // Within each 128-bit half: pixels 0..3 and 8..11, then 4..7 and 12..15.
    const __m256i first = _mm256_unpacklo_epi16(low, high);
    const __m256i second = _mm256_unpackhi_epi16(low, high);
    __m256i* o = reinterpret_cast<__m256i*>(out);
    // 0x20 joins the low halves of first and second (pixels 0..7), and 0x31 joins the high halves
    // (pixels 8..15), which puts the pixels back in order.
    _mm256_storeu_si256(o, _mm256_or_si256(_mm256_loadu_si256(o), _mm256_permute2x128_si256(first, second, 0x20)));
    _mm256_storeu_si256(o + 1, _mm256_or_si256(_mm256_loadu_si256(o + 1), _mm256_permute2x128_si256(first, second, 0x31)));
}

__attribute__((target("avx2"))) void LayAvx2(uint32_t* out, const uint8_t* grey, const uint8_t* alpha, int n,
                                             uint32_t colour, bool inkAlpha) {
    // The overlapping tail store writes at out + n − 16, which would fall before out when n is
    // below sixteen.
    if (n < 16) {
        LayBody(out, grey, alpha, n, colour, inkAlpha);
        return;
    }
    const __m256i cb = _mm256_set1_epi16(short(colour & 0xFF));
    const __m256i cg = _mm256_set1_epi16(short((colour >> 8) & 0xFF));
    const __m256i cr = _mm256_set1_epi16(short((colour >> 16) & 0xFF));
    int i = 0;
    for (; i + 16 <= n; i += 16) LaySixteen(out + i, grey + i, alpha + i, cb, cg, cr, inkAlpha);
    // The last sixteen again, overlapping: OR-ing the same pixels twice
    // changes nothing.
    if (i < n) LaySixteen(out + n - 16, grey + n - 16, alpha + n - 16, cb, cg, cr, inkAlpha);
}

void BlurPlain(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c, int x0, int x1, int k) {
    BlurBody(out, a, b, c, x0, x1, k);
}
__attribute__((target("avx2"))) void BlurAvx2(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                              int x0, int x1, int k) {
    BlurBody(out, a, b, c, x0, x1, k);
}

}  // namespace

void LayGlyphRow(uint32_t* out, const uint8_t* grey, const uint8_t* alpha, int n, uint32_t colour, bool inkAlpha) {
    // The check is made on every call, so both builds give the same bytes and either may run.
    kernels::UsingAvx2() ? LayAvx2(out, grey, alpha, n, colour, inkAlpha)
                         : LayPlain(out, grey, alpha, n, colour, inkAlpha);
}

void BlurRow(uint8_t* out, const uint8_t* above, const uint8_t* row, const uint8_t* below, int x0, int x1, int k) {
    kernels::UsingAvx2() ? BlurAvx2(out, above, row, below, x0, x1, k) : BlurPlain(out, above, row, below, x0, x1, k);
}

}  // namespace kove::glyph_kernels
