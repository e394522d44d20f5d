// The sound mixer: sums every playing source into 44.1 kHz stereo s16.
//
// A source is decoded PCM in memory or a streaming decoder (SoundStream),
// s16 at any rate with one or two channels. Each source has its own
// position, loop flag, loop start and gain; sources at other rates are
// resampled by fixed-point linear interpolation, so the same calls give
// the same samples on every machine. Mono plays on both channels and the
// sum saturates at the s16 limits.
//
// Every public call takes the mixer's own lock, so the sound device's
// callback may render while the engine thread plays and stops sounds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kove {

// Decoded s16 samples, channels interleaved.
struct PcmSound {
    std::vector<int16_t> samples;
    int rate = 0;
    int channels = 0;
    int64_t Frames() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
};

// A decoder that hands out its sound a piece at a time.
class SoundStream {
public:
    virtual ~SoundStream() = default;
    virtual int Rate() const = 0;
    virtual int Channels() const = 0;  // 1 or 2
    // Sample frames in the whole sound; -1 when unknown.
    virtual int64_t Frames() const = 0;
    // Up to maxFrames frames into out (interleaved); 0 at the end (or on
    // damaged data the decoder cannot get past).
    virtual int Read(int16_t* out, int maxFrames) = 0;
    // Goes to a sample frame; false when it cannot.
    virtual bool SeekFrame(int64_t frame) = 0;
};

// Sounds in memory as streams (for one code path in the mixer and for
// sounds a stream was asked for but that are read whole).
class PcmStream final : public SoundStream {
public:
    explicit PcmStream(PcmSound pcm) : pcm_(std::move(pcm)) {}
    int Rate() const override { return pcm_.rate; }
    int Channels() const override { return pcm_.channels; }
    int64_t Frames() const override { return pcm_.Frames(); }
    int Read(int16_t* out, int maxFrames) override;
    bool SeekFrame(int64_t frame) override;

private:
    PcmSound pcm_;
    int64_t pos_ = 0;
};

class Mixer {
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kUnityGain = 32768;  // Q15

    // Sources are named by ids that count up from 1 and are never reused.
    int AddSound(PcmSound pcm);
    int AddStream(std::unique_ptr<SoundStream> stream);
    // A buffer the caller keeps writing into while it plays looped
    // (streamed music): `frames` frames of silence. 0 when the format or
    // size is not one a source can have.
    int AddBuffer(int rate, int channels, int64_t frames);
    // Writes `frames` frames at frame `at` of a buffer; false (nothing
    // written) for another kind of source or a range outside the buffer.
    bool Write(int id, int64_t at, const int16_t* samples, int64_t frames);
    // The source frame a source plays next (a buffer's play cursor); -1
    // for unknown ids.
    int64_t Position(int id);
    void Remove(int id);

    // Starts a source; fromStart false goes on from where it stopped
    // (a source that played to its end starts again at its start).
    bool Play(int id, bool loop, bool fromStart);
    void Stop(int id);
    bool Playing(int id);
    void SetGain(int id, int gainQ15);
    // Where a looping source wraps to, in its own sample frames; outside
    // the sound it is the start.
    void SetLoopStart(int id, int64_t frame);
    // The source's rate, frame count (-1 unknown) and channels; false for
    // unknown ids.
    bool Describe(int id, int* rate, int64_t* frames, int* channels = nullptr);

    // Mixes `frames` output frames of every playing source into out
    // (interleaved stereo, overwritten). Allocates nothing.
    void Render(int16_t* out, int frames);

private:
    // Frames decoded and held for one source: [start, start + count).
    struct Window {
        std::vector<int16_t> samples;
        int64_t start = 0;
        int64_t count = 0;
        bool atEnd = false;  // nothing follows the window
    };
    struct Source {
        std::unique_ptr<SoundStream> stream;
        Window window;
        int rate = kRate, channels = 2;
        int64_t pos = 0;   // source frame under the output
        int64_t rem = 0;   // 0..kRate-1: position between pos and pos + 1, in 1/kRate
        int64_t loopStart = 0;
        int gain = kUnityGain;
        bool playing = false, loop = false;
        bool buffer = false;  // made by AddBuffer: written while it plays
    };

    int Insert(Source s);  // a new id for the source
    static Source FromPcm(PcmSound pcm);
    Source* Find(int id);
    void Seek(Source& s, int64_t frame);
    bool Fill(Source& s);  // false when the stream has no more frames
    void MixSource(Source& s, int32_t* acc, int frames);

    // Output frames mixed at a time: the accumulator is part of the mixer.
    static constexpr int kMixFrames = 4096;

    std::mutex mutex_;
    std::map<int, Source> sources_;
    std::array<int32_t, size_t(kMixFrames) * kChannels> acc_{};
    int next_ = 1;
};

}  // namespace kove
