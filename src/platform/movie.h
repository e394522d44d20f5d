// Movies inside the kit: a movie opened as a graph image keeps a decoder
// beside that image and writes the frame due at the kit clock into the
// image's pixels. The operations the engine calls are in kit.h under
// "Movies"; this header is what the rest of src/platform needs. A movie's
// sound plays through the kit's mixer; movie_audio.h has how, and how the
// movie volume (0..10000, hundredths of a decibel above −100 dB) becomes
// a gain.
#pragma once

#include <string>

#include "platform/kit.h"

namespace kove {

// Every open movie of one kit (owned by Kit::movies).
struct MovieSet;

// Brings every playing movie to the frame due now and forgets movies
// whose graph image was deleted. KitFlip calls it after presenting, so all
// draws of one frame see the frames of one clock reading.
void MovieUpdateAll(Kit& kit);

// Whether a file name names a movie by its extension (.mpg, .mpeg, .m1v,
// .mp4, .avi, .ogv, .webm, .mkv, .wmv; any case).
bool IsMoviePath(const std::string& path);

}  // namespace kove
