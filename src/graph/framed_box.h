// Framed boxes: a picture of any size built from a small frame picture by
// nine-slice tiling (choice boxes and other screens' panels).
//
// The source of W0 x H0 pixels is cut into thirds, t = W0 / 3 wide and
// u = H0 / 3 high (the right and bottom thirds are taken from the source's
// right and bottom edges, so a size not divisible by 3 leaves its middle
// remainder unused). A w x h box gets:
//   - the four corner thirds at its four corners;
//   - the top and bottom middle thirds repeated every t along [t, w - t),
//     the left and right middle thirds every u along [u, h - u);
//   - the centre third repeated every t, u over [t, w - t) x [u, h - u).
// Pixels are copied as they are (no blending). Where the box is smaller
// than two thirds the pieces overlap: the right and bottom ones are drawn
// last and win, and everything is clipped to the box.
//
// Put another way, box pixel (x, y) is source pixel (X(x), Y(y)) with
//   X(x) = W0 - t + (x - (w - t))  for x >= w - t,
//        = x                       for x <  t,
//        = t + (x - t) % t         otherwise,
// and Y likewise with u, H0 and h.
//
// A source narrower or lower than 3 pixels has no thirds; it (and a
// missing source) gives the box of the fallback frame picture, which is
// plain translucent grey all over.
#pragma once

#include "platform/kit.h"

namespace kove {

// The frame picture used when a game has none: 48 x 48 of grey 64, 64, 64
// at alpha 128.
constexpr int kFramedBoxFallbackSize = 48;
constexpr int kFramedBoxFallbackGrey = 64;
constexpr int kFramedBoxFallbackAlpha = 128;

// A new ARGB picture w x h holding the framed box made from `source` (any
// soft image format: palette pictures are expanded, XRGB ones count as
// opaque). kKitNoSoftImage when w or h is not positive or the picture
// cannot be made. The caller owns the result.
KitSoftImageHandle BuildFramedBox(Kit& kit, KitSoftImageHandle source, int w, int h);

// A new fallback frame picture (see above); the caller owns it.
KitSoftImageHandle MakeFramedBoxFallback(Kit& kit);

}  // namespace kove
