// Frame composition: layer order, animations, golden frames of small
// scenes, the movie player and the thumbnail source.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "graph_rig.h"
#include "graph/transition.h"
#include "text/message_text.h"
#include "window/text_window.h"

namespace kove {
namespace {

using testing::GraphRig;

constexpr uint32_t kBlue = 0xFF2040A0, kRed = 0xFFC02020, kGreen = 0xFF20C040, kYellow = 0xFFE0D030;

// A scene of 64 × 48: background, a part used twice, a sprite with a part.
void BasicScene(GraphRig& rig) {
    // A picture entry is width, height and a colour, plus an optional second colour for the right
    // half; LAMP's right half is therefore half-transparent red.
    rig.pictures["BG"] = {64, 48, kBlue};
    rig.pictures["LAMP"] = {8, 8, 0xFFFFE080, 0x80FF0000};
    rig.pictures["BODY"] = {16, 30, kGreen, 0x00FFFFFF};  // right half transparent
    rig.pictures["MOUTH"] = {4, 2, kRed};
    // GONE has no picture, so this third part is expected to come back with index -1 and be
    // skipped when drawing.
    rig.SetBackground("BG", {{"LAMP", 4, 4}, {"LAMP", 40, 20}, {"GONE", 0, 0}});
    // Sprite 0's body spans x 24..39 and y 10..39, with its opaque green half at x 24..31; MOUTH
    // lands at (24+2, 10+6) = (26, 16).
    rig.SetSprite(0, "BODY", 24, 10, {{"MOUTH", 2, 6}});
}

TEST(Compose, SpriteDrawOrderTable) {
    // Collects SpriteDrawOrder for n = 0..count-1, giving the sprite drawn at each step for one
    // count and s50 value.
    auto order = [](int count, int s50) {
        std::vector<int> v;
        for (int n = 0; n < count; ++n) v.push_back(SpriteDrawOrder(count, s50, n));
        return v;
    };
    EXPECT_EQ(order(2, 1), (std::vector<int>{1, 0}));
    EXPECT_EQ(order(3, 0), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(order(4, 1), (std::vector<int>{0, 3, 2, 1}));
    EXPECT_EQ(order(5, 2), (std::vector<int>{0, 4, 1, 2, 3}));
    // With s50 = 3 the five sprites come out fully reversed, while s50 = 2 draws sprite 0, then 4,
    // then 1..3.
    EXPECT_EQ(order(5, 3), (std::vector<int>{4, 3, 2, 1, 0}));
    // Negative, unknown and natural orders.
    for (int s50 : {-1, 4, 5, 99, INT_MIN}) EXPECT_EQ(order(5, s50), (std::vector<int>{0, 1, 2, 3, 4})) << s50;
}

TEST(Compose, ShakeCountsDownEveryThirdFrame) {
    GraphRig rig;
    auto& s = rig.G().shake;
    // Amplitude 10 shrinks over 8 remaining steps, and each value is held for three frames, so 24
    // steps cover the whole shake.
    s = {.type = 1, .amplitude = 10, .remaining = 8, .divisor = 8};
    // Set so the check below can show that the end of the shake clears it.
    rig.E().st.run.presentationWait = 1;
    std::vector<int> xs;
    for (int i = 0; i < 24; ++i) {
        StepShake(rig.E());
        xs.push_back(s.x);
    }
    std::vector<int> want;
    // The expected magnitudes are amplitude × remaining ÷ divisor, truncated, with alternating
    // sign: 10×8÷8 = 10, 10×7÷8 = 8, 10×6÷8 = 7, down to 10×1÷8 = 1.
    for (int v : {10, -8, 7, -6, 5, -3, 2, -1}) want.insert(want.end(), 3, v);
    EXPECT_EQ(xs, want);
    // Once the shake runs out, its type returns to 0 and presentationWait is cleared.
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(rig.E().st.run.presentationWait, 0);
    // Extreme numbers are worked out wide; a zero divisor or amplitude
    // shakes nothing.
    for (ShakeState big : {ShakeState{.type = 1, .amplitude = INT_MAX, .remaining = INT_MAX, .divisor = 1},
                           ShakeState{.type = 3, .amplitude = INT_MAX, .remaining = INT_MAX, .divisor = 1},
                           ShakeState{.type = 3, .amplitude = 0, .remaining = 5, .divisor = 5},
                           ShakeState{.type = 2, .amplitude = 9, .remaining = 5, .divisor = 0}}) {
        s = big;
        StepShake(rig.E());
        // Even at INT_MAX amplitude and remaining, the offset stays within about half the int
        // range.
        EXPECT_LE(std::abs(int64_t(s.x)), int64_t(INT_MAX / 2) + 1);
        // Drawing with the extreme offset must also complete; only the clamp above is checked by
        // value.
        ComposeFrame(rig.E());
    }
}

TEST(Compose, ClickWaitFrames) {
    GraphRig rig;
    // Runs StepClickWait `steps` times from a zeroed animation state and records the frame index
    // each call returns.
    auto run = [&](int frames, int ticks, bool pingPong, int steps) {
        // Reset before every run, so each expectation starts from frame 0 and tick 0.
        rig.E().st.window.clickWaitAnimation = {};
        std::vector<int> shown;
        for (int i = 0; i < steps; ++i) shown.push_back(StepClickWait(rig.E(), frames, ticks, pingPong));
        return shown;
    };
    // With one tick per frame, the first call already returns frame 1: the frame advances before
    // it is returned.
    EXPECT_EQ(run(3, 1, false, 7), (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
    // With two ticks per frame, frame 0 is shown once and each later frame twice, for example 1,
    // 1, 2, 2.
    EXPECT_EQ(run(3, 2, false, 6), (std::vector<int>{0, 1, 1, 2, 2, 0}));
    // Ping-pong reverses at both ends without repeating the end frame: 3 is followed by 2, and 0
    // by 1.
    EXPECT_EQ(run(4, 1, true, 8), (std::vector<int>{1, 2, 3, 2, 1, 0, 1, 2}));
    EXPECT_EQ(run(1, 1, true, 3), (std::vector<int>{0, 0, 0}));
    // Zero or one frame has nothing to animate, so frame 0 is always returned.
    EXPECT_EQ(run(0, 1, true, 3), (std::vector<int>{0, 0, 0}));
}

TEST(Compose, PartsDrawAtTheirOwnOffsetsAndMissingPartsAreSkipped) {
    GraphRig rig;
    BasicScene(rig);
    EXPECT_EQ(rig.G().background.parts[2].index, -1);
    rig.ExpectGolden("compose_background_parts");
    // One picture, two places.
    EXPECT_EQ(rig.Pixel(4, 4), 0xFFFFE080);
    EXPECT_EQ(rig.Pixel(40, 20), 0xFFFFE080);
    // Both LAMP parts share a single read of the picture.
    EXPECT_EQ(rig.reads["LAMP"], 1);
    // The sprite's part is drawn at the body position + its offset.
    EXPECT_EQ(rig.Pixel(26, 16), kRed);
    // x = 36 is 12 pixels into the 16-wide body, inside its transparent half, so the blue
    // background shows through.
    EXPECT_EQ(rig.Pixel(24 + 12, 12), kBlue) << "transparent half of the body";
}

// A background that covers the frame replaces every pixel of it; whatever
// a background leaves uncovered (smaller, shaken aside) is black, whatever
// the frame before showed there.
TEST(Compose, WhatTheBackgroundLeavesUncoveredIsBlackEveryFrame) {
    GraphRig rig;
    // The right half has alpha 0x40, yet it is expected to read back as 0xFFC02020: the background
    // is copied opaque, not blended.
    rig.pictures["BG"] = {64, 48, kBlue, 0x40C02020};  // the right half's alpha is not used
    rig.pictures["SMALL"] = {32, 24, kGreen};
    rig.SetBackground("BG");
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(50, 40), 0xFFC02020);
    // A type-1 shake of amplitude 4 moves the background 4 pixels along x on its first step,
    // leaving columns 0..3 uncovered.
    rig.G().shake = {.type = 1, .amplitude = 4, .remaining = 4, .divisor = 4};
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(1, 20), 0xFF000000) << "the strip the shake uncovered";
    EXPECT_EQ(rig.Pixel(5, 20), kBlue);
    rig.G().shake = {};
    rig.SetBackground("SMALL");
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(10, 10), kGreen);
    // SMALL covers only up to (31, 23); blue from the previous frame at (50, 40) must not survive.
    EXPECT_EQ(rig.Pixel(50, 40), 0xFF000000);
}

TEST(Compose, OverlayAtEachLayerPosition) {
    GraphRig rig;
    BasicScene(rig);
    // The overlay's left 28 columns are fully transparent, so whatever is below shows there.
    rig.pictures["OVL"] = {56, 48, 0x00000000, kYellow};  // opaque yellow from x = 28
    rig.pictures["OBJ"] = {8, 8, kRed};
    rig.SetOverlay("OVL");
    // The 8 × 8 object on layer 3 covers x 34..41 and y 30..37.
    rig.SetObject(0, "OBJ", 3, 34, 30);
    auto& S = rig.E().st.vars.S;
    // (29, 12): the sprite's body over the overlay's opaque half;
    // (36, 32): object layer 3 there.
    S[18] = 1;  // under the sprites
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(29, 12), kGreen);
    S[18] = 0;  // over the sprites
    AnimateAndCompose(rig.E());
    // At x = 29 both the sprite's green half and the overlay's yellow half are present, so the
    // colour shows which one is drawn on top.
    EXPECT_EQ(rig.Pixel(29, 12), kYellow);
    // With S[18] = 0 the overlay covers the sprites but is still below object layer 3.
    EXPECT_EQ(rig.Pixel(36, 32), kRed);
    S[18] = 2;  // over object layer 3
    AnimateAndCompose(rig.E());
    EXPECT_EQ(rig.Pixel(36, 32), kYellow);
    EXPECT_EQ(rig.Pixel(5, 5), 0xFFFFE080) << "the left half shows what is below";
}

TEST(Compose, ObjectLayersShakeAndLetterbox) {
    // The screen is 64 × 48 while the game area is 48 × 40, so the frame is drawn at the origin
    // with black around it.
    GraphRig rig(64, 48);
    rig.E().st.config.gameWidth = 48;
    rig.E().st.config.gameHeight = 40;
    rig.pictures["BG"] = {48, 40, kBlue};
    rig.pictures["OBJ"] = {10, 10, kRed, 0xFF20C0C0};
    rig.SetBackground("BG");
    rig.SetObject(0, "OBJ", 1, 2, 2);
    rig.SetObject(5, "OBJ", 2, 20, 10, 128);
    rig.SetObject(31, "OBJ", 3, 36, 28);
    auto& run = rig.E().st.run;
    run.originX = 8;
    run.originY = 4;
    rig.G().letterbox = 3;
    // A type-2 shake with amplitude 6 and remaining equal to divisor gives a first offset of 6,
    // applied along y here, as the pixel check below adds it to y.
    rig.G().shake = {.type = 2, .amplitude = 6, .remaining = 6, .divisor = 6};
    rig.ExpectGolden("compose_objects_shake_letterbox");
    // Column 0 is left of origin x = 8, so it stays black.
    EXPECT_EQ(rig.Pixel(0, 20), 0xFF000000);
    // Pixel (10, 12) is the top-left corner of object 0.
    EXPECT_EQ(rig.Pixel(8 + 2, 4 + 6 + 2), kRed) << "origin + shake + object position";
}

TEST(Compose, ZoomAtFactor1000DrawsTheBackgroundAtItsSizeCentred) {
    GraphRig rig;
    rig.pictures["Z"] = {16, 8, kRed};
    // The picture is loaded and turned into a graph directly here, instead of going through a
    // background.
    KitSoftImageHandle soft = LoadImageCached(rig.E(), "Z");
    rig.G().background.zoomGraph.Reset(rig.K(), KitCreateImageFromSoft(rig.K(), soft));
    auto& S = rig.E().st.vars.S;
    S[150] = 2;
    S[151] = 1000 * 256;
    // Centre coordinates are in 1/256 units, so 8 × 256 means x = 8, the middle of the 16-wide
    // picture.
    S[153] = 8 * 256;  // centre of the picture
    S[154] = 4 * 256;
    S[155] = 16;
    S[156] = 8;
    AnimateAndCompose(rig.E());
    // The picture's centre (8, 4) is placed at the screen centre (32, 24), so it covers x 24..39
    // and y 20..27; the four checks probe just inside and just outside those edges.
    EXPECT_EQ(rig.Pixel(24, 20), kRed);
    EXPECT_EQ(rig.Pixel(39, 27), kRed);
    EXPECT_EQ(rig.Pixel(23, 20), 0xFF000000);
    EXPECT_EQ(rig.Pixel(40, 28), 0xFF000000);
    // Huge zoom numbers are clamped, not overflowed.
    S[151] = INT_MAX;
    S[155] = INT_MAX;
    // Only completion is expected here; the sanitizer build would report an overflow.
    AnimateAndCompose(rig.E());
}

TEST(Compose, WindowGroupAndClickWaitIcon) {
    GraphRig rig;
    rig.pictures["BG"] = {64, 48, kBlue};
    rig.pictures["TW"] = {56, 14, 0xFF303030};
    // In the 12-wide strip, x 0..5 are red and 6..11 yellow, so frame 0 is red, frame 1 is split,
    // and frame 2 is all yellow.
    rig.pictures["CLICK"] = {12, 4, kRed, kYellow};  // three 4 × 4 frames
    rig.SetBackground("BG");
    auto& e = rig.E();
    auto& w = e.st.window;
    w.graph.Reset(rig.K(), KitCreateImageFromSoft(rig.K(), LoadImageCached(e, "TW")));
    w.clickWaitGraph.Reset(rig.K(), KitCreateImageFromSoft(rig.K(), LoadImageCached(e, "CLICK")));
    w.clickFrameW = 4;
    w.clickFrameH = 4;
    auto& cfg = e.st.config.values.ints;
    cfg[86] = 3;
    cfg[87] = 1;
    cfg[88] = 48;
    cfg[89] = 8;
    auto& S = e.st.vars.S;
    // The window is placed at (4, 32), and the icon at (48, 8) inside it, which are the offsets
    // used in the pixel check below.
    S[184] = 4;
    S[185] = 32;
    // This alpha reaches the text service as the "255" recorded by DrawGlyphs.
    e.st.vars.G[67] = 255;
    e.st.run.waitKind = 1;
    // A fade of 0 frames shows the window at once.
    rig.E().st.window.fade = {.running = 1, .alpha16 = 0, .step = 0, .framesLeft = 0, .target = 0xFFFF};
    struct Glyphs final : TextService {
        // Each composed frame calls DrawGlyphs once and records the alpha it was given.
        std::vector<std::string> alphas;
        void DrawGlyphs(Engine&, int alpha) override { alphas.push_back(std::to_string(alpha)); }
        void DrawQuickButtons(Engine&) override {}
    } text;
    auto& glyphs = text.alphas;
    e.services.text = &text;
    rig.ExpectGolden("compose_window_click_frame1");
    // After the first golden frame, S[14] already reads 1, because the zero-length fade shows the
    // window at once.
    EXPECT_EQ(S[14], 1);
    EXPECT_EQ(glyphs, (std::vector<std::string>{"255"}));
    rig.ExpectGolden("compose_window_click_frame2");
    // The second frame shows icon frame 2, the all-yellow one, matching StepClickWait returning 1
    // and then 2.
    EXPECT_EQ(rig.Pixel(4 + 48 + 1, 32 + 8 + 1), kYellow);
    // Zero frames or zero width: no icon, no fault.
    w.clickFrameW = 0;
    AnimateAndCompose(e);
    // With no icon drawn, the window's own 0xFF303030 is visible at that spot.
    EXPECT_EQ(rig.Pixel(4 + 48 + 1, 32 + 8 + 1), 0xFF303030);
    // Window type 1: glyphs only.
    S[803] = 1;
    AnimateAndCompose(e);
    // Type 1 draws no window picture, so the background shows at (10, 40).
    EXPECT_EQ(rig.Pixel(10, 40), kBlue);
    // There were four composed frames in all (two goldens and two direct calls), and each drew the
    // glyphs once.
    EXPECT_EQ(glyphs.size(), 4u);
}

TEST(Compose, FullScreenMoviePlayer) {
    GraphRig rig;
    rig.pictures["BG"] = {64, 48, kBlue};
    rig.SetBackground("BG");
    auto& e = rig.E();
    e.st.config.animSafe = 1;
    const std::string path = rig.DataDir() + "/red.mpg";
    std::string err;
    // Writes a flat red movie with the count 3 as the second argument; failure leaves the reason
    // in err.
    ASSERT_TRUE(testing::WriteFlatMovie(path, 3, kRed, &err)) << err;
    e.st.graph.fullScreenMovieName = path;
    StartFullScreenMovie(e);
    std::vector<int> states;
    std::vector<uint32_t> pixels;
    KitGraphHandle movie = kKitNoGraph;
    // The loop stops when the player returns to state 0, or after 60 frames so it cannot hang.
    for (int i = 0; i < 60 && rig.G().movie.state != 0; ++i) {
        states.push_back(rig.G().movie.state);  // as the frame starts
        AnimateAndCompose(e);
        KitFlip(rig.K());
        // Keeps the last movie graph handle, so it can be checked as freed after the player ends.
        if (rig.G().movie.graph) movie = rig.G().movie.graph.get();
        pixels.push_back(rig.Pixel(63, 47));
    }
    EXPECT_EQ(rig.G().movie.state, 0);
    EXPECT_FALSE(FullScreenMoviePlaying(e)) << "the script goes on";
    int w = 0, h = 0;
    // KitImageSize returns -1 for a handle that no longer names an image.
    EXPECT_EQ(KitImageSize(rig.K(), movie, &w, &h), -1) << "the movie picture is freed";
    // Black while opening and before it starts; the movie stretched over
    // the screen once it plays.
    ASSERT_GT(states.size(), 6u);
    EXPECT_EQ(pixels[0], 0xFF000000);
    // State 3 is the first state in which the movie is drawn, which is why pixels are checked as
    // black only before it.
    size_t firstPlaying = size_t(std::find(states.begin(), states.end(), 3) - states.begin());
    ASSERT_LT(firstPlaying, states.size());
    for (size_t i = 0; i < firstPlaying; ++i) EXPECT_EQ(pixels[i], 0xFF000000) << i;
    const uint32_t shown = pixels[firstPlaying];
    // The colour is checked with thresholds, not equality, because the decoded colour differs from
    // kRed.
    EXPECT_GT((shown >> 16) & 255, 0xA0u) << std::hex << shown;  // red, as the movie codes it
    EXPECT_LT(shown & 255, 0x60u) << std::hex << shown;
    AnimateAndCompose(e);
    EXPECT_EQ(rig.Pixel(63, 47), kBlue) << "the story screen again";
    // A movie that cannot be opened ends the player.
    e.st.graph.fullScreenMovieName = rig.DataDir() + "/none.mpg";
    StartFullScreenMovie(e);
    for (int i = 0; i < 5; ++i) AnimateAndCompose(e);
    // Five frames are enough for a movie that cannot be opened to return the player to state 0.
    EXPECT_EQ(rig.G().movie.state, 0);
}

TEST(Compose, StaleEntryIsAcquiredAgainNotShownWithAnotherPicture) {
    GraphRig rig;
    BasicScene(rig);
    rig.pictures["OTHER"] = {16, 30, kYellow};
    auto& e = rig.E();
    // Another picture takes over the body's entry.
    auto& entries = rig.G().spriteImages.entries;
    // Nonzero ages become 1 and zero ages become 50, which makes the body's entry the one handed
    // out to OTHER, as the next line checks.
    for (auto& entry : entries) entry.age = entry.age ? 1 : 50;
    ASSERT_EQ(AcquireSpriteImage(e, "OTHER"), rig.G().sprites[0].body.index);
    int reports = e.st.debug.reportCount;
    AnimateAndCompose(e);
    // The body is still drawn green, not with OTHER's yellow: the stale reference causes the body
    // to be loaded again.
    EXPECT_EQ(rig.Pixel(26, 20), kGreen);
    // Exactly one report is logged for the stale entry.
    EXPECT_EQ(e.st.debug.reportCount, reports + 1);
    // After the frame, the body's placed reference resolves again.
    EXPECT_NE(ResolvePlaced(rig.G().spriteImages, rig.G().sprites[0].body), nullptr);
}

TEST(Thumbnail, EqualsTheSceneAndLeavesItUnchanged) {
    GraphRig rig;
    BasicScene(rig);
    rig.pictures["OBJ"] = {6, 6, 0x80C0C0C0};
    rig.pictures["TW"] = {60, 10, 0xC0101010};
    rig.SetObject(2, "OBJ", 1, 30, 30);
    rig.SetObject(3, "OBJ", 2, 50, 2);
    auto& e = rig.E();
    auto& S = e.st.vars.S;
    // S[14] = 1 shows the window, so the thumbnail has to include it; it is cleared later to get a
    // different frame.
    S[14] = 1;
    S[184] = 2;
    S[185] = 36;
    e.st.vars.G[67] = 255;
    e.st.window.graph.Reset(rig.K(), KitCreateImageFromSoft(rig.K(), LoadImageCached(e, "TW")));
    AnimateAndCompose(e);
    std::vector<uint8_t> before = rig.Frame();
    auto reads = rig.reads;
    auto serial = rig.G().sprites[0].body.serial;
    // A copy of the run state, compared byte for byte below up to keyBuffers.
    RunState runBefore = e.st.run;

    // The thumbnail holds exactly the pixels of this frame.
    auto expectThumbnailOf = [&](const std::vector<uint8_t>& frame) {
        // Compares the thumbnail with a frame row by row, because the thumbnail's pitch may be
        // wider than the 64 × 4 bytes of each frame row.
        KitSoftImageHandle thumb = rig.G().thumbnailSource.get();
        ASSERT_NE(thumb, kKitNoSoftImage);
        int w = 0, h = 0;
        KitSoftImageSize(rig.K(), thumb, &w, &h);
        ASSERT_EQ(w, 64);
        ASSERT_EQ(h, 48);
        const uint8_t* px = KitSoftImagePixels(rig.K(), thumb);
        int pitch = KitSoftImagePitch(rig.K(), thumb);
        for (int y = 0; y < h; ++y)
            ASSERT_EQ(std::memcmp(px + size_t(y) * size_t(pitch), frame.data() + size_t(y) * 64 * 4, 64 * 4), 0)
                << "row " << y;
    };
    BuildThumbnailSource(e);
    expectThumbnailOf(before);

    // The scene is as it was: the same pictures, nothing read, no state
    // changed, and the next frame is the same.
    EXPECT_EQ(rig.reads, reads);
    EXPECT_EQ(rig.G().sprites[0].body.serial, serial);
    // Only the bytes before keyBuffers are compared; the fields from keyBuffers onward are not
    // part of the check.
    EXPECT_EQ(std::memcmp(&runBefore, &e.st.run, offsetof(RunState, keyBuffers)), 0);
    AnimateAndCompose(e);
    EXPECT_EQ(rig.Frame(), before);
    // A later build shows the scene as it is then, nothing of the first.
    S[14] = 0;
    AnimateAndCompose(e);
    std::vector<uint8_t> hidden = rig.Frame();
    ASSERT_NE(hidden, before);
    BuildThumbnailSource(e);
    // The thumbnail must now match the frame without the window; nothing from the first build may
    // remain.
    expectThumbnailOf(hidden);
}

}  // namespace
}  // namespace kove

namespace kove {
namespace {

TEST(RestoreGraphics, TheSceneComesBackFromItsPictures) {
    testing::GraphRig rig;
    BasicScene(rig);
    rig.pictures["OBJ"] = {6, 6, kYellow};
    rig.SetObject(4, "OBJ", 2, 10, 30);
    rig.SetOverlay("LAMP");
    auto& e = rig.E();
    AnimateAndCompose(e);
    std::vector<uint8_t> before = rig.Frame();
    // Read counts from before the restore; the restore must not add to them.
    int reads = rig.reads["BG"] + rig.reads["BODY"];
    // Every subsystem remakes its own images; here one that only records it.
    struct Recorder final : Subsystem {
        // Points at a flag owned by the test; it must outlive the subsystem's RestoreImages call.
        bool* restored;
        Recorder(Engine&, bool* flag) : Subsystem("recorder"), restored(flag) {}
        void RestoreImages(Engine&, bool) override { *restored = true; }
    };
    bool windowRestored = false;
    e.subsystems.Add<Recorder>(e, &windowRestored);
    // With 1, images are rebuilt at once and every subsystem gets RestoreImages, as the flag
    // shows.
    RestoreGraphics(e, 1);
    EXPECT_TRUE(windowRestored);
    AnimateAndCompose(e);
    EXPECT_EQ(rig.Frame(), before);
    // The scene comes back pixel for pixel without reading BG or BODY again.
    EXPECT_EQ(rig.reads["BG"] + rig.reads["BODY"], reads) << "rebuilt from the CPU copies";
    // Without re-entry the scene's own graphs stay none until it is shown again.
    RestoreGraphics(e, 0);
    // With 0, the background's graph is left empty, while object 4 still has one.
    EXPECT_EQ(rig.G().background.graph.get(), kKitNoGraph);
    EXPECT_TRUE(rig.G().objects[4].graph);
}

}  // namespace
}  // namespace kove

namespace kove {
namespace {

// Positions from scripts at the ends of their range: worked out wide, no
// overflow (the sanitizer build checks), nothing drawn out of place.
TEST(Compose, ExtremePositionsAreClamped) {
    testing::GraphRig rig;
    BasicScene(rig);
    rig.pictures["OBJ"] = {6, 6, kYellow};
    // INT_MAX and INT_MIN positions exercise the wide arithmetic that keeps positions from
    // overflowing.
    rig.SetObject(0, "OBJ", 1, INT_MAX, INT_MIN);
    auto& e = rig.E();
    auto& S = e.st.vars.S;
    auto& w = e.st.window;
    // The window, name plate and name text all use the same small picture, so each layer has
    // something to draw.
    for (OwnedGraph* picture : {&w.graph, &w.namePlateGraph, &w.nameTextGraph})
        picture->Reset(rig.K(), KitCreateImageFromSoft(rig.K(), LoadImageCached(e, "OBJ")));
    w.nameShown = 1;
    w.nameTextX = INT_MAX;
    FaceLayer& face = rig.G().face;
    face.shown = 1;
    face.graph.Reset(rig.K(), KitCreateImageFromSoft(rig.K(), LoadImageCached(e, "OBJ")));
    face.x = face.partX = INT_MAX;
    S[14] = 1;
    S[184] = INT_MAX;
    S[185] = INT_MIN;
    S[194] = INT_MAX;
    S[100] = INT_MIN;
    rig.G().sprites[0].parts[0].x = INT_MAX;
    rig.G().background.parts[0].y = INT_MIN;
    // Every layer is composed, and a thumbnail built, with all of these extremes at once.
    AnimateAndCompose(e);
    BuildThumbnailSource(e);
    // The bottom-right corner still shows the background, so nothing at an extreme position was
    // drawn there.
    EXPECT_EQ(rig.Pixel(63, 47), kBlue);
}

}  // namespace
}  // namespace kove

namespace kove {
namespace {

// What the frame's animations move, by name.
std::map<std::string, int64_t> AnimatedState(const Engine& e) {
    const auto& S = e.st.vars.S;
    const WindowState& w = e.st.window;
    const GraphState& g = e.st.graph;
    // Values widen to int64_t, so the map can hold both int fields and the random state in one
    // type.
    std::map<std::string, int64_t> state = {
        {"window fade alpha", w.fade.alpha16},
        {"window fade frames left", w.fade.framesLeft},
        {"window fade running", w.fade.running},
        {"window shown", S[svar::kWindowShown]},
        {"script waits for the fade", w.fadeHoldsScript},
        {"typing", e.st.run.textTyping},
        {"page step", e.st.message.step},
        {"click-wait frame", w.clickWaitAnimation.frame},
        {"click-wait tick", w.clickWaitAnimation.tick},
        {"quick button growth", w.quick[0].pop},
        {"shake remaining", g.shake.remaining},
        {"shake sub-counter", g.shake.subCounter},
        {"shake x", g.shake.x},
        {"shake y", g.shake.y},
        {"random state", int64_t(e.st.vars.random.state)},
        {"zoom frames left", S[svar::kZoomFramesLeft]},
        {"zoom centre x", S[svar::kZoomCentreX]},
        {"zoom factor", S[svar::kZoomFactor]},
        {"movie state", g.movie.state},
        {"movie countdown", g.movie.countdown},
        {"transition type", e.st.transition.type},
        {"transition progress", e.st.transition.progress},
        {"transition ticks carried", e.st.transition.tickCarry},
    };
    // One entry per message glyph, so a change in any glyph's fade makes the maps differ.
    for (size_t k = 0; k < e.st.message.glyphs.size(); ++k)
        state["glyph " + std::to_string(k) + " fade"] = e.st.message.glyphs[k].fade;
    return state;
}

// Drawing a frame again, and the thumbnail, move nothing: each animation
// moves in the frame's Animate step only. Each scene has animations
// running, which the next Animate step moves.
TEST(Compose, DrawingAFrameAgainAndTheThumbnailChangeNoState) {
    // A scene is named by the description shown in SCOPED_TRACE, and its setUp starts the
    // animations under test.
    struct Scene {
        const char* name;
        void (*setUp)(Engine&);
    };
    const Scene scenes[] = {
        {"story: a fading window typing its page, a shake, a zoom, a growing quick button",
         [](Engine& e) {
             auto& S = e.st.vars.S;
             // An 8-frame fade from 0 up to 0xFFFF in steps of 0x1000, still running after the
             // first frame.
             e.st.window.fade = {.running = 1, .alpha16 = 0, .step = 0x1000, .framesLeft = 8, .target = 0xFFFF};
             e.st.window.fadeHoldsScript = 1;
             for (int k = 0; k < 2; ++k) {
                 MessageGlyph glyph;
                 glyph.fade = 200 + 40 * k;
                 glyph.step = 10;
                 e.st.message.glyphs.push_back(std::move(glyph));
             }
             e.st.message.step = 10;
             e.st.run.textTyping = 1;
             e.st.config.quickButtonHoverLimit = 20;
             e.st.window.quick[0].state = 0;
             e.st.window.quickHovered = 1;
             e.st.graph.shake = {.type = 3, .amplitude = 4, .remaining = 6, .divisor = 6};
             // An active zoom with frames left and nonzero steps, so the next Animate changes the
             // zoom values.
             S[svar::kZoomState] = kZoomShown;
             S[svar::kZoomFramesLeft] = 5;
             S[svar::kZoomFactor] = 1000 * 256;
             S[svar::kZoomStepFactor] = 256;
             S[svar::kZoomStepX] = 256;
         }},
        {"the click-wait icon",
         [](Engine& e) {
             e.st.config.values.ints[cfgval::kClickWaitFrames] = 3;
             e.st.config.values.ints[cfgval::kClickWaitTicks] = 1;
             e.st.vars.S[svar::kWindowShown] = 1;
             e.st.run.waitKind = kWaitClick;
         }},
        {"a running fade", [](Engine& e) { BeginTransition(e, 1); }},
        {"the full-screen movie player",
         [](Engine& e) {
             e.st.config.animSafe = 1;
             StartFullScreenMovie(e);
         }},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        GraphRig rig;
        BasicScene(rig);
        Engine& e = rig.E();
        MessageTextService text;
        e.services.text = &text;
        e.st.vars.G[gvar::kWindowOpacity] = 255;
        // A fixed seed makes the random state start the same in every scene, so it can be
        // compared.
        e.st.vars.random.Seed(1);
        scene.setUp(e);
        // One full frame first, so the state compared afterwards is what that frame's Animate step
        // left behind.
        AnimateAndCompose(e);
        const auto before = AnimatedState(e);
        const std::vector<uint8_t> frame = rig.Frame();
        ComposeFrame(e);
        ComposeFrame(e);
        // Two more composes and a thumbnail build are run between the snapshot and the comparison.
        BuildThumbnailSource(e);
        EXPECT_EQ(AnimatedState(e), before);
        ComposeFrame(e);
        // The third compose in a row must also give the same pixels as the first full frame.
        EXPECT_EQ(rig.Frame(), frame) << "the same frame again";
        e.subsystems.Animate(e);
        // Animate must change something, which shows that the equality checks above were made with
        // live animations.
        EXPECT_NE(AnimatedState(e), before) << "the scene's animations run";
    }
}

}  // namespace
}  // namespace kove

namespace kove {
namespace {

// A scrolling picture is the whole frame: the full-screen movie under it
// waits, and goes on once the scroll is over.
TEST(Compose, AScrollingPictureHoldsTheMoviePlayerStill) {
    testing::GraphRig rig;
    rig.pictures["WIDE"] = {96, 48, kBlue};
    Engine& e = rig.E();
    e.st.config.animSafe = 1;
    StartFullScreenMovie(e);
    // The countdown right after the player starts; each composed frame without a scroll lowers it
    // by one, as shown below.
    const int countdown = rig.G().movie.countdown;
    OwnedGraph wide(rig.K(), KitCreateImageFromSoft(rig.K(), LoadImageCached(e, "WIDE")));
    // A scroll that stays where it starts for this frame.
    rig.G().scroll.picture = wide.get();
    rig.G().scroll.fresh = 1;
    rig.G().scroll.distance = 1;
    AnimateAndCompose(e);
    // While the scroll is the frame, the movie player does not advance.
    EXPECT_EQ(rig.G().movie.countdown, countdown);
    EXPECT_EQ(rig.Pixel(10, 10), kBlue);
    // Clearing the scroll view lets the player run again on the next frame.
    rig.G().scroll = ScrollView{};
    AnimateAndCompose(e);
    EXPECT_EQ(rig.G().movie.countdown, countdown - 1);
    EXPECT_EQ(rig.Pixel(10, 10), 0xFF000000) << "the movie player's black frame";
}

}  // namespace
}  // namespace kove
