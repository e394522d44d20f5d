// Movies on a headless kit: frames follow the virtual clock, pause, seek,
// loop, the full-screen player, and files that cannot be played. The
// movies are made in the test with our own encoder; decoded colours are
// compared with a tolerance, never exactly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/kit.h"
#include "platform/movie_encode.h"
#include "platform/os.h"

namespace kove {
namespace {

constexpr int kW = 64, kH = 48, kFps = 30, kFrames = 30;  // one second

// Frame i is flat: red i * 8, green 255 - i * 8, blue 64, so the red of
// any pixel tells which frame is shown.
void FlatFrame(int i, uint32_t* px, int pitch) {
    const uint32_t c = 0xFF000000u | uint32_t(i * 8) << 16 | uint32_t(255 - i * 8) << 8 | 64u;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) px[y * pitch + x] = c;
}

// The frame due at movie time ms: frames start at i * 1000 / 30 rounded.
int ExpectedFrame(int ms) {
    int i = 0;
    while (i + 1 < kFrames && ((i + 1) * 1000 + kFps / 2) / kFps <= ms) ++i;
    return i;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

class Movies : public ::testing::Test {
protected:
    static TempDirectory* dir;
    static std::string moviePath;
    std::unique_ptr<Kit, void (*)(Kit*)> kit{nullptr, nullptr};

    static void SetUpTestSuite() {
        dir = new TempDirectory;
        ASSERT_TRUE(dir->Create());
        moviePath = dir->Path() + "/flat.mpg";
        std::string err;
        ASSERT_TRUE(EncodeMovie(moviePath, kW, kH, kFps, kFrames, FlatFrame, &err)) << err;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { kit = MakeKit(""); }

    static std::unique_ptr<Kit, void (*)(Kit*)> MakeKit(const std::string& input) {
        KitConfig c;
        c.headless = true;
        c.inputScriptText = input;
        std::string err;
        auto k = KitCreate(c, &err);
        EXPECT_TRUE(k) << err;
        KitSetScreenMode(*k, 128, 96, 32, 60);
        KitInit(*k);
        return k;
    }

    uint32_t Pixel(KitGraphHandle g, int x = kW / 2, int y = kH / 2) {
        const KitPixelsView v = KitImageView(*kit, g);
        return reinterpret_cast<const uint32_t*>(v.pixels + y * v.pitch)[x];
    }
    // The frame a movie graph shows, read from its red; -1 when the pixel
    // is no frame of ours (colours off by more than the tolerance).
    int ShownFrame(KitGraphHandle g) { return FrameOf(Pixel(g)); }
    static int FrameOf(uint32_t px) {
        const int r = int(px >> 16 & 255), gr = int(px >> 8 & 255), b = int(px & 255);
        const int i = (r + 4) / 8;
        if ((px >> 24) != 255 || std::abs(r - i * 8) > 3 || std::abs(gr - (255 - i * 8)) > 3 ||
            std::abs(b - 64) > 3)
            return -1;
        return i;
    }
    void Flips(int n) {
        for (int i = 0; i < n; ++i) KitFlip(*kit);
    }
    std::vector<uint8_t> Bytes(KitGraphHandle g) {
        const KitPixelsView v = KitImageView(*kit, g);
        return {v.pixels, v.pixels + size_t(v.pitch) * v.h};
    }
};
TempDirectory* Movies::dir = nullptr;
std::string Movies::moviePath;

TEST_F(Movies, FramesFollowTheVirtualClockUntilTheEnd) {
    const KitGraphHandle g = KitLoadImageFile(*kit, moviePath, 0);  // opened as an image
    ASSERT_NE(g, kKitNoGraph);
    int w = 0, h = 0;
    KitImageSize(*kit, g, &w, &h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(ShownFrame(g), 0);
    EXPECT_EQ(KitMovieState(*kit, g), 0);  // opened paused

    ASSERT_EQ(KitPlayMovieToImage(*kit, g, 0, 0), 0);
    EXPECT_EQ(KitMovieState(*kit, g), 1);
    int flips = 0;
    while (KitMovieState(*kit, g) == 1 && flips < 200) {
        KitFlip(*kit);
        ++flips;
        if (KitMovieState(*kit, g) == 1) {
            ASSERT_EQ(ShownFrame(g), ExpectedFrame(flips * 16)) << "after " << flips << " flips";
        }
    }
    // 30 frames of 33 ms end at 1000 ms: the 63rd flip (1008 ms).
    EXPECT_EQ(flips, 63);
    EXPECT_EQ(ShownFrame(g), kFrames - 1);
    Flips(5);
    EXPECT_EQ(KitMovieState(*kit, g), 0);
    EXPECT_EQ(ShownFrame(g), kFrames - 1);
}

TEST_F(Movies, PauseHoldsTheFrameAndResumeGoesOn) {
    const KitGraphHandle g = KitOpenMovie(*kit, moviePath);
    ASSERT_NE(g, kKitNoGraph);
    KitPlayMovieToImage(*kit, g, 0, 0);
    Flips(20);  // 320 ms
    ASSERT_EQ(KitPauseMovie(*kit, g, 0), 0);
    EXPECT_EQ(KitMovieState(*kit, g), 0);
    const int held = ShownFrame(g);
    EXPECT_EQ(held, ExpectedFrame(320));
    const int at = KitMovieTellMs(*kit, g);
    const auto bytes = Bytes(g);
    Flips(30);
    EXPECT_EQ(Bytes(g), bytes);
    EXPECT_EQ(KitMovieTellMs(*kit, g), at);
    KitPlayMovieToImage(*kit, g, 0, 0);
    Flips(10);  // 160 ms more
    EXPECT_EQ(ShownFrame(g), ExpectedFrame(at + 160));
}

TEST_F(Movies, SeekToZeroRestartsAndSeekForwardJumps) {
    const KitGraphHandle g = KitOpenMovie(*kit, moviePath);
    ASSERT_NE(g, kKitNoGraph);
    const auto first = Bytes(g);
    KitPlayMovieToImage(*kit, g, 0, 0);
    Flips(80);
    ASSERT_EQ(KitMovieState(*kit, g), 0);  // ended

    // The engine's loop: seek to 0, play again.
    ASSERT_EQ(KitSeekMovie(*kit, g, 0), 0);
    EXPECT_EQ(Bytes(g), first);  // the same decode of the same frame
    EXPECT_EQ(KitMovieState(*kit, g), 0);
    KitPlayMovieToImage(*kit, g, 0, 0);
    Flips(10);
    EXPECT_EQ(KitMovieState(*kit, g), 1);
    EXPECT_EQ(ShownFrame(g), ExpectedFrame(160));

    // Forward and back while playing; negative times mean the start.
    KitSeekMovie(*kit, g, 700);
    EXPECT_EQ(ShownFrame(g), ExpectedFrame(700));
    EXPECT_EQ(KitMovieState(*kit, g), 1);
    KitSeekMovie(*kit, g, 200);
    EXPECT_EQ(ShownFrame(g), ExpectedFrame(200));
    KitSeekMovie(*kit, g, -50);
    EXPECT_EQ(ShownFrame(g), 0);

    // Jumps of every length land on the frame due, also when the decoder
    // skips the frames nothing refers to on the way.
    for (const int jump : {17, 50, 100, 170, 400}) {
        SCOPED_TRACE(jump);
        KitPauseMovie(*kit, g, 0);
        KitSeekMovie(*kit, g, 0);
        for (int ms = jump; ms < 1000; ms += jump) {
            KitSeekMovie(*kit, g, ms);
            ASSERT_EQ(ShownFrame(g), ExpectedFrame(ms)) << ms;
        }
    }
}

TEST_F(Movies, LoopingPlayTypeStartsAgainByItself) {
    const KitGraphHandle g = KitOpenMovie(*kit, moviePath);
    ASSERT_NE(g, kKitNoGraph);
    KitPlayMovieToImage(*kit, g, 3, 0);
    std::vector<int> wraps;  // flips at which the first frame came back
    int last = 0;
    for (int i = 1; i <= 260; ++i) {
        KitFlip(*kit);
        ASSERT_EQ(KitMovieState(*kit, g), 1);
        const int f = ShownFrame(g);
        ASSERT_GE(f, 0);
        if (f < last) wraps.push_back(i);
        last = f;
    }
    // Every round lasts the movie's second (63 or 64 flips of 16 ms).
    ASSERT_EQ(wraps.size(), 4u);
    EXPECT_NEAR(wraps[0], 63, 1);
    for (size_t i = 1; i < wraps.size(); ++i) EXPECT_NEAR(wraps[i] - wraps[i - 1], 63, 1) << i;
}

TEST_F(Movies, SameVirtualTimeGivesTheSameFrame) {
    auto other = MakeKit("");
    const KitGraphHandle a = KitOpenMovie(*kit, moviePath);
    const KitGraphHandle b = KitOpenMovie(*other, moviePath);
    ASSERT_NE(a, kKitNoGraph);
    ASSERT_NE(b, kKitNoGraph);
    KitPlayMovieToImage(*kit, a, 0, 0);
    KitPlayMovieToImage(*other, b, 0, 0);
    for (int i = 0; i < 40; ++i) {
        KitFlip(*kit);
        KitFlip(*other);
        const KitPixelsView va = KitImageView(*kit, a), vb = KitImageView(*other, b);
        ASSERT_EQ(0, std::memcmp(va.pixels, vb.pixels, size_t(va.pitch) * va.h)) << i;
    }
}

TEST_F(Movies, VolumeIsKeptClampedAndOtherGraphsAreNotMovies) {
    const KitGraphHandle g = KitOpenMovie(*kit, moviePath);
    ASSERT_NE(g, kKitNoGraph);
    EXPECT_EQ(KitMovieVolume(*kit, g), 10000);
    KitSetMovieVolume(*kit, 7480, g);
    EXPECT_EQ(KitMovieVolume(*kit, g), 7480);
    KitSetMovieVolume(*kit, 20000, g);
    EXPECT_EQ(KitMovieVolume(*kit, g), 10000);
    KitSetMovieVolume(*kit, -5, g);
    EXPECT_EQ(KitMovieVolume(*kit, g), 0);

    const KitGraphHandle plain = KitCreateEmptyImage(*kit, 4, 4, 0);
    EXPECT_EQ(KitMovieState(*kit, plain), -1);
    EXPECT_EQ(KitPlayMovieToImage(*kit, plain, 0, 0), -1);
    EXPECT_EQ(KitSeekMovie(*kit, plain, 0), -1);
    EXPECT_EQ(KitSetMovieVolume(*kit, 100, plain), -1);

    // A deleted movie graph is forgotten, also while playing.
    KitPlayMovieToImage(*kit, g, 0, 0);
    KitDeleteImage(*kit, g, 0);
    Flips(3);
    EXPECT_EQ(KitMovieState(*kit, g), -1);
    EXPECT_EQ(KitPauseMovie(*kit, g, 0), -1);
}

TEST_F(Movies, FilesThatCannotPlayFailCleanly) {
    const std::vector<uint8_t> good = ReadAll(moviePath);
    ASSERT_GT(good.size(), 2000u);
    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
    std::vector<uint8_t> scrambled = good;
    for (size_t i = 64; i < scrambled.size(); i += 7) scrambled[i] ^= 0x5A;
    std::vector<uint8_t> damagedTail = good;  // sound start, broken second half
    for (size_t i = good.size() / 2; i < damagedTail.size(); i += 13) damagedTail[i] ^= 0xA5;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;  // a cut-off movie still plays what it has
    };
    const Case cases[] = {
        {"empty", {}, false},
        {"garbage", garbage, false},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'v', 'i', 'e'}, false},
        {"head", {good.begin(), good.begin() + 40}, false},
        {"half", {good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)}, true},
        {"scrambled", scrambled, false},
        {"damaged tail", damagedTail, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir->Path() + "/" + c.name + ".mpg";
        WriteAll(path, c.bytes);
        std::string err;
        const KitGraphHandle g = KitOpenMovie(*kit, path, &err);
        ASSERT_EQ(g != kKitNoGraph, c.opens) << err;
        if (g == kKitNoGraph) {
            EXPECT_FALSE(err.empty());
            continue;
        }
        // It moves on from the first frame and ends by the whole movie's
        // length (what a damaged frame shows is the decoder's business).
        KitPlayMovieToImage(*kit, g, 0, 0);
        Flips(70);
        EXPECT_EQ(KitMovieState(*kit, g), 0);
        EXPECT_NE(ShownFrame(g), 0);
        KitDeleteImage(*kit, g, 0);
    }
    std::string err;
    EXPECT_EQ(KitOpenMovie(*kit, dir->Path() + "/missing.mpg", &err), kKitNoGraph);
    EXPECT_NE(err.find("missing.mpg"), std::string::npos);
    EXPECT_EQ(KitLoadImageFile(*kit, dir->Path() + "/missing.mpg", 0), kKitNoGraph);
}

TEST_F(Movies, FullScreenPlaysToTheEndOverTheBackBuffer) {
    std::string err;
    int stepped = 0;
    const long long presentedBefore = KitPresentedFrames(*kit);
    ASSERT_EQ(KitPlayMovieFullscreen(*kit, moviePath, 1.0, 0, &err, [&] { ++stepped; }), 0) << err;
    // The caller's work ran once for every frame the movie presented.
    EXPECT_EQ(stepped, KitPresentedFrames(*kit) - presentedBefore);
    EXPECT_GT(stepped, 0);
    const KitPixelsView v = KitBackBufferView(*kit);
    // Stretched over all of 128 x 96: the last frame in both corners.
    const auto px = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(v.pixels + y * v.pitch)[x];
    };
    EXPECT_EQ(FrameOf(px(1, 1)), kFrames - 1);
    EXPECT_EQ(FrameOf(px(126, 94)), kFrames - 1);

    EXPECT_EQ(KitPlayMovieFullscreen(*kit, dir->Path() + "/missing.mpg", 1.0, 0, &err), -1);
    EXPECT_FALSE(err.empty());
}

TEST_F(Movies, FullScreenEndsOnANewKeyOnlyWhenCancellable) {
    for (const int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        auto k = MakeKit("10 key space\n");
        ASSERT_TRUE(k);
        ASSERT_EQ(KitPlayMovieFullscreen(*k, moviePath, 0.5, flag), 0);
        // Frames presented: about ten when cut short, the whole second
        // (about 63) otherwise.
        int frames = 0;
        KitSetPresentHook(*k, [&](long long f) {
            frames = int(f);
            return true;
        });
        KitFlip(*k);
        if (flag == 0)
            EXPECT_LT(frames, 20);
        else
            EXPECT_GT(frames, 55);
        // Half scale: the right half of the back buffer stays black.
        const KitPixelsView v = KitBackBufferView(*k);
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(v.pixels + 90 * v.pitch)[120], 0xFF000000u);
    }
}

TEST(MovieEncoder, RefusesWhatMpeg1CannotCarry) {
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    const std::string path = dir.Path() + "/x.mpg";
    const auto fill = [](int, uint32_t*, int) {};
    struct Case {
        int w, h, fps, frames;
    };
    for (const Case c : {Case{15, 16, 30, 1}, Case{17, 16, 30, 1}, Case{16, 4098, 30, 1},
                         Case{16, 16, 29, 1}, Case{16, 16, 30, 0}}) {
        std::string err;
        EXPECT_FALSE(EncodeMovie(path, c.w, c.h, c.fps, c.frames, fill, &err));
        EXPECT_FALSE(err.empty());
    }
    std::string err;
    EXPECT_FALSE(EncodeMovie(dir.Path() + "/no/such/dir/x.mpg", 16, 16, 30, 2, fill, &err));
    EXPECT_TRUE(EncodeMovie(path, 16, 16, 30, 2, fill, &err)) << err;
}

}  // namespace
}  // namespace kove
