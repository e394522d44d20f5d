// The sample game's scenes through the player: a zoomed background, the
// overlay colour, a scrolling picture, a list of composite sprites and the
// face with object layers, the speaker's name on its plate, all under the
// text window with its quick buttons, as golden frames.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

TEST(E2ESampleScenes, ZoomOverlayScrollAndCharacterFrames) {
    std::string dir = TempDir("sample_scenes");
    auto r = RunKove({"--headless", "--frames", "2750", "--data-dir", dir, "--input", kSampleInput, "--shot",
                      "171:" + dir + "/message.png", "--shot", "1048:" + dir + "/zoom.png", "--shot",
                      "1158:" + dir + "/overlay.png", "--shot", "1218:" + dir + "/scroll.png", "--shot",
                      "2433:" + dir + "/sprites.png", "--shot", "2749:" + dir + "/face.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CompareWithGolden(dir + "/message.png", "sample_message"), "");
    EXPECT_EQ(CompareWithGolden(dir + "/zoom.png", "sample_zoom"), "");
    EXPECT_EQ(CompareWithGolden(dir + "/overlay.png", "sample_overlay"), "");
    EXPECT_EQ(CompareWithGolden(dir + "/scroll.png", "sample_scroll"), "");
    EXPECT_EQ(CompareWithGolden(dir + "/sprites.png", "sample_sprites"), "");
    EXPECT_EQ(CompareWithGolden(dir + "/face.png", "sample_face_objects"), "");
}

}  // namespace
}  // namespace kove::e2e
