// Row kernels of the CPU compositor. Every draw of the kit ends in one of
// these: it blends one row of source pixels into one row of the target.
//
// Each kernel has a scalar reference (namespace kernels::scalar) and an AVX2
// version (kernels::avx2) that gives the same bytes for every input; the
// functions directly in kernels:: pick the AVX2 one when the processor has
// it. The arithmetic is written down for users in docs/pixels.md.
//
// Pixels are uint32_t 0xAARRGGBB. "Premultiplied" pixels hold colour
// channels already multiplied by their alpha (each channel <= alpha).
#pragma once

#include <cstdint>

namespace kove::kernels {

// The alpha byte of a fully opaque pixel; or'ed in where a picture has no
// alpha of its own.
constexpr uint32_t kOpaque = 0xFF000000u;

// Exact rounding of x / 255 for 0 <= x <= 65025 (255 * 255).
constexpr uint32_t Div255(uint32_t x) {
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// What a draw multiplies into the source before blending.
struct BlendParams {
    bool srcAlpha = true;  // alpha from the source pixel; false: every pixel opaque
    int opacity = 255;     // 0..255, multiplied into the alpha (255: none)
    int brightR = 255, brightG = 255, brightB = 255;  // 0..255, multiplied into the colour

    bool HasOpacity() const { return opacity != 255; }
    bool HasBrightness() const { return (brightR & brightG & brightB) != 255; }
};

// The reference of one straight-alpha pixel: the source alpha (or 255),
// times the opacity, times `factor` (the rule factor; 255 for plain draws),
// then out = Div255(s * a + d * (255 - a)) per colour channel and
// outA = a + Div255(dA * (255 - a)).
uint32_t BlendPixel(uint32_t dst, uint32_t src, const BlendParams& p, int factor = 255);
// The same for a premultiplied source pixel: opacity multiplies all four
// channels, brightness the colour, then out = s + Div255(d * (255 - sA)).
uint32_t BlendPremultipliedPixel(uint32_t dst, uint32_t src, const BlendParams& p);

// The rule factor (0..255) of a pixel whose rule value is r, for border b
// (0..255) and range (1..255, clamped): 255 for every r at b = 0, 0 for
// every r at b = 255, never rising as b rises, only 0 or 255 at range 1.
int RuleFactor(int r, int border, int range);
// What a rule draw needs: RuleFactor of every rule value, and the numbers
// it is worked out from (range clamped to 1..255, threshold t). The table
// has 3 zero bytes after its 256 entries so that the AVX2 kernel can fetch
// 4 bytes at any rule value (a 32-bit gather) and keep the low one.
struct RuleParams {
    int range = 1, threshold = 0;
    uint8_t table[256 + 3] = {};
};
RuleParams MakeRuleParams(int border, int range);

// Brightness of a colour: (R * 77 + G * 150 + B * 29) >> 8 (exact for grey).
constexpr int Brightness(uint32_t px) {
    return int((((px >> 16) & 255) * 77 + ((px >> 8) & 255) * 150 + (px & 255) * 29) >> 8);
}

// Bilinear weights have 7 bits: a weight w in 0..127 takes (128 - w) of one
// tap and w of the next.
constexpr int kBilinearBits = 7;
constexpr int kBilinearOne = 1 << kBilinearBits;

// Whether the AVX2 kernels are used. Tests force the scalar ones to compare
// whole draws; nothing else calls SetForceScalar.
bool HaveAvx2();
void SetForceScalar(bool force);
bool UsingAvx2();

// The kernels. Every one reads and writes exactly n pixels of each row.
#define KOVE_KERNEL_DECLS                                                                         \
    /* Straight-alpha blend of src into dst with the params (BlendPixel).  */                    \
    void BlendRow(uint32_t* dst, const uint32_t* src, int n, const BlendParams& p);                \
    /* The same with the rule factor of each pixel's rule value (the brightness of rule[i])    */ \
    /* multiplied into the alpha after the opacity.                                            */ \
    void BlendRowRule(uint32_t* dst, const uint32_t* src, const uint32_t* rule, int n,             \
                      const BlendParams& p, const RuleParams& r);                                  \
    /* Premultiplied blend (BlendPremultipliedPixel); p.srcAlpha is not used.                   */ \
    void BlendPremultipliedRow(uint32_t* dst, const uint32_t* src, int n, const BlendParams& p);   \
    /* Bilinear, vertical step: premultiplies the n pixels of two source rows (alpha 255 when  */ \
    /* !srcAlpha) and stores 4 uint16 per pixel (B, G, R, A), each top * (128 - wy) +          */ \
    /* bottom * wy (at most 32640).                                                            */ \
    void BilinearVertical(uint16_t* out, const uint32_t* top, const uint32_t* bottom, int n,       \
                          int wy, bool srcAlpha);                                                  \
    /* Bilinear, horizontal step: out[j] per channel is                                        */ \
    /* (col[index[j]] * (128 - w) + col[index[j] + 1] * w + 8192) >> 14 with w = weight[j],    */ \
    /* col[k] being the 4 uint16 at columns + 4k. index[j] + 1 must lie inside columns.        */ \
    void BilinearHorizontal(uint32_t* out, const uint16_t* columns, const int32_t* index,         \
                            const int32_t* weight, int n);

KOVE_KERNEL_DECLS

namespace scalar {
KOVE_KERNEL_DECLS
}
// Call only when HaveAvx2().
namespace avx2 {
KOVE_KERNEL_DECLS
}

#undef KOVE_KERNEL_DECLS

}  // namespace kove::kernels
