// Writing RIFF WAVE PCM files.
#include "platform/wav_file.h"

#include "platform/file_io.h"

namespace kove {

namespace {

constexpr int kBytesPerSample = 2;
constexpr uint32_t kFmtChunkBytes = 16;
constexpr uint16_t kWavFormatPcm = 1;
// RIFF counts the bytes after its own size field.
constexpr uint32_t kRiffSizeBeforeData = kWavHeaderBytes - 8;

void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    PutLe16(out, uint16_t(v));
    PutLe16(out, uint16_t(v >> 16));
}
void PutTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(tag[i]));
}

}  // namespace

void AppendWavSamples(std::vector<uint8_t>& out, const int16_t* samples, size_t count) {
    // Each sample goes out little-endian as its uint16_t bit pattern, whatever the host order.
    for (size_t i = 0; i < count; ++i) PutLe16(out, uint16_t(samples[i]));
}

std::vector<uint8_t> WavHeader(int rate, int channels, uint32_t dataBytes) {
    // Two bytes per sample: stereo blocks are 4 bytes, and the byte rate is rate × 4.
    const uint16_t blockAlign = uint16_t(channels * kBytesPerSample);
    std::vector<uint8_t> h;
    h.reserve(kWavHeaderBytes);
    PutTag(h, "RIFF");
    PutLe32(h, dataBytes + kRiffSizeBeforeData);
    PutTag(h, "WAVE");
    PutTag(h, "fmt ");
    PutLe32(h, kFmtChunkBytes);
    PutLe16(h, kWavFormatPcm);
    PutLe16(h, uint16_t(channels));
    PutLe32(h, uint32_t(rate));
    PutLe32(h, uint32_t(rate) * blockAlign);
    PutLe16(h, blockAlign);
    PutLe16(h, kBytesPerSample * 8);
    PutTag(h, "data");
    PutLe32(h, dataBytes);
    return h;
}

bool WriteWavFile(const std::string& path, const PcmSound& sound, std::string* error) {
    const uint64_t dataBytes = uint64_t(sound.samples.size()) * kBytesPerSample;
    // Checked in 64 bits before narrowing to the 32-bit size fields.
    if (dataBytes > kWavMaxDataBytes) {
        *error = path + ": the sound is too long for a WAV file";
        return false;
    }
    std::vector<uint8_t> bytes = WavHeader(sound.rate, sound.channels, uint32_t(dataBytes));
    // Reserved so appending the samples does not reallocate.
    bytes.reserve(bytes.size() + dataBytes);
    AppendWavSamples(bytes, sound.samples.data(), sound.samples.size());
    OutputFile file;
    // Stops at the first failing step; Commit runs only after every byte was written.
    return file.CreateReplacing(path, error) && file.Write(bytes.data(), bytes.size(), error) && file.Commit(error);
}

}  // namespace kove
