// The sample game's scenes through the player: a zoomed background, the
// overlay colour and a scrolling picture, as golden frames.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

TEST(E2ESampleScenes, ZoomOverlayAndScrollFrames) {
    std::string dir = TempDir("sample_scenes");
    auto r = RunKove({"--headless", "--frames", "531", "--data-dir", dir, "--shot", "360:" + dir + "/zoom.png",
                      "--shot", "470:" + dir + "/overlay.png", "--shot", "530:" + dir + "/scroll.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CompareWithGolden(dir + "/zoom.png", "sample_zoom"), "");
    EXPECT_EQ(CompareWithGolden(dir + "/overlay.png", "sample_overlay"), "");
    EXPECT_EQ(CompareWithGolden(dir + "/scroll.png", "sample_scroll"), "");
}

}  // namespace
}  // namespace kove::e2e
