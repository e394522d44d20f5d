// Fuzzes the packed-picture decoder; a picture that decodes must pack and
// decode again to the same pixels.
#include <cstdlib>
#include <string>

#include "file/packed_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kove;
    DecodedImage img;
    std::string error;
    if (!DecodePackedImage(data, size, "fuzz", &img, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (img.w <= 0 || img.h <= 0 || img.pixels.size() != size_t(img.w) * size_t(img.h)) std::abort();
    if (img.pixels.size() > 65536) return 0;  // keep each run quick
    std::vector<uint8_t> packed;
    if (!EncodePackedImage(img.w, img.h, img.pixels.data(), size_t(img.w), {}, &packed, &error)) std::abort();
    DecodedImage again;
    if (!DecodePackedImage(packed.data(), packed.size(), "again", &again, &error) || again.pixels != img.pixels)
        std::abort();
    return 0;
}
