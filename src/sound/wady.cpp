// Music tracks (WADY): header checks, the decoder, the looping reader and
// the encoder.
#include "sound/wady.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kove {

// The table is built once, during static initialisation. Entry i and entry i + 64 hold the same
// magnitude with opposite signs, so codes 0..63 move the state up and codes 64..127 move it down
// by the same amounts.
const std::array<int16_t, kWadyStepCount> kWadyStepTable = [] {
    constexpr int16_t kRising[kWadyStepCount / 2] = {
        0,   2,   4,   6,   8,   10,  12,  15,  18,  21,  24,  28,  32,  36,  40,  44,
        49,  54,  59,  64,  70,  76,  82,  88,  95,  102, 109, 116, 124, 132, 140, 148,
        160, 170, 180, 190, 200, 210, 220, 230, 240, 255, 270, 285, 300, 320, 340, 360,
        380, 400, 425, 450, 475, 500, 525, 550, 580, 610, 650, 700, 750, 800, 900, 1000};
    std::array<int16_t, kWadyStepCount> t{};
    for (int i = 0; i < kWadyStepCount / 2; ++i) {
        t[size_t(i)] = kRising[i];
        t[size_t(i + kWadyStepCount / 2)] = int16_t(-kRising[i]);
    }
    return t;
}();

namespace {

constexpr char kMagic[4] = {'W', 'A', 'D', 'Y'};
// A byte with this bit set is an absolute code. Its low seven bits, with 0x40 as the sign, give
// −64..63 units of 512. For example, 0xFF sets the state to −512 and 0xBF sets it to 63 × 512 =
// 32256.
constexpr uint8_t kAbsoluteCodeBit = 0x80;
constexpr uint8_t kAbsoluteValueMask = 0x7F;
constexpr int kAbsoluteSignBit = 0x40;
constexpr int kAbsoluteUnit = 512;
constexpr int kAbsoluteShift = 9;  // log2 of the unit: x >> 9 is x / 512 rounded down
constexpr int kAbsoluteMin = -64, kAbsoluteMax = 63;

// Header field offsets.
constexpr size_t kScaleAt = 5, kChannelsAt = 6, kRateAt = 8, kDataLengthAt = 12, kLoopEndAt = 20,
                 kLoopStartAt = 24, kLoopStatesAt = 28, kFormatAt = 32;
constexpr uint16_t kFormatTagPcm = 1;

// Reads little-endian values: the bytes 0x34, 0x12 give 0x1234. Le32 joins two such halves, the
// low half first.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(Le16(p)) | uint32_t(Le16(p + 2)) << 16; }
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
    PutLe16(p, uint16_t(v));
    PutLe16(p + 2, uint16_t(v >> 16));
}

// The wave-format record that describes the decoded output.
void PutFormatRecord(uint8_t* p, int channels, uint32_t rate) {
    // For stereo at 44100 Hz, blockAlign is 2 × 16 / 8 = 4 and the bytes-per-second field is 44100
    // × 4 = 176400. ParseWadyHeader compares the header's record byte for byte against what this
    // writes.
    const uint16_t blockAlign = uint16_t(channels * kWadyOutputBitsPerSample / 8);
    PutLe16(p, kFormatTagPcm);
    PutLe16(p + 2, uint16_t(channels));
    PutLe32(p + 4, rate);
    PutLe32(p + 8, rate * blockAlign);
    PutLe16(p + 12, blockAlign);
    PutLe16(p + 14, uint16_t(kWadyOutputBitsPerSample));
}

}  // namespace

// Each set bit adds its sentence in bit order, joined by "; ". Bits not listed here add nothing,
// and no bits give "".
std::string WadyAdjustmentText(uint32_t adjustments) {
    std::string text;
    auto add = [&](uint32_t bit, const char* what) {
        if (!(adjustments & bit)) return;
        if (!text.empty()) text += "; ";
        text += what;
    };
    add(kWadyLoopStartRounded, "loop start not on a frame boundary, rounded down");
    add(kWadyLoopEndRounded, "loop end not on a frame boundary, rounded down");
    add(kWadyLoopStartMoved, "loop start at or past the loop end, looping from the start instead");
    add(kWadyFormatRecordIgnored, "output format record disagrees with the header, ignored");
    return text;
}

std::optional<WadyHeader> ParseWadyHeader(std::span<const uint8_t> bytes, uint64_t entrySize, std::string* error) {
    // Every refusal goes through here, so the reason lands in *error and the result is empty.
    auto refuse = [&](const std::string& why) {
        *error = why;
        return std::nullopt;
    };
    // Both the bytes at hand and the whole entry must hold a header. A short buffer taken from a
    // large entry is still refused.
    if (bytes.size() < kWadyHeaderSize || entrySize < kWadyHeaderSize)
        return refuse("shorter than a track header (48 bytes)");
    const uint8_t* p = bytes.data();
    if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return refuse("not a WADY track (no \"WADY\" at its start)");
    WadyHeader h;
    h.scale = p[kScaleAt];
    const uint16_t channels = Le16(p + kChannelsAt);
    if (channels < 1 || channels > kWadyMaxChannels)
        return refuse("has " + std::to_string(channels) + " channels (1 or 2 can be played)");
    h.channels = channels;
    h.rate = Le32(p + kRateAt);
    if (h.rate == 0) return refuse("has a sample rate of 0");
    const uint64_t perSecond = uint64_t(h.rate) * channels;
    // The product is taken in 64 bits. 48000 Hz stereo gives 96000 and is refused; 44100 Hz stereo
    // gives exactly 88200 and passes.
    if (perSecond > kWadyMaxSamplesPerSecond)
        return refuse("codes " + std::to_string(perSecond) + " samples a second, more than the " +
                      std::to_string(kWadyMaxSamplesPerSecond) + " (44.1 kHz stereo) the player holds");
    h.dataLength = Le32(p + kDataLengthAt);
    // The sum is widened to 64 bits so that a dataLength near 4 GiB plus the 48 header bytes
    // cannot wrap past the check.
    if (kWadyHeaderSize + uint64_t(h.dataLength) > entrySize)
        return refuse("its data (" + std::to_string(h.dataLength) + " bytes) runs past the end of the track (" +
                      std::to_string(entrySize - kWadyHeaderSize) + " bytes after the header)");
    const uint32_t loopEnd = Le32(p + kLoopEndAt);
    if (loopEnd > h.dataLength)
        return refuse("its loop end (" + std::to_string(loopEnd) + ") lies past its data (" +
                      std::to_string(h.dataLength) + " bytes)");
    h.wrapPoint = loopEnd != 0 ? loopEnd : h.dataLength;
    // Only a nonzero loopEnd is flagged as rounded. With loopEnd 0, an odd stereo dataLength of
    // 1001 quietly becomes 1000. A loopEnd of 1001 also becomes 1000, but sets
    // kWadyLoopEndRounded.
    if (h.wrapPoint % channels != 0) {
        if (loopEnd != 0) h.adjustments |= kWadyLoopEndRounded;
        h.wrapPoint -= h.wrapPoint % channels;
    }
    // A one-byte stereo track rounds down to 0 here and is refused.
    if (h.wrapPoint == 0) return refuse("has no whole frame of data to play");
    h.loopStart = Le32(p + kLoopStartAt);
    if (h.loopStart % channels != 0) {
        h.adjustments |= kWadyLoopStartRounded;
        h.loopStart -= h.loopStart % channels;
    }
    // This check comes after the rounding. A stereo loopStart of 1001 with a wrap point of 1000
    // first rounds to 1000, then moves to 0, and both bits are set.
    if (h.loopStart >= h.wrapPoint) {
        h.adjustments |= kWadyLoopStartMoved;
        h.loopStart = 0;
    }
    h.loopStates[0] = int16_t(Le16(p + kLoopStatesAt));
    h.loopStates[1] = int16_t(Le16(p + kLoopStatesAt + 2));
    // The comparison uses dataLength, not the wrap point. At 22050 Hz mono, four seconds is 88200
    // bytes, so a 60000-byte track is a whole clip.
    h.wholeClip = h.dataLength < uint64_t(kWadyWholeClipSeconds) * perSecond;
    uint8_t expected[16];
    PutFormatRecord(expected, channels, h.rate);
    // A mismatch is only noted; nothing else reads the record.
    if (std::memcmp(expected, p + kFormatAt, sizeof expected) != 0) h.adjustments |= kWadyFormatRecordIgnored;
    return h;
}

// keep 0 makes an absolute code overwrite the state; keep 0xFFFF makes a step add to it. Negative
// values are stored in 16-bit two's complement, so 0xC1 (−63 units) gives add 0x8200, which is
// −32256. Step values scaled by `scale` are stored the same way.
WadyCodeTable::WadyCodeTable(int scale) {
    for (int b = 0; b < 256; ++b) {
        if (b & kAbsoluteCodeBit) {
            int v = b & kAbsoluteValueMask;
            if (v & kAbsoluteSignBit) v -= 2 * kAbsoluteSignBit;
            keep[size_t(b)] = 0;
            add[size_t(b)] = uint16_t(v * kAbsoluteUnit);
        } else {
            keep[size_t(b)] = 0xFFFF;
            add[size_t(b)] = uint16_t(scale * kWadyStepTable[size_t(b)]);
        }
    }
}

void DecodeWady(const WadyCodeTable& codes, const uint8_t* coded, int16_t* out, size_t frames, int channels,
                std::array<int16_t, kWadyMaxChannels>& states) {
    // The state update is branch-free: an absolute code keeps nothing of
    // the old state, a step keeps all of it.
    const uint16_t* keep = codes.keep.data();
    const uint16_t* add = codes.add.data();
    // The states are carried in and out, so consecutive calls continue without a seam. For mono,
    // states[1] is left untouched.
    uint16_t left = uint16_t(states[0]);
    if (channels == 1) {
        for (size_t i = 0; i < frames; ++i) {
            const uint8_t b = coded[i];
            // The uint16 sum wraps the way the format requires. A state of 32000 plus a step of
            // 1000 gives 33000, which reads back as −32536.
            left = uint16_t((left & keep[b]) + add[b]);
            out[i] = int16_t(left);
        }
    } else {
        uint16_t right = uint16_t(states[1]);
        for (size_t i = 0; i < frames; ++i) {
            const uint8_t l = coded[2 * i], r = coded[2 * i + 1];
            left = uint16_t((left & keep[l]) + add[l]);
            right = uint16_t((right & keep[r]) + add[r]);
            out[2 * i] = int16_t(left);
            out[2 * i + 1] = int16_t(right);
        }
        states[1] = int16_t(right);
    }
    states[0] = int16_t(left);
}

// This overload builds a new code table on every call. WadyReader keeps one built table and uses
// the overload above.
void DecodeWady(const uint8_t* coded, int16_t* out, size_t frames, int channels, int scale,
                std::array<int16_t, kWadyMaxChannels>& states) {
    DecodeWady(WadyCodeTable(scale), coded, out, frames, channels, states);
}

size_t WadyMemorySource::ReadData(uint64_t position, uint8_t* dst, size_t n) {
    // An entry shorter than the header has no data, so every read returns 0. A read that runs past
    // the end is cut short: 100 data bytes, position 90 and n 20 copy 10 bytes.
    const uint64_t data = entry_.size() > kWadyHeaderSize ? entry_.size() - kWadyHeaderSize : 0;
    if (position >= data) return 0;
    const size_t count = size_t(std::min<uint64_t>(n, data - position));
    std::memcpy(dst, entry_.data() + kWadyHeaderSize + position, count);
    return count;
}

size_t WadyFileSource::ReadData(uint64_t position, uint8_t* dst, size_t n) {
    // The offset is counted from the start of the file. Reads are bounded by the file's size
    // rather than the entry's, and a failed ReadAt counts as nothing read.
    const uint64_t at = entryOffset_ + kWadyHeaderSize + position;
    if (at >= file_.Size()) return 0;
    const size_t count = size_t(std::min<uint64_t>(n, file_.Size() - at));
    return file_.ReadAt(at, dst, count) ? count : 0;
}

WadyReader::WadyReader(const WadyHeader& header, WadySource& source)
    : header_(header), source_(source), codes_(header.scale) {
    // A whole clip ends its pass at dataLength rounded down to a whole frame, and its loopEnd is
    // ignored. For example, 1001 stereo bytes end at 1000. A looping track stops each pass at the
    // wrap point.
    end_ = header_.wholeClip ? header_.DataFrames() * uint32_t(header_.channels) : header_.wrapPoint;
}

size_t WadyReader::Produce(int16_t* out, size_t frames) {
    const size_t channels = size_t(header_.channels);
    size_t done = 0;
    while (done < frames && !ended_ && !failed_) {
        // The wrap is handled only when more frames are wanted. A request that ends exactly at
        // end_ therefore wraps at the start of the next call.
        if (position_ >= end_) {
            if (header_.wholeClip) {
                ended_ = true;
                break;
            }
            // The wrap: back to the loop start, with the states stored for it.
            position_ = header_.loopStart;
            states_ = header_.loopStates;
            ++wraps_;
            continue;
        }
        // Each round is limited by the frames still wanted, the whole frames left before end_, and
        // the 8192-byte buffer (4096 stereo or 8192 mono frames). Asking for 5000 stereo frames
        // decodes 4096 in the first round and 904 in the second.
        const size_t want = std::min({frames - done, size_t(end_ - position_) / channels, kReadBytes / channels});
        const size_t bytes = want * channels;
        // Dividing by channels drops any partial frame the source returns.
        const size_t got = source_.ReadData(position_, coded_.data(), bytes) / channels;
        int16_t* dst = out + done * channels;
        DecodeWady(codes_, coded_.data(), dst, got, int(channels), states_);
        if (silentAfterWrap_ && wraps_ > 0 && channels == 2) std::fill_n(dst, got * channels, int16_t(0));
        position_ += uint32_t(got * channels);
        done += got;
        // failed_ is never cleared. Every later call returns 0 frames of silence.
        if (got < want) failed_ = true;  // a short read: silence from here on
    }
    // The output is always fully written: frames after `done` are zeroed, so the caller can play
    // the whole buffer.
    std::fill(out + done * channels, out + frames * channels, int16_t(0));
    return done;
}

std::vector<uint8_t> EncodeWady(std::span<const int16_t> pcm, int channels, uint32_t rate, int scale,
                                uint32_t loopStart, uint32_t loopEnd, std::string* error) {
    constexpr int kMaxScale = 255;
    if (channels < 1 || channels > kWadyMaxChannels) {
        *error = "a track has 1 or 2 channels, not " + std::to_string(channels);
        return {};
    }
    if (scale < 1 || scale > kMaxScale) {
        *error = "the scale must be 1 to 255, not " + std::to_string(scale);
        return {};
    }
    // A trailing partial frame is dropped: 5 stereo samples give 2 frames.
    const uint64_t frames = pcm.size() / size_t(channels);
    // This keeps dataLength, and the header plus the data, within 32 bits.
    if (frames * uint64_t(channels) > UINT32_MAX - kWadyHeaderSize) {
        *error = "too long for a track (at most 4 GiB of coded data)";
        return {};
    }
    if (loopEnd > frames) {
        *error = "the loop end (frame " + std::to_string(loopEnd) + ") lies past the end (" + std::to_string(frames) +
                 " frames)";
        return {};
    }
    // With no frames this check is skipped, and ParseWadyHeader below then refuses the empty
    // track.
    if (loopStart >= (loopEnd != 0 ? loopEnd : frames) && frames != 0) {
        *error = "the loop start (frame " + std::to_string(loopStart) + ") must lie before the loop end";
        return {};
    }
    const uint32_t dataLength = uint32_t(frames * uint64_t(channels));
    std::vector<uint8_t> out(kWadyHeaderSize + dataLength);
    uint8_t* h = out.data();
    std::memcpy(h, kMagic, sizeof kMagic);
    h[kScaleAt] = uint8_t(scale);
    PutLe16(h + kChannelsAt, uint16_t(channels));
    PutLe32(h + kRateAt, rate);
    PutLe32(h + kDataLengthAt, dataLength);
    // Loop points arrive as frames and are stored as byte positions: stereo frame 100 becomes byte
    // 200.
    PutLe32(h + kLoopEndAt, loopEnd * uint32_t(channels));
    PutLe32(h + kLoopStartAt, loopStart * uint32_t(channels));
    PutFormatRecord(h + kFormatAt, channels, rate);
    // Whatever the player would refuse is refused here, before the work.
    if (!ParseWadyHeader(out, out.size(), error)) return {};

    const WadyCodeTable codes(scale);
    std::array<int16_t, kWadyMaxChannels> states{};
    uint8_t* data = out.data() + kWadyHeaderSize;
    for (uint64_t f = 0; f < frames; ++f) {
        // The states are taken before frame loopStart is coded. They are therefore the states the
        // decoder holds when it first reaches loopStart, which are also the states it restores at
        // every wrap.
        if (f == loopStart) {
            PutLe16(h + kLoopStatesAt, uint16_t(states[0]));
            PutLe16(h + kLoopStatesAt + 2, uint16_t(states[1]));
        }
        for (int c = 0; c < channels; ++c) {
            const size_t i = size_t(f) * size_t(channels) + size_t(c);
            const int x = pcm[i];
            const uint16_t s = uint16_t(states[size_t(c)]);
            // The one absolute code nearest to x; the others can only be
            // further away.
            const int v = std::clamp((x + kAbsoluteUnit / 2) >> kAbsoluteShift, kAbsoluteMin, kAbsoluteMax);
            // For x = 1000, (1000 + 256) >> 9 = 2, which gives 1024 with an error of 24. For x =
            // −300, the shift rounds down to −1, giving −512 with an error of 212. For x = 32767
            // the result is 64, clamped to 63, giving 32256.
            uint8_t best = uint8_t(kAbsoluteCodeBit | (v & kAbsoluteValueMask));
            int bestError = std::abs(x - v * kAbsoluteUnit);
            // A step as near as the absolute code replaces it (steps win
            // ties); among steps the first in table order wins.
            for (int b = 0; b < kWadyStepCount; ++b) {
                // The result wraps exactly as it does in the decoder. A step that would pass 32767
                // is seen as a large negative value with a large error, so it is not chosen.
                const int y = int16_t(uint16_t(s + codes.add[size_t(b)]));
                const int e = std::abs(x - y);
                // A tie goes to a step only while the absolute code is still the best. After that,
                // a later step must be strictly nearer to win.
                if (e < bestError || (e == bestError && best >= kAbsoluteCodeBit)) {
                    bestError = e;
                    best = uint8_t(b);
                }
            }
            data[i] = best;
            // The state is updated by the decoder's own rule, so it follows what the player will
            // decode, rounding errors included, rather than the input samples.
            states[size_t(c)] = int16_t(uint16_t((s & codes.keep[best]) + codes.add[best]));
        }
    }
    return out;
}

}  // namespace kove
