// Picture files: BMP variants from our own writer, PNG colour types from a
// stored-deflate writer, round trips through our PNG and JPEG encoders,
// the kit's load and save operations, and a table of broken files that
// must each fail with a message naming the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/image_codec.h"
#include "platform/kit_internal.h"
#include "image_writers.h"

namespace kove {
namespace {

using namespace kove::testing;
namespace fs = std::filesystem;

// Packs four channels into 0xAARRGGBB, with alpha in the top byte. Each argument must be 0..255,
// because a larger value spills into the next channel. For example, Argb(255, 132, 130, 8) gives
// 0xFF848208.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// Formats a pixel as eight upper-case hex digits, zero padded, so 0xFF is shown as 000000FF in
// failure messages.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

// The first differing pixel, or "" when the pictures match.
std::string Diff(const DecodedImage& got, int w, int h, const std::vector<uint32_t>& want) {
    // The size is checked first, so the pixel loop only runs when both pictures hold w * h pixels.
    // The message reports the decoded size, not the wanted one.
    if (got.w != w || got.h != h)
        return "size " + std::to_string(got.w) + "x" + std::to_string(got.h);
    // Rows are scanned top to bottom and each row left to right, so the pixel reported is the
    // first one in reading order.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t g = got.pixels[size_t(y) * w + x], e = want[size_t(y) * w + x];
            if (g != e)
                return "(" + std::to_string(x) + "," + std::to_string(y) + ") " + Hex(g) +
                       " want " + Hex(e);
        }
    // Callers compare the result with "", so on a mismatch gtest prints the pixel position and
    // both values.
    return "";
}

// Calls f once per pixel, row by row, so pixel (x, y) lands at index y * w + x. This is the same
// layout that Diff and the decoders' pixels use.
std::vector<uint32_t> Picture(int w, int h, const std::function<uint32_t(int, int)>& f) {
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(f(x, y));
    return out;
}

// A folder made by mkdtemp and deleted with its contents when the object is destroyed, so each
// test gets a fresh, private place for its files.
class TempDir {
public:
    TempDir() {
        std::string t = (fs::temp_directory_path() / "kove_image_XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in t's own buffer, so on success t holds the name it
        // created. On failure path_ stays empty.
        path_ = mkdtemp(t.data()) ? t : "";
    }
    ~TempDir() {
        // The error_code overload is used so that a failed removal cannot throw from the
        // destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    size_t Count() const {
        // Counts only the folder's direct entries, so a subfolder with files inside counts as one.
        return size_t(std::distance(fs::directory_iterator(path_), fs::directory_iterator()));
    }

private:
    std::string path_;
};

// The temporary stream is flushed and closed at the end of the statement. Write errors are not
// checked.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// ---------------------------------------------------------------------------
// BMP

const std::vector<uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                        0xFFFFFF, 0x808080, 0x123456, 0xABCDEF};

// One BMP variant: the layout handed to WriteBmp, and the pixels the decoder must produce, top row
// first, as 0xAARRGGBB.
struct BmpCase {
    std::string label;
    BmpFileLayout layout;
    std::vector<uint32_t> want;
};

// Rebuilt on each call, so every caller gets its own copy of the table.
std::vector<BmpCase> BmpCases() {
    std::vector<BmpCase> cases;
    // Cycles through the eight palette entries. For example, (3, 2) gives index 7 and (4, 2) gives
    // index 0.
    auto index = [](int x, int y) { return uint32_t(x + 2 * y) % 8; };
    auto fromPalette = [&](int w, int h) {
        return Picture(w, h, [&](int x, int y) { return 0xFF000000u | kPalette[index(x, y)]; });
    };
    // Red is x * 40, green is y * 50 and blue is 7. The alpha byte is zero, so every expectation
    // ORs in 0xFF000000 unless a case tests alpha.
    auto rgb = [](int x, int y) { return uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7; };

    for (int bits : {1, 4, 8}) {
        BmpFileLayout s{.w = 5, .h = 3, .bits = bits};
        // Takes min(8, 2^bits) entries: 2 for 1-bit and 8 for 4-bit and 8-bit.
        s.palette.assign(kPalette.begin(), kPalette.begin() + std::min(8, 1 << bits));
        // Keeps the index within the depth, so for 1-bit (3, 2) gives 7 % 2 = 1. The same idx
        // feeds both the stored rows and the expected pixels, so they cannot disagree.
        auto idx = [&](int x, int y) { return index(x, y) % (1u << bits); };
        s.data = BmpRows(5, 3, bits, false, idx);
        cases.push_back({std::to_string(bits) + "-bit palette", s,
                         Picture(5, 3, [&](int x, int y) { return 0xFF000000u | kPalette[idx(x, y)]; })});
    }
    {
        // Fewer palette entries than the depth allows: the rest are black.
        BmpFileLayout s{.w = 4, .h = 2, .bits = 8};
        // A single entry, so indices 1 to 3 point past the palette and must come out as opaque
        // black.
        s.palette = {0x112233};
        s.data = BmpRows(4, 2, 8, false, [](int x, int) { return uint32_t(x); });
        cases.push_back({"short palette", s,
                         Picture(4, 2, [](int x, int) { return x == 0 ? 0xFF112233u : 0xFF000000u; })});
    }
    // The same pixels are stored in both row orders. The flag goes to both the header and BmpRows,
    // so the expected picture is identical in both cases.
    for (bool topDown : {false, true}) {
        // Width 3: 9 bytes a row, padded to 12.
        BmpFileLayout s{.w = 3, .h = 4, .bits = 24, .topDown = topDown};
        s.data = BmpRows(3, 4, 24, topDown, rgb);
        cases.push_back({topDown ? "24-bit top-down" : "24-bit bottom-up", s,
                         Picture(3, 4, [&](int x, int y) { return 0xFF000000u | rgb(x, y); })});
    }
    {
        // A headerSize of 12 selects the old core header, which stores width and height in 16-bit
        // fields.
        BmpFileLayout s{.w = 3, .h = 2, .bits = 24, .headerSize = 12};
        s.data = BmpRows(3, 2, 24, false, rgb);
        cases.push_back({"core header", s,
                         Picture(3, 2, [&](int x, int y) { return 0xFF000000u | rgb(x, y); })});
    }
    {
        BmpFileLayout s{.w = 4, .h = 2, .bits = 8, .headerSize = 12};
        s.palette = kPalette;
        s.data = BmpRows(4, 2, 8, false, index);
        cases.push_back({"core header palette", s, fromPalette(4, 2)});
    }
    // Alpha is x * 60 + y, so (2, 1) has alpha 121. It stays below 256 for the 3 x 2 pictures that
    // use it.
    auto withAlpha = [&](int x, int y) { return uint32_t(x * 60 + y) << 24 | rgb(x, y); };
    {
        BmpFileLayout s{.w = 3, .h = 2, .bits = 32};
        s.data = BmpRows(3, 2, 32, false, withAlpha);
        cases.push_back({"32-bit with alpha", s, Picture(3, 2, withAlpha)});
    }
    {
        // Every stored alpha byte is zero here, and the expectation is fully opaque rather than
        // fully transparent.
        BmpFileLayout s{.w = 3, .h = 2, .bits = 32};
        s.data = BmpRows(3, 2, 32, false, rgb);
        cases.push_back({"32-bit zero alpha is opaque", s,
                         Picture(3, 2, [&](int x, int y) { return 0xFF000000u | rgb(x, y); })});
    }
    // Sizes 108 and 124 are the V4 and V5 info headers. The label maps 108 to V4 and anything else
    // to V5.
    for (uint32_t header : {108u, 124u}) {
        // Channels stored as A, B, G, R from the low byte.
        BmpFileLayout s{.w = 3, .h = 2, .bits = 32, .compression = 3, .topDown = true,
                  .headerSize = header, .masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF}};
        // Places what withAlpha expects under the masks: red (x * 40) in the top byte, green (y *
        // 50) below it, blue 7, and alpha (x * 60 + y) in the low byte.
        auto stored = [](int x, int y) { return uint32_t(x * 40) << 24 | uint32_t(y * 50) << 16 | 7u << 8 | uint32_t(x * 60 + y); };
        s.data = BmpRows(3, 2, 32, true, stored);
        cases.push_back({"V" + std::to_string(header == 108 ? 4 : 5) + " masks with alpha", s,
                         Picture(3, 2, withAlpha)});
    }
    {
        // Bit fields without an alpha mask: the fourth byte is ignored.
        BmpFileLayout s{.w = 2, .h = 2, .bits = 32, .compression = 3, .masks = {0xFF0000, 0xFF00, 0xFF}};
        // 0x5A fills the byte that no mask covers, and the expectation shows it has no effect on
        // the opaque result.
        s.data = BmpRows(2, 2, 32, false, [&](int x, int y) { return 0x5A000000u | rgb(x, y); });
        cases.push_back({"32-bit masks no alpha", s,
                         Picture(2, 2, [&](int x, int y) { return 0xFF000000u | rgb(x, y); })});
    }
    {
        // 5-6-5: 5 bits scale to 0..255 by v * 255 / 31.
        BmpFileLayout s{.w = 2, .h = 1, .bits = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F}};
        // The first pixel has red 16 of 31, green 32 of 63 and blue 1 of 31. The expected 132, 130
        // and 8 are 131.6, 129.5 and 8.2 rounded to nearest. 0xFFFF sets every field to its
        // maximum, giving white.
        s.data = BmpRows(2, 1, 16, false, [](int x, int) { return x ? 0xFFFFu : (16u << 11 | 32u << 5 | 1u); });
        cases.push_back({"16-bit 565", s,
                         {Argb(255, 132, 130, 8), 0xFFFFFFFFu}});
    }
    {
        // Uncompressed 16-bit uses 5 bits per channel. 0x001F is full blue and 0x7C00 is full red,
        // both opaque.
        BmpFileLayout s{.w = 2, .h = 1, .bits = 16};
        s.data = BmpRows(2, 1, 16, false, [](int x, int) { return x ? 0x7C00u : 0x001Fu; });
        cases.push_back({"16-bit 555", s, {0xFF0000FFu, 0xFFFF0000u}});
    }
    {
        // Rows bottom up: run of 3 x index 1, literal 3 (odd: padded), end
        // of line; delta (+1, +1) skips to the top row, run of 2 x index 2,
        // end of picture. Pixels never drawn stay transparent.
        BmpFileLayout s{.w = 6, .h = 3, .bits = 8, .compression = 1};
        s.palette = kPalette;
        // The expected vector lists the top row first. The first two commands fill the bottom row.
        // End of line moves to the middle row at x 0, and the delta lands on the top row at x 1,
        // so the run of 2 covers columns 1 and 2.
        s.data = {3, 1, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 1, 1, 2, 2, 0, 1};
        const uint32_t c1 = 0xFF000000u | kPalette[1], c2 = 0xFF000000u | kPalette[2];
        const uint32_t c4 = 0xFF000000u | kPalette[4], c5 = 0xFF000000u | kPalette[5];
        const uint32_t c6 = 0xFF000000u | kPalette[6];
        cases.push_back({"RLE8", s, {0, c2, c2, 0, 0, 0,  //
                                     0, 0, 0, 0, 0, 0,    //
                                     c1, c1, c1, c4, c5, c6}});
    }
    {
        // Run of 3 alternating 1/2, literal 5 nibbles 3,4,5,6,7 (3 bytes,
        // padded to 4), end of line, run of 4 x (0,1), end of picture.
        BmpFileLayout s{.w = 8, .h = 2, .bits = 4, .compression = 2};
        s.palette = kPalette;
        // 0x12 alternates indices 1 and 2, giving 1, 2, 1 for a run of 3. The literal fills
        // columns 3 to 7 of the bottom row. After end of line, the run of 4 with 0x01 fills the
        // top row with 0, 1, 0, 1 and leaves the rest at 0.
        s.data = {3, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 4, 0x01, 0, 1};
        auto c = [](int i) { return 0xFF000000u | kPalette[i]; };
        cases.push_back({"RLE4", s, {c(0), c(1), c(0), c(1), 0, 0, 0, 0,  //
                                     c(1), c(2), c(1), c(3), c(4), c(5), c(6), c(7)}});
    }
    return cases;
}

// The file layout of the case with this label, from a table of cases.
template <typename Cases>
auto CaseNamed(const Cases& cases, const std::string& label) {
    // A linear search by exact label, returning a copy of the layout.
    for (auto& c : cases)
        if (c.label == label) return c.layout;
    // ADD_FAILURE marks the test failed but lets it go on, so the caller receives a default layout
    // instead of stopping.
    ADD_FAILURE() << "no case " << label;
    return decltype(cases[0].layout){};
}

// Used by later tests to reuse a known-good BMP as a base for truncating or patching.
BmpFileLayout BmpCaseNamed(const std::string& label) { return CaseNamed(BmpCases(), label); }

// Every case is written and then decoded from memory. An ASSERT inside the loop stops the whole
// test at the first case that fails to decode.
TEST(ImageFileBmp, DecodesVariants) {
    for (const auto& c : BmpCases()) {
        SCOPED_TRACE(c.label);
        auto bytes = WriteBmp(c.layout);
        DecodedImage img;
        std::string error;
        // The label is passed as the name that any error message would start with.
        ASSERT_TRUE(DecodeImageMemory(bytes.data(), bytes.size(), c.label, &img, &error)) << error;
        EXPECT_EQ(Diff(img, c.layout.w, c.layout.h, c.want), "");
    }
}

// ---------------------------------------------------------------------------
// PNG colour types, depths, interlacing and tRNS

struct PngCase {
    // The expected pixels are not stored; ExpectedPng derives them from the layout's samples.
    std::string label;
    PngFileLayout layout;
};

// What a PNG sample means once scaled to 8 bits and turned into 0xAARRGGBB.
std::vector<uint32_t> ExpectedPng(const PngFileLayout& s) {
    // Rebuilds each pixel from the raw samples, independently of the decoder, so both must agree
    // on scaling and transparency.
    const int ch = PngChannels(s.colourType);
    auto scale = [&](uint32_t v) {
        // 16-bit keeps the high byte, so 0xC8C8 becomes 0xC8. Lower depths stretch to 255: at 2
        // bits, 1 becomes 85 and 3 becomes 255. 8-bit is unchanged.
        return s.depth == 16 ? v >> 8 : s.depth < 8 ? v * 255 / ((1u << s.depth) - 1) : v;
    };
    // For grey and RGB, tRNS holds one 16-bit big-endian key per channel, and key(i) reads channel
    // i's key.
    auto key = [&](int i) { return uint32_t(s.trns[2 * i]) << 8 | s.trns[2 * i + 1]; };
    return Picture(s.w, s.h, [&](int x, int y) {
        const uint16_t* p = &s.samples[(size_t(y) * s.w + x) * ch];
        switch (s.colourType) {
        case 3: {
            // For palettes, tRNS gives alpha per entry. Entries past its end are opaque, so with
            // {0, 128} index 0 is transparent, index 1 is half transparent and the rest are solid.
            uint32_t a = p[0] < s.trns.size() ? s.trns[p[0]] : 255;
            return Argb(a, s.palette[3 * p[0]], s.palette[3 * p[0] + 1], s.palette[3 * p[0] + 2]);
        }
        case 0: {
            // The key is compared with the raw sample, before scaling, so only exact matches
            // become transparent.
            uint32_t a = !s.trns.empty() && p[0] == key(0) ? 0 : 255;
            return Argb(a, scale(p[0]), scale(p[0]), scale(p[0]));
        }
        // Grey with alpha: sample 0 is grey, copied into all three colour channels, and sample 1
        // is alpha.
        case 4: return Argb(scale(p[1]), scale(p[0]), scale(p[0]), scale(p[0]));
        case 2: {
            // A pixel is transparent only when all three channels equal their keys.
            bool transparent = !s.trns.empty() && p[0] == key(0) && p[1] == key(1) && p[2] == key(2);
            return Argb(transparent ? 0 : 255, scale(p[0]), scale(p[1]), scale(p[2]));
        }
        // The remaining colour type, 6, is RGBA with alpha as the fourth sample.
        default: return Argb(scale(p[3]), scale(p[0]), scale(p[1]), scale(p[2]));
        }
    });
}

// Every case is 9 x 7 and varies depth, colour type, interlacing and tRNS.
std::vector<PngCase> PngCases() {
    std::vector<PngCase> cases;
    // 9 x 7 reaches every interlace pass.
    const int w = 9, h = 7;
    // Samples are pushed row by row with channels innermost, which is the layout ExpectedPng reads
    // back. The returned pointer must be used before the next make call, because push_back may
    // move the stored cases.
    auto make = [&](std::string label, int depth, int colourType, bool interlaced,
                    const std::function<uint16_t(int x, int y, int c)>& sample) {
        PngFileLayout s{.w = w, .h = h, .depth = depth, .colourType = colourType, .interlaced = interlaced};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < PngChannels(colourType); ++c) s.samples.push_back(sample(x, y, c));
        cases.push_back({std::move(label), s});
        return &cases.back().layout;
    };
    // Each channel gets a different spread over 0..255. For example, (1, 0, 0) gives 29 and (0, 0,
    // 1) gives 71.
    auto byte = [](int x, int y, int c) { return uint16_t((x * 29 + y * 13 + c * 71) & 255); };
    make("grey 1-bit", 1, 0, false, [](int x, int y, int) { return uint16_t((x + y) & 1); });
    make("grey 2-bit interlaced", 2, 0, true, [](int x, int y, int) { return uint16_t((x + 2 * y) & 3); });
    make("grey 4-bit", 4, 0, false, [](int x, int y, int) { return uint16_t((x * 3 + y) & 15); });
    // The grey key is 5. Samples are (x + y) & 7, so every pixel where that equals 5 must come out
    // transparent.
    make("grey 8-bit tRNS", 8, 0, false, [](int x, int y, int) { return uint16_t((x + y) & 7); })->trns = {0, 5};
    // Multiplying by 257 repeats the byte in both halves, so 200 becomes 0xC8C8 and scaling back
    // down gives 200 again.
    make("grey 16-bit", 16, 0, false, [&](int x, int y, int c) { return uint16_t(byte(x, y, c) * 257); });
    make("grey alpha 8-bit", 8, 4, false, byte);
    make("grey alpha 16-bit interlaced", 16, 4, true, [&](int x, int y, int c) { return uint16_t(byte(x, y, c) * 257); });
    make("RGB 8-bit", 8, 2, false, byte);
    // Odd columns hold 10 on every channel, matching the key 10, 10, 10, so they are transparent.
    // Even columns hold 20 and stay opaque.
    make("RGB 8-bit tRNS", 8, 2, false, [](int x, int, int) { return uint16_t(x & 1 ? 10 : 20); })
        ->trns = {0, 10, 0, 10, 0, 10};
    make("RGB 16-bit interlaced", 16, 2, true, [&](int x, int y, int c) { return uint16_t(byte(x, y, c) * 257); });
    make("RGBA 8-bit interlaced", 8, 6, true, byte);
    make("RGBA 16-bit", 16, 6, false, [&](int x, int y, int c) { return uint16_t(byte(x, y, c) * 257); });
    // Only the 4-bit palette case is interlaced. Indices use min(depth, 3) bits: 0..1 at 1 bit,
    // 0..3 at 2 bits and 0..7 at 4 and 8 bits.
    for (int depth : {1, 2, 4, 8}) {
        PngFileLayout* s = make("palette " + std::to_string(depth) + "-bit tRNS", depth, 3, depth == 4,
                          [&](int x, int y, int) { return uint16_t((x + y) % (1 << std::min(depth, 3))); });
        // Appends kPalette as RGB byte triples, 24 bytes in all, and the next line trims them to 3
        // * min(8, 2^depth): 6 bytes for 1-bit and 12 for 2-bit.
        for (uint32_t c : kPalette) s->palette.insert(s->palette.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        s->palette.resize(3 * std::min(8, 1 << depth));
        // Index 0 gets alpha 0, index 1 gets alpha 128, and every other index stays opaque.
        s->trns = {0, 128};
    }
    return cases;
}

PngFileLayout PngCaseNamed(const std::string& label) { return CaseNamed(PngCases(), label); }

// Each layout goes through WritePng and the general decoder, and the result is compared with the
// independently computed expectation.
TEST(ImageFilePng, DecodesColourTypesDepthsAndInterlacing) {
    for (const auto& c : PngCases()) {
        SCOPED_TRACE(c.label);
        auto bytes = WritePng(c.layout);
        DecodedImage img;
        std::string error;
        ASSERT_TRUE(DecodeImageMemory(bytes.data(), bytes.size(), c.label, &img, &error)) << error;
        EXPECT_EQ(Diff(img, c.layout.w, c.layout.h, ExpectedPng(c.layout)), "");
    }
}

// Alpha, red, green and blue all vary by position and are masked to 8 bits, so a swapped or
// dropped channel shows up.
std::vector<uint32_t> TestPicture(int w, int h) {
    return Picture(w, h, [](int x, int y) {
        return Argb(uint32_t(x * 7 + y) & 255, uint32_t(x * 3) & 255, uint32_t(y * 5) & 255,
                    uint32_t(x ^ y) & 255);
    });
}

TEST(ImageFilePng, RoundTripKeepsOrDropsAlpha) {
    // With a pitch of 40, each source row is followed by 3 unused pixels that the encoder must
    // skip.
    const int w = 37, h = 23, pitch = 40;  // rows further apart than the width
    // The gaps keep this filler value, so an encoder that read by width instead of pitch would
    // produce wrong pixels.
    std::vector<uint32_t> src(size_t(pitch) * h, 0xDEADBEEF);
    auto want = TestPicture(w, h);
    for (int y = 0; y < h; ++y) std::copy_n(&want[size_t(y) * w], w, &src[size_t(y) * pitch]);
    for (bool keepAlpha : {true, false}) {
        SCOPED_TRACE(keepAlpha);
        std::vector<uint8_t> png;
        std::string error;
        // The same buffer is encoded twice. With keepAlpha false, the decoded alpha must be 255
        // everywhere, which the expectation sets below.
        ASSERT_TRUE(EncodePngMemory(w, h, src.data(), pitch, keepAlpha, &png, &error)) << error;
        DecodedImage img;
        // Uses the PNG-only entry point instead of the format-detecting one.
        ASSERT_TRUE(DecodePngMemory(png.data(), png.size(), "rt", &img, &error)) << error;
        std::vector<uint32_t> expect = want;
        if (!keepAlpha)
            for (auto& p : expect) p |= 0xFF000000u;
        EXPECT_EQ(Diff(img, w, h, expect), "");
    }
}

TEST(ImageFilePng, WritesFilesAtomically) {
    TempDir dir;
    auto pic = TestPicture(16, 9);
    std::string error;
    const std::string path = dir.File("shot.png");
    ASSERT_TRUE(EncodePng(path, 16, 9, pic.data(), 16, true, &error)) << error;
    // Overwriting works and leaves only the one file.
    ASSERT_TRUE(EncodePng(path, 16, 9, pic.data(), 16, true, &error)) << error;
    // After writing the same path twice, the folder holds only shot.png, with no leftover
    // temporary or backup file.
    EXPECT_EQ(dir.Count(), 1u);
    DecodedImage img;
    ASSERT_TRUE(DecodeImageFile(path, &img, &error)) << error;
    EXPECT_EQ(Diff(img, 16, 9, pic), "");

    // A path that cannot be written (a folder is in the way) fails with a
    // message and leaves no temporary file behind.
    fs::create_directory(dir.File("taken.png"));
    // A non-empty folder under the target name stops the file from being put in its place.
    fs::create_directory(dir.File("taken.png/inner"));
    EXPECT_FALSE(EncodePng(dir.File("taken.png"), 16, 9, pic.data(), 16, true, &error));
    EXPECT_NE(error.find("taken.png: "), std::string::npos) << error;
    // The two entries are shot.png and the taken.png folder, so the failed write left nothing else
    // behind.
    EXPECT_EQ(dir.Count(), 2u);
    // The parent folder does not exist. After that, a zero width is refused as well.
    EXPECT_FALSE(EncodePng(dir.File("missing/x.png"), 16, 9, pic.data(), 16, true, &error));
    EXPECT_FALSE(EncodePng(path, 0, 9, pic.data(), 16, true, &error));
}

// ---------------------------------------------------------------------------
// JPEG

std::vector<uint32_t> Smooth(int w, int h) {
    // Red rises left to right from 0 to 255, green rises top to bottom, blue is 128 and alpha is
    // 0. w and h must each be at least 2, or the division is by zero.
    return Picture(w, h, [&](int x, int y) {
        return Argb(0, uint32_t(x * 255 / (w - 1)), uint32_t(y * 255 / (h - 1)), 128);
    });
}

TEST(ImageFileJpeg, DecodesOurEncoding) {
    const int w = 50, h = 30;
    auto pic = Smooth(w, h);
    std::vector<uint8_t> jpeg;
    std::string error;
    // Quality 95 at a row pitch equal to the width.
    ASSERT_TRUE(EncodeJpegMemory(w, h, pic.data(), w, 95, &jpeg, &error)) << error;
    EXPECT_EQ(DetectImageFileType(jpeg.data(), jpeg.size()), ImageFileType::Jpeg);
    DecodedImage img;
    ASSERT_TRUE(DecodeJpegMemory(jpeg.data(), jpeg.size(), "j", &img, &error)) << error;
    ASSERT_EQ(img.w, w);
    ASSERT_EQ(img.h, h);
    int worst = 0;
    for (size_t i = 0; i < pic.size(); ++i) {
        // The source alpha is 0, yet every decoded pixel must be opaque.
        EXPECT_EQ(img.pixels[i] >> 24, 255u) << i;  // alpha is always opaque
        for (int shift : {0, 8, 16})
            worst = std::max(worst, std::abs(int(img.pixels[i] >> shift & 255) -
                                             int(pic[i] >> shift & 255)));
    }
    // JPEG is lossy, so each colour channel may differ from the source by up to 12.
    EXPECT_LE(worst, 12);
    // The JPEG-only entry refuses other formats.
    auto bmp = WriteBmp(BmpCaseNamed("1-bit palette"));
    // A valid BMP is refused by the JPEG-only entry, and the whole message must match exactly,
    // including the name prefix.
    EXPECT_FALSE(DecodeJpegMemory(bmp.data(), bmp.size(), "x.jpg", &img, &error));
    EXPECT_EQ(error, "x.jpg: not a JPEG file");
}

// ---------------------------------------------------------------------------
// The kit's operations

TEST(ImageFileKit, LoadsAndSavesSoftAndGraphImages) {
    TempDir dir;
    Kit kit;
    auto pic = TestPicture(5, 4);
    // A PNG under a BMP name: the signature decides.
    std::vector<uint8_t> png;
    // A null error pointer is accepted when no message is needed.
    ASSERT_TRUE(EncodePngMemory(5, 4, pic.data(), 5, true, &png, nullptr));
    WriteBytes(dir.File("misnamed.bmp"), png);

    std::string error;
    // The .bmp name does not matter, and the PNG signature must be recognised.
    KitSoftImageHandle soft = KitLoadSoftImageFile(kit, dir.File("misnamed.bmp"), &error);
    ASSERT_NE(soft, kKitNoSoftImage) << error;
    int w = 0, h = 0;
    KitSoftImageSize(kit, soft, &w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(KitSoftImageFormat(kit, soft), KitPixelFormat::ARGB);
    // Row32(y) gives the 32-bit pixels of row y, which must equal the source exactly, alpha
    // included.
    const Image* img = kit.soft.Get(soft);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(img->Row32(y)[x], pic[size_t(y) * 5 + x]);

    KitSoftImageHandle fromMemory = KitLoadSoftImageMemory(kit, png.data(), png.size(), &error);
    // A second load from the same kit returns a handle that compares greater than the first.
    EXPECT_GT(fromMemory, soft);
    // Only the first 10 bytes are passed, so the load fails and an error message is written.
    EXPECT_EQ(KitLoadSoftImageMemory(kit, png.data(), 10, &error), kKitNoSoftImage);
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(KitSaveSoftImagePng(kit, soft, dir.File("copy.png")));
    DecodedImage back;
    ASSERT_TRUE(DecodeImageFile(dir.File("copy.png"), &back, &error)) << error;
    EXPECT_EQ(Diff(back, 5, 4, pic), "");
    // Handle 999 was never issued, so saving fails instead of writing a file.
    EXPECT_FALSE(KitSaveSoftImagePng(kit, KitSoftImageHandle{999}, dir.File("none.png")));

    KitGraphHandle graph = KitLoadImageFile(kit, dir.File("copy.png"), 0);
    ASSERT_NE(graph, kKitNoGraph);
    ASSERT_NE(kit.graph.Get(graph), nullptr);
    // Row 3, column 4 of a 5-wide picture is index 3 * 5 + 4 = 19.
    EXPECT_EQ(kit.graph.Get(graph)->Row32(3)[4], pic[19]);
    EXPECT_EQ(KitLoadImageFile(kit, dir.File("absent.png"), 0), kKitNoGraph);
    EXPECT_EQ(KitLoadSoftImageFile(kit, dir.File("absent.png"), &error), kKitNoSoftImage);
    // A missing file fails with the path followed by ": no such file".
    EXPECT_EQ(error, dir.File("absent.png") + ": no such file");
}

TEST(ImageFileKit, BackBufferIsWrittenOpaque) {
    TempDir dir;
    Kit kit;
    // The back buffer is XRGB, so its top byte is not treated as alpha when saving.
    ASSERT_TRUE(MakeImage(kit.backBuffer, 4, 3, KitPixelFormat::XRGB));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) kit.backBuffer.Row32(y)[x] = Argb(y == 1 ? 0 : 255, x * 60, y * 80, 9);
    ASSERT_TRUE(KitSaveBackBufferPng(kit, dir.File("frame.png")));
    DecodedImage img;
    std::string error;
    ASSERT_TRUE(DecodeImageFile(dir.File("frame.png"), &img, &error)) << error;
    // Every pixel must come back with alpha 255, whatever its stored top byte.
    EXPECT_EQ(Diff(img, 4, 3, Picture(4, 3, [](int x, int y) { return Argb(255, x * 60, y * 80, 9); })), "");
}

// ---------------------------------------------------------------------------
// Broken files

// Every way in must fail cleanly and name the file.
void ExpectFailure(const std::vector<uint8_t>& bytes, const std::string& label,
                   const std::string& problem = "") {
    // The message must start with the name "bad.pic: " (rfind at 0 checks the prefix) and contain
    // problem. An empty problem matches any message. No pixels may be left in img.
    SCOPED_TRACE(label);
    DecodedImage img;
    std::string error;
    EXPECT_FALSE(DecodeImageMemory(bytes.data(), bytes.size(), "bad.pic", &img, &error));
    EXPECT_EQ(error.rfind("bad.pic: ", 0), 0u) << error;
    EXPECT_NE(error.find(problem), std::string::npos) << error;
    EXPECT_TRUE(img.pixels.empty());
}

// Writes value little-endian at offset at in a copy of the bytes. For example, 100000 (0x000186A0)
// is written as A0 86 01 00.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
    return bytes;
}

TEST(ImageFileBroken, EveryTruncationFails) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // Widths whose rows need no padding, so that every byte cut is pixels.
    BmpFileLayout bmp24{.w = 4, .h = 3, .bits = 24};
    bmp24.data = BmpRows(4, 3, 24, false, [](int x, int y) { return uint32_t(x * 1000 + y); });
    files.push_back({"BMP 24-bit", WriteBmp(bmp24)});
    files.push_back({"BMP RLE8", WriteBmp(BmpCaseNamed("RLE8"))});
    files.push_back({"BMP 8-bit", WriteBmp(BmpCaseNamed("short palette"))});
    files.push_back({"PNG interlaced", WritePng(PngCaseNamed("RGBA 8-bit interlaced"))});
    std::vector<uint8_t> png, jpeg;
    auto pic = Smooth(24, 16);
    ASSERT_TRUE(EncodePngMemory(24, 16, pic.data(), 24, true, &png, nullptr));
    ASSERT_TRUE(EncodeJpegMemory(24, 16, pic.data(), 24, 80, &jpeg, nullptr));
    files.push_back({"PNG", png});
    files.push_back({"JPEG", jpeg});
    for (const auto& [label, bytes] : files) {
        DecodedImage whole;
        // Each whole file must first decode, so every failure below comes only from the cut.
        ASSERT_TRUE(DecodeImageMemory(bytes.data(), bytes.size(), label, &whole, nullptr)) << label;
        // Tries every prefix shorter than the file, from empty up to one byte short.
        for (size_t n = 0; n < bytes.size(); ++n)
            ExpectFailure({bytes.begin(), bytes.begin() + long(n)}, label + " cut at " + std::to_string(n));
    }
}

TEST(ImageFileBroken, LyingHeadersAreRefused) {
    const auto bmp = WriteBmp(BmpCaseNamed("8-bit palette"));  // 8-bit palette, 5 x 3
    ExpectFailure({}, "empty file", "empty file");
    ExpectFailure({'G', 'I', 'F', '8', '9', 'a'}, "unknown signature", "not a BMP, JPEG or PNG");
    // A width of 100000 with the small file's height must be refused by the size limit before any
    // pixels are read.
    ExpectFailure(Patched(bmp, kBmpWidthAt, 100000), "huge width", "over the limit");
    // 16384 * 8192 = 134,217,728 pixels, twice 8192 * 8192.
    ExpectFailure(Patched(Patched(bmp, kBmpWidthAt, 16384), kBmpHeightAt, 8192), "over 64 Mpx",
                  "over the limit");
    // -5 stored as a 32-bit two's complement value, so the signed width field is negative.
    ExpectFailure(Patched(bmp, kBmpWidthAt, uint32_t(-5)), "negative width", "bad width");
    ExpectFailure(Patched(bmp, kBmpHeightAt, 0), "zero height", "bad height");
    // 0x80000000 read as a signed 32-bit height is the most negative value, which has no positive
    // counterpart as a top-down height.
    ExpectFailure(Patched(bmp, kBmpHeightAt, 0x80000000u), "most negative height", "bad height");
    // A height of 4000 passes the header checks, but the pixel rows would run past the end of the
    // file.
    ExpectFailure(Patched(bmp, kBmpHeightAt, 4000), "height beyond the data", "truncated pixel data");
    ExpectFailure(Patched(bmp, kBmpDataOffsetAt, 0xFFFFFF00u), "data offset beyond the file",
                  "beyond the end");
    // Offset 14 is the first field of the info header, right after the 14-byte file header, and it
    // holds the header size.
    ExpectFailure(Patched(bmp, 14, 64), "unknown header size", "header size");
    ExpectFailure(Patched(bmp, kBmpBitsAt, 7), "bit depth 7", "bit depth");
    ExpectFailure(Patched(bmp, kBmpCompressionAt, 4), "JPEG inside BMP", "compression");
    // Compression 2 means RLE4, which the decoder refuses at 8 bits.
    ExpectFailure(Patched(bmp, kBmpCompressionAt, 2), "RLE4 at 8 bits", "compression");

    // The red mask 0xF0F0 has gaps between its bits, which must be refused.
    BmpFileLayout masks{.w = 1, .h = 1, .bits = 32, .compression = 3, .masks = {0xF0F0, 0xFF0000, 0xFF}};
    masks.data = {1, 2, 3, 4};
    ExpectFailure(WriteBmp(masks), "split colour mask", "colour mask");
    BmpFileLayout rle{.w = 4, .h = 2, .bits = 8, .compression = 1, .palette = kPalette};
    // Run of 4 of index 1, end of line, run of 4 of index 2, then the data stops without the 0, 1
    // end mark.
    rle.data = {4, 1, 0, 0, 4, 2};  // no end mark
    ExpectFailure(WriteBmp(rle), "RLE without an end", "end mark");
    // Literal of 9 indices, but only two bytes follow.
    rle.data = {0, 9, 1, 2};  // a literal run past the data
    ExpectFailure(WriteBmp(rle), "RLE literal past the end", "truncated");

    // A PNG whose header asks for far more pixels than its data could hold,
    // and one over the size limit.
    PngFileLayout small{.w = 2, .h = 2, .depth = 8, .colourType = 2, .samples = std::vector<uint16_t>(12, 9)};
    auto png = WritePng(small);
    // After the 8-byte signature, the IHDR chunk's length and type take bytes 8 to 15, width is at
    // 16 and height at 20, both big-endian. The CRC covers the type and the 13 data bytes (17
    // bytes from offset 12) and sits at 29. It is recomputed so that only the size is wrong.
    auto resized = [&](uint32_t w, uint32_t h) {
        std::vector<uint8_t> p = png;
        for (int i = 0; i < 4; ++i) {
            p[16 + i] = uint8_t(w >> (24 - 8 * i));
            p[20 + i] = uint8_t(h >> (24 - 8 * i));
        }
        uint32_t crc = Crc32(p.data() + 12, 17);
        for (int i = 0; i < 4; ++i) p[29 + i] = uint8_t(crc >> (24 - 8 * i));
        return p;
    };
    // 10000 * 6000 = 60,000,000 pixels passes the size limit, but the 2 x 2 data is far too short.
    ExpectFailure(resized(10000, 6000), "PNG claiming 60 Mpx", "too short");
    // 16000 * 16000 = 256,000,000 pixels.
    ExpectFailure(resized(16000, 16000), "PNG over 64 Mpx", "over the limit");
    // Only 40,000 pixels, yet the width of 20000 alone must be refused by the IHDR checks.
    ExpectFailure(resized(20000, 2), "PNG too wide", "IHDR");
    ExpectFailure(resized(0, 2), "PNG zero width", "IHDR");
    auto badCrc = png;
    // Flips a bit of the width without updating the CRC.
    badCrc[20] ^= 1;
    ExpectFailure(badCrc, "PNG bad header checksum", "CRC");

    // A JPEG whose frame header claims a large picture.
    std::vector<uint8_t> jpeg;
    auto pic = Smooth(16, 16);
    ASSERT_TRUE(EncodeJpegMemory(16, 16, pic.data(), 16, 80, &jpeg, nullptr));
    // Scans from just past the first 2 bytes for the FF C0 frame marker. Height then sits at sof +
    // 5 and width at sof + 7, both big-endian.
    size_t sof = 2;
    while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0)) ++sof;
    // The marker must be found with room for the four size bytes after it.
    ASSERT_LT(sof + 9, jpeg.size());
    auto frame = [&](uint16_t w, uint16_t h) {
        auto j = jpeg;
        j[sof + 5] = uint8_t(h >> 8), j[sof + 6] = uint8_t(h);
        j[sof + 7] = uint8_t(w >> 8), j[sof + 8] = uint8_t(w);
        return j;
    };
    // 16000 * 4000 = 64,000,000 pixels is accepted as a size, and the failure must come from the
    // data running short.
    ExpectFailure(frame(16000, 4000), "JPEG claiming 64 Mpx", "too short");
    // Only 3,000,000 pixels, yet a width of 30000 alone must be refused.
    ExpectFailure(frame(30000, 100), "JPEG too wide", "over the limit");
    // An empty problem means any message with the name prefix is accepted.
    ExpectFailure(frame(16, 0), "JPEG zero height", "");
    // 400 x 400 is within every limit, but the scan data of a 16 x 16 picture cannot fill it.
    ExpectFailure(frame(400, 400), "JPEG larger than its data", "");
}

}  // namespace
}  // namespace kove
