// Seeds for packed_image: small pictures packed with every combination of
// the delta and run-length stages.
#include "file/packed_image.h"
#include "seed_writer.h"

// Builds the packed_image seeds: four small pictures, each packed four times with the delta and
// run-length stages off and on. Each name gets a suffix for the stages used, as in
// gradient_delta_rle.pak.
int main(int argc, char** argv) {
    using namespace kove;
    std::vector<fuzz::Seed> seeds;
    auto add = [&](const std::string& name, int w, int h, auto pixel) {
        std::vector<uint32_t> px;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px.push_back(pixel(x, y));
        const PackedStage stages[] = {PackedStage::Off, PackedStage::On};
        for (PackedStage delta : stages)
            for (PackedStage rle : stages) {
                std::vector<uint8_t> out;
                // The lambda cannot return from main, so a failed encode exits with status 1.
                if (!EncodePackedImage(w, h, px.data(), size_t(w), {delta, rle}, &out, nullptr)) std::exit(1);
                seeds.push_back({name + (delta == PackedStage::On ? "_delta" : "") +
                                     (rle == PackedStage::On ? "_rle" : "") + ".pak",
                                 out});
            }
    };
    add("gradient", 24, 16, [](int x, int y) { return 0xFF000000u | uint32_t(x * 10) << 16 | uint32_t(y * 15); });
    // Flat gives one long run, pattern repeats five values, and noise has few repeats, so the
    // stages meet both kinds of input.
    add("flat", 40, 30, [](int, int) { return 0x80336699u; });
    add("pattern", 13, 7, [](int x, int y) { return uint32_t((x * 7 + y * 3) % 5) * 0x01030507u; });
    add("noise", 9, 9, [](int x, int y) { return uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u); });
    return fuzz::WriteSeeds(argc, argv, seeds);
}
