// Helpers for benchmarks that time pixman beside our kernels: pictures in
// pixman's premultiplied form, and pixman images over pixels we own.
#pragma once

#include <pixman.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/pixel_kernels.h"

namespace kove::bench {

// Straight-alpha pixels premultiplied the way pixman expects them.
inline std::vector<uint32_t> Premultiplied(std::vector<uint32_t> px) {
    for (auto& p : px) {
        const uint32_t a = p >> 24;
        uint32_t out = a << 24;
        for (int c = 0; c < 24; c += 8) out |= kernels::Div255(((p >> c) & 255) * a) << c;
        p = out;
    }
    return px;
}

// A pixman image over our own copy of the pixels (pixman does not own them).
struct PixmanPicture {
    std::vector<uint32_t> px;
    pixman_image_t* img = nullptr;
    PixmanPicture(pixman_format_code_t format, int w, int h, std::vector<uint32_t> pixels,
                  int bytesPerPixel = 4)
        : px(std::move(pixels)) {
        img = pixman_image_create_bits(format, w, h, px.data(), w * bytesPerPixel);
    }
    ~PixmanPicture() { pixman_image_unref(img); }
    PixmanPicture(const PixmanPicture&) = delete;
    PixmanPicture& operator=(const PixmanPicture&) = delete;
};

}  // namespace kove::bench
