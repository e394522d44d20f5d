// Kernels on soft images (CPU pictures) that screens use to compose and
// edit their own pictures: an alpha blend with its own rounding, a grey
// copy, fills, frames, single pixels and copies.
//
// Every kernel clips to both of its images: coordinates may be negative,
// inverted or far outside, and nothing is read or written beyond a
// picture. The blends and the grey copy work on 32-bit pictures (ARGB or
// XRGB); given an 8-bit palette picture they do nothing. An XRGB picture
// keeps its alpha bytes at 255 whatever is stored into it.
//
// The blend rounds by a shift, not to nearest: per colour channel
//   out = ((255 - a) * dst + src * a) >> 8
// with a the source alpha, and the destination alpha byte is kept. (So
// a = 255 gives src * 255 >> 8, one less than src for src >= 1.) This is
// the rule of the engine's own picture editing, unlike the kit's draws,
// which round to nearest (docs/pixels.md).
//
// The row kernels come as a scalar reference (soft_kernels::scalar) and an
// AVX2 version (soft_kernels::avx2) that gives the same bytes; the picture
// kernels use the AVX2 ones when kernels::UsingAvx2() says so.
#pragma once

#include <cstdint>

#include "platform/kit.h"

namespace kove {

namespace soft_kernels {

#define KOVE_SOFT_KERNEL_DECLS                                                               \
    /* The blend above on n pixels; dst alpha kept.                                       */ \
    void BlendRow(uint32_t* dst, const uint32_t* src, int n);                                 \
    /* dst blue, green, red = (src blue + green + red) / 3; dst alpha kept.               */ \
    void GreyRow(uint32_t* dst, const uint32_t* src, int n);

namespace scalar {
KOVE_SOFT_KERNEL_DECLS
}
// Call only when kernels::HaveAvx2().
namespace avx2 {
KOVE_SOFT_KERNEL_DECLS
}
#undef KOVE_SOFT_KERNEL_DECLS

// The AVX2 rows when the processor has them (and tests do not force the
// scalar ones), else the scalar rows.
void BlendRow(uint32_t* dst, const uint32_t* src, int n);
void GreyRow(uint32_t* dst, const uint32_t* src, int n);

}  // namespace soft_kernels

// Blends the whole of src into dst with its top-left corner at (x, y).
void BlendImage(Kit& kit, KitSoftImageHandle dst, int x, int y, KitSoftImageHandle src);
// The same; callers use it where they know src fits inside dst. It clips
// all the same, so a caller that is wrong about the fit writes nothing
// outside the picture.
void BlendImageUnclipped(Kit& kit, KitSoftImageHandle dst, int x, int y, KitSoftImageHandle src);
// Blends the w x h part of src that starts at (srcX, srcY) into dst at (x, y).
void BlendRect(Kit& kit, KitSoftImageHandle dst, int x, int y, KitSoftImageHandle src, int srcX,
               int srcY, int w, int h);
// Mode 0: the grey of src (the mean of its colour channels) into dst at
// (x, y), alpha of dst kept. Other modes do nothing.
void GreyCopy(Kit& kit, KitSoftImageHandle dst, int x, int y, int mode, KitSoftImageHandle src);
// Stores value (0xAARRGGBB) in every pixel of [x1, x2) x [y1, y2); the
// corners are put in order first. Palette pictures take the low byte as
// the index.
void FillRect(Kit& kit, KitSoftImageHandle image, int x1, int y1, int x2, int y2, uint32_t value);
// The outline of the same rectangle: its first and last row whole, and the
// first and last column of the rows between. Only the rectangle's own
// edges are drawn: where it reaches past the picture, that edge is not
// moved onto the picture's border.
void FrameRect(Kit& kit, KitSoftImageHandle image, int x1, int y1, int x2, int y2, uint32_t value);
// The pixel at (x, y) (the index for palette pictures); 0 outside the
// picture or for a bad handle.
uint32_t ReadPixel(Kit& kit, KitSoftImageHandle image, int x, int y);
// Copies the part of src between the corners (x1, y1) and (x2, y2) (in any
// order; the larger edges exclusive) to dst at (dx, dy), as the kit's soft
// copy does (palette expanded, XRGB alpha 255).
void CopyRect(Kit& kit, KitSoftImageHandle dst, int dx, int dy, KitSoftImageHandle src, int x1, int y1,
              int x2, int y2);
// A new XRGB picture of src's size holding src's colours; none on failure.
KitSoftImageHandle CloneImage(Kit& kit, KitSoftImageHandle src);
// The whole of src copied into dst at (x, y) as opaque pixels (alpha 255).
void CopyImage(Kit& kit, KitSoftImageHandle dst, int x, int y, KitSoftImageHandle src);

}  // namespace kove
