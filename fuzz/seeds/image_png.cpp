// Seeds for image_png: our encoder's RGB and RGBA files, and the colour
// types, depths, interlacing and tRNS chunks of the test writer.
#include "image_writers.h"
#include "platform/image_codec.h"
#include "seed_writer.h"

using namespace kove::testing;

// Builds PNG seeds two ways. The engine's own encoder packs a 16 x 12 picture with and without
// alpha, and the test writer covers a set of colour types, depths, interlacing and tRNS chunks.
// WriteSeeds writes them to the folder given as the argument.
int main(int argc, char** argv) {
    std::vector<kove::fuzz::Seed> seeds;
    std::vector<uint32_t> pic;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) pic.push_back(uint32_t(x * 16) << 24 | uint32_t(y * 20) << 8 | uint32_t(x ^ y));
    for (bool alpha : {true, false}) {
        std::vector<uint8_t> png;
        if (!kove::EncodePngMemory(16, 12, pic.data(), 16, alpha, &png, nullptr)) return 1;
        seeds.push_back({alpha ? "ours_rgba.png" : "ours_rgb.png", png});
    }
    auto add = [&](const std::string& name, PngFileLayout s) {
        s.w = 9, s.h = 7;  // every interlace pass has pixels
        const int ch = PngChannels(s.colourType);
        // Sample values stay within the bit depth, or within four entries for the palette image.
        // For 2-bit grey, sample 1 is 37 % 4 = 1, and even at 16 bits the largest product stays
        // below 65536.
        const uint32_t max = s.colourType == 3 ? 3 : (1u << s.depth) - 1;
        for (int i = 0; i < s.w * s.h * ch; ++i) s.samples.push_back(uint16_t((i * 37u) % (max + 1)));
        seeds.push_back({name + ".png", WritePng(s)});
    };
    add("grey1", {.depth = 1, .colourType = 0});
    add("grey2_interlaced", {.depth = 2, .colourType = 0, .interlaced = true});
    add("grey8_trns", {.depth = 8, .colourType = 0, .trns = {0, 5}});
    add("grey16", {.depth = 16, .colourType = 0});
    add("grey_alpha8", {.depth = 8, .colourType = 4});
    add("rgb16_interlaced", {.depth = 16, .colourType = 2, .interlaced = true});
    add("rgb8_trns", {.depth = 8, .colourType = 2, .trns = {0, 10, 0, 10, 0, 10}});
    add("rgba16", {.depth = 16, .colourType = 6});
    // The palette holds four three-byte entries, which matches the maximum index of 3 used above.
    add("palette2_trns", {.depth = 2, .colourType = 3,
                          .palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, .trns = {0, 128}});
    return kove::fuzz::WriteSeeds(argc, argv, seeds);
}
