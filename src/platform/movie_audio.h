// A movie's sound in the kit's mixer.
//
// A movie with an audio stream gets a second demuxer on the same file and
// an audio decoder; decoded samples (any of FFmpeg's integer or floating
// formats, packed or planar) become interleaved s16 at the stream's own
// rate, mono for a mono stream and stereo otherwise, and the mixer
// resamples them. Samples are numbered in movie time: sample 0 plays with
// the movie's first picture, a gap in the stream's timestamps is silence
// and an overlap is dropped, so the sound stays with the pictures after
// every seek. Damaged sound (a decode error, a change of rate) ends the
// sound; the pictures go on.
//
// Volume is the movie's 0..10000: hundredths of a decibel above −100 dB,
// so v gives (10000 − v)/100 dB of attenuation and a gain of
// 10^((v − 10000)/2000) (10000 full, 8000 a tenth, 6000 a hundredth);
// 0 is silence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kove {

struct Kit;
struct SoundSet;
class MovieSoundDecoder;

inline constexpr int kMovieMaxVolume = 10000;

// The Q15 gain of a movie volume (clamped to 0..10000): 0 for 0, 32768 for
// 10000.
int MovieGain(int volume);

// Sample layouts the decoders hand out.
enum class PcmSampleType { kU8, kS16, kS32, kS64, kFloat, kDouble };
// Where a source channel goes in the stereo downmix.
enum class ChannelSide : int8_t { kLeft, kRight, kCentre, kDropped };

// Converts `frames` sample frames of `channels` channels (planar: one
// plane a channel; packed: all in planes[0]) to interleaved s16 with
// outChannels (1 or 2). Integers keep their top 16 bits, floats are scaled
// by 32768 and clamped. Stereo out: each side is the mean of its channels
// plus the centre ones (a side with none of its own takes the centre
// mean); dropped channels (LFE) are not heard. Mono out: the mean of
// both sides.
void ConvertPcm(PcmSampleType type, bool planar, const uint8_t* const* planes, int channels,
                const ChannelSide* sides, int frames, int outChannels, int16_t* out);

// The sound track of one open movie: a source in the kit's mixer while
// the movie plays, none while it is paused or stopped.
class MovieSound {
public:
    // Null when the movie has no audio stream that decodes. originUs is
    // the time stamp of the movie's first picture, in microseconds.
    static std::unique_ptr<MovieSound> Open(const std::string& path, int64_t originUs);
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // Plays from movie time posMs (going there first), at `volume`.
    void Start(Kit& kit, int64_t posMs, int volume);
    // Takes the sound out of the mixer.
    void Stop();
    void SetVolume(int volume);

private:
    explicit MovieSound(std::shared_ptr<MovieSoundDecoder> decoder);
    std::shared_ptr<MovieSoundDecoder> decoder_;
    std::weak_ptr<SoundSet> set_;  // the mixer holding the source, if it still exists
    int id_ = 0;                   // the mixer source, 0 for none
};

}  // namespace kove
