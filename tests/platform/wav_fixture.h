// WAV files made in memory for the sound tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace kove::testing::wav {

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
inline void PutTag(std::vector<uint8_t>& b, const char* t) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(t[i]));
}

struct WavShape {
    uint16_t tag = 1;
    int channels = 2, rate = 22050, bits = 16;
    int blockAlign = -1;  // -1: channels · bits / 8
    uint32_t fmtSize = 16;
};

// A RIFF WAVE file: fmt, a chunk to skip, then data (unless noData).
inline std::vector<uint8_t> MakeWav(const WavShape& s, const std::vector<uint8_t>& data, bool noData = false) {
    std::vector<uint8_t> b;
    PutTag(b, "RIFF");
    Put32(b, 0);
    PutTag(b, "WAVE");
    PutTag(b, "fmt ");
    Put32(b, s.fmtSize);
    size_t fmtStart = b.size();
    Put16(b, s.tag);
    Put16(b, s.channels);
    Put32(b, s.rate);
    Put32(b, s.rate * s.channels * s.bits / 8);
    Put16(b, s.blockAlign >= 0 ? s.blockAlign : s.channels * s.bits / 8);
    Put16(b, s.bits);
    b.resize(fmtStart + s.fmtSize);  // cut short or padded to the size it claims
    PutTag(b, "LIST");  // a chunk we skip, of odd size (padded)
    Put32(b, 3);
    b.insert(b.end(), {'a', 'b', 'c', 0});
    if (!noData) {
        PutTag(b, "data");
        Put32(b, uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
    }
    uint32_t riff = uint32_t(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

// A 16-bit stereo tone: 440 Hz left, 880 Hz right.
inline std::vector<int16_t> Tone(int rate, int frames) {
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i)
        for (int f : {440, 880}) s.push_back(int16_t(std::lround(16000 * std::sin(2 * std::numbers::pi * f * i / rate))));
    return s;
}

inline std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b;
    for (int16_t v : s) Put16(b, uint16_t(v));
    return b;
}

}  // namespace kove::testing::wav
