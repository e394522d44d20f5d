/*
 * Checks the pixel kernels: Div255 against exact rounding over every product of two channels,
 * single-pixel straight and premultiplied blends and RuleFactor against hand-worked tables, then
 * each AVX2 row kernel against its scalar counterpart. The VectorKernels fixture skips when the
 * processor lacks AVX2. It draws rows, parameter sets and lengths from a fixed-seed generator, so
 * the scalar code serves as the reference for the vector code. One test also drives the AVX2 rule
 * blend with a grey ramp, so its output exposes the rule factor table directly.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/pixel_kernels.h"

namespace kove::kernels {
namespace {

TEST(PixelKernels, Div255RoundsExactlyOverTheWholeRange) {
    // 65025 is 255 × 255, the largest product of two 8-bit channels, so every input a blend can
    // produce is checked.
    for (uint32_t x = 0; x <= 65025; ++x) {
        // For example, x = 383 gives 1021 / 510 = 2 and x = 127 gives 509 / 510 = 0, the nearest
        // integers to 1.502 and 0.498.
        ASSERT_EQ(Div255(x), (2 * x + 255) / 510) << x;  // round(x / 255)
    }
}

// The defaults mean full opacity and brightness 255 on every channel, which leaves colours as they
// are.
BlendParams Params(bool srcAlpha, int opacity = 255, int r = 255, int g = 255, int b = 255) {
    BlendParams p;
    p.srcAlpha = srcAlpha;
    p.opacity = opacity;
    p.brightR = r;
    p.brightG = g;
    p.brightB = b;
    return p;
}

TEST(PixelKernels, StraightBlendTable) {
    struct Case {
        const char* what;
        uint32_t dst, src;
        BlendParams p;
        int factor;
        uint32_t want;
    };
    // Worked row "alpha 128" moves red 0x64 = 100 toward 0xC8 = 200 by 128/255: 100 + 100·128/255
    // ≈ 150 = 0x96. Alpha 128 times opacity 128 acts like about 64, which is why "no transparency,
    // opacity 64" expects the same 0xFF7D89A2.
    const Case cases[] = {
        {"alpha 0 leaves the target", 0xFF102030, 0x00FF0000, Params(true), 255, 0xFF102030},
        {"alpha 255 copies", 0xFF000000, 0xFF123456, Params(true), 255, 0xFF123456},
        {"alpha 128", 0xFF6496C8, 0x80C86432, Params(true), 255, 0xFF967D7D},
        {"opacity 128 = alpha 128", 0xFF6496C8, 0xFFC86432, Params(true, 128), 255, 0xFF967D7D},
        {"alpha and opacity multiply", 0xFF6496C8, 0x80C86432, Params(true, 128), 255,
         0xFF7D89A2},
        {"no transparency: alpha 255", 0xFF6496C8, 0x00C86432, Params(false), 255, 0xFFC86432},
        {"no transparency, opacity 64", 0xFF6496C8, 0x00C86432, Params(false, 64), 255,
         0xFF7D89A2},
        {"brightness", 0xFF000000, 0xFFC86432, Params(true, 255, 128, 255, 0), 255, 0xFF646400},
        {"target alpha combines", 0x80000000, 0x80FFFFFF, Params(true), 255, 0xC0808080},
        {"onto a transparent target", 0x00000000, 0x80FFFFFF, Params(true), 255, 0x80808080},
        {"alpha 0 keeps target alpha", 0x40102030, 0x00FFFFFF, Params(true), 255, 0x40102030},
        {"factor 128", 0xFF000000, 0xFFFFFFFF, Params(true), 128, 0xFF808080},
        {"everything at once", 0xFF6496C8, 0xC0C86432, Params(true, 200, 100, 150, 200), 77,
         0xFF6086AB},
    };
    // The target's colour still takes part when it is transparent: white at alpha 128 onto
    // 0x00000000 gives colour 0x80, and target alpha grows as 128 + 128·127/255 ≈ 192 = 0xC0.
    for (const Case& c : cases) {
        EXPECT_EQ(BlendPixel(c.dst, c.src, c.p, c.factor), c.want) << c.what;
    }
}

TEST(PixelKernels, PremultipliedBlendTable) {
    struct Case {
        uint32_t dst, src;
        BlendParams p;
        uint32_t want;
    };
    // The premultiplied source is added rather than weighted: the first case keeps red 0x40 and
    // scales target blue 0xFF by (255 − 128)/255 to 0x7F; opacity 128 first halves the source to
    // alpha 0x40 and red 0x20, leaving blue 0xBF.
    const Case cases[] = {
        {0xFF0000FF, 0x80400000, Params(true), 0xFF40007F},
        {0xFF0000FF, 0x80400000, Params(true, 128), 0xFF2000BF},
        {0x00000000, 0x80400000, Params(true, 128), 0x40200000},
        {0x80204060, 0xC0608040, Params(true, 255, 0, 128, 255), 0xE0085058},
    };
    for (const Case& c : cases) EXPECT_EQ(BlendPremultipliedPixel(c.dst, c.src, c.p), c.want);
}

TEST(PixelKernels, RuleFactorEndpointsAndHardEdge) {
    // Ranges −5 and 1 must give only 0 or 255, as checked below, and 1000 exceeds the span of rule
    // values.
    for (int range : {-5, 1, 2, 64, 255, 1000}) {
        for (int r = 0; r < 256; ++r) {
            // Border 0 shows every pixel fully and border 255 hides every pixel, whatever the rule
            // value or range.
            EXPECT_EQ(RuleFactor(r, 0, range), 255) << r << " " << range;
            EXPECT_EQ(RuleFactor(r, 255, range), 0) << r << " " << range;
            for (int b = 0; b < 255; ++b) {
                const int f = RuleFactor(r, b, range);
                // Rising border never brings a pixel back; low values go first.
                ASSERT_LE(RuleFactor(r, b + 1, range), f) << r << " " << b << " " << range;
                if (r > 0) {
                    // The factor never falls as the rule value rises, so the transition sweeps in
                    // order of rule value.
                    ASSERT_LE(RuleFactor(r - 1, b, range), f);
                }
                if (range <= 1) {
                    ASSERT_TRUE(f == 0 || f == 255) << r << " " << b;
                }
            }
        }
        for (int b : {0, 1, 77, 128, 200, 255}) {
            // The table from MakeRuleParams must agree with RuleFactor for all 256 rule values.
            const RuleParams params = MakeRuleParams(b, range);
            for (int r = 0; r < 256; ++r) ASSERT_EQ(params.table[r], RuleFactor(r, b, range));
        }
    }
    // Border 128 with range 64: t = 128 * 320 / 255 - 64 = 96, a ramp over
    // rule values 96..158.
    EXPECT_EQ(RuleFactor(95, 128, 64), 0);
    // Inside the ramp, the expected factor climbs about 255/64 ≈ 4 per rule value.
    EXPECT_EQ(RuleFactor(96, 128, 64), 3);
    EXPECT_EQ(RuleFactor(158, 128, 64), 251);
    EXPECT_EQ(RuleFactor(159, 128, 64), 255);
    // Range 1 at border 128: visible from rule value 128 up.
    EXPECT_EQ(RuleFactor(127, 128, 1), 0);
    EXPECT_EQ(RuleFactor(128, 128, 1), 255);
}

// The AVX2 kernels against the scalar references on random rows: every
// length up to a few vectors plus a frame-wide one, every kind of params,
// and pixels that mix runs of transparent and opaque pixels with random ones.
class VectorKernels : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    }
    // A fixed seed makes every failing case reproducible.
    std::mt19937 rng{1234};
    uint32_t Pixel() {
        uint32_t px = rng();
        // A quarter of pixels get alpha 0, a quarter alpha 255, and the rest keep a random alpha.
        switch (rng() % 4) {
            case 0: return px & 0x00FFFFFF;
            case 1: return px | 0xFF000000;
            default: return px;
        }
    }
    std::vector<uint32_t> Row(int n) {
        std::vector<uint32_t> row(static_cast<size_t>(n));
        // Runs of one kind let the transparent/opaque shortcuts take whole
        // vectors.
        const int mode = int(rng() % 3);
        // Mode 0 mixes pixels through Pixel(), mode 1 gives a fully opaque row, and mode 2 a fully
        // transparent row with random colour.
        for (auto& px : row) px = mode == 0 ? Pixel() : (rng() | 0xFF000000) & (mode == 1 ? ~0u : 0x00FFFFFF);
        return row;
    }
    std::vector<BlendParams> AllParams() {
        // Thirty combinations: both alpha modes, opacity at 0, 1, 254 and 255 and midway, each
        // with neutral, mixed and near-full brightness.
        std::vector<BlendParams> all;
        for (bool srcAlpha : {false, true}) {
            for (int opacity : {255, 0, 1, 128, 254}) {
                all.push_back(Params(srcAlpha, opacity));
                all.push_back(Params(srcAlpha, opacity, 0, 128, 255));
                all.push_back(Params(srcAlpha, opacity, 254, 255, 255));
            }
        }
        return all;
    }
    std::vector<int> Lengths() {
        std::vector<int> n;
        // An AVX2 register holds eight 32-bit pixels, so lengths 0 to 40 cover the empty row and
        // every remainder after whole vectors, and 1280 covers a full frame row.
        for (int i = 0; i <= 40; ++i) n.push_back(i);
        n.push_back(1280);
        return n;
    }
};

TEST_F(VectorKernels, BlendRowsMatchScalar) {
    for (const BlendParams& p : AllParams()) {
        for (int n : Lengths()) {
            for (int rep = 0; rep < 3; ++rep) {
                const std::vector<uint32_t> src = Row(n), dst = Row(n);
                const std::vector<uint32_t> rule = Row(n);
                // Border and range are drawn fresh each repetition, with range kept at 1 or more.
                const RuleParams r = MakeRuleParams(int(rng() % 256), 1 + int(rng() % 255));
                // Both copies restart from dst each time, because the kernels write into the
                // target in place.
                auto a = dst, b = dst;
                scalar::BlendRow(a.data(), src.data(), n, p);
                avx2::BlendRow(b.data(), src.data(), n, p);
                ASSERT_EQ(a, b) << "n=" << n << " opacity=" << p.opacity;
                a = dst, b = dst;
                scalar::BlendRowRule(a.data(), src.data(), rule.data(), n, p, r);
                avx2::BlendRowRule(b.data(), src.data(), rule.data(), n, p, r);
                ASSERT_EQ(a, b) << "rule n=" << n << " opacity=" << p.opacity;
                // Premultiplied input: every colour channel at most alpha.
                std::vector<uint32_t> pre(src);
                for (auto& px : pre) {
                    const uint32_t al = px >> 24;
                    uint32_t out = al << 24;
                    // Taking each channel modulo alpha + 1 keeps it at most alpha, and alpha 0
                    // forces the colour to 0.
                    for (int c = 0; c < 3; ++c) out |= (((px >> (8 * c)) & 255) % (al + 1)) << (8 * c);
                    px = out;
                }
                a = dst, b = dst;
                scalar::BlendPremultipliedRow(a.data(), pre.data(), n, p);
                avx2::BlendPremultipliedRow(b.data(), pre.data(), n, p);
                ASSERT_EQ(a, b) << "premultiplied n=" << n << " opacity=" << p.opacity;
            }
        }
    }
}

TEST_F(VectorKernels, RuleFactorsMatchForEveryValueBorderAndRange) {
    // Opaque white over black through a grey ramp: each output channel is
    // the factor itself.
    std::vector<uint32_t> ramp(256), white(256, 0xFFFFFFFF);
    // Entry v is grey with all three channels equal to v; for example, v = 3 gives 0xFF030303.
    for (uint32_t v = 0; v < 256; ++v) ramp[v] = 0xFF000000 | v * 0x010101;
    const BlendParams p = Params(false);
    for (int border = 0; border < 256; ++border) {
        for (int range = 1; range < 256; ++range) {
            std::vector<uint32_t> out(256, 0xFF000000);
            const RuleParams r = MakeRuleParams(border, range);  // table: RuleFactor of each v
            // White over black at full opacity gives 255·f/255 = f in each channel, so the low
            // byte exposes the factor applied at pixel v.
            avx2::BlendRowRule(out.data(), white.data(), ramp.data(), 256, p, r);
            for (int v = 0; v < 256; ++v) {
                ASSERT_EQ(out[size_t(v)] & 255, r.table[v]) << v << " " << border << " " << range;
            }
        }
    }
}

TEST_F(VectorKernels, BilinearPassesMatchScalar) {
    for (int n : Lengths()) {
        // These weights stay below 128, like the horizontal weights drawn below.
        for (int wy : {0, 1, 64, 127}) {
            for (bool srcAlpha : {false, true}) {
                const std::vector<uint32_t> top = Row(n), bottom = Row(n);
                std::vector<uint16_t> a(size_t(4 * n)), b(size_t(4 * n));
                scalar::BilinearVertical(a.data(), top.data(), bottom.data(), n, wy, srcAlpha);
                avx2::BilinearVertical(b.data(), top.data(), bottom.data(), n, wy, srcAlpha);
                ASSERT_EQ(a, b) << "n=" << n << " wy=" << wy;
            }
        }
        // Columns as the vertical pass leaves them (<= 32640), read at
        // random places with random weights.
        std::vector<uint16_t> columns(size_t(4 * (n + 2)));
        // 32640 is 255 × 128, and the buffer has two spare columns beyond n because index values
        // reach n.
        for (auto& c : columns) c = uint16_t(rng() % 32641);
        std::vector<int32_t> index(static_cast<size_t>(n)), weight(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            index[size_t(j)] = int32_t(rng() % uint32_t(n + 1));
            weight[size_t(j)] = int32_t(rng() % 128);
        }
        std::vector<uint32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        scalar::BilinearHorizontal(a.data(), columns.data(), index.data(), weight.data(), n);
        avx2::BilinearHorizontal(b.data(), columns.data(), index.data(), weight.data(), n);
        ASSERT_EQ(a, b) << "n=" << n;
    }
}

}  // namespace
}  // namespace kove::kernels
