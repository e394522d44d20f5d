// Fuzzes JPEG decoding (libjpeg-turbo behind our error manager).
#include "image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kove::DecodedImage img;
    std::string error;
    bool ok = kove::DecodeJpegMemory(data, size, "fuzz.jpg", &img, &error);
    kove::fuzz::CheckDecodeResult(ok, img, error, "fuzz.jpg");
    if (ok)
        for (uint32_t p : img.pixels)
            if (p >> 24 != 0xFF) std::abort();  // JPEG pictures are opaque
    return 0;
}
