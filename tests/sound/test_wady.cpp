// Music tracks (WADY): the decoder against worked examples, the header
// checks, the reader's wraps against an independent decode, and the
// encoder's round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "sound/wady.h"
#include "tests/file/archive_test_util.h"

namespace kove {
namespace {

using States = std::array<int16_t, kWadyMaxChannels>;

// The fields of a track header, written byte by byte from the layout.
struct Fields {
    // Track copies exactly four bytes from this pointer to the start of the header, so any
    // replacement magic needs at least four characters; the header checks use WADX to test a
    // refusal.
    const char* magic = "WADY";
    // Multiplier on every step-table entry, written at byte 5; ReferenceStep adds scale times the
    // entry, so a scale of 0 makes steps change nothing, while absolute codes ignore it.
    uint8_t scale = 2;
    uint16_t channels = 1;
    // A rate of 100 keeps tracks tiny: four seconds are 400 frames, the limit used by the
    // whole-clip and wrap tests.
    uint32_t rate = 100;
    // The declared count of coded bytes, written at offset 12. It need not match the bytes
    // appended after the header, which is how the checks build data that runs past the entry.
    uint32_t dataLength = 0;
    // Byte offsets into the coded data. A loop end of 0 means the end of the data, and in stereo
    // odd offsets are rounded down to a frame boundary, as the mending cases show.
    uint32_t loopEnd = 0;
    uint32_t loopStart = 0;
    // States the decoder restarts from at each wrap, stored as 16-bit two's complement at offsets
    // 28 and 30 through the uint16_t casts in Track.
    int16_t leftState = 0, rightState = 0;
    bool formatRecord = true;  // a correct wave-format record
};

// Writes the low `bytes` bytes of v least significant first; higher bytes of v are dropped, and b
// must already be large enough for at + bytes.
void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
    for (int k = 0; k < bytes; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

// Lays out the header fields at fixed offsets and appends the data verbatim; bytes 4 and 16 to 19,
// and the format record when it is turned off, stay zero.
std::vector<uint8_t> Track(const Fields& f, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b(kWadyHeaderSize + data.size());
    std::copy(data.begin(), data.end(), b.begin() + kWadyHeaderSize);
    std::memcpy(b.data(), f.magic, 4);
    b[5] = f.scale;
    Put(b, 6, f.channels, 2);
    Put(b, 8, f.rate, 4);
    Put(b, 12, f.dataLength, 4);
    Put(b, 20, f.loopEnd, 4);
    Put(b, 24, f.loopStart, 4);
    Put(b, 28, uint16_t(f.leftState), 2);
    Put(b, 30, uint16_t(f.rightState), 2);
    if (f.formatRecord) {
        Put(b, 32, 1, 2);
        Put(b, 34, f.channels, 2);
        Put(b, 36, f.rate, 4);
        // The byte rate assumes 16-bit output: rate × 2 bytes × channels, so 44100 stereo gives
        // 176400, with a block align of 4 written next.
        Put(b, 40, f.rate * 2 * f.channels, 4);
        Put(b, 44, 2u * f.channels, 2);
        Put(b, 46, 16, 2);
    }
    return b;
}

// Coded bytes of every kind: mostly steps, an absolute code now and then.
std::vector<uint8_t> CodedBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> d(n);
    // The fixed seed makes the data repeatable; byte 0 and every 37th byte after it get the high
    // bit and so are absolute codes, and the rest are steps below 0x80.
    for (size_t i = 0; i < n; ++i) d[i] = uint8_t(i % 37 == 0 ? 0x80 | (rng() & 0x7F) : rng() & 0x7F);
    return d;
}

// The decoding rules, written out one byte at a time.
int16_t ReferenceStep(int16_t s, uint8_t b, int scale) {
    // High-bit bytes are absolute: the low seven bits are sign-extended from bit 6 and times 512,
    // so 0xBF gives 63·512 = 32256 and 0xC0 gives −64·512 = −32768, whatever the previous state.
    if (b >= 0x80) return int16_t((((b & 0x7F) ^ 0x40) - 0x40) * 512);
    // A step adds scale times the table entry and wraps to 16 bits through the unsigned cast, e.g.
    // 32000 + 4·1000 = 36000 becomes −29536.
    return int16_t(uint16_t(s + scale * kWadyStepTable[b]));
}

// Channels interleave, so the state used is chosen by the offset from `from` modulo channels;
// `from` must fall on a frame boundary to keep left and right apart. States carry over between
// calls, so a loop pass continues from wherever the caller sets them.
void ReferenceDecode(const std::vector<uint8_t>& data, size_t from, size_t to, int channels, int scale,
                     States& states, std::vector<int16_t>& out) {
    for (size_t i = from; i < to; ++i) {
        int16_t& s = states[(i - from) % size_t(channels)];
        s = ReferenceStep(s, data[i], scale);
        out.push_back(s);
    }
}

// What a looping track sounds like: the data to the wrap point from state
// 0, then the loop from the stored states, again and again.
std::vector<int16_t> ReferencePlayback(const WadyHeader& h, const std::vector<uint8_t>& data, size_t samples) {
    std::vector<int16_t> out;
    // The first pass starts every channel at 0; only the passes after a wrap start from the
    // header's stored loop states.
    States states{};
    ReferenceDecode(data, 0, h.wrapPoint, h.channels, h.scale, states, out);
    // Each pass replays loopStart up to the wrap point from the stored states, and the result is
    // cut to exactly `samples`, which may end partway through a pass.
    while (out.size() < samples) {
        states = h.loopStates;
        ReferenceDecode(data, h.loopStart, h.wrapPoint, h.channels, h.scale, states, out);
    }
    out.resize(samples);
    return out;
}

// On refusal this records a failure with the parser's message and returns a default header, so the
// calling test keeps running instead of stopping.
WadyHeader MustParse(const std::vector<uint8_t>& track) {
    std::string error;
    auto h = ParseWadyHeader(track, track.size(), &error);
    EXPECT_TRUE(h) << error;
    return h.value_or(WadyHeader{});
}

// Checks sampled entries and that the first 64 rise strictly; at the sampled points, entries from
// 64 up are the negatives of the first 64.
TEST(Wady, StepTable) {
    EXPECT_EQ(kWadyStepTable[0], 0);
    EXPECT_EQ(kWadyStepTable[7], 15);
    EXPECT_EQ(kWadyStepTable[41], 255);
    EXPECT_EQ(kWadyStepTable[63], 1000);
    EXPECT_EQ(kWadyStepTable[64], 0);
    EXPECT_EQ(kWadyStepTable[64 + 41], -255);
    EXPECT_EQ(kWadyStepTable[127], -1000);
    for (int i = 1; i < 64; ++i) EXPECT_GT(kWadyStepTable[size_t(i)], kWadyStepTable[size_t(i - 1)]) << i;
}

TEST(Wady, DecodesTheWorkedExamples) {
    struct Case {
        int scale;
        int16_t state;
        uint8_t byte;
        int16_t expected;
    } cases[] = {
        {2, 1234, 0x80, 0},        {2, 1234, 0xBF, 32256},   {2, 1234, 0xC0, -32768}, {2, 1234, 0xFF, -512},
        {2, 1234, 0x40, 1234},     {2, 0, 0x3F, 2000},       {2, 0, 0x7F, -2000},     {4, 32000, 0x3F, -29536},
        {1, -32000, 0x7F, 32536},  // 16-bit wrap downwards too
        {0, 777, 0x3F, 777},       // scale 0: steps change nothing
    };
    // Byte 0x40 is entry 64, which is 0, so the state stays at 1234. Byte 0x3F at scale 2 adds
    // 2·1000 to 0.
    for (const Case& c : cases) {
        // Only states[0] matters with one channel; the right state stays 0 and unused.
        States states{c.state, 0};
        int16_t out = 0;
        // One byte, one mono sample: the decoder writes the sample and also leaves it in
        // states[0], so both must equal the expected value.
        DecodeWady(&c.byte, &out, 1, 1, c.scale, states);
        EXPECT_EQ(out, c.expected) << "byte " << int(c.byte) << " from " << c.state;
        EXPECT_EQ(states[0], c.expected);
    }
}

TEST(Wady, StereoKeepsAStatePerChannel) {
    // Left: absolute +1024, then +2·4; right: absolute −512, then −2·1000.
    const uint8_t coded[] = {0x82, 0xFF, 0x02, 0x7F};
    int16_t out[4];
    States states{};
    DecodeWady(coded, out, 2, 2, 2, states);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{1024, -512, 1032, -2512}));
    // Each channel's state ends at its last sample, ready for a following call to continue.
    EXPECT_EQ(states, (States{1032, -2512}));
}

TEST(Wady, HeaderChecks) {
    struct Case {
        const char* what;
        Fields f;
        size_t data;       // bytes of data actually present
        bool accepted;
        const char* says;  // part of the refusal
    } cases[] = {
        {"mono", {.dataLength = 500}, 500, true, ""},
        {"wrong magic", {.magic = "WADX", .dataLength = 500}, 500, false, "WADY"},
        {"no channels", {.channels = 0, .dataLength = 500}, 500, false, "0 channels"},
        {"three channels", {.channels = 3, .dataLength = 500}, 500, false, "3 channels"},
        {"rate 0", {.rate = 0, .dataLength = 500}, 500, false, "rate of 0"},
        {"96 kHz stereo", {.channels = 2, .rate = 96000, .dataLength = 500}, 500, false, "192000 samples"},
        {"44.1 kHz stereo", {.channels = 2, .rate = 44100, .dataLength = 500}, 500, true, ""},
        {"88.2 kHz mono", {.rate = 88200, .dataLength = 500}, 500, true, ""},
        {"88.201 kHz mono", {.rate = 88201, .dataLength = 500}, 500, false, "88201 samples"},
        {"data past the entry", {.dataLength = 501}, 500, false, "runs past"},
        {"loop end past the data", {.dataLength = 500, .loopEnd = 501}, 500, false, "loop end"},
        {"no data", {.dataLength = 0}, 0, false, "no whole frame"},
        {"wrap inside the first frame", {.channels = 2, .dataLength = 500, .loopEnd = 1}, 500, false,
         "no whole frame"},
    };
    // Data of 0x40 is a zero step, so only the header fields decide acceptance. The rate cases
    // show the limit is on rate × channels: 88200 passes for mono and for 44.1 kHz stereo, while
    // 88201 and 192000 are refused.
    for (const Case& c : cases) {
        const auto track = Track(c.f, std::vector<uint8_t>(c.data, 0x40));
        std::string error;
        auto h = ParseWadyHeader(track, track.size(), &error);
        EXPECT_EQ(h.has_value(), c.accepted) << c.what << ": " << error;
        if (!c.accepted) {
            EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        }
    }
    std::string error;
    const auto track = Track({.dataLength = 500}, std::vector<uint8_t>(500, 0x40));
    // Forty-seven bytes cannot hold the header, whatever the entry size claims.
    EXPECT_FALSE(ParseWadyHeader(std::span(track).first(47), track.size(), &error)) << "a cut header";
    // The entry size is what bounds the data, not the bytes handed over.
    EXPECT_TRUE(ParseWadyHeader(std::span(track).first(48), track.size(), &error)) << error;
    // With the entry one byte short, the 500 declared data bytes no longer fit after the header,
    // even though the bytes handed over are the same.
    EXPECT_FALSE(ParseWadyHeader(std::span(track).first(48), track.size() - 1, &error));
}

TEST(Wady, HeaderMendsLoopPointsAndIgnoresTheFormatRecord) {
    struct Case {
        const char* what;
        Fields f;
        uint32_t loopStart, wrapPoint, adjustments;
    } cases[] = {
        {"as stored", {.channels = 2, .dataLength = 1000, .loopEnd = 800, .loopStart = 200}, 200, 800, 0},
        {"loop end 0 is the end", {.channels = 2, .dataLength = 1000, .loopStart = 200}, 200, 1000, 0},
        {"odd points rounded down", {.channels = 2, .dataLength = 1000, .loopEnd = 801, .loopStart = 201}, 200, 800,
         kWadyLoopStartRounded | kWadyLoopEndRounded},
        {"odd data length", {.channels = 2, .dataLength = 999}, 0, 998, 0},
        {"loop start at the wrap", {.dataLength = 1000, .loopEnd = 300, .loopStart = 300}, 0, 300,
         kWadyLoopStartMoved},
        {"loop start past the data", {.dataLength = 1000, .loopStart = 5000}, 0, 1000, kWadyLoopStartMoved},
        {"no format record", {.dataLength = 1000, .formatRecord = false}, 0, 1000,
         kWadyFormatRecordIgnored},
    };
    // In stereo, points are rounded down to frame boundaries (801 to 800) and flagged. An odd data
    // length of 999 is cut to 998 with no flag. A loop start at or past the wrap moves to 0 and is
    // flagged.
    for (const Case& c : cases) {
        const WadyHeader h = MustParse(Track(c.f, std::vector<uint8_t>(c.f.dataLength, 0x40)));
        EXPECT_EQ(h.loopStart, c.loopStart) << c.what;
        EXPECT_EQ(h.wrapPoint, c.wrapPoint) << c.what;
        EXPECT_EQ(h.adjustments, c.adjustments) << c.what;
        // A nonzero adjustment mask must come with text and zero must give none, so any new flag
        // needs its own text.
        EXPECT_EQ(h.adjustments != 0, !WadyAdjustmentText(h.adjustments).empty()) << c.what;
    }
    // Output format comes from channels and rate alone.
    const WadyHeader h = MustParse(Track({.channels = 2, .rate = 22050, .dataLength = 1000, .formatRecord = false},
                                         std::vector<uint8_t>(1000, 0x40)));
    // 22050 frames × 2 channels × 2 bytes = 88200, worked out from channels and rate alone, with
    // no format record present.
    EXPECT_EQ(h.OutputBytesPerSecond(), 22050u * 4);
}

TEST(Wady, WholeClipsAreUnderFourSeconds) {
    // 100 Hz stereo: four seconds are 800 coded bytes.
    EXPECT_TRUE(MustParse(Track({.channels = 2, .dataLength = 798}, std::vector<uint8_t>(798, 0x40))).wholeClip);
    EXPECT_FALSE(MustParse(Track({.channels = 2, .dataLength = 800}, std::vector<uint8_t>(800, 0x40))).wholeClip);
}

// Reads `total` frames from a reader in calls of `chunk` frames.
std::vector<int16_t> ReadInChunks(WadyReader& r, size_t total, size_t chunk) {
    // Frame `done` starts at done × channels in the interleaved output. Each call must return
    // every frame asked for, which holds for looping tracks but not for whole clips once they end.
    std::vector<int16_t> out(total * size_t(r.Channels()));
    for (size_t done = 0; done < total;) {
        const size_t n = std::min(chunk, total - done);
        EXPECT_EQ(r.Produce(out.data() + done * size_t(r.Channels()), n), n);
        done += n;
    }
    return out;
}

TEST(Wady, ReaderWrapsAsOftenAsNeeded) {
    struct Case {
        const char* what;
        Fields f;
        size_t frames, chunk;
    } cases[] = {
        // 100 Hz: four seconds are 400 frames.
        {"mono, loop end 0", {.dataLength = 600, .loopStart = 100, .leftState = 1000}, 3000, 173},
        {"stereo, wrap inside the data",
         {.channels = 2, .dataLength = 1200, .loopEnd = 1100, .loopStart = 100, .leftState = -1200,
          .rightState = 2400},
         3000, 64},
        {"wrap point one second in", {.dataLength = 600, .loopEnd = 100, .loopStart = 40, .leftState = 7}, 3000, 999},
        {"a one-frame loop", {.channels = 2, .dataLength = 1000, .loopEnd = 500, .loopStart = 498,
                              .leftState = 5, .rightState = -5},
         2000, 3},
        {"frame by frame", {.dataLength = 450, .loopStart = 449, .leftState = 32000}, 1000, 1},
        // More than the reader's read buffer in one call, and a rate where
        // one call spans many wraps.
        {"long calls", {.channels = 2, .rate = 44100, .dataLength = 4 * 88200, .loopEnd = 8 * 1000,
                        .loopStart = 2 * 10, .leftState = 3, .rightState = 4},
         100000, 30000},
    };
    for (const Case& c : cases) {
        const auto data = CodedBytes(c.f.dataLength, 7);
        const auto track = Track(c.f, data);
        const WadyHeader h = MustParse(track);
        // Wrapping needs a track of at least four seconds; a whole clip would end instead.
        ASSERT_FALSE(h.wholeClip) << c.what;
        WadyMemorySource source(track);
        WadyReader reader(h, source);
        // Chunk sizes like 173, 3 and 1 split frames and wraps at changing places, so the reader
        // must carry state and position across calls. In the long case, wraps come every 7980
        // bytes (3990 frames), so one 30000-frame call crosses about seven of them.
        const auto got = ReadInChunks(reader, c.frames, c.chunk);
        const auto want = ReferencePlayback(h, data, c.frames * size_t(h.channels));
        ASSERT_EQ(got, want) << c.what;
        EXPECT_TRUE(reader.Looped()) << c.what;
        EXPECT_FALSE(reader.Ended() || reader.ReadFailed()) << c.what;
    }
}

TEST(Wady, WholeClipPlaysOnceThenSilence) {
    const Fields f{.dataLength = 300, .loopStart = 100};  // 3 s at 100 Hz
    const auto data = CodedBytes(f.dataLength, 3);
    const auto track = Track(f, data);
    const WadyHeader h = MustParse(track);
    ASSERT_TRUE(h.wholeClip);
    WadyMemorySource source(track);
    WadyReader reader(h, source);
    // Filled with 1 so that silence written past the clip's end shows up.
    std::vector<int16_t> out(1000, 1);
    // Only the 300 decoded frames are counted, yet all 1000 frames are written, the rest as zeros.
    EXPECT_EQ(reader.Produce(out.data(), 1000), 300u);
    std::vector<int16_t> want;
    States states{};
    ReferenceDecode(data, 0, 300, 1, f.scale, states, want);
    want.resize(1000, 0);
    EXPECT_EQ(out, want);
    EXPECT_TRUE(reader.Ended());
    EXPECT_FALSE(reader.Looped());
    // Once the clip has ended, further calls give no frames.
    EXPECT_EQ(reader.Produce(out.data(), 10), 0u);
}

// A source that gives out only its first `limit` data bytes, as a file cut
// short after the track was opened would.
class CutSource final : public WadySource {
public:
    CutSource(std::span<const uint8_t> entry, size_t limit) : inner_(entry), limit_(limit) {}
    size_t ReadData(uint64_t position, uint8_t* dst, size_t n) override {
        // Reads at or past the limit give nothing, and a read that straddles it is shortened, so
        // bytes beyond it are never handed over.
        if (position >= limit_) return 0;
        return inner_.ReadData(position, dst, std::min<size_t>(n, limit_ - size_t(position)));
    }

private:
    WadyMemorySource inner_;
    size_t limit_;
};

TEST(Wady, ShortReadGivesSilenceNotStaleSound) {
    const Fields f{.channels = 2, .dataLength = 1000};
    const auto data = CodedBytes(f.dataLength, 5);
    const auto track = Track(f, data);
    const WadyHeader h = MustParse(track);
    CutSource source(track, 301);  // half a frame past 150 frames
    WadyReader reader(h, source);
    std::vector<int16_t> out(2 * 600, 1);
    // Only whole frames count: 301 bytes give 150 stereo frames with the odd byte dropped, and the
    // failure is flagged rather than the gap filled with old sound.
    EXPECT_EQ(reader.Produce(out.data(), 600), 150u);
    EXPECT_TRUE(reader.ReadFailed());
    const auto want = ReferencePlayback(h, data, 300);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
    // Frames after the failure must be zero, not the 1s the buffer held before.
    EXPECT_TRUE(std::all_of(out.begin() + 300, out.end(), [](int16_t s) { return s == 0; }));
}

TEST(Wady, FileSourceReadsAnEntryInsideAFile) {
    // The track sits at offset 100 of a larger file, as in an archive.
    const Fields f{.channels = 2, .dataLength = 1000, .loopStart = 400};
    const auto data = CodedBytes(f.dataLength, 13);
    const auto track = Track(f, data);
    std::vector<uint8_t> file(100 + track.size() + 50, 0xEE);
    std::copy(track.begin(), track.end(), file.begin() + 100);
    testing::TempFolder dir;
    RandomAccessFile archive;
    std::string error;
    ASSERT_TRUE(archive.Open(dir.Write("kv_bgm.kov", file), &error)) << error;
    const WadyHeader h = MustParse(track);
    // The source is given the entry's start in the file, header included, at offset 100.
    WadyFileSource source(archive, 100);
    WadyReader reader(h, source);
    // 1700 stereo frames from 500 data frames looping from byte 400 cross the wrap several times,
    // all through file reads.
    EXPECT_EQ(ReadInChunks(reader, 1700, 500), ReferencePlayback(h, data, 3400));
}

TEST(Wady, SilentAfterFirstWrapOnlyForStereo) {
    for (uint16_t channels : {1, 2}) {
        // Data and loop start scale with channels, so both cases hold 500 frames (5 s at 100 Hz,
        // above the whole-clip limit) and loop from frame 100.
        const Fields f{.channels = channels, .dataLength = 500u * channels, .loopStart = 100u * channels};
        const auto data = CodedBytes(f.dataLength, 9);
        const auto track = Track(f, data);
        const WadyHeader h = MustParse(track);
        WadyMemorySource source(track);
        WadyReader reader(h, source);
        reader.SetSilentAfterFirstWrap(true);
        const auto got = ReadInChunks(reader, 1500, 77);
        auto want = ReferencePlayback(h, data, 1500u * channels);
        // In stereo, everything after the first pass through the data (dataLength samples, since
        // loop end 0 puts the wrap at the end) is expected to be silence; mono is unaffected by
        // the setting.
        if (channels == 2) std::fill(want.begin() + f.dataLength, want.end(), int16_t(0));
        EXPECT_EQ(got, want) << channels << " channels";
    }
}

// Every sample of the decoded track is as near to the source as any of the
// 256 codes could bring it from the state before.
void ExpectBestCodes(const std::vector<int16_t>& pcm, int channels, int scale, const std::vector<uint8_t>& track) {
    const WadyHeader h = MustParse(track);
    // The frame count times channels must equal the input sample count, so the encoder neither
    // pads nor drops frames.
    ASSERT_EQ(h.DataFrames() * uint32_t(channels), pcm.size());
    std::vector<int16_t> decoded;
    States states{};
    const std::vector<uint8_t> data(track.begin() + kWadyHeaderSize, track.end());
    ReferenceDecode(data, 0, data.size(), channels, scale, states, decoded);
    States before{};
    for (size_t i = 0; i < pcm.size(); ++i) {
        // Starting from the state the decoder actually reached, all 256 bytes are tried. The
        // decoded sample must match the smallest reachable error, and ties between codes are
        // allowed because only the distance is compared; 1 << 20 is above any 16-bit difference.
        int16_t& s = before[i % size_t(channels)];
        int best = 1 << 20;
        for (int b = 0; b < 256; ++b) best = std::min(best, std::abs(pcm[i] - ReferenceStep(s, uint8_t(b), scale)));
        ASSERT_EQ(std::abs(pcm[i] - decoded[i]), best) << "sample " << i;
        s = decoded[i];
    }
}

TEST(Wady, EncoderPicksTheNearestCode) {
    // A 440 Hz sine in both channels (the right a quarter period ahead)
    // and full-scale noise.
    constexpr int kRate = 44100, kFrames = 20000;
    std::vector<int16_t> sine, noise;
    std::mt19937 rng(11);
    for (int i = 0; i < kFrames; ++i) {
        for (double phase : {0.0, std::numbers::pi / 2})
            sine.push_back(int16_t(std::lround(20000 * std::sin(2 * std::numbers::pi * 440 * i / kRate + phase))));
        noise.push_back(int16_t(rng()));
    }
    std::string error;
    // Arguments are samples, channels, rate, scale, loop start and loop end, the order the refusal
    // cases also use; loop points of 0, 0 ask for no loop.
    const auto sineTrack = EncodeWady(sine, 2, kRate, 4, 0, 0, &error);
    ASSERT_FALSE(sineTrack.empty()) << error;
    ExpectBestCodes(sine, 2, 4, sineTrack);
    const auto noiseTrack = EncodeWady(noise, 1, kRate, 2, 0, 0, &error);
    ASSERT_FALSE(noiseTrack.empty()) << error;
    ExpectBestCodes(noise, 1, 2, noiseTrack);

    // The bounds that follow: an absolute code lies within 256 of any
    // sample up to 32512, and within 511 of the largest.
    auto maxError = [](const std::vector<int16_t>& pcm, const std::vector<uint8_t>& track, int channels) {
        const WadyHeader h = MustParse(track);
        std::vector<int16_t> out(pcm.size());
        States states{};
        DecodeWady(track.data() + kWadyHeaderSize, out.data(), h.DataFrames(), channels, h.scale, states);
        int worst = 0;
        for (size_t i = 0; i < pcm.size(); ++i) worst = std::max(worst, std::abs(pcm[i] - out[i]));
        return worst;
    };
    // The sine peaks at 20000, well under 32512, so the tighter bound applies. Noise from the raw
    // generator can reach either extreme, so it gets the looser one.
    EXPECT_LE(maxError(sine, sineTrack, 2), 256);
    EXPECT_LE(maxError(noise, noiseTrack, 1), 511);
}

TEST(Wady, EncodedLoopIsSeamless) {
    // 6 s at 100 Hz, mono, looping from 1 s to 5 s.
    std::vector<int16_t> pcm;
    for (int i = 0; i < 600; ++i) pcm.push_back(int16_t(std::lround(9000 * std::sin(i * 0.05))));
    std::string error;
    // Loop points here count frames, and in mono frames and bytes are equal, so 100 and 500 (1 s
    // and 5 s) read back unchanged from the header.
    const auto track = EncodeWady(pcm, 1, 100, 8, 100, 500, &error);
    ASSERT_FALSE(track.empty()) << error;
    const WadyHeader h = MustParse(track);
    EXPECT_EQ(h.loopStart, 100u);
    EXPECT_EQ(h.wrapPoint, 500u);
    WadyMemorySource source(track);
    WadyReader reader(h, source);
    // 900 frames reach 400 past the wrap at 500, one full loop length.
    const auto played = ReadInChunks(reader, 900, 128);
    // After the wrap at frame 500 the track sounds exactly as from frame 100.
    EXPECT_TRUE(std::equal(played.begin() + 500, played.begin() + 900, played.begin() + 100));
}

TEST(Wady, EncoderRefusals) {
    // A thousand frames of silence in mono; a loop end of 1001 is one past the end.
    const std::vector<int16_t> pcm(1000);
    struct Case {
        const char* what;
        int channels;
        uint32_t rate;
        int scale;
        uint32_t loopStart, loopEnd;
        const char* says;
    } cases[] = {
        {"three channels", 3, 100, 2, 0, 0, "1 or 2 channels"},
        {"scale 0", 1, 100, 0, 0, 0, "scale"},
        {"scale 256", 1, 100, 256, 0, 0, "scale"},
        {"loop end past the end", 1, 100, 2, 0, 1001, "loop end"},
        {"loop start at the loop end", 1, 100, 2, 500, 500, "loop start"},
        {"96 kHz stereo", 2, 96000, 2, 0, 0, "samples a second"},
        {"rate 0", 1, 0, 2, 0, 0, "rate of 0"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Each refusal returns an empty track and gives the reason in the message.
        EXPECT_TRUE(EncodeWady(pcm, c.channels, c.rate, c.scale, c.loopStart, c.loopEnd, &error).empty()) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

}  // namespace
}  // namespace kove
