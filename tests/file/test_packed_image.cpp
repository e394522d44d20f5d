/*
 * Tests the packed picture format: its LZ stage, its run-length stage, its four-byte delta stage,
 * and whole entries decoded by DecodePackedImage. Token streams are built byte by byte with
 * LzTokens. Each is decoded into a buffer of exactly the expected size and compared, and broken
 * streams must return false with a problem text. The encoder tests run a fixed set of generated
 * pictures through every stage setting. They check the flags byte and the lossless round trip, and
 * sum the token counters so that every token kind is shown to be produced. The last test truncates
 * and alters valid entries and requires either a full picture or an error text.
 */
#include "file/packed_image.h"

#include <gtest/gtest.h>

#include <random>

#include "archive_test_util.h"

namespace kove {
namespace {

using testing::Bytes;
using testing::Concat;
using testing::LzTokens;
using testing::MakePicture;
using testing::PackedEntry;
using testing::Picture;
using testing::Repeat;

// Deterministic filler with no short repeats: i = 0..3 give 0, 7, 14, 21. Bytes 256 apart differ
// because the i / 251 term has grown by 1 or 2 by then.
Bytes Sequence(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + i / 251);
    return b;
}

// The output is prefilled with 0xEE so that any byte the decoder leaves unwritten shows up as a
// mismatch. A failure returns an empty vector and copies the decoder's problem text; a success
// sets the text to "".
Bytes LzDecode(const Bytes& stream, size_t target, std::string* problem = nullptr) {
    Bytes out(target, 0xEE);
    std::string p;
    bool ok = PackedLzDecode(stream.data(), stream.size(), out.data(), target, &p);
    if (problem) *problem = ok ? "" : p;
    return ok ? out : Bytes{};
}

// Each kind of LZ token, written from the byte layout.
TEST(PackedLz, EveryTokenKind) {
    // 16384 bytes is enough for the long-match case at distance 16384, whose source must lie
    // entirely inside real output.
    const Bytes seq = Sequence(16384);
    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;
    } cases[] = {
        {"control 0x00 and eight literals", LzTokens().Literals({1, 2, 3, 4, 5, 6, 7, 8}).bytes(),
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"short match distance 1 length 4 after 0x41", LzTokens().Literal(0x41).Short(1, 4).bytes(), Repeat(5, 0x41)},
        {"short match distance 32 length 2", LzTokens().Literals(Bytes(seq.begin(), seq.begin() + 32)).Short(32, 2).bytes(),
         Concat({Bytes(seq.begin(), seq.begin() + 32), {seq[0], seq[1]}})},
        {"literal run of 9", LzTokens().Run(Bytes(seq.begin(), seq.begin() + 9)).bytes(), Bytes(seq.begin(), seq.begin() + 9)},
        {"literal run of 40", LzTokens().Run(Bytes(seq.begin(), seq.begin() + 40)).bytes(),
         Bytes(seq.begin(), seq.begin() + 40)},
        {"medium match distance 3 length 3", LzTokens().Literals({'A', 'B', 'C'}).Medium(3, 3).bytes(),
         {'A', 'B', 'C', 'A', 'B', 'C'}},
        {"medium match distance 1024 length 18",
         LzTokens().Run(Bytes(seq.begin(), seq.begin() + 40)).Long(40, 0xFE).Medium(1024, 18).bytes(),
         [&] {
             // Mirrors the tokens one byte at a time: 40 literal bytes, then a long match at
             // distance 40 with length byte 0xFE (1024 bytes), then the medium match copying 18
             // bytes from 1024 back.
             Bytes b(seq.begin(), seq.begin() + 40);
             for (int i = 0; i < 1024; ++i) b.push_back(b[b.size() - 40]);
             for (int i = 0; i < 18; ++i) b.push_back(b[b.size() - 1024]);
             return b;
         }()},
        {"long match length byte 0 is 3", LzTokens().Literal(9).Long(1, 0).bytes(), Repeat(4, 9)},
        {"long match length byte 0xFC is 255", LzTokens().Literal(9).Long(1, 0xFC).bytes(), Repeat(256, 9)},
        {"long match length byte 0xFD is 256", LzTokens().Literal(9).Long(1, 0xFD).bytes(), Repeat(257, 9)},
        {"long match length byte 0xFE is 1024", LzTokens().Literal(9).Long(1, 0xFE).bytes(), Repeat(1025, 9)},
        {"long match length byte 0xFF is 4096", LzTokens().Literal(9).Long(1, 0xFF).bytes(), Repeat(4097, 9)},
        {"long match distance 16384",
         [&] {
             LzTokens t;
             // Literal runs of 40 cover all 16384 bytes, and std::min cuts the last run to 24
             // bytes (16384 - 409 * 40). Length byte 7 then decodes as 10, the same +3 offset that
             // makes byte 0 decode as 3.
             for (size_t i = 0; i < 16384; i += 40) t.Run(Bytes(seq.begin() + ptrdiff_t(i), seq.begin() + ptrdiff_t(std::min<size_t>(i + 40, 16384))));
             return t.Long(16384, 7).bytes();
         }(),
         Concat({seq, Bytes(seq.begin(), seq.begin() + 10)})},
        {"overlapping match repeats a pattern", LzTokens().Literals({1, 2, 3}).Long(3, 20).bytes(),
         {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2}},
    };
    // Each stream is decoded to exactly its expected length, so a token that writes too much or
    // too little fails the comparison.
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(LzDecode(c.stream, c.expected.size(), &problem), c.expected) << c.what << ": " << problem;
    }
}

// Instead of failing, a token that runs past the target is cut at the target.
TEST(PackedLz, LastTokenIsCutAtTheTarget) {
    // A 4096-byte match and a 40-byte run that both pass a 10-byte target.
    EXPECT_EQ(LzDecode(LzTokens().Literal(5).Long(1, 0xFF).bytes(), 10), Repeat(10, 5));
    const Bytes seq = Sequence(40);
    EXPECT_EQ(LzDecode(LzTokens().Run(seq).bytes(), 10), Bytes(seq.begin(), seq.begin() + 10));
}

TEST(PackedLz, RefusesBrokenStreams) {
    struct Case {
        const char* what;
        Bytes stream;
        size_t target;
    } cases[] = {
        {"empty stream", {}, 4},
        {"no byte after the control byte", {0x00}, 4},
        {"stream ends before the target", LzTokens().Literals({1, 2}).bytes(), 4},
        {"match before any output", LzTokens().Short(1, 2).bytes(), 4},
        {"match reaching before the start", LzTokens().Literals({1, 2}).Short(3, 2).bytes(), 4},
        {"long match reaching before the start", LzTokens().Literals({1, 2}).Long(16384, 0xFF).bytes(), 4096},
        {"medium token cut short", {0x80, 0x80}, 4},
        {"long token cut short", {0x80, 0xC0, 0x00}, 4},
        {"literal run cut short", {0x80, 0x03, 1, 2, 3}, 9},
    };
    // Every target here is nonzero, so an empty result can only mean failure, and a problem text
    // must accompany it.
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_TRUE(LzDecode(c.stream, c.target, &problem).empty()) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
}

// Layout read from the cases: a first byte below 0x80 copies that value + 1 literal bytes. From
// 0x80 up, bits 5 and 6 give the unit (0x80 is 1 byte, 0xA0 is 2, 0xC0 is 3, 0xE0 is 4), and the
// low five bits with the next byte form a count minus one. For example, 0xE1 0x2B gives (1 << 8 |
// 0x2B) + 1 = 300.
TEST(PackedRunLength, Tokens) {
    struct Case {
        const char* what;
        Bytes stream;
        Bytes expected;
    } cases[] = {
        {"copy of 1", {0x00, 7}, {7}},
        {"copy of 128", Concat({{0x7F}, Sequence(128)}), Sequence(128)},
        {"unit 3 value 11 22 33 count 2", {0xC0, 0x01, 0x11, 0x22, 0x33}, {0x11, 0x22, 0x33, 0x11, 0x22, 0x33}},
        {"unit 1 count 8192", {0x9F, 0xFF, 0xAB}, Repeat(8192, 0xAB)},
        {"unit 2 count 3", {0xA0, 0x02, 1, 2}, {1, 2, 1, 2, 1, 2}},
        {"unit 4 count 300", {0xE1, 0x2B, 1, 2, 3, 4},
         [] {
             Bytes b;
             for (int i = 0; i < 300; ++i) b.insert(b.end(), {1, 2, 3, 4});
             return b;
         }()},
        {"copy then run", {0x01, 9, 8, 0x80, 0x02, 5}, {9, 8, 5, 5, 5}},
    };
    // The output is sized to the expected picture, so the decoder must fill it exactly, no more
    // and no less.
    for (const Case& c : cases) {
        Bytes out(c.expected.size());
        std::string problem;
        EXPECT_TRUE(PackedRunLengthDecode(c.stream.data(), c.stream.size(), out.data(), out.size(), &problem))
            << c.what << ": " << problem;
        EXPECT_EQ(out, c.expected) << c.what;
    }
}

TEST(PackedRunLength, RunsAreClippedAndCopiesRefusedAtTheEnd) {
    // A run of 5 units of 3 bytes into 10 bytes: cut to 3 units, then a
    // copy fills the last byte.
    Bytes stream = {0xC0, 0x04, 1, 2, 3, 0x00, 9};
    Bytes out(10);
    std::string problem;
    ASSERT_TRUE(PackedRunLengthDecode(stream.data(), stream.size(), out.data(), out.size(), &problem)) << problem;
    EXPECT_EQ(out, (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 9}));

    // Copies past the end are refused outright, whereas runs are clipped to whole units. So 0xE0
    // 0x05 (24 bytes of unit 4) into 6 bytes writes one unit, and the stream has nothing left for
    // the last 2.
    struct Case {
        const char* what;
        Bytes stream;
        size_t raw;
    } bad[] = {
        {"copy passes the end", {0x03, 1, 2, 3, 4}, 3},
        {"copy cut short", {0x03, 1, 2}, 4},
        {"run without its value", {0xE0, 0x01, 1, 2}, 8},
        {"run without its count", {0x80}, 8},
        {"stream ends before the picture", {0x00, 1}, 2},
        {"a clipped run cannot finish the picture", {0xE0, 0x05, 1, 2, 3, 4}, 6},
    };
    for (const Case& c : bad) {
        Bytes o(c.raw);
        EXPECT_FALSE(PackedRunLengthDecode(c.stream.data(), c.stream.size(), o.data(), o.size(), &problem)) << c.what;
    }
}

TEST(PackedDelta, AddsTheByteFourBefore) {
    // Only index 4 has a byte four before it: 0x02 + 0x10 = 0x12. The first four bytes stay as
    // they are.
    Bytes b = {0x10, 0x05, 0x05, 0x05, 0x02};
    PackedDeltaDecode(b.data(), b.size());
    EXPECT_EQ(b, (Bytes{0x10, 0x05, 0x05, 0x05, 0x12}));
    // Sums wrap modulo 256 per byte, without carries between lanes.
    Bytes w = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x01, 0x01, 0x80, 0x00, 0x7F, 0x01};
    // Bytes 4 to 7 are 0xFF + 0x01 = 0x00. Byte 8 stays 0x80 because it adds the decoded 0x00
    // rather than the stored 0x01, so decoding runs on already-decoded bytes.
    PackedDeltaDecode(w.data(), w.size());
    EXPECT_EQ(w, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x7F, 0x01}));
    // Encoding is the inverse, for any length.
    std::mt19937 rng(7);
    // The lengths include zero and sizes just around multiples of four and sixteen, so partial
    // tails are exercised.
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 63u, 64u, 1001u}) {
        Bytes data(n);
        for (auto& x : data) x = uint8_t(rng());
        Bytes copy = data;
        PackedDeltaEncode(copy.data(), copy.size());
        PackedDeltaDecode(copy.data(), copy.size());
        EXPECT_EQ(copy, data) << n;
    }
}

TEST(PackedImage, DecodesAllStagesFromTheLayout) {
    // 2 × 1 picture: run-length stream 0xE0 0x01 + pixel (unit 4, count 2)
    // written as literals, then the delta stage doubles the second pixel.
    Bytes rle = {0xE0, 0x01, 0x01, 0x02, 0x03, 0x04};
    // The LZ stream carries the run-length bytes as plain literals. The last argument gives the
    // length the LZ stage must produce, here 6.
    Bytes entry = PackedEntry(2, 1, kPackedFlagRunLength | kPackedFlagDelta, LzTokens().Literals(rle).bytes(),
                              uint32_t(rle.size()));
    DecodedImage img;
    std::string error;
    ASSERT_TRUE(DecodePackedImage(entry.data(), entry.size(), "two", &img, &error)) << error;
    EXPECT_EQ(img.w, 2);
    EXPECT_EQ(img.h, 1);
    // The first pixel is read little-endian as 0x04030201. The delta stage adds it byte by byte to
    // the second copy: 01+01, 02+02, 03+03, 04+04 give 0x08060402.
    EXPECT_EQ(img.pixels, (std::vector<uint32_t>{0x04030201u, 0x08060402u}));
}

TEST(PackedImage, RefusesBadHeaders) {
    // Four literal bytes: the data of exactly one 4-byte pixel.
    const Bytes one = LzTokens().Literals({1, 2, 3, 4}).bytes();
    struct Case {
        const char* what;
        Bytes entry;
    } cases[] = {
        {"shorter than a header", Bytes(15)},
        {"3 bytes per pixel", PackedEntry(1, 1, 0, one, 0, 3)},
        {"zero width", PackedEntry(0, 1, 0, one)},
        {"zero height", PackedEntry(1, 0, 0, one)},
        {"side over the decoders' limit", PackedEntry(16385, 1, 0, one)},
        {"65535 x 65535 pixels", PackedEntry(65535, 65535, 0, one)},
        {"packed length past the entry", [&] {
             Bytes e = PackedEntry(1, 1, 0, one);
             e.pop_back();
             return e;
         }()},
        {"LZ length no picture of the size needs", PackedEntry(1, 1, kPackedFlagRunLength, one, 0x7FFFFFFF)},
        {"stream too short for the picture", PackedEntry(2, 1, 0, one)},
        {"a few bytes claiming a large picture", PackedEntry(8192, 8192, 0, one)},
    };
    for (const Case& c : cases) {
        DecodedImage img;
        std::string error;
        EXPECT_FALSE(DecodePackedImage(c.entry.data(), c.entry.size(), "pic", &img, &error)) << c.what;
        // rfind with position 0 is a prefix test, so every error must start with the entry name
        // and ": ".
        EXPECT_EQ(error.rfind("pic: ", 0), 0u) << c.what << ": " << error;
    }
}

// Pictures that lead the encoder to every token kind and every stage.
std::vector<Picture> TestPictures() {
    // A fixed seed keeps the pictures, and therefore the token counts summed later, the same on
    // every run.
    std::mt19937 rng(1234);
    std::vector<Picture> pics;
    pics.push_back(MakePicture(1, 1, [](int, int) { return 0x80FF0000u; }));
    pics.push_back(MakePicture(97, 61, [&](int, int) { return uint32_t(rng()); }));                       // noise
    pics.push_back(MakePicture(640, 400, [](int, int) { return 0xFF336699u; }));                        // flat
    pics.push_back(MakePicture(300, 200, [](int x, int y) { return 0xFF000000u | uint32_t(x * 3 + y * 5) * 0x10101u; }));
    pics.push_back(MakePicture(257, 33, [](int x, int y) { return uint32_t((x % 3) * 0x40 + y) * 0x01000301u; }));
    pics.push_back(MakePicture(200, 150, [&](int x, int y) {                                            // shapes
        int dx = x - 100, dy = y - 75;
        // A solid disc of radius 50 around (100, 75). Outside it come diagonal stripes of low-bit
        // noise, and everywhere else transparent zero pixels.
        if (dx * dx + dy * dy < 50 * 50) return 0xFFE0C020u;
        if ((x / 10 + y / 10) % 5 == 0) return uint32_t(rng() & 0x0F0F0F) | 0xFF000000u;
        return 0x00000000u;
    }));
    pics.push_back(MakePicture(123, 45, [&](int x, int y) {                                             // 2- and 3-byte periods
        static const uint8_t two[] = {0x12, 0x34}, three[] = {5, 6, 7};
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            // i is the byte index across the whole picture, so the 2- and 3-byte patterns run
            // across pixel boundaries rather than repeating within one pixel.
            size_t i = size_t(y * 123 + x) * 4 + size_t(k);
            v |= uint32_t(x < 60 ? two[i % 2] : three[i % 3]) << (8 * k);
        }
        // About one pixel in 17 is replaced by noise, which breaks up the runs and matches.
        return rng() % 17 == 0 ? uint32_t(rng()) : v;
    }));
    return pics;
}

TEST(PackedImage, EncoderRoundTripsEveryStageAndToken) {
    PackedEncodeStats total;
    const PackedStage stages[] = {PackedStage::Off, PackedStage::On, PackedStage::Auto};
    for (const Picture& pic : TestPictures()) {
        for (PackedStage delta : stages) {
            for (PackedStage rle : stages) {
                PackedEncodeStats st;
                Bytes entry = testing::EncodePicture(pic, {delta, rle}, &st);
                // A stage set to On or Off must be obeyed, while Auto lets the encoder choose; the
                // two checks below apply only to forced settings.
                if (delta != PackedStage::Auto) {
                    EXPECT_EQ(st.delta, delta == PackedStage::On);
                }
                if (rle != PackedStage::Auto) {
                    EXPECT_EQ(st.runLength, rle == PackedStage::On);
                }
                // The third byte of the entry must carry exactly the flags of the stages the
                // encoder reports using.
                EXPECT_EQ(entry[2], (st.delta ? kPackedFlagDelta : 0) | (st.runLength ? kPackedFlagRunLength : 0));
                DecodedImage img;
                std::string error;
                ASSERT_TRUE(DecodePackedImage(entry.data(), entry.size(), "rt", &img, &error)) << error;
                ASSERT_EQ(img.pixels, pic.pixels) << pic.w << "x" << pic.h << " delta " << int(delta) << " rle " << int(rle);
                // Each pair points at a counter in total and carries this encoding's count for it,
                // so one loop sums all thirteen counters.
                for (auto [sum, part] : {std::pair{&total.literals, st.literals}, {&total.literalRuns, st.literalRuns},
                                         {&total.shortMatches, st.shortMatches}, {&total.mediumMatches, st.mediumMatches},
                                         {&total.longMatches, st.longMatches}, {&total.long256, st.long256},
                                         {&total.long1024, st.long1024}, {&total.long4096, st.long4096},
                                         {&total.runCopies, st.runCopies}, {&total.runs[0], st.runs[0]},
                                         {&total.runs[1], st.runs[1]}, {&total.runs[2], st.runs[2]},
                                         {&total.runs[3], st.runs[3]}})
                    *sum += part;
            }
        }
    }
    // No single picture is required to produce every token kind, only the whole set across all
    // stage settings. runs[u] counts runs of unit u + 1.
    EXPECT_GT(total.literals, 0u);
    EXPECT_GT(total.literalRuns, 0u);
    EXPECT_GT(total.shortMatches, 0u);
    EXPECT_GT(total.mediumMatches, 0u);
    EXPECT_GT(total.longMatches, 0u);
    EXPECT_GT(total.long256, 0u);
    EXPECT_GT(total.long1024, 0u);
    EXPECT_GT(total.long4096, 0u);
    EXPECT_GT(total.runCopies, 0u);
    for (int u = 0; u < 4; ++u) EXPECT_GT(total.runs[u], 0u) << "unit " << u + 1;
}

TEST(PackedImage, AutoPicksTheSmallerEncoding) {
    // A smooth gradient: the delta stage pays.
    Picture grad = MakePicture(256, 64, [](int x, int y) { return 0xFF000000u | (uint32_t(x) * 0x10101u + uint32_t(y)); });
    PackedEncodeStats st;
    // With default options the encoder must choose the delta stage for the gradient, and its entry
    // may not be larger than one with both stages off.
    Bytes autoEntry = testing::EncodePicture(grad, {}, &st);
    Bytes plain = testing::EncodePicture(grad, {PackedStage::Off, PackedStage::Off});
    EXPECT_TRUE(st.delta);
    EXPECT_LE(autoEntry.size(), plain.size());
    // A flat picture is far smaller than its pixels.
    Picture flat = MakePicture(640, 480, [](int, int) { return 0xFF102030u; });
    // The picture has 640 * 480 * 4 = 1,228,800 bytes of pixels, and the entry must stay under 200
    // bytes.
    EXPECT_LT(testing::EncodePicture(flat).size(), 200u);
}

TEST(PackedImage, EncoderRefusesSizesTheFormatCannotHold) {
    uint32_t px = 0;
    Bytes out;
    std::string error;
    // px is a single pixel with stride 1, so each of these sizes must be refused, with an error
    // text, before any pixel is read.
    for (auto [w, h] : {std::pair{0, 1}, {1, 0}, {-1, 5}, {16385, 1}, {70000, 1}}) {
        EXPECT_FALSE(EncodePackedImage(w, h, &px, 1, {}, &out, &error)) << w << "x" << h;
        EXPECT_FALSE(error.empty());
    }
}

// Damaged entries: every truncation and many byte changes of valid
// entries decode or fail, and never touch memory outside the picture (the
// sanitizer build checks that).
TEST(PackedImage, DamagedEntriesNeverCrash) {
    std::mt19937 rng(99);
    for (const Picture& pic : TestPictures()) {
        // Pictures over 40000 pixels are skipped to keep the run time down: 640 x 400 and 300 x
        // 200 are left out, 200 x 150 is kept.
        if (pic.pixels.size() > 40000) continue;
        for (PackedStage rle : {PackedStage::Off, PackedStage::On}) {
            const Bytes entry = testing::EncodePicture(pic, {PackedStage::Auto, rle});
            // A step of 1 + size / 64 takes about 64 cuts per entry, starting at zero bytes. Every
            // strict prefix must be refused.
            for (size_t cut = 0; cut < entry.size(); cut += 1 + entry.size() / 64) {
                DecodedImage img;
                std::string error;
                Bytes shorter(entry.begin(), entry.begin() + ptrdiff_t(cut));
                EXPECT_FALSE(DecodePackedImage(shorter.data(), shorter.size(), "cut", &img, &error)) << cut;
            }
            for (int k = 0; k < 200; ++k) {
                Bytes bad = entry;
                size_t at = rng() % bad.size();
                bad[at] = uint8_t(rng());
                // Every fourth change also flips the top bit of the next byte, which alters pairs
                // such as lengths and counts that span two bytes.
                if (k % 4 == 0 && at + 1 < bad.size()) bad[at + 1] ^= 0x80;
                DecodedImage img;
                std::string error;
                // A damaged entry may still decode, but the result must then hold exactly w * h
                // pixels.
                if (DecodePackedImage(bad.data(), bad.size(), "bad", &img, &error))
                    EXPECT_EQ(img.pixels.size(), size_t(img.w) * size_t(img.h));
                else
                    EXPECT_FALSE(error.empty());
            }
        }
    }
}

}  // namespace
}  // namespace kove
