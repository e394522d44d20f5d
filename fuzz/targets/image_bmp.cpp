// Fuzzes our own BMP reader.
#include "image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kove::DecodedImage img;
    std::string error;
    bool ok = kove::DecodeBmpMemory(data, size, "fuzz.bmp", &img, &error);
    // The same name goes to the decoder and the check: refusals must begin with it.
    kove::fuzz::CheckDecodeResult(ok, img, error, "fuzz.bmp");
    return 0;
}
