// libpng's own simplified writer as a benchmark anchor: it keeps zlib's
// default level, 6.
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

namespace kove::bench {

// Encodes w × h BGRA pixels (no padding) into *out.
inline void EncodePngWithLibpng(int w, int h, const uint32_t* pixels, std::vector<uint8_t>* out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(w);
    image.height = png_uint_32(h);
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    png_image_write_get_memory_size(image, size, 0, pixels, 0, nullptr);
    out->resize(size);
    png_image_write_to_memory(&image, out->data(), &size, 0, pixels, 0, nullptr);
    out->resize(size);
}

}  // namespace kove::bench
