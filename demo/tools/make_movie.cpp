// The sample game's movie: two seconds of moving shapes, written as
// MPEG-1 (OUT.mpg) for the movie archive.
//
//   make_movie OUT.mpg
#include <cmath>
#include <numbers>
#include <cstdio>
#include <string>

#include "platform/movie_encode.h"

namespace {

constexpr int kWidth = 320, kHeight = 180, kFps = 30, kFrames = 60;

uint32_t Rgb(int r, int g, int b) {
    return 0xFF000000u | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}

void DrawFrame(int index, uint32_t* px, int pitch) {
    const double t = double(index) / kFrames;  // 0..1 over the movie
    // A sky that darkens from dusk blue to night.
    for (int y = 0; y < kHeight; ++y) {
        const int shade = 200 - y * 80 / kHeight - int(t * 100);
        for (int x = 0; x < kWidth; ++x) px[y * pitch + x] = Rgb(shade / 3, shade / 2, shade);
    }
    // A yellow ball crossing on an arc.
    const double cx = 20 + t * (kWidth - 40);
    const double cy = kHeight * 0.75 - std::sin(t * std::numbers::pi) * kHeight * 0.5;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy <= 14 * 14) px[y * pitch + x] = Rgb(250, 220, 60);
        }
    }
    // A red square sliding back along the ground.
    const int sx = int((1 - t) * (kWidth - 40)), sy = kHeight - 40;
    for (int y = sy; y < sy + 28; ++y) {
        for (int x = sx; x < sx + 28; ++x) px[y * pitch + x] = Rgb(220, 40, 50);
    }
    // The ground.
    for (int y = kHeight - 12; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) px[y * pitch + x] = Rgb(40, 110, 50);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_movie OUT.mpg\n");
        return 2;
    }
    std::string error;
    if (!kove::EncodeMovie(argv[1], kWidth, kHeight, kFps, kFrames, DrawFrame, &error)) {
        std::fprintf(stderr, "make_movie: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
