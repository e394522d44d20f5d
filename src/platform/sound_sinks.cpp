// The sinks that need no device: headless (with its WAV file) and the
// wall clock.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/sound_set.h"
#include "platform/wav_file.h"

namespace kove {

namespace {

// Frames per mixer call; longer spans are split.
constexpr int kRenderChunkFrames = 4096;

// A RIFF WAVE PCM file of the mixer's format; sizes are written at the
// start as 0 and filled in by Close.
class WavWriter {
public:
    bool Open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) return false;
        // Sizes start at 0, so a file never closed has a header claiming no data.
        const std::vector<uint8_t> h = WavHeader(Mixer::kRate, Mixer::kChannels, 0);
        return std::fwrite(h.data(), 1, h.size(), file_) == size_t(kWavHeaderBytes);
    }
    void Write(const int16_t* samples, int frames) {
        if (!file_) return;
        bytes_.clear();
        AppendWavSamples(bytes_, samples, size_t(frames) * Mixer::kChannels);
        std::fwrite(bytes_.data(), 1, bytes_.size(), file_);
        // Counted in 64 bits; the destructor caps it at kWavMaxDataBytes for the header.
        dataBytes_ += bytes_.size();
    }
    ~WavWriter() {
        if (!file_) return;
        const uint32_t data = uint32_t(std::min<uint64_t>(dataBytes_, kWavMaxDataBytes));
        const std::vector<uint8_t> h = WavHeader(Mixer::kRate, Mixer::kChannels, data);
        constexpr size_t kSizeFieldBytes = 4;
        // Only the RIFF and data size fields are patched, copied from a fresh header at the same
        // offsets.
        std::fseek(file_, kWavRiffSizeOffset, SEEK_SET);
        std::fwrite(h.data() + kWavRiffSizeOffset, 1, kSizeFieldBytes, file_);
        std::fseek(file_, kWavDataSizeOffset, SEEK_SET);
        std::fwrite(h.data() + kWavDataSizeOffset, 1, kSizeFieldBytes, file_);
        std::fclose(file_);
    }

private:
    std::FILE* file_ = nullptr;
    uint64_t dataBytes_ = 0;
    std::vector<uint8_t> bytes_;
};

// Renders `frames` frames in chunks, handing each to `take`.
template <typename Take>
void RenderFrames(Mixer& mixer, std::vector<int16_t>& buffer, int64_t frames, Take take) {
    buffer.resize(size_t(kRenderChunkFrames) * Mixer::kChannels);
    while (frames > 0) {
        // 10000 frames render as 4096, 4096 and 1808.
        const int n = static_cast<int>(std::min<int64_t>(frames, kRenderChunkFrames));
        mixer.Render(buffer.data(), n);
        take(buffer.data(), n);
        frames -= n;
    }
}

class HeadlessSink final : public SoundSink {
public:
    explicit HeadlessSink(Mixer& mixer) : mixer_(mixer) {}
    bool OpenWav(const std::string& path) { return wav_.Open(path); }
    void OnPresent(long long frame) override {
        // The frame's share is the difference of the clock at f+1 and f: 705, 706, 705, 706, 706
        // for frames 0..4, adding up to exactly 3528 every five frames.
        RenderFrames(mixer_, buffer_, HeadlessSoundFrames(frame + 1) - HeadlessSoundFrames(frame),
                     [&](const int16_t* s, int n) { wav_.Write(s, n); });
    }

private:
    Mixer& mixer_;
    WavWriter wav_;
    std::vector<int16_t> buffer_;
};

class WallClockSink final : public SoundSink {
public:
    explicit WallClockSink(Mixer& mixer) : mixer_(mixer), start_(std::chrono::steady_clock::now()) {}
    void OnPresent(long long) override { CatchUp(); }
    void OnSleep() override { CatchUp(); }

private:
    void CatchUp() {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
        constexpr int64_t kMicrosPerSecond = 1000000;
        // Frames due since the sink was made, from microseconds so truncation stays small.
        const int64_t due = elapsed.count() * Mixer::kRate / kMicrosPerSecond;
        // After a long stall (a suspended machine) only the last minute is
        // played out; the rest is skipped.
        constexpr int64_t kMaxCatchUpFrames = int64_t(Mixer::kRate) * 60;
        // Lifting rendered_ to at most one minute behind due bounds how much is rendered at once.
        rendered_ = std::max(rendered_, due - kMaxCatchUpFrames);
        RenderFrames(mixer_, buffer_, due - rendered_, [](const int16_t*, int) {});
        // rendered_ never decreases, even if due comes out lower than before.
        rendered_ = std::max(rendered_, due);
    }

    Mixer& mixer_;
    std::chrono::steady_clock::time_point start_;
    int64_t rendered_ = 0;
    std::vector<int16_t> buffer_;
};

}  // namespace

std::unique_ptr<SoundSink> MakeHeadlessSoundSink(Mixer& mixer, const std::string& wavPath, std::string* error) {
    auto sink = std::make_unique<HeadlessSink>(mixer);
    // An empty path means no file: the sink still renders each frame, and its writer stays closed
    // and writes nothing.
    if (!wavPath.empty() && !sink->OpenWav(wavPath)) {
        if (error) *error = "cannot write the audio file " + wavPath;
        return nullptr;
    }
    return sink;
}

std::unique_ptr<SoundSink> MakeWallClockSoundSink(Mixer& mixer) { return std::make_unique<WallClockSink>(mixer); }

}  // namespace kove
