// Seeds for image_jpeg: our encoder's files at a few sizes and qualities
// (sizes that are and are not whole 16 x 16 blocks).
#include "platform/image_codec.h"
#include "seed_writer.h"

int main(int argc, char** argv) {
    std::vector<kove::fuzz::Seed> seeds;
    const int sizes[][2] = {{8, 8}, {33, 17}, {64, 48}};
    for (const auto& [w, h] : sizes) {
        std::vector<uint32_t> pic;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pic.push_back(uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | uint32_t((x ^ y) & 255));
        for (int quality : {30, 90}) {
            std::vector<uint8_t> jpeg;
            if (!kove::EncodeJpegMemory(w, h, pic.data(), size_t(w), quality, &jpeg, nullptr)) return 1;
            seeds.push_back({std::to_string(w) + "x" + std::to_string(h) + "_q" +
                                 std::to_string(quality) + ".jpg", jpeg});
        }
    }
    return kove::fuzz::WriteSeeds(argc, argv, seeds);
}
