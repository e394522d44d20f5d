/*
 * Draws into an in-memory ARGB Picture with plain loops. Rgb and Mix pack and blend colours one
 * channel at a time. The shape routines clip to the picture; Ellipse blends a soft edge over what
 * is already there, while the others overwrite pixels. Star is made of six Ellipse calls, and
 * SavePng hands the pixel buffer to the PNG encoder.
 */
#include "project/template_art.h"

#include <algorithm>
#include <cmath>

#include "platform/image_codec.h"

namespace kove::art {

uint32_t Rgb(int r, int g, int b, int a) {
    // Out-of-range parts are clamped, not wrapped: Rgb(300, -5, 10) gives 0xFFFF000A.
    auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return (c(a) << 24) | (c(r) << 16) | (c(g) << 8) | c(b);
}

uint32_t Mix(uint32_t a, uint32_t b, double t) {
    auto ch = [&](int s) {
        // Each channel, alpha included, is interpolated and rounded: Mix(0xFF000000, 0xFFFFFFFF,
        // 0.5) gives 127.5 per colour channel, which rounds to 0x80, so the result is 0xFF808080.
        double x = double((a >> s) & 0xFF) * (1 - t) + double((b >> s) & 0xFF) * t;
        return uint32_t(std::lround(x)) << s;
    };
    return ch(24) | ch(16) | ch(8) | ch(0);
}

void VerticalGradient(Picture& p, uint32_t top, uint32_t bottom) {
    for (int y = 0; y < p.h; ++y) {
        // Row y gets t = y / (h - 1), so the first row is exactly top and the last exactly bottom;
        // a one-row picture gets top only.
        uint32_t c = Mix(top, bottom, p.h > 1 ? double(y) / double(p.h - 1) : 0.0);
        for (int x = 0; x < p.w; ++x) p.At(x, y) = c;
    }
}

void Ellipse(Picture& p, double cx, double cy, double rx, double ry, uint32_t colour) {
    for (int y = std::max(0, int(cy - ry - 2)); y < std::min(p.h, int(cy + ry + 2)); ++y)
        for (int x = std::max(0, int(cx - rx - 2)); x < std::min(p.w, int(cx + rx + 2)); ++x) {
            double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            // d is roughly the distance in pixels from the outline, positive inside. Pixels within
            // half a pixel of the outline get partial cover: d = 0.2 gives cover 0.7.
            double d = (1.0 - std::sqrt(dx * dx + dy * dy)) * std::min(rx, ry);
            if (d <= -0.5) continue;
            double cover = d >= 0.5 ? 1.0 : d + 0.5;
            uint32_t src = colour;
            uint32_t a = uint32_t(std::lround(double(colour >> 24) * cover));
            src = (src & 0xFFFFFF) | (a << 24);
            uint32_t& dst = p.At(x, y);
            double t = double(a) / 255.0;
            uint32_t dstA = dst >> 24;
            // The output alpha adds the source alpha to what the destination keeps. The colour is
            // mixed by source alpha, but over a fully transparent pixel the source colour is taken
            // as it is, so the empty pixel's RGB does not tint it.
            uint32_t outA = uint32_t(std::lround(a + dstA * (1 - t)));
            uint32_t rgb = Mix(dst | 0xFF000000u, src | 0xFF000000u, t) & 0xFFFFFF;
            if (dstA == 0) rgb = src & 0xFFFFFF;
            dst = (outA << 24) | rgb;
        }
}

void Rect(Picture& p, int x1, int y1, int x2, int y2, uint32_t colour) {
    for (int y = std::max(0, y1); y < std::min(p.h, y2); ++y)
        for (int x = std::max(0, x1); x < std::min(p.w, x2); ++x) p.At(x, y) = colour;
}

void RoundedRect(Picture& p, int x1, int y1, int x2, int y2, int r, int border, uint32_t fill, uint32_t edge) {
    for (int y = std::max(0, y1); y < std::min(p.h, y2); ++y)
        for (int x = std::max(0, x1); x < std::min(p.w, x2); ++x) {
            // Distance inside the shape: to the nearest side, or to the
            // corner circle within the corner squares.
            const double cx = std::clamp(x + 0.5, double(x1 + r), double(x2 - r));
            const double cy = std::clamp(y + 0.5, double(y1 + r), double(y2 - r));
            // cx and cy clamp the pixel centre into the box shrunk by r, so outside the corner
            // squares toCorner is r. At the top-left pixel with r = 8, hypot(7.5, 7.5) is about
            // 10.6 and toCorner about -2.6, so the pixel is skipped.
            const double toCorner = r - std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double toSide = std::min({x + 0.5 - x1, x2 - x - 0.5, y + 0.5 - y1, y2 - y - 0.5});
            const double inside = std::min(toCorner, toSide);
            if (inside <= 0) continue;
            p.At(x, y) = inside <= border ? edge : fill;
        }
}

void Star(Picture& p, double cx, double cy, double scale, uint32_t petals, uint32_t centre) {
    for (int k = 0; k < 5; ++k) {
        // Petals sit every 72 degrees starting straight up, 28 × scale from the centre with radius
        // 16 × scale; the 24 × scale centre disc is drawn last, over their inner ends.
        double a = k * 2 * 3.14159265358979 / 5 - 3.14159265358979 / 2;
        Ellipse(p, cx + 28 * scale * std::cos(a), cy + 28 * scale * std::sin(a), 16 * scale, 16 * scale, petals);
    }
    Ellipse(p, cx, cy, 24 * scale, 24 * scale, centre);
}

bool SavePng(const std::string& dir, const std::string& name, const Picture& p, std::string* error) {
    return EncodePng(dir + "/" + name + ".png", p.w, p.h, p.px.data(), size_t(p.w), true, error);
}

}  // namespace kove::art
