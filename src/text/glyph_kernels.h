// Row kernels of the glyph cache: laying a cell's row on a picture and one
// row of a halo blur pass. Integer arithmetic only, so the AVX2 build of a
// kernel (picked when the processor has it, see platform/pixel_kernels.h)
// gives exactly the bytes of the plain one.
#pragma once

#include <cstdint>

namespace kove::glyph_kernels {

// x / 255 truncated, exact for 0 <= x <= 65025.
constexpr uint32_t DivideBy255(uint32_t x) {
    x += 1;
    return (x + (x >> 8)) >> 8;
}

// out[i] |= grey·B/255 | grey·G/255 << 8 | grey·R/255 << 16 | alpha << 24
// (each product truncated; with inkAlpha the grey level is OR-ed into
// alpha too), colour 0x..RRGGBB.
void LayGlyphRow(uint32_t* out, const uint8_t* grey, const uint8_t* alpha, int n, uint32_t colour, bool inkAlpha);

// One row of a blur pass over x in [x0, x1): the 3 × 3 neighbourhood of
// `row` (with the rows above and below), weighted 1/2 1 1/2, 1 2 1,
// 1/2 1 1/2 with the halves truncated, times k, >> 11, at most 255.
// Reads columns x0 − 1 .. x1.
void BlurRow(uint8_t* out, const uint8_t* above, const uint8_t* row, const uint8_t* below, int x0, int x1, int k);

}  // namespace kove::glyph_kernels
