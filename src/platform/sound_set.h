// The kit's sounds: the mixer, the handles that name its sources, and the
// sink that takes what the mixer renders (the sound device, a wall-clock
// sink that discards, or the headless frame clock with its WAV file).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/kit_sound.h"
#include "platform/mixer.h"

namespace kove {

// Where rendered samples go. The kit tells it of every presented frame and
// every sleep; a device that pulls samples itself ignores both.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual void OnPresent(long long frame) { (void)frame; }
    virtual void OnSleep() {}
};

// Sample frames rendered headless before frame f is presented: frame f
// ends at 16·(f+1) ms on the virtual clock.
constexpr int64_t HeadlessSoundFrames(long long f) {
    constexpr int64_t kSamplesPerFiveFrames = 3528;  // 5 × 16 ms at 44.1 kHz
    constexpr int64_t kFramesPerGroup = 5;
    return kSamplesPerFiveFrames * f / kFramesPerGroup;
}

// Headless: renders each frame's samples; with a path, keeps them in a
// WAV file whose sizes are filled in when the sink goes. Null and *error
// when the file cannot be made.
std::unique_ptr<SoundSink> MakeHeadlessSoundSink(Mixer& mixer, const std::string& wavPath, std::string* error);
// No device: renders and discards the samples due by the wall clock.
std::unique_ptr<SoundSink> MakeWallClockSoundSink(Mixer& mixer);
// The SDL sound device pulling from the mixer; null when none opens.
std::unique_ptr<SoundSink> OpenSdlSoundDevice(Mixer& mixer);

struct SoundEntry {
    int volume = 255;
};

struct SoundSet {
    Mixer mixer;  // declared before the sink, which renders from it
    std::unique_ptr<SoundSink> sink;
    std::map<KitSoundHandle, SoundEntry> sounds;  // handle numbers are mixer ids
};

}  // namespace kove
