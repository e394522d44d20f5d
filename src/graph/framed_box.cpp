#include "graph/framed_box.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/owned_image.h"

namespace kove {

namespace {

// The source column (or row) that box column x reads, for a box n wide cut
// from a source n0 wide in thirds of t (see the header).
int SourceIndex(int x, int n, int n0, int t) {
    if (x >= n - t) return n0 - t + (x - (n - t));
    if (x < t) return x;
    return t + (x - t) % t;
}

// One box row of w pixels from one source row: the left third, the middle
// third repeated (each copy doubling what is already there), the right
// third. Where the thirds overlap (w < 2t) the right one wins.
void BuildRow(uint32_t* out, const uint32_t* src, int w, int w0, int t) {
    const int right = std::max(w - t, 0);  // where the right third starts
    const int left = std::min(t, right);
    std::memcpy(out, src, size_t(left) * 4);
    if (right > t) {
        const int span = right - t;
        int done = std::min(t, span);
        std::memcpy(out + t, src + t, size_t(done) * 4);
        while (done < span) {
            const int n = std::min(done, span - done);
            std::memcpy(out + t + done, out + t, size_t(n) * 4);
            done += n;
        }
    }
    std::memcpy(out + right, src + (w0 - t + right - (w - t)), size_t(w - right) * 4);
}

}  // namespace

KitSoftImageHandle MakeFramedBoxFallback(Kit& kit) {
    KitSoftImageHandle s = KitCreateSoftImageARGB(kit, kFramedBoxFallbackSize, kFramedBoxFallbackSize);
    KitFillSoftImage(kit, s, kFramedBoxFallbackGrey, kFramedBoxFallbackGrey, kFramedBoxFallbackGrey,
                     kFramedBoxFallbackAlpha);
    return s;
}

KitSoftImageHandle BuildFramedBox(Kit& kit, KitSoftImageHandle source, int w, int h) {
    if (w <= 0 || h <= 0) return kKitNoSoftImage;
    KitSoftImageHandle box = KitCreateSoftImageARGB(kit, w, h);
    if (box == kKitNoSoftImage) return box;
    int w0 = 0, h0 = 0;
    if (KitSoftImageSize(kit, source, &w0, &h0) != 0) w0 = h0 = 0;
    const int t = w0 / 3, u = h0 / 3;
    if (t == 0 || u == 0) {
        // No thirds to cut: the fallback frame, which is one colour.
        KitFillSoftImage(kit, box, kFramedBoxFallbackGrey, kFramedBoxFallbackGrey, kFramedBoxFallbackGrey,
                         kFramedBoxFallbackAlpha);
        return box;
    }
    // The rows are read as ARGB pixels: other formats are copied to ARGB
    // first (palettes expanded, XRGB opaque).
    OwnedSoftImage converted;
    if (KitSoftImageFormat(kit, source) != KitPixelFormat::ARGB) {
        converted.Reset(kit, KitCreateSoftImageARGB(kit, w0, h0));
        if (!converted) {
            KitDeleteSoftImage(kit, box);
            return kKitNoSoftImage;
        }
        KitBlitSoftImage(kit, 0, 0, w0, h0, source, 0, 0, converted.get());
        source = converted.get();
    }
    const uint8_t* src = KitSoftImagePixels(kit, source);
    uint8_t* out = KitSoftImagePixels(kit, box);
    const int srcPitch = KitSoftImagePitch(kit, source), outPitch = KitSoftImagePitch(kit, box);
    auto srcRow = [&](int y) { return reinterpret_cast<const uint32_t*>(src + int64_t(y) * srcPitch); };
    auto outRow = [&](int y) { return reinterpret_cast<uint32_t*>(out + int64_t(y) * outPitch); };
    // Each source row is built into the box once; the other box rows that
    // read it copy the first.
    std::vector<int> builtAt(size_t(h0), -1);
    for (int y = 0; y < h; ++y) {
        const int sy = SourceIndex(y, h, h0, u);
        int& first = builtAt[size_t(sy)];
        if (first >= 0) {
            std::memcpy(outRow(y), outRow(first), size_t(w) * 4);
        } else {
            BuildRow(outRow(y), srcRow(sy), w, w0, t);
            first = y;
        }
    }
    return box;
}

}  // namespace kove
