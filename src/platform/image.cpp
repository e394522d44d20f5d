// Surfaces of the kit: soft images (CPU pictures the engine edits by
// pointer), graph images (pictures that are drawn), the back buffer, and
// the draw state. The drawing itself is in draw.cpp.
#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>

#include "platform/clip.h"
#include "platform/kit_internal.h"
#include "platform/pixel_kernels.h"

namespace kove {

namespace {

// Pal8 is the only 8-bit format, so any other format holds 32-bit pixels and is read and written
// through Row32.
bool Is32(const Image& img) { return img.format != KitPixelFormat::Pal8; }

// n pixels of row y from column x as 0xAARRGGBB: XRGB reads as opaque and
// Pal8 through its palette.
void ReadRow32(const Image& img, int64_t x, int64_t y, int64_t n, uint32_t* out) {
    // No bounds check here: the caller keeps y inside the image and x..x+n inside the row, and out
    // must have room for n words.
    switch (img.format) {
        case KitPixelFormat::ARGB:
            std::memcpy(out, img.Row32(int(y)) + x, size_t(n) * 4);
            break;
        case KitPixelFormat::XRGB: {
            const uint32_t* row = img.Row32(int(y)) + x;
            // ORing kOpaque forces the alpha bits on, so an XRGB pixel reads back opaque even if
            // the engine wrote another alpha byte through the pixel pointer.
            for (int64_t i = 0; i < n; ++i) out[i] = row[i] | kernels::kOpaque;
            break;
        }
        case KitPixelFormat::Pal8: {
            const uint8_t* row = img.Row8(int(y)) + x;
            // The index is a byte, so it reaches at most palette entry 255.
            for (int64_t i = 0; i < n; ++i) out[i] = img.palette[row[i]];
            break;
        }
    }
}

void Fill32(Image& img, uint32_t value) {
    // Only for 32-bit images: it writes w words into each row, which is the whole row only when
    // the pitch is w * 4.
    for (int y = 0; y < img.h; ++y) std::fill_n(img.Row32(y), img.w, value);
}

// A bad size or a failed allocation gives kKitNoSoftImage, and nothing is added to the soft table.
KitSoftImageHandle CreateSoft(Kit& kit, int w, int h, KitPixelFormat format) {
    auto img = std::make_unique<Image>();
    if (!MakeImage(*img, w, h, format)) return kKitNoSoftImage;
    return kit.soft.Add(std::move(img));
}

// A new ARGB graph with the soft image's pixels, each passed through `map`.
template <typename Map>
KitGraphHandle GraphFromSoft(Kit& kit, KitSoftImageHandle soft, Map map) {
    const Image* src = kit.soft.Get(soft);
    if (!src) return kKitNoGraph;
    auto img = std::make_unique<Image>();
    if (!MakeImage(*img, src->w, src->h, KitPixelFormat::ARGB)) return kKitNoGraph;
    for (int y = 0; y < src->h; ++y) {
        uint32_t* row = img->Row32(y);
        // The source row is unpacked straight into the new row and then mapped in place, so no
        // temporary row is needed; a Pal8 source arrives as palette colours and XRGB as opaque.
        ReadRow32(*src, 0, y, src->w, row);
        for (int x = 0; x < src->w; ++x) row[x] = map(row[x]);
    }
    return kit.graph.Add(std::move(img));
}

// Returns -1 when the image is missing and 0 otherwise; either out pointer may be null.
int SizeOf(const Image* img, int* w, int* h) {
    if (!img) return -1;
    if (w) *w = img->w;
    if (h) *h = img->h;
    return 0;
}

uint8_t Clamp8(int v) { return uint8_t(std::clamp(v, 0, 255)); }

// Each channel is clamped before packing, e.g. r = 300, g = -5, b = 10, a = 128 packs as
// 0x80FF000A.
uint32_t PackColour(int r, int g, int b, int a) {
    return uint32_t(Clamp8(a)) << 24 | uint32_t(Clamp8(r)) << 16 | uint32_t(Clamp8(g)) << 8 |
           Clamp8(b);
}

}  // namespace

// img is reset first, so any false result leaves an empty image rather than a half-made one.
bool MakeImage(Image& img, int w, int h, KitPixelFormat format) {
    img = Image{};
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
    // Pal8 rows are rounded up to a multiple of 4 bytes (w = 5 gives pitch 8); 32-bit rows are
    // exactly w * 4 bytes.
    const int pitch = format == KitPixelFormat::Pal8 ? (w + 3) & ~3 : w * 4;
    try {
        // Zero fill: a new ARGB image is transparent black and a new Pal8 image is all index 0.
        img.data.assign(size_t(pitch) * size_t(h), 0);
    } catch (const std::bad_alloc&) {
        img = Image{};
        return false;
    }
    img.w = w;
    img.h = h;
    img.pitch = pitch;
    img.format = format;
    // XRGB surfaces (the back buffer among them) keep their alpha at 255.
    if (format == KitPixelFormat::XRGB) Fill32(img, kernels::kOpaque);
    return true;
}

std::ostream& operator<<(std::ostream& out, KitGraphHandle graph) {
    // Handles print as their number, for logs and messages.
    return out << KitHandleNumber(graph);
}

std::ostream& operator<<(std::ostream& out, KitSoftImageHandle soft) {
    return out << KitHandleNumber(soft);
}

// Any handle other than kKitBackBuffer resolves through the graph table, so the result is null
// when that graph no longer exists.
Image* Kit::Target() {
    if (draw.target == kKitBackBuffer) return &backBuffer;
    return graph.Get(draw.target);
}

// ---------------------------------------------------------------------------
// Soft images

KitSoftImageHandle KitCreateSoftImageARGB(Kit& kit, int w, int h) {
    return CreateSoft(kit, w, h, KitPixelFormat::ARGB);
}

KitSoftImageHandle KitCreateSoftImageXRGB(Kit& kit, int w, int h) {
    return CreateSoft(kit, w, h, KitPixelFormat::XRGB);
}

KitSoftImageHandle KitCreateSoftImagePal8(Kit& kit, int w, int h) {
    return CreateSoft(kit, w, h, KitPixelFormat::Pal8);
}

void KitDeleteSoftImage(Kit& kit, KitSoftImageHandle soft) { kit.soft.Remove(soft); }

int KitSoftImageSize(Kit& kit, KitSoftImageHandle soft, int* w, int* h) {
    return SizeOf(kit.soft.Get(soft), w, h);
}

uint8_t* KitSoftImagePixels(Kit& kit, KitSoftImageHandle soft) {
    Image* img = kit.soft.Get(soft);
    // The engine writes through this pointer using KitSoftImagePitch bytes per row; an unknown
    // handle gives null.
    return img ? img->data.data() : nullptr;
}

int KitSoftImagePitch(Kit& kit, KitSoftImageHandle soft) {
    const Image* img = kit.soft.Get(soft);
    return img ? img->pitch : -1;
}

KitPixelFormat KitSoftImageFormat(Kit& kit, KitSoftImageHandle soft) {
    const Image* img = kit.soft.Get(soft);
    // An unknown handle also reports ARGB, so the format alone cannot tell a missing image from an
    // ARGB one; check the pitch or size for that.
    return img ? img->format : KitPixelFormat::ARGB;
}

void KitFillSoftImage(Kit& kit, KitSoftImageHandle soft, int r, int g, int b, int a) {
    Image* img = kit.soft.Get(soft);
    if (!img) return;
    // XRGB images ignore the given alpha and are filled with 255, keeping their opaque rule.
    const uint32_t colour = PackColour(r, g, b, img->format == KitPixelFormat::XRGB ? 255 : a);
    if (Is32(*img)) {
        Fill32(*img, colour);
        return;
    }
    // A palette image takes the first entry holding the colour (0 if none).
    const auto it = std::find(img->palette.begin(), img->palette.end(), colour);
    const uint8_t index = it == img->palette.end() ? 0 : uint8_t(it - img->palette.begin());
    for (int y = 0; y < img->h; ++y) std::fill_n(img->Row8(y), img->w, index);
}

void KitBlitSoftImage(Kit& kit, int srcX, int srcY, int w, int h, KitSoftImageHandle src,
                      int dstX, int dstY, KitSoftImageHandle dst) {
    const Image* s = kit.soft.Get(src);
    Image* d = kit.soft.Get(dst);
    if (!s || !d) return;
    // Colours cannot be turned back into palette indices.
    if (!Is32(*d) && Is32(*s)) return;
    // ClipAxis trims the rectangle to both images: cx.first is the first rectangle column that
    // lands in both and cx.count how many follow, and the same holds for rows in cy.
    const ClipSpan cx = ClipAxis(dstX, d->w, srcX, s->w, w);
    const ClipSpan cy = ClipAxis(dstY, d->h, srcY, s->h, h);
    if (cx.count == 0 || cy.count == 0) return;
    Image copy;
    if (s == d) {  // overlapping rectangles of one image read the old pixels
        // The whole source is copied, so rows already written by this blit are never read back as
        // source.
        copy = *s;
        s = &copy;
    }
    // If either side is XRGB the written pixels are made opaque: an ARGB source keeps the XRGB
    // destination's rule, and an XRGB source reads opaque anyway.
    const bool opaque = s->format == KitPixelFormat::XRGB || d->format == KitPixelFormat::XRGB;
    for (int64_t k = cy.first; k < cy.first + cy.count; ++k) {
        const int64_t sx = srcX + cx.first, sy = srcY + k;
        const int64_t dx = dstX + cx.first, dy = dstY + k;
        // Pal8 to Pal8 copies raw indices; the destination's own palette then decides the colours.
        if (!Is32(*d)) {
            std::memcpy(d->Row8(int(dy)) + dx, s->Row8(int(sy)) + sx, size_t(cx.count));
            continue;
        }
        uint32_t* out = d->Row32(int(dy)) + dx;
        ReadRow32(*s, sx, sy, cx.count, out);
        if (opaque) {
            for (int64_t i = 0; i < cx.count; ++i) out[i] |= kernels::kOpaque;
        }
    }
}

void KitSetSoftImagePalette(Kit& kit, KitSoftImageHandle soft, int index, int r, int g, int b,
                            int a) {
    Image* img = kit.soft.Get(soft);
    if (!img || img->format != KitPixelFormat::Pal8 || index < 0 || index > 255) return;
    // Index and channels are range-checked or clamped before the entry is stored.
    img->palette[size_t(index)] = PackColour(r, g, b, a);
}

// ---------------------------------------------------------------------------
// Graph images

KitGraphHandle KitCreateImageFromSoft(Kit& kit, KitSoftImageHandle soft) {
    // The identity map gives a straight copy: Pal8 expanded through its palette and XRGB made
    // opaque.
    return GraphFromSoft(kit, soft, [](uint32_t px) { return px; });
}

KitGraphHandle KitCreateRuleImageFromSoft(Kit& kit, KitSoftImageHandle soft) {
    const KitGraphHandle h = GraphFromSoft(kit, soft, [](uint32_t px) {
        // Multiplying by 0x010101 copies the brightness byte into red, green and blue, e.g.
        // brightness 0x40 gives grey 0x404040 with opaque alpha.
        return kernels::kOpaque | uint32_t(kernels::Brightness(px)) * 0x010101u;
    });
    // isRule is set only when a graph was actually made.
    if (Image* img = kit.graph.Get(h)) img->isRule = true;
    return h;
}

// The int argument is unused; the new graph is ARGB and starts transparent black.
KitGraphHandle KitCreateEmptyImage(Kit& kit, int w, int h, int) {
    auto img = std::make_unique<Image>();
    if (!MakeImage(*img, w, h, KitPixelFormat::ARGB)) return kKitNoGraph;
    return kit.graph.Add(std::move(img));
}

void KitDeleteImage(Kit& kit, KitGraphHandle graph, int) { kit.graph.Remove(graph); }

void KitDeleteAllImages(Kit& kit, int) { kit.graph.images.clear(); }

int KitImageSize(Kit& kit, KitGraphHandle graph, int* w, int* h) {
    return SizeOf(kit.graph.Get(graph), w, h);
}

// ---------------------------------------------------------------------------
// Draw state

void KitSetDrawTarget(Kit& kit, KitGraphHandle graph) { kit.draw.target = graph; }

void KitClearDrawTarget(Kit& kit) {
    Image* target = kit.Target();
    // Target is null when the target graph is gone, and the back buffer has no data until it is
    // made.
    if (!target || target->data.empty()) return;
    // The back buffer is cleared to opaque black to keep its XRGB rule; graph targets are cleared
    // to fully transparent 0.
    Fill32(*target, target == &kit.backBuffer ? kernels::kOpaque : 0u);
}

void KitSetBlendMode(Kit& kit, BlendMode mode, int opacity) {
    // Every mode other than None is treated as Alpha.
    kit.draw.blendMode = mode == BlendMode::None ? BlendMode::None : BlendMode::Alpha;
    kit.draw.opacity = std::clamp(opacity, 0, 255);
}

void KitSetBrightness(Kit& kit, int r, int g, int b) {
    kit.draw.brightR = std::clamp(r, 0, 255);
    kit.draw.brightG = std::clamp(g, 0, 255);
    kit.draw.brightB = std::clamp(b, 0, 255);
}

// Any nonzero mode becomes 1.
void KitSetFilterMode(Kit& kit, int mode) { kit.draw.filterMode = mode == 0 ? 0 : 1; }

int KitGrabScreen(Kit& kit, int x1, int y1, int x2, int y2, KitGraphHandle graph) {
    Image* g = kit.graph.Get(graph);
    if (!g) return -1;
    // The rectangle is x1..x2 and y1..y2 with x2 and y2 excluded, worked out in 64 bits so extreme
    // ints cannot overflow; it must match the graph's size exactly.
    const int64_t w = int64_t(x2) - x1, h = int64_t(y2) - y1;
    if (w != g->w || h != g->h) return -1;
    // Grabbed pixels are screen colours, so the graph stops being a rule image.
    g->isRule = false;
    Fill32(*g, kernels::kOpaque);  // what lies outside the back buffer
    const Image& bb = kit.backBuffer;
    // The graph is the destination at (0, 0); columns and rows of the rectangle outside the back
    // buffer are skipped and keep the opaque fill from above.
    const ClipSpan cx = ClipAxis(0, g->w, x1, bb.w, w);
    const ClipSpan cy = ClipAxis(0, g->h, y1, bb.h, h);
    for (int64_t k = cy.first; k < cy.first + cy.count; ++k) {
        const uint32_t* in = bb.Row32(int(y1 + k)) + (x1 + cx.first);
        uint32_t* out = g->Row32(int(k)) + cx.first;
        for (int64_t i = 0; i < cx.count; ++i) out[i] = in[i] | kernels::kOpaque;
    }
    return 0;
}

namespace {
KitPixelsView ViewOf(const Image* img) {
    // A missing or unallocated image gives an empty view with null pixels, which SavePixelsPng
    // refuses.
    if (!img || img->data.empty()) return {};
    return {img->w, img->h, img->pitch, img->data.data()};
}
}  // namespace

KitPixelsView KitBackBufferView(Kit& kit) { return ViewOf(&kit.backBuffer); }

KitPixelsView KitImageView(Kit& kit, KitGraphHandle graph) { return ViewOf(kit.graph.Get(graph)); }

}  // namespace kove
