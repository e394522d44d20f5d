// Music tracks (WADY): one byte per sample, coded as steps from a fixed
// table, as the music archive kv_bgm.kov holds them (entries "M01", "M02"
// ... for MUSIC 1, 2 ...).
//
// Layout (little-endian), a 48-byte header and the coded data:
//   0  4  magic "WADY"
//   4  1  reserved (0; not read)
//   5  1  scale: multiplier of the step table (0..255; 0 makes every
//         step code a no-op)
//   6  2  channels: 1 or 2
//   8  4  rate: frames per second
//  12  4  dataLength: bytes of coded data after the header (one byte per
//         sample; stereo alternates left, right)
//  16  4  reserved (0; not read)
//  20  4  loopEnd: byte position, from the first data byte, where playback
//         wraps; 0 means at the end of the data
//  24  4  loopStart: byte position the playback wraps to
//  28  2  loopLeftState, 30 2 loopRightState: the decoder states (signed)
//         that decoding resumes from at loopStart
//  32 16  a PCM wave-format record (tag 1, channels, rate, bytes per
//         second, block align, 16 bits) describing the decoded output
//  48     the coded data
//
// Decoding: each channel has a signed 16-bit state, 0 at the start. A byte
// b >= 0x80 sets it to the low seven bits read as a signed number
// (-64..63) times 512; a byte b < 0x80 adds scale × step[b] in 16-bit
// wrap-around arithmetic. The state is the output sample.
//
// Playback: the data from 0 to the wrap point (loopEnd, or dataLength when
// loopEnd is 0), then forever the data from loopStart to the wrap point,
// with the states set to the stored loop states at each wrap. A track
// shorter than four seconds of coded data is a "whole clip": its data is
// played once, to dataLength, and then silence.
//
// Nothing in the header is trusted. ParseWadyHeader refuses, with an
// English reason, a track whose magic is wrong, whose channels are not 1
// or 2, whose rate is 0, whose rate × channels passes 88200 (the player's
// buffers hold four seconds of 44.1 kHz stereo), whose data runs past the
// end of its entry, or whose wrap point lies past the data or leaves no
// frame to play. It mends, and notes in `adjustments`: loop points off a
// frame boundary (rounded down to one) and a loop start at or past the
// wrap point (moved to 0). The wave-format record is never used: the output
// is always 16-bit PCM with the header's channels and rate, and a record
// that says otherwise is only noted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace kove {

constexpr size_t kWadyHeaderSize = 48;
constexpr int kWadyMaxChannels = 2;
// The player's buffers hold four seconds of 44.1 kHz stereo: a track may
// code at most this many samples per second.
constexpr uint32_t kWadyMaxSamplesPerSecond = 44100 * 2;
// Tracks with less coded data than this many seconds play once.
constexpr uint32_t kWadyWholeClipSeconds = 4;
// Output is always signed 16-bit.
constexpr int kWadyOutputBitsPerSample = 16;

// The step table: 64 rising steps, then the same negated.
constexpr int kWadyStepCount = 128;
extern const std::array<int16_t, kWadyStepCount> kWadyStepTable;

// What ParseWadyHeader mended (bits of WadyHeader::adjustments).
enum WadyAdjustment : uint32_t {
    kWadyLoopStartRounded = 1u << 0,   // loopStart was not on a frame boundary
    kWadyLoopEndRounded = 1u << 1,     // loopEnd was not on a frame boundary
    kWadyLoopStartMoved = 1u << 2,     // loopStart was at or past the wrap point: 0
    kWadyFormatRecordIgnored = 1u << 3,  // the wave-format record disagrees with the header
};
// The adjustments as an English sentence ("" when none).
std::string WadyAdjustmentText(uint32_t adjustments);

struct WadyHeader {
    int scale = 0;
    int channels = 0;
    uint32_t rate = 0;
    uint32_t dataLength = 0;  // bytes of coded data
    uint32_t loopStart = 0;   // bytes from the first data byte, on a frame boundary
    uint32_t wrapPoint = 0;   // bytes: loopEnd, or dataLength for 0; on a frame boundary, > loopStart
    std::array<int16_t, kWadyMaxChannels> loopStates{};  // left (or only), right
    bool wholeClip = false;   // dataLength < four seconds: played once, to its end
    uint32_t adjustments = 0; // WadyAdjustment bits

    // The decoded output: 16-bit PCM, `channels` channels at `rate` Hz.
    uint32_t OutputBytesPerSecond() const { return rate * uint32_t(channels) * (kWadyOutputBitsPerSample / 8); }
    uint32_t DataFrames() const { return dataLength / uint32_t(channels); }
};

// Reads the header from the first 48 bytes of `bytes`; `entrySize` is the
// size of the whole entry (header and data). Null, with the reason in
// *error, for a track the player must refuse.
std::optional<WadyHeader> ParseWadyHeader(std::span<const uint8_t> bytes, uint64_t entrySize, std::string* error);

// The per-byte effect of the codes at one scale: the new state is
// (state & keep[b]) + add[b], in 16-bit arithmetic.
struct WadyCodeTable {
    explicit WadyCodeTable(int scale);
    std::array<uint16_t, 256> keep;
    std::array<uint16_t, 256> add;
};

// Decodes `frames` frames (frames × channels bytes of `coded`) into `out`
// (interleaved), carrying the states (one per channel) in and out.
void DecodeWady(const WadyCodeTable& codes, const uint8_t* coded, int16_t* out, size_t frames, int channels,
                std::array<int16_t, kWadyMaxChannels>& states);
void DecodeWady(const uint8_t* coded, int16_t* out, size_t frames, int channels, int scale,
                std::array<int16_t, kWadyMaxChannels>& states);

// Where a reader takes its coded bytes from.
class WadySource {
public:
    virtual ~WadySource() = default;
    // Reads up to n data bytes at `position` (from the first data byte);
    // the count read, fewer only when the data cannot be read.
    virtual size_t ReadData(uint64_t position, uint8_t* dst, size_t n) = 0;
};

// A track in memory: the whole entry (header and data), borrowed.
class WadyMemorySource final : public WadySource {
public:
    explicit WadyMemorySource(std::span<const uint8_t> entry) : entry_(entry) {}
    size_t ReadData(uint64_t position, uint8_t* dst, size_t n) override;

private:
    std::span<const uint8_t> entry_;
};

// A track inside an open file (an archive entry at `entryOffset`).
class WadyFileSource final : public WadySource {
public:
    WadyFileSource(const RandomAccessFile& file, uint64_t entryOffset) : file_(file), entryOffset_(entryOffset) {}
    size_t ReadData(uint64_t position, uint8_t* dst, size_t n) override;

private:
    const RandomAccessFile& file_;
    uint64_t entryOffset_;
};

// Plays a track as it sounds: produces any number of frames, wrapping from
// the wrap point to the loop start as often as needed. It allocates
// nothing (its read buffer and code table are part of the object, about
// 9 KiB), so the music player can call it from its frame step; opening a
// track is making a reader in storage the player keeps.
class WadyReader {
public:
    // The header must come from ParseWadyHeader; the source must outlive
    // the reader.
    WadyReader(const WadyHeader& header, WadySource& source);

    const WadyHeader& Header() const { return header_; }
    int Channels() const { return header_.channels; }
    int Rate() const { return int(header_.rate); }

    // Writes `frames` frames (interleaved s16) into `out`. Returns how many
    // of them are the track's sound: fewer once a whole clip has ended or
    // the data could not be read, and the rest is silence.
    size_t Produce(int16_t* out, size_t frames);

    // Stereo tracks under the credits roll: every sample decoded after the
    // first wrap is written as 0 (the states still advance). Mono tracks
    // are not affected.
    void SetSilentAfterFirstWrap(bool on) { silentAfterWrap_ = on; }

    bool Looped() const { return wraps_ > 0; }
    uint64_t Wraps() const { return wraps_; }
    bool Ended() const { return ended_; }        // a whole clip played out
    bool ReadFailed() const { return failed_; }  // the source ran short
    uint32_t Position() const { return position_; }  // next coded byte

private:
    static constexpr size_t kReadBytes = 8192;

    WadyHeader header_;
    WadySource& source_;
    WadyCodeTable codes_;
    std::array<int16_t, kWadyMaxChannels> states_{};
    uint32_t position_ = 0;
    uint32_t end_ = 0;  // where this pass stops: the wrap point, or dataLength for a whole clip
    uint64_t wraps_ = 0;
    bool ended_ = false;
    bool failed_ = false;
    bool silentAfterWrap_ = false;
    std::array<uint8_t, kReadBytes> coded_{};
};

// Codes interleaved s16 PCM as a whole WADY file. For every sample the
// code is the one of the 128 steps from the current state and the
// absolute code nearest to it whose result is nearest to the sample (a
// step on a tie). loopStart and loopEnd are frames (loopEnd 0: the end);
// the stored loop states are the decoder's states just before loopStart,
// so the loop is seamless. Empty, with the reason in *error, when the
// shape is one ParseWadyHeader would refuse.
// kWadyDefaultScale is the step-table multiplier the tools code with
// unless told otherwise.
inline constexpr int kWadyDefaultScale = 4;
std::vector<uint8_t> EncodeWady(std::span<const int16_t> pcm, int channels, uint32_t rate, int scale,
                                uint32_t loopStart, uint32_t loopEnd, std::string* error);

}  // namespace kove
