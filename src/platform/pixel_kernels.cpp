// Row kernels: scalar references and their AVX2 versions. The AVX2 code
// works on 16-bit lanes (one colour channel each), where every product and
// sum of the blend fits: s * a + d * (255 - a) <= 65025, and Div255 becomes
// ((x + 128) * 257) >> 16, which equals the scalar formula for every x up to
// 65025.
#include "platform/pixel_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

namespace kove::kernels {

namespace {

constexpr uint32_t kAlphaMask = 0xFF000000u;

inline uint32_t Channel(uint32_t px, int shift) { return (px >> shift) & 255; }

// The effective source alpha of a straight pixel (before the rule factor).
inline uint32_t SourceAlpha(uint32_t src, const BlendParams& p) {
    uint32_t a = p.srcAlpha ? src >> 24 : 255;
    return Div255(a * uint32_t(p.opacity));
}

// Source colour with brightness applied; alpha forced to 255, so that the
// blend of the alpha channel gives a + Div255(dA * (255 - a)).
inline uint32_t Brighten(uint32_t src, const BlendParams& p) {
    if (!p.HasBrightness()) return src | kAlphaMask;
    return Div255(Channel(src, 0) * uint32_t(p.brightB)) |
           Div255(Channel(src, 8) * uint32_t(p.brightG)) << 8 |
           Div255(Channel(src, 16) * uint32_t(p.brightR)) << 16 | kAlphaMask;
}

std::atomic<bool> forceScalar{false};

}  // namespace

uint32_t BlendPixel(uint32_t dst, uint32_t src, const BlendParams& p, int factor) {
    uint32_t a = Div255(SourceAlpha(src, p) * uint32_t(factor));
    uint32_t s = Brighten(src, p);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        out |= Div255(Channel(s, shift) * a + Channel(dst, shift) * (255 - a)) << shift;
    }
    return out;
}

uint32_t BlendPremultipliedPixel(uint32_t dst, uint32_t src, const BlendParams& p) {
    const uint32_t op = uint32_t(p.opacity);
    const uint32_t mul[4] = {uint32_t(p.brightB), uint32_t(p.brightG), uint32_t(p.brightR), 255};
    uint32_t s[4];
    for (int c = 0; c < 4; ++c) s[c] = Div255(Div255(Channel(src, 8 * c) * op) * mul[c]);
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        out |= (s[c] + Div255(Channel(dst, 8 * c) * (255 - s[3]))) << (8 * c);
    }
    return out;
}

int RuleFactor(int r, int border, int range) {
    const int b = std::clamp(border, 0, 255);
    const int R = std::clamp(range, 1, 255);
    const int t = b * (256 + R) / 255 - R;
    const int num = (r + 1 - t) * 255;
    if (num <= 0) return 0;
    return std::min(num / R, 255);
}

RuleParams MakeRuleParams(int border, int range) {
    RuleParams r;
    r.range = std::clamp(range, 1, 255);
    r.threshold = std::clamp(border, 0, 255) * (256 + r.range) / 255 - r.range;
    for (int v = 0; v < 256; ++v) r.table[v] = uint8_t(RuleFactor(v, border, range));
    return r;
}

bool HaveAvx2() {
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

void SetForceScalar(bool force) { forceScalar.store(force, std::memory_order_relaxed); }

bool UsingAvx2() { return HaveAvx2() && !forceScalar.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Scalar references

namespace scalar {

void BlendRow(uint32_t* dst, const uint32_t* src, int n, const BlendParams& p) {
    for (int i = 0; i < n; ++i) dst[i] = BlendPixel(dst[i], src[i], p);
}

void BlendRowRule(uint32_t* dst, const uint32_t* src, const uint32_t* rule, int n,
                  const BlendParams& p, const RuleParams& r) {
    for (int i = 0; i < n; ++i) dst[i] = BlendPixel(dst[i], src[i], p, r.table[Brightness(rule[i])]);
}

void BlendPremultipliedRow(uint32_t* dst, const uint32_t* src, int n, const BlendParams& p) {
    for (int i = 0; i < n; ++i) dst[i] = BlendPremultipliedPixel(dst[i], src[i], p);
}

void BilinearVertical(uint16_t* out, const uint32_t* top, const uint32_t* bottom, int n, int wy,
                      bool srcAlpha) {
    auto premultiply = [srcAlpha](uint32_t px, uint32_t c[4]) {
        const uint32_t a = srcAlpha ? px >> 24 : 255;
        for (int k = 0; k < 3; ++k) c[k] = Div255(Channel(px, 8 * k) * a);
        c[3] = a;
    };
    const uint32_t wb = uint32_t(wy), wt = uint32_t(kBilinearOne - wy);
    for (int i = 0; i < n; ++i) {
        uint32_t t[4], b[4];
        premultiply(top[i], t);
        premultiply(bottom[i], b);
        for (int k = 0; k < 4; ++k) out[4 * i + k] = uint16_t(t[k] * wt + b[k] * wb);
    }
}

void BilinearHorizontal(uint32_t* out, const uint16_t* columns, const int32_t* index,
                        const int32_t* weight, int n) {
    for (int j = 0; j < n; ++j) {
        const uint16_t* l = columns + 4 * size_t(index[j]);
        const uint32_t w = uint32_t(weight[j]), iw = uint32_t(kBilinearOne) - w;
        uint32_t px = 0;
        for (int k = 0; k < 4; ++k) px |= ((l[k] * iw + l[k + 4] * w + 8192) >> 14) << (8 * k);
        out[j] = px;
    }
}

}  // namespace scalar

// ---------------------------------------------------------------------------
// AVX2

namespace avx2 {

#define KOVE_AVX2 __attribute__((target("avx2")))

namespace {

KOVE_AVX2 inline __m256i Div255x16(__m256i x) {
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)),
                              _mm256_set1_epi16(257));
}

// Multiplies 16-bit lanes and divides by 255 (both factors <= 255).
KOVE_AVX2 inline __m256i MulDiv255(__m256i x, __m256i y) {
    return Div255x16(_mm256_mullo_epi16(x, y));
}

// The blends split 8 pixels into two vectors of 16-bit lanes without any
// shuffle: "rb" holds blue and red (pixel & 0x00FF00FF), "ag" green and
// alpha (pixel >> 8 per 16-bit lane), and the result is rb | ag << 8.
KOVE_AVX2 inline __m256i LowBytes() { return _mm256_set1_epi32(0x00FF00FF); }
KOVE_AVX2 inline __m256i Rb(__m256i px) { return _mm256_and_si256(px, LowBytes()); }
KOVE_AVX2 inline __m256i Ag(__m256i px) { return _mm256_srli_epi16(px, 8); }
KOVE_AVX2 inline __m256i Join(__m256i rb, __m256i ag) {
    return _mm256_or_si256(rb, _mm256_slli_epi16(ag, 8));
}
// A value (<= 255) of each 32-bit lane copied into both of its 16-bit lanes.
KOVE_AVX2 inline __m256i Both16(__m256i v32) { return _mm256_or_si256(v32, _mm256_slli_epi32(v32, 16)); }

// Brightness multipliers in split form; alpha is multiplied by 255 (kept).
KOVE_AVX2 inline __m256i BrightRb(const BlendParams& p) {
    return _mm256_set1_epi32(p.brightR << 16 | p.brightB);
}
KOVE_AVX2 inline __m256i BrightAg(const BlendParams& p) {
    return _mm256_set1_epi32(255 << 16 | p.brightG);
}

// RuleFactor of the brightness of 8 rule pixels, as 8 32-bit lanes: the
// brightness in exact integer arithmetic, then the factor looked up in the
// draw's table (4 bytes gathered at each brightness, the low one kept).
KOVE_AVX2 inline __m256i RuleFactors(__m256i rule, const RuleParams& r) {
    const __m256i br = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(Rb(rule), _mm256_set1_epi32(77 << 16 | 29)),
                         _mm256_madd_epi16(Ag(rule), _mm256_set1_epi32(150))),
        8);
    const __m256i f = _mm256_i32gather_epi32(reinterpret_cast<const int*>(r.table), br, 1);
    return _mm256_and_si256(f, _mm256_set1_epi32(255));
}

// Straight-alpha blend, 8 pixels at a time; the last few pixels of the row
// take the same arithmetic through masked loads and stores (rows of glyphs
// and other small pictures are often a few pixels over a multiple of 8,
// and the scalar reference is several times slower per pixel).
template <bool kSrcAlpha, bool kOpacity, bool kBright, bool kRule>
KOVE_AVX2 void BlendLoop(uint32_t* dst, const uint32_t* src, const uint32_t* rule, int n,
                         const BlendParams& p, const RuleParams* r) {
    const __m256i alpha = _mm256_set1_epi32(int(kAlphaMask));
    const __m256i op = _mm256_set1_epi16(short(p.opacity));
    const __m256i brightRb = BrightRb(p), brightAg = BrightAg(p);
    const __m256i alphaAg = _mm256_set1_epi32(0x00FF0000);  // source alpha lane as 255
    // Eight source pixels s (with their rule pixels q) over eight target
    // pixels d.
    auto blend = [&](__m256i s, __m256i d, __m256i q) KOVE_AVX2 {
        __m256i a = LowBytes();
        if constexpr (kSrcAlpha) a = Both16(_mm256_srli_epi32(s, 24));
        if constexpr (kOpacity) a = MulDiv255(a, op);
        if constexpr (kRule) a = MulDiv255(a, Both16(RuleFactors(q, *r)));
        const __m256i ia = _mm256_xor_si256(a, LowBytes());
        __m256i sRb = Rb(s), sAg = _mm256_or_si256(Ag(s), alphaAg);
        if constexpr (kBright) {
            sRb = MulDiv255(sRb, brightRb);
            sAg = MulDiv255(sAg, brightAg);
        }
        const __m256i rb = Div255x16(
            _mm256_add_epi16(_mm256_mullo_epi16(sRb, a), _mm256_mullo_epi16(Rb(d), ia)));
        const __m256i ag = Div255x16(
            _mm256_add_epi16(_mm256_mullo_epi16(sAg, a), _mm256_mullo_epi16(Ag(d), ia)));
        return Join(rb, ag);
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i* dp = reinterpret_cast<__m256i*>(dst + i);
        if constexpr (kSrcAlpha && !kOpacity && !kRule) {
            // Runs of fully transparent or fully opaque pixels (most of a
            // sprite) need no arithmetic; the results are the same.
            if (_mm256_testz_si256(s, alpha)) continue;
            if (!kBright && _mm256_testc_si256(s, alpha)) {
                _mm256_storeu_si256(dp, s);
                continue;
            }
        }
        __m256i q = _mm256_setzero_si256();
        if constexpr (kRule) q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rule + i));
        _mm256_storeu_si256(dp, blend(s, _mm256_loadu_si256(dp), q));
    }
    if (i < n) {
        // Lanes past the row's end read nothing and write nothing.
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        auto load = [&](const uint32_t* px) KOVE_AVX2 {
            return _mm256_maskload_epi32(reinterpret_cast<const int*>(px), lanes);
        };
        const __m256i q = kRule ? load(rule + i) : _mm256_setzero_si256();
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + i), lanes,
                               blend(load(src + i), load(dst + i), q));
    }
}

template <bool kOpacity, bool kBright>
KOVE_AVX2 void PremultipliedLoop(uint32_t* dst, const uint32_t* src, int n, const BlendParams& p) {
    const __m256i op = _mm256_set1_epi16(short(p.opacity));
    const __m256i brightRb = BrightRb(p), brightAg = BrightAg(p);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i* dp = reinterpret_cast<__m256i*>(dst + i);
        const __m256i d = _mm256_loadu_si256(dp);
        __m256i sRb = Rb(s), sAg = Ag(s);
        if constexpr (kOpacity) {
            sRb = MulDiv255(sRb, op);
            sAg = MulDiv255(sAg, op);
        }
        if constexpr (kBright) {
            sRb = MulDiv255(sRb, brightRb);
            sAg = MulDiv255(sAg, brightAg);
        }
        const __m256i ia = _mm256_xor_si256(Both16(_mm256_srli_epi32(sAg, 16)), LowBytes());
        _mm256_storeu_si256(dp, Join(_mm256_add_epi16(sRb, MulDiv255(Rb(d), ia)),
                                     _mm256_add_epi16(sAg, MulDiv255(Ag(d), ia))));
    }
    for (; i < n; ++i) dst[i] = BlendPremultipliedPixel(dst[i], src[i], p);
}

// In 16-bit lanes of 4 unpacked pixels: each pixel's alpha word copied into
// its four lanes.
KOVE_AVX2 inline __m256i SpreadAlpha16() {
    return _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,  //
                            6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
}

KOVE_AVX2 inline __m256i AlphaWord255() {
    return _mm256_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255);
}

// Four pixels widened to 16-bit lanes and premultiplied (alpha lane kept).
template <bool kSrcAlpha>
KOVE_AVX2 inline __m256i Premultiplied4(const uint32_t* px) {
    const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px)));
    if constexpr (!kSrcAlpha) return _mm256_or_si256(v, AlphaWord255());
    // Alpha in the colour lanes, 255 in the alpha lane: Div255(a * 255) = a.
    const __m256i a = _mm256_blend_epi16(_mm256_shuffle_epi8(v, SpreadAlpha16()),
                                         _mm256_set1_epi16(255), 0x88);
    return MulDiv255(v, a);
}

template <bool kSrcAlpha>
KOVE_AVX2 void VerticalLoop(uint16_t* out, const uint32_t* top, const uint32_t* bottom, int n,
                            int wy) {
    const __m256i wt = _mm256_set1_epi16(short(kBilinearOne - wy));
    const __m256i wb = _mm256_set1_epi16(short(wy));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m256i v = _mm256_mullo_epi16(Premultiplied4<kSrcAlpha>(top + i), wt);
        if (wy != 0) {
            v = _mm256_add_epi16(v, _mm256_mullo_epi16(Premultiplied4<kSrcAlpha>(bottom + i), wb));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), v);
    }
    scalar::BilinearVertical(out + 4 * i, top + i, bottom + i, n - i, wy, kSrcAlpha);
}

// The loop for each combination of params, picked by table:
// index = srcAlpha * 4 + opacity * 2 + brightness.
using BlendFn = void (*)(uint32_t*, const uint32_t*, const uint32_t*, int, const BlendParams&,
                         const RuleParams*);
template <bool kRule, size_t... I>
constexpr std::array<BlendFn, 8> BlendLoops(std::index_sequence<I...>) {
    return {&BlendLoop<(I & 4) != 0, (I & 2) != 0, (I & 1) != 0, kRule>...};
}
using PremultipliedFn = void (*)(uint32_t*, const uint32_t*, int, const BlendParams&);
template <size_t... I>
constexpr std::array<PremultipliedFn, 4> PremultipliedLoops(std::index_sequence<I...>) {
    return {&PremultipliedLoop<(I & 2) != 0, (I & 1) != 0>...};
}
size_t LoopIndex(const BlendParams& p) {
    return size_t(p.srcAlpha) * 4 + size_t(p.HasOpacity()) * 2 + size_t(p.HasBrightness());
}

}  // namespace

KOVE_AVX2 void BlendRow(uint32_t* dst, const uint32_t* src, int n, const BlendParams& p) {
    static constexpr auto loops = BlendLoops<false>(std::make_index_sequence<8>());
    const size_t index = LoopIndex(p);
    if (index == 0) {
        // Opaque copy: the compiler vectorises this loop on its own.
        for (int i = 0; i < n; ++i) dst[i] = src[i] | kAlphaMask;
        return;
    }
    loops[index](dst, src, nullptr, n, p, nullptr);
}

KOVE_AVX2 void BlendRowRule(uint32_t* dst, const uint32_t* src, const uint32_t* rule, int n,
                            const BlendParams& p, const RuleParams& r) {
    static constexpr auto loops = BlendLoops<true>(std::make_index_sequence<8>());
    loops[LoopIndex(p)](dst, src, rule, n, p, &r);
}

KOVE_AVX2 void BlendPremultipliedRow(uint32_t* dst, const uint32_t* src, int n,
                                     const BlendParams& p) {
    static constexpr auto loops = PremultipliedLoops(std::make_index_sequence<4>());
    loops[LoopIndex(p) & 3](dst, src, n, p);
}

KOVE_AVX2 void BilinearVertical(uint16_t* out, const uint32_t* top, const uint32_t* bottom, int n,
                                int wy, bool srcAlpha) {
    srcAlpha ? VerticalLoop<true>(out, top, bottom, n, wy)
             : VerticalLoop<false>(out, top, bottom, n, wy);
}

KOVE_AVX2 void BilinearHorizontal(uint32_t* out, const uint16_t* columns, const int32_t* index,
                                  const int32_t* weight, int n) {
    // Two neighbouring columns are 16 contiguous bytes: l0 l1 l2 l3 r0 r1 r2
    // r3; interleave them to l0 r0 l1 r1 ... so that one madd per pixel
    // gives l * (128 - w) + r * w in 32-bit lanes.
    const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                                0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i one = _mm256_set1_epi32(kBilinearOne);
    const __m256i round = _mm256_set1_epi32(8192);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    auto pair = [&](const int32_t* idx, __m256i w32, int k) KOVE_AVX2 {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 4 * size_t(idx[k])));
        const __m128i r =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns + 4 * size_t(idx[k + 1])));
        const __m256i taps = _mm256_shuffle_epi8(_mm256_set_m128i(r, l), interleave);
        const __m256i sel = _mm256_setr_epi32(k, k, k, k, k + 1, k + 1, k + 1, k + 1);
        const __m256i w = _mm256_permutevar8x32_epi32(w32, sel);
        return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(taps, w), round), 14);
    };
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + j));
        const __m256i w32 = _mm256_or_si256(_mm256_sub_epi32(one, w), _mm256_slli_epi32(w, 16));
        const __m256i p01 = pair(index + j, w32, 0), p23 = pair(index + j, w32, 2);
        const __m256i p45 = pair(index + j, w32, 4), p67 = pair(index + j, w32, 6);
        // Halves hold pixels 0 2 4 6 | 1 3 5 7 after packing; put them in order.
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(p01, p23),
                                                   _mm256_packs_epi32(p45, p67));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                            _mm256_permutevar8x32_epi32(packed, order));
    }
    scalar::BilinearHorizontal(out + j, columns, index + j, weight + j, n - j);
}

#undef KOVE_AVX2

}  // namespace avx2

// ---------------------------------------------------------------------------
// Dispatch

void BlendRow(uint32_t* dst, const uint32_t* src, int n, const BlendParams& p) {
    UsingAvx2() ? avx2::BlendRow(dst, src, n, p) : scalar::BlendRow(dst, src, n, p);
}

void BlendRowRule(uint32_t* dst, const uint32_t* src, const uint32_t* rule, int n,
                  const BlendParams& p, const RuleParams& r) {
    UsingAvx2() ? avx2::BlendRowRule(dst, src, rule, n, p, r)
                : scalar::BlendRowRule(dst, src, rule, n, p, r);
}

void BlendPremultipliedRow(uint32_t* dst, const uint32_t* src, int n, const BlendParams& p) {
    UsingAvx2() ? avx2::BlendPremultipliedRow(dst, src, n, p)
                : scalar::BlendPremultipliedRow(dst, src, n, p);
}

void BilinearVertical(uint16_t* out, const uint32_t* top, const uint32_t* bottom, int n, int wy,
                      bool srcAlpha) {
    UsingAvx2() ? avx2::BilinearVertical(out, top, bottom, n, wy, srcAlpha)
                : scalar::BilinearVertical(out, top, bottom, n, wy, srcAlpha);
}

void BilinearHorizontal(uint32_t* out, const uint16_t* columns, const int32_t* index,
                        const int32_t* weight, int n) {
    UsingAvx2() ? avx2::BilinearHorizontal(out, columns, index, weight, n)
                : scalar::BilinearHorizontal(out, columns, index, weight, n);
}

}  // namespace kove::kernels
