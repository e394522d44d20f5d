// Movies on a headless kit: frames follow the virtual clock, pause, seek,
// loop, the full-screen player, files that cannot be played, and the
// movie's sound in the mixer. The movies are made in the test with our
// own encoder; decoded colours are compared with a tolerance, never
// exactly, and the sound by its pitch and loudness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/kit.h"
#include "platform/movie_audio.h"
#include "platform/movie_encode.h"
#include "platform/os.h"
#include "platform/sound_set.h"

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

// The tone movie's sound: mono 44.1 kHz, a tone whose pitch tells the
// quarter second of the movie it belongs to (500, 1000, 1500, 2000 Hz).
constexpr int kToneRate = 44100, kQuarterMs = 250, kToneAmplitude = 12000;
int ToneHz(int64_t ms) { return 500 * int(ms / kQuarterMs + 1); }
void ToneTrack(int64_t first, int16_t* out, int frames) {
    for (int i = 0; i < frames; ++i) {
        const int64_t n = first + i;
        const double phase = 2 * std::numbers::pi * ToneHz(n * 1000 / kToneRate) * double(n) / kToneRate;
        out[i] = int16_t(std::lround(kToneAmplitude * std::sin(phase)));
    }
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
    static std::string moviePath, tonePath;
    std::unique_ptr<Kit, void (*)(Kit*)> kit{nullptr, nullptr};

    static void SetUpTestSuite() {
        dir = new TempDirectory;
        ASSERT_TRUE(dir->Create());
        moviePath = dir->Path() + "/flat.mpg";
        std::string err;
        ASSERT_TRUE(EncodeMovie(moviePath, kW, kH, kFps, kFrames, FlatFrame, &err)) << err;
        tonePath = dir->Path() + "/tone.mpg";
        const MovieSoundTrack track{.rate = kToneRate, .channels = 1, .fill = ToneTrack};
        ASSERT_TRUE(EncodeMovie(tonePath, kW, kH, kFps, kFrames, FlatFrame, track, &err)) << err;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { kit = MakeKit(""); }

    static std::unique_ptr<Kit, void (*)(Kit*)> MakeKit(const std::string& input,
                                                        const std::string& audioOut = "") {
        KitConfig c;
        c.headless = true;
        c.inputScriptText = input;
        c.audioOutPath = audioOut;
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
std::string Movies::moviePath, Movies::tonePath;

// What one presented frame should carry: the movie time its sound starts
// at, read just before the frame, and whether the movie played.
struct Heard {
    long long frame;
    int movieMs;
    bool playing;
    int volume;
};

// A headless kit writing its sound to a WAV file, with a log of what each
// presented frame should carry.
class MovieSound : public Movies {
protected:
    std::string wavPath;
    std::vector<Heard> log;

    void SetUp() override {
        wavPath = dir->Path() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
        kit = MakeKit("", wavPath);
    }
    void Flip(KitGraphHandle g, int n = 1) {
        for (int i = 0; i < n; ++i) {
            log.push_back({KitPresentedFrames(*kit), KitMovieTellMs(*kit, g), KitMovieState(*kit, g) == 1,
                           KitMovieVolume(*kit, g)});
            KitFlip(*kit);
        }
    }
    // Ends the kit and reads the left channel of what it wrote.
    std::vector<int16_t> Left() {
        KitEnd(*kit);
        std::string text;
        EXPECT_TRUE(ReadWholeFile(wavPath, &text));
        std::vector<int16_t> left;
        for (size_t i = 44; i + 3 < text.size(); i += 4)
            left.push_back(int16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8));
        return left;
    }
    // Every logged frame: silent while the movie stood still; while it
    // played on (not just started or sought), the tone of the quarter
    // second it was at, as loud as its volume says.
    void ExpectTheLogHeard(const std::vector<int16_t>& left) {
        constexpr int kEdgeMs = 40;  // around a change of pitch, either may sound
        int checked = 0;
        for (size_t i = 0; i < log.size(); ++i) {
            const Heard& h = log[i];
            SCOPED_TRACE(::testing::Message() << "frame " << h.frame << " at " << h.movieMs << " ms");
            const size_t begin = size_t(HeadlessSoundFrames(h.frame)), end = size_t(HeadlessSoundFrames(h.frame + 1));
            ASSERT_LE(end, left.size());
            int peak = 0, crossings = 0;
            for (size_t j = begin; j < end; ++j) {
                peak = std::max(peak, std::abs(int(left[j])));
                if (j > begin && (left[j - 1] < 0) != (left[j] < 0)) ++crossings;
            }
            if (!h.playing) {
                ASSERT_EQ(peak, 0);
                continue;
            }
            const bool goesOn = i > 0 && log[i - 1].playing && log[i - 1].movieMs + 16 == h.movieMs;
            const int inQuarter = h.movieMs % kQuarterMs;
            if (!goesOn || inQuarter < kEdgeMs || inQuarter > kQuarterMs - kEdgeMs || h.movieMs >= 1000 - kEdgeMs)
                continue;
            const int expectPeak = int(int64_t(kToneAmplitude) * MovieGain(h.volume) / Mixer::kUnityGain);
            EXPECT_NEAR(peak, expectPeak, expectPeak * 0.15 + 2);
            if (expectPeak > 100) {
                const double hz = crossings * double(Mixer::kRate) / (2.0 * double(end - begin));
                EXPECT_NEAR(hz, ToneHz(h.movieMs), 150);
            }
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
};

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

TEST(MovieSoundGain, HundredthsOfADecibelAboveMinusOneHundred) {
    struct Case {
        int volume, gain;
    };
    for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{1, 0}, Case{6000, 328}, Case{6280, 452},
                         Case{8000, 3277}, Case{9400, 16423}, Case{10000, 32768}, Case{20000, 32768}})
        EXPECT_EQ(MovieGain(c.volume), c.gain) << c.volume;
}

// Decoded samples in every layout the decoders give become the same s16.
TEST(MovieSoundConvert, EveryFormatPackedOrPlanarAndDownmixed) {
    const auto bytesOf = [](auto... v) {
        std::vector<uint8_t> b;
        (..., [&](auto x) {
            const auto* p = reinterpret_cast<const uint8_t*>(&x);
            b.insert(b.end(), p, p + sizeof x);
        }(v));
        return b;
    };
    using S = ChannelSide;
    const S stereo[] = {S::kLeft, S::kRight};
    // Frame 0: left 0.5, right −0.25; frame 1: left −1, right full positive.
    struct Case {
        const char* name;
        PcmSampleType type;
        std::vector<uint8_t> packed, left, right;  // packed, or the two planes
    };
    const Case cases[] = {
        {"s16", PcmSampleType::kS16, bytesOf(int16_t(16384), int16_t(-8192), int16_t(-32768), int16_t(32767)),
         bytesOf(int16_t(16384), int16_t(-32768)), bytesOf(int16_t(-8192), int16_t(32767))},
        {"s32", PcmSampleType::kS32,
         bytesOf(int32_t(16384) << 16, int32_t(-8192) * 65536, std::numeric_limits<int32_t>::min(),
                 std::numeric_limits<int32_t>::max()),
         bytesOf(int32_t(16384) << 16, std::numeric_limits<int32_t>::min()),
         bytesOf(int32_t(-8192) * 65536, std::numeric_limits<int32_t>::max())},
        {"s64", PcmSampleType::kS64,
         bytesOf(int64_t(16384) << 48, int64_t(-8192) * (int64_t(1) << 48), std::numeric_limits<int64_t>::min(),
                 std::numeric_limits<int64_t>::max()),
         bytesOf(int64_t(16384) << 48, std::numeric_limits<int64_t>::min()),
         bytesOf(int64_t(-8192) * (int64_t(1) << 48), std::numeric_limits<int64_t>::max())},
        {"flt", PcmSampleType::kFloat, bytesOf(0.5f, -0.25f, -1.0f, 1.5f), bytesOf(0.5f, -1.0f),
         bytesOf(-0.25f, 1.5f)},
        {"dbl", PcmSampleType::kDouble, bytesOf(0.5, -0.25, -1.0, 1.0), bytesOf(0.5, -1.0), bytesOf(-0.25, 1.0)},
        {"u8", PcmSampleType::kU8, {192, 96, 0, 255}, {192, 0}, {96, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // u8 has only the top 8 bits: 0.5 is 16384, −0.25 is −8192, full is 32512.
        const int16_t top = c.type == PcmSampleType::kU8 ? 32512 : 32767;
        const std::vector<int16_t> expect = {16384, -8192, -32768, top};
        std::vector<int16_t> out(4);
        const uint8_t* packed[] = {c.packed.data()};
        ConvertPcm(c.type, false, packed, 2, stereo, 2, 2, out.data());
        EXPECT_EQ(out, expect);
        const uint8_t* planes[] = {c.left.data(), c.right.data()};
        std::fill(out.begin(), out.end(), 0);
        ConvertPcm(c.type, true, planes, 2, stereo, 2, 2, out.data());
        EXPECT_EQ(out, expect);
        // Mono out: the mean of the sides.
        std::vector<int16_t> mono(2);
        ConvertPcm(c.type, true, planes, 2, stereo, 2, 1, mono.data());
        EXPECT_EQ(mono, (std::vector<int16_t>{4096, int16_t((-32768 + top) / 2)}));
    }
    // Not a number is silence.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto nanBytes = bytesOf(nan);
    const uint8_t* nanPlane[] = {nanBytes.data()};
    const S centre[] = {S::kCentre};
    int16_t one[2] = {1, 1};
    ConvertPcm(PcmSampleType::kFloat, false, nanPlane, 1, centre, 1, 2, one);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], 0);

    // 5.1 (FL FR FC LFE BL BR) to stereo: each side the mean of its front,
    // back and the centre; the LFE is not heard. A mono source plays on both.
    const S surround[] = {S::kLeft, S::kRight, S::kCentre, S::kDropped, S::kLeft, S::kRight};
    const auto six = bytesOf(int16_t(900), int16_t(-900), int16_t(300), int16_t(32000), int16_t(0), int16_t(600));
    const uint8_t* sixPlanes[] = {six.data()};
    int16_t lr[2] = {};
    ConvertPcm(PcmSampleType::kS16, false, sixPlanes, 6, surround, 1, 2, lr);
    EXPECT_EQ(lr[0], (900 + 300 + 0) / 3);
    EXPECT_EQ(lr[1], (-900 + 300 + 600) / 3);
    const auto monoIn = bytesOf(int16_t(-1234));
    const uint8_t* monoPlane[] = {monoIn.data()};
    ConvertPcm(PcmSampleType::kS16, false, monoPlane, 1, centre, 1, 2, lr);
    EXPECT_EQ(lr[0], -1234);
    EXPECT_EQ(lr[1], -1234);
}

TEST_F(MovieSound, PlaysWithThePicturesAndStopsWithThem) {
    const KitGraphHandle g = KitOpenMovie(*kit, tonePath);
    ASSERT_NE(g, kKitNoGraph);
    Flip(g, 3);  // opened, not playing: silent
    const int64_t startSample = HeadlessSoundFrames(KitPresentedFrames(*kit));
    KitPlayMovieToImage(*kit, g, 0, 0);
    int flips = 0;
    while (KitMovieState(*kit, g) == 1 && flips < 200) {
        Flip(g);
        ++flips;
    }
    EXPECT_EQ(flips, 63);  // the pictures keep their time
    Flip(g, 10);           // ended: silent
    const auto left = Left();
    ExpectTheLogHeard(left);
    // Each change of pitch comes within a few milliseconds of its movie
    // time: the first half-wave of the new pitch (shorter than three
    // quarters of the old one) after the change was due.
    constexpr int64_t kSlackMs = 4;
    for (int quarter = 1; quarter < 4; ++quarter) {
        SCOPED_TRACE(quarter);
        const int64_t due = startSample + int64_t(quarter) * kQuarterMs * kToneRate / 1000;
        const double oldHalfWave = kToneRate / (2.0 * ToneHz((quarter - 1) * kQuarterMs));
        int64_t last = -1, changed = -1;
        for (int64_t j = due - 2 * kSlackMs * kToneRate / 1000; j < due + kQuarterMs * kToneRate / 2000; ++j) {
            if ((left[size_t(j) - 1] < 0) == (left[size_t(j)] < 0)) continue;
            if (last >= 0 && double(j - last) < oldHalfWave * 0.75) {
                changed = last;
                break;
            }
            last = j;
        }
        EXPECT_NEAR(double(changed - due), 0.0, double(kSlackMs * kToneRate / 1000));
    }
}

TEST_F(MovieSound, FollowsPauseSeekVolumeAndLoops) {
    // Run twice on fresh kits: the same calls give the same bytes.
    const auto run = [&] {
        log.clear();
        const KitGraphHandle g = KitOpenMovie(*kit, tonePath);
        ASSERT_NE(g, kKitNoGraph);
        KitPlayMovieToImage(*kit, g, 3, 0);  // looping
        Flip(g, 20);
        KitPauseMovie(*kit, g, 0);
        Flip(g, 10);
        KitPlayMovieToImage(*kit, g, 3, 0);
        Flip(g, 10);
        KitSeekMovie(*kit, g, 760);  // into the last quarter while playing
        Flip(g, 8);
        KitSeekMovie(*kit, g, 300);  // back
        Flip(g, 8);
        KitSetMovieVolume(*kit, 8000, g);  // a tenth
        Flip(g, 10);
        KitSetMovieVolume(*kit, 0, g);  // silence, the pictures go on
        Flip(g, 10);
        KitSetMovieVolume(*kit, 10000, g);
        Flip(g, 150);  // round the loop twice: the sound starts again with it
        ASSERT_EQ(KitMovieState(*kit, g), 1);
        KitDeleteImage(*kit, g, 0);  // freed: its sound goes
        Flip(g, 5);
        ExpectTheLogHeard(Left());
    };
    run();
    // The loop came round (and the first quarter's tone with it, above).
    int wraps = 0;
    for (size_t i = 1; i < log.size(); ++i)
        if (log[i].playing && log[i - 1].playing && log[i].movieMs < log[i - 1].movieMs - 500) ++wraps;
    EXPECT_GE(wraps, 2);
    const auto first = ReadAll(wavPath);
    kit = MakeKit("", wavPath);
    run();
    EXPECT_EQ(ReadAll(wavPath), first);
}

TEST_F(MovieSound, FullScreenMoviesAreHeard) {
    const long long start = KitPresentedFrames(*kit);
    std::string err;
    ASSERT_EQ(KitPlayMovieFullscreen(*kit, tonePath, 1.0, 1, &err), 0) << err;
    const long long end = KitPresentedFrames(*kit);
    EXPECT_GT(end - start, 55);
    // The pictures of the first frames came with the first quarter's tone.
    for (long long f = start + 3; f < start + 12; ++f)
        log.push_back({f, int(16 * (f - start)), true, kMovieMaxVolume});
    KitFlip(*kit);
    log.push_back({KitPresentedFrames(*kit) - 1, 0, false, 0});  // over: silent
    // The game's movie volume reaches the full-screen player too.
    const long long quiet = KitPresentedFrames(*kit);
    ASSERT_EQ(KitPlayMovieFullscreen(*kit, tonePath, 1.0, 1, &err, {}, 0), 0) << err;
    for (long long f = quiet + 3; f < quiet + 12; ++f) log.push_back({f, int(16 * (f - quiet)), true, 0});
    ExpectTheLogHeard(Left());
}

TEST_F(MovieSound, AMovieWithoutSoundIsSilentAndDamagedSoundEndsQuietly) {
    const KitGraphHandle g = KitOpenMovie(*kit, moviePath);
    ASSERT_NE(g, kKitNoGraph);
    KitPlayMovieToImage(*kit, g, 0, 0);
    Flip(g, 70);
    EXPECT_EQ(KitMovieState(*kit, g), 0);
    EXPECT_EQ(ShownFrame(g), kFrames - 1);

    // Damage in the second half, or the file cut there: the pictures play
    // what they can, the sound what it can, and both end.
    const std::vector<uint8_t> good = ReadAll(tonePath);
    std::vector<uint8_t> damaged = good;
    for (size_t i = good.size() / 2; i < damaged.size(); i += 11) damaged[i] ^= 0x5A;
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"damaged", damaged}, {"cut", {good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)}}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::string path = dir->Path() + "/tone-" + name + ".mpg";
        WriteAll(path, bytes);
        const KitGraphHandle d = KitOpenMovie(*kit, path);
        ASSERT_NE(d, kKitNoGraph);
        KitPlayMovieToImage(*kit, d, 0, 0);
        Flip(d, 80);
        EXPECT_EQ(KitMovieState(*kit, d), 0);
        Flip(d, 3);
        KitDeleteImage(*kit, d, 0);
    }
    // Only the silences are checked: the flat movie's whole run and the
    // frames after each damaged one ended.
    const auto left = Left();
    for (size_t i = 0; i < 70; ++i) {
        const size_t b = size_t(HeadlessSoundFrames(log[i].frame)), e = size_t(HeadlessSoundFrames(log[i].frame + 1));
        ASSERT_LE(e, left.size());
        for (size_t j = b; j < e; ++j) ASSERT_EQ(left[j], 0) << i;
    }
    const size_t tail = size_t(HeadlessSoundFrames(log.back().frame));
    for (size_t j = tail; j < left.size(); ++j) ASSERT_EQ(left[j], 0);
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
    // Sound tracks MP2 cannot carry.
    const auto silence = [](int64_t, int16_t*, int) {};
    for (const MovieSoundTrack& t : {MovieSoundTrack{22050, 2, silence}, MovieSoundTrack{44100, 3, silence},
                                     MovieSoundTrack{44100, 2, nullptr}}) {
        err.clear();
        EXPECT_FALSE(EncodeMovie(path, 16, 16, 30, 2, fill, t, &err));
        EXPECT_FALSE(err.empty());
    }
    EXPECT_TRUE(EncodeMovie(path, 16, 16, 30, 2, fill, MovieSoundTrack{48000, 2, silence}, &err)) << err;
}

}  // namespace
}  // namespace kove
