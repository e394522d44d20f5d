// Writing movies: MPEG-1 video in an MPEG program stream (.mpg), the format
// the movie archives carry, with an MPEG-1 Layer II (MP2) sound track when
// one is given. Used by the sample game's movie generator, the
// tests and the benchmarks; the player itself only decodes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kove {

// Fills frame `index` (0-based) of a w x h movie: pixels are 0xAARRGGBB
// (bytes B, G, R, A), `pitch` pixels per row; alpha is ignored.
using MovieFrameWriter = std::function<void(int index, uint32_t* pixels, int pitch)>;

// Encodes frameCount frames at fps frames a second into `path`. Sizes must
// be even and 16..4096 a side; fps one of 24, 25, 30, 50, 60 (the rates
// MPEG-1 can state exactly). False, with the reason in *error, on failure;
// a partly written file is removed.
bool EncodeMovie(const std::string& path, int w, int h, int fps, int frameCount,
                 const MovieFrameWriter& writeFrame, std::string* error = nullptr);

// A sound track: `rate` is 32000, 44100 or 48000, `channels` 1 or 2.
// fill(first, out, frames) writes sample frames first .. first + frames − 1
// (s16, interleaved). The track lasts as long as the pictures, the last
// MP2 frame (1152 samples) filled out with silence.
struct MovieSoundTrack {
    int rate = 44100;
    int channels = 2;
    std::function<void(int64_t first, int16_t* out, int frames)> fill;
};

// The same with a sound track beside the pictures.
bool EncodeMovie(const std::string& path, int w, int h, int fps, int frameCount,
                 const MovieFrameWriter& writeFrame, const MovieSoundTrack& sound,
                 std::string* error = nullptr);

}  // namespace kove
