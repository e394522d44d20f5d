// Writing RIFF WAVE PCM files (16-bit): the header, shared by the
// headless --audio-out sink and kovetool, and a whole sound at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mixer.h"

namespace kove {

constexpr int kWavHeaderBytes = 44;
// Where the sizes sit in the header, for a writer that learns them at the end.
constexpr long kWavRiffSizeOffset = 4;
constexpr long kWavDataSizeOffset = 40;

// The most data bytes a WAV file's 32-bit sizes can count.
constexpr uint32_t kWavMaxDataBytes = UINT32_MAX - (kWavHeaderBytes - 8);

// The 44-byte header of a 16-bit PCM file whose data is `dataBytes` long.
std::vector<uint8_t> WavHeader(int rate, int channels, uint32_t dataBytes);

// Appends samples as little-endian 16-bit data bytes.
void AppendWavSamples(std::vector<uint8_t>& out, const int16_t* samples, size_t count);

// Writes the sound as a 16-bit PCM file (replacing `path` whole). False,
// with "<path>: reason" in *error, when it cannot be written or is too long
// for a WAV file.
bool WriteWavFile(const std::string& path, const PcmSound& sound, std::string* error);

}  // namespace kove
