// The kit's sound: sounds decoded or streamed into our own mixer, which
// sums every playing sound into 44.1 kHz stereo 16-bit output.
//
// Sounds are named by handles (KitSoundHandle; none is kKitNoSound, and a
// handle is never reused). A sound is recognised by its content, never by
// its name: Ogg Vorbis ("OggS"), RIFF WAVE PCM, and MPEG audio (an ID3 tag
// or a frame sync). Voices and effects are decoded whole when they are
// loaded, so the bytes they came from may go at once; long music streams
// from a reader while it plays.
//
// Volume v is 0..255 (clamped): 0 is silence, 255 full scale, in between
// an attenuation of (5420 − v·256/12) hundredths of a decibel (the curve
// docs/sound.md shows).
//
// Output: with a window, the sound device (SDL audio); when no device
// opens, a silent sink that still consumes samples by the wall clock, so
// sounds end and waits for them end. Headless, each presented frame
// renders exactly the samples of its 16 ms on the virtual clock
// (⌊3528·(f+1)/5⌋ − ⌊3528·f/5⌋ sample frames after frame f), and
// --audio-out keeps them in a WAV file; two runs give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kove {

struct Kit;

enum class KitSoundHandle : int {};
inline constexpr KitSoundHandle kKitNoSound{-1};
constexpr int KitHandleNumber(KitSoundHandle sound) { return static_cast<int>(sound); }

// How a sound plays.
enum KitPlayType : int {
    kKitPlayOnce = 1,
    kKitPlayLoop = 3,  // from its loop start again at its end
};

// The mixer's output format.
inline constexpr int kKitSoundRate = 44100;
inline constexpr int kKitSoundChannels = 2;

// Where a streamed sound's bytes come from (a file in a folder archive, a
// plain file). Read returns the bytes read (0 at the end); Seek takes an
// absolute position and returns false when it cannot go there.
class KitSoundReader {
public:
    virtual ~KitSoundReader() = default;
    virtual size_t Read(void* buffer, size_t bytes) = 0;
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t Tell() const = 0;
    virtual int64_t Size() const = 0;
};

// Decodes a whole sound from its bytes. kKitNoSound (the reason in
// *error) when the bytes are no sound we read or are damaged.
KitSoundHandle KitLoadSound(Kit& kit, std::span<const uint8_t> bytes, std::string* error = nullptr);
// Opens a sound that streams from `reader` while it plays (Ogg Vorbis
// music); the kit owns the reader.
KitSoundHandle KitOpenSoundStream(Kit& kit, std::unique_ptr<KitSoundReader> reader,
                                  std::string* error = nullptr);
// Stops and frees a sound; none and unknown handles do nothing.
void KitDeleteSound(Kit& kit, KitSoundHandle sound);

// Plays a sound once or looping; fromStart 0 goes on from where it stopped.
// -1 for an unknown handle.
int KitPlaySound(Kit& kit, KitSoundHandle sound, int playType, int fromStart);
void KitStopSound(Kit& kit, KitSoundHandle sound);
bool KitSoundPlaying(Kit& kit, KitSoundHandle sound);
void KitSetSoundVolume(Kit& kit, int volume, KitSoundHandle sound);
int KitSoundVolume(Kit& kit, KitSoundHandle sound);  // -1 for an unknown handle
// Where a looping sound starts again, in milliseconds from its start (-1
// or beyond its end: the start).
void KitSetSoundLoopStart(Kit& kit, int ms, KitSoundHandle sound);

// A stream buffer: `frames` sample frames of silence at `rate` (1 or 2
// channels) that play looped while the caller keeps writing the next
// part behind the play cursor (streamed music). kKitNoSound for a format
// or size no buffer can have.
KitSoundHandle KitCreateStreamBuffer(Kit& kit, int rate, int channels, int64_t frames);
// Writes whole frames (channels interleaved) at frame `at` of a stream
// buffer; false, nothing written, outside the buffer or for another sound.
bool KitWriteStreamBuffer(Kit& kit, KitSoundHandle sound, int64_t at, std::span<const int16_t> samples);
// The frame of a stream buffer that plays next: headless it moves by
// exactly the frames rendered for each presented frame. -1 for unknown
// handles.
int64_t KitStreamPlayCursor(Kit& kit, KitSoundHandle sound);
// The volume curve: the loudest volume, the attenuation (hundredths of a
// decibel) the curve starts from, and the attenuation from which on a
// sound is silent.
constexpr int kKitMaxVolume = 255;
constexpr int kKitFloorCentibels = 5420;
constexpr int kKitSilentCentibels = 9999;
// Sets a sound's level as an attenuation in hundredths of a decibel: 0 is
// full, kKitSilentCentibels and more silence.
void KitSetSoundAttenuation(Kit& kit, int centibels, KitSoundHandle sound);
// The gain of an attenuation in hundredths of a decibel, in Q15.
int KitAttenuationGain(int centibels);

// Waits ms milliseconds with a window (the sound device keeps playing);
// headless it returns at once, the virtual clock stays exact.
void KitSleepMs(Kit& kit, int ms);

// The gain of a volume 0..255, in 1/32768 (Q15): 0 for 0, 32768 for 255.
int KitSoundGain(int volume);

}  // namespace kove
