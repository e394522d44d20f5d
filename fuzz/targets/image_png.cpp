// Fuzzes PNG decoding, and checks that whatever decodes survives a round
// trip through our encoder unchanged.
#include "image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kove::DecodedImage img;
    std::string error;
    bool ok = kove::DecodePngMemory(data, size, "fuzz.png", &img, &error);
    kove::fuzz::CheckDecodeResult(ok, img, error, "fuzz.png");
    if (!ok) return 0;
    std::vector<uint8_t> png;
    if (!kove::EncodePngMemory(img.w, img.h, img.pixels.data(), size_t(img.w), true, &png, &error))
        std::abort();
    kove::DecodedImage again;
    if (!kove::DecodePngMemory(png.data(), png.size(), "again", &again, &error) ||
        again.w != img.w || again.h != img.h || again.pixels != img.pixels)
        std::abort();
    return 0;
}
