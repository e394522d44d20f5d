// Pictures the benchmarks draw, encode and decode, made from a seed so
// that every run works on the same pixels.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace kove::bench {

// Random pixels; alpha from `alpha` (or random when it is negative).
inline std::vector<uint32_t> RandomPicture(int w, int h, int alpha, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (auto& p : px) {
        p = rng() & 0x00FFFFFF;
        p |= uint32_t(alpha < 0 ? rng() & 255 : uint32_t(alpha)) << 24;
    }
    return px;
}

// Something like a game picture: red growing across and green down, a
// disc of radius 200 in the middle, blue in diagonal bands with two bits
// of noise. Opaque, or (translucent) with alpha rising from 128 to 255
// across every 128 columns outside the disc.
inline std::vector<uint32_t> GradientPicture(int w, int h, bool translucent) {
    std::mt19937 rng(7);
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    const int cx = w / 2, cy = h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 200 * 200;
            const uint32_t r = disc ? 240 : uint32_t(x * 255 / w);
            const uint32_t g = uint32_t(y * 255 / h);
            const uint32_t b = uint32_t((x + y) & 255) ^ (rng() & 3);
            const uint32_t a = disc || !translucent ? 255 : uint32_t(128 + (x & 127));
            px[size_t(y) * size_t(w) + size_t(x)] = a << 24 | r << 16 | g << 8 | b;
        }
    return px;
}

}  // namespace kove::bench
