// A kit without a backend, for the image and drawing tests: a back buffer
// and the image tables, made up of random pictures.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "platform/kit_internal.h"
#include "platform/pixel_kernels.h"

namespace kove::testing {

class KitImages : public ::testing::Test {
protected:
    Kit kit;
    std::mt19937 rng{20240611};

    void SetUp() override {
        ASSERT_TRUE(MakeImage(kit.backBuffer, 24, 18, KitPixelFormat::XRGB));
        FillRandom(kit.backBuffer, true);
    }
    void TearDown() override { kernels::SetForceScalar(false); }

    // Mostly random pixels, with fully transparent and fully opaque ones.
    uint32_t RandomPixel() {
        const uint32_t px = rng();
        switch (rng() % 4) {
            case 0: return px & 0x00FFFFFF;
            case 1: return px | 0xFF000000;
            default: return px;
        }
    }
    void FillRandom(Image& img, bool opaque) {
        for (int y = 0; y < img.h; ++y) {
            for (int x = 0; x < img.w; ++x) img.Row32(y)[x] = RandomPixel() | (opaque ? 0xFF000000 : 0);
        }
    }
    // A graph made the way the engine makes them: a soft image, filled
    // through its pixel pointer, turned into a graph.
    KitGraphHandle Graph(int w, int h, const std::function<uint32_t(int, int)>& px) {
        const KitSoftImageHandle soft = KitCreateSoftImageARGB(kit, w, h);
        EXPECT_NE(soft, kKitNoSoftImage);
        uint8_t* bytes = KitSoftImagePixels(kit, soft);
        const int pitch = KitSoftImagePitch(kit, soft);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) reinterpret_cast<uint32_t*>(bytes + y * pitch)[x] = px(x, y);
        }
        const KitGraphHandle g = KitCreateImageFromSoft(kit, soft);
        KitDeleteSoftImage(kit, soft);
        EXPECT_NE(g, kKitNoGraph);
        return g;
    }
    KitGraphHandle RandomGraph(int w, int h) {
        return Graph(w, h, [this](int, int) { return RandomPixel(); });
    }
    Image& G(KitGraphHandle h) { return *kit.graph.Get(h); }
};

// Pixels of two images differ (sizes included); names the first difference.
inline ::testing::AssertionResult SamePixels(const Image& a, const Image& b) {
    if (a.w != b.w || a.h != b.h) return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.h; ++y) {
        for (int x = 0; x < a.w; ++x) {
            if (a.Row32(y)[x] != b.Row32(y)[x]) {
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << ": " << std::hex << a.Row32(y)[x]
                       << " != " << b.Row32(y)[x];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kove::testing
