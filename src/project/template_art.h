// Pictures drawn by code: gradients, soft-edged ellipses and rounded boxes
// on an ARGB canvas. The project template (`kovetool new`) and the sample
// game's picture generator draw their artwork with these, so a game can
// start without any stored artwork. The output is the same on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kove::art {

// An ARGB picture (0xAARRGGBB), rows top to bottom.
struct Picture {
    int w, h;
    std::vector<uint32_t> px;
    Picture(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_), px(size_t(w_) * size_t(h_), fill) {}
    uint32_t& At(int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; }
};

// An ARGB colour; each part is clamped to 0..255.
uint32_t Rgb(int r, int g, int b, int a = 255);
// a and b mixed, t = 0 all a, 1 all b (alpha too).
uint32_t Mix(uint32_t a, uint32_t b, double t);

void VerticalGradient(Picture& p, uint32_t top, uint32_t bottom);
// A filled ellipse with a soft one-pixel edge, blended over the picture.
void Ellipse(Picture& p, double cx, double cy, double rx, double ry, uint32_t colour);
// Pixels [x1, x2) x [y1, y2) set to colour (clipped).
void Rect(Picture& p, int x1, int y1, int x2, int y2, uint32_t colour);
// A rectangle with rounded corners of radius r, filled with `fill` and
// edged `border` pixels wide with `edge`; outside the corners stays as it
// was.
void RoundedRect(Picture& p, int x1, int y1, int x2, int y2, int r, int border, uint32_t fill, uint32_t edge);
// A round star: five petals around a centre, `scale` times a 96-pixel star.
void Star(Picture& p, double cx, double cy, double scale, uint32_t petals, uint32_t centre);

// Writes the picture as DIR/NAME.png (with its alpha); false with a
// message in *error when it cannot.
bool SavePng(const std::string& dir, const std::string& name, const Picture& p, std::string* error);

}  // namespace kove::art
