// What every picture decoder must do with any input: either fail with a
// message that names the source, or give a picture within the limits
// whose pixel count matches its size. Anything else stops the fuzzer.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/image_codec.h"

namespace kove::fuzz {

inline void CheckDecodeResult(bool ok, const DecodedImage& img, const std::string& error,
                              const std::string& name) {
    if (!ok) {
        if (error.rfind(name + ": ", 0) != 0 || !img.pixels.empty()) std::abort();
        return;
    }
    if (img.w <= 0 || img.h <= 0 || img.w > kMaxDecodeSide || img.h > kMaxDecodeSide ||
        int64_t(img.w) * img.h > kMaxDecodePixels || img.pixels.size() != size_t(img.w) * img.h)
        std::abort();
}

}  // namespace kove::fuzz
