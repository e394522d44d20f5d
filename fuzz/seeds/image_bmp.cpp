// Seeds for image_bmp: one small file of each kind the reader knows.
#include "image_writers.h"
#include "seed_writer.h"

using namespace kove::testing;

// Builds one small BMP seed per kind of file: palette images at 1, 4 and 8 bits, 24- and 32-bit
// direct colour, top-down rows, core, V4 and V5 headers with bit masks, and RLE8 and RLE4 data.
// The lambdas below supply the pixel values, and WriteBmp turns each layout into file bytes.
int main(int argc, char** argv) {
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                           0xFFFFFF, 0x808080, 0x123456, 0xABCDEF};
    // The index cycles through 0..7. The colour puts x*40 in red, y*50 in green and 7 in blue, so
    // (1,1) gives 0x283207, and alpha adds x*60+y in the top byte, which gives 0x3D283207.
    auto index = [](int x, int y) { return uint32_t(x + 2 * y) % 8; };
    auto colour = [](int x, int y) { return uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7; };
    auto alpha = [&](int x, int y) { return uint32_t(x * 60 + y) << 24 | colour(x, y); };
    std::vector<kove::fuzz::Seed> seeds;
    auto add = [&](const std::string& name, BmpFileLayout s,
                   const std::function<uint32_t(int, int)>& value) {
        // Only the uncompressed and bit-field layouts get rows generated from value; the RLE
        // layouts keep their hand-written data and pass no value.
        if (s.compression == 0 || s.compression == 3)
            s.data = BmpRows(s.w, s.h, s.bits, s.topDown, value);
        seeds.push_back({name + ".bmp", WriteBmp(s)});
    };
    for (int bits : {1, 4, 8}) {
        BmpFileLayout s{.w = 5, .h = 3, .bits = bits};
        // A 1-bit image gets two palette entries, and 4- and 8-bit images get all eight. The index
        // is masked to fit the depth, so at (1,1) index 3 becomes 1 at 1 bit.
        s.palette.assign(palette.begin(), palette.begin() + std::min(8, 1 << bits));
        add("palette" + std::to_string(bits), s,
            [&](int x, int y) { return index(x, y) % (1u << bits); });
    }
    add("rgb24", {.w = 3, .h = 4, .bits = 24}, colour);
    add("rgb24_top_down", {.w = 3, .h = 4, .bits = 24, .topDown = true}, colour);
    add("core24", {.w = 3, .h = 2, .bits = 24, .headerSize = 12}, colour);
    add("argb32", {.w = 3, .h = 2, .bits = 32}, alpha);
    add("v5_bitfields", {.w = 3, .h = 2, .bits = 32, .compression = 3, .headerSize = 124,
                         .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}, alpha);
    add("v4_565", {.w = 4, .h = 2, .bits = 16, .compression = 3, .headerSize = 108,
                   .masks = {0xF800, 0x07E0, 0x001F}}, [](int x, int y) { return uint32_t(x * 5000 + y); });
    add("rgb555", {.w = 4, .h = 2, .bits = 16}, [](int x, int y) { return uint32_t(x * 3000 + y); });
    BmpFileLayout rle8{.w = 6, .h = 3, .bits = 8, .compression = 1, .palette = palette};
    rle8.data = {3, 1, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1};
    add("rle8", rle8, nullptr);
    BmpFileLayout rle4{.w = 8, .h = 2, .bits = 4, .compression = 2, .palette = palette};
    rle4.data = {3, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 4, 0x01, 0, 1};
    add("rle4", rle4, nullptr);
    return kove::fuzz::WriteSeeds(argc, argv, seeds);
}
