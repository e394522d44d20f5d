// The glyph row kernels give the bytes of their definitions, plain and
// AVX2 alike, at every length (vector bodies and their tails).
#include "text/glyph_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/pixel_kernels.h"

namespace kove::glyph_kernels {
namespace {

// Runs a check once with the AVX2 kernels (when the processor has them)
// and once with the plain ones.
template <typename Check>
void BothKernels(Check check) {
    // The plain pass always runs; the AVX2 pass is skipped on processors without AVX2, so there
    // only the plain kernels are checked.
    for (bool plain : {false, true}) {
        if (!plain && !kernels::HaveAvx2()) continue;
        kernels::SetForceScalar(plain);
        SCOPED_TRACE(plain ? "plain" : "avx2");
        check();
    }
    // Puts the default selection back so later tests are not left on the plain kernels.
    kernels::SetForceScalar(false);
}

TEST(GlyphKernels, LaidRowsAreGreyTimesColourTruncatedAndOred) {
    // Grey covers each of the 256 values once; alpha runs the other way, so in ink mode alpha |
    // grey differs from both inputs.
    std::vector<uint8_t> grey(256), alpha(256);
    for (int i = 0; i < 256; ++i) {
        grey[size_t(i)] = uint8_t(i);
        alpha[size_t(i)] = uint8_t(255 - i);
    }
    BothKernels([&] {
        // The last colour has its top byte set, and the expected word takes only the low three
        // bytes of the colour, so that byte must not reach the output. Lengths 37 and 1 reach the
        // tails; 256 fills whole vector bodies.
        for (uint32_t colour : {0x00FFFFFFu, 0x00FF8001u, 0x00123456u, 0xFF80C0FEu})
            for (bool ink : {false, true})
                for (int n : {256, 37, 1}) {
                    // Prefilled with bits the kernel must keep: inside n they are ORed into the
                    // result, past n the word stays as it was.
                    std::vector<uint32_t> out(256, 0x01000100u);
                    LayGlyphRow(out.data(), grey.data(), alpha.data(), n, colour, ink);
                    for (int i = 0; i < 256; ++i) {
                        // Worked example at i = 200 with colour 0x00FF8001: low byte 1 gives 0,
                        // middle byte 0x80 gives 200 * 128 / 255 = 100, top byte 0xFF gives 200;
                        // alpha is 55, or 55 | 200 = 255 with ink.
                        uint32_t v = grey[size_t(i)], a = alpha[size_t(i)] | (ink ? v : 0);
                        uint32_t want = i >= n ? 0x01000100u
                                               : 0x01000100u | (v * (colour & 255) / 255) |
                                                     (v * ((colour >> 8) & 255) / 255) << 8 |
                                                     (v * ((colour >> 16) & 255) / 255) << 16 | a << 24;
                        ASSERT_EQ(out[size_t(i)], want) << std::hex << colour << " n " << n << " at " << i;
                    }
                }
    });
}

TEST(GlyphKernels, BlurRowsFollowTheWeights) {
    std::mt19937 random(5);
    constexpr int w = 41;
    std::vector<uint8_t> rows(3 * w);
    for (auto& b : rows) b = uint8_t(random());
    const uint8_t* a = rows.data();
    const uint8_t* b = a + w;
    const uint8_t* c = b + w;
    BothKernels([&] {
        // With k = 512 the output is the weighted sum over 4 and can pass 255, so the clamp is
        // reached; with k = 100 the largest sum, 2038, gives 99 and never clamps.
        for (int k : {512, 384, 100})
            for (int x1 : {w - 1, 20, 2}) {
                std::vector<uint8_t> out(w, 7);
                // Only x from 1 up to x1 is written; x1 = 2 covers a single pixel, x1 = w - 1 the
                // whole interior.
                BlurRow(out.data(), a, b, c, 1, x1, k);
                for (int x = 0; x < w; ++x) {
                    if (x < 1 || x >= x1) {
                        ASSERT_EQ(out[size_t(x)], 7);
                        continue;
                    }
                    // Centre weight 2, edges 1, corners halved before adding; with every byte 100
                    // and k = 384 the sum is 800, s = 307200 and the output 150.
                    int s = k * ((a[x - 1] >> 1) + a[x] + (a[x + 1] >> 1) + b[x - 1] + 2 * b[x] + b[x + 1] +
                                 (c[x - 1] >> 1) + c[x] + (c[x + 1] >> 1));
                    ASSERT_EQ(out[size_t(x)], s < 0x80000 ? s >> 11 : 255) << "k " << k << " at " << x;
                }
            }
    });
}

}  // namespace
}  // namespace kove::glyph_kernels
