// The SDL sound device: SDL's audio thread asks for samples and the mixer
// renders them under its own lock.
#include <SDL.h>

#include "platform/sound_set.h"

namespace kove {

namespace {

// About 23 ms at 44.1 kHz: short enough for effects to start on time.
constexpr Uint16 kDeviceBufferFrames = 1024;

class SdlSoundDevice final : public SoundSink {
public:
    explicit SdlSoundDevice(Mixer& mixer) : mixer_(mixer) {}
    ~SdlSoundDevice() override {
        if (device_ != 0) SDL_CloseAudioDevice(device_);
        if (audioUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        audioUp_ = true;
        SDL_AudioSpec want{};
        want.freq = Mixer::kRate;
        want.format = AUDIO_S16SYS;
        want.channels = Mixer::kChannels;
        want.samples = kDeviceBufferFrames;
        want.callback = &SdlSoundDevice::Fill;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the device wants.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void Fill(void* self, Uint8* stream, int len) {
        auto* device = static_cast<SdlSoundDevice*>(self);
        device->mixer_.Render(reinterpret_cast<int16_t*>(stream), len / int(Mixer::kChannels * sizeof(int16_t)));
    }

    Mixer& mixer_;
    bool audioUp_ = false;
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<SoundSink> OpenSdlSoundDevice(Mixer& mixer) {
    auto device = std::make_unique<SdlSoundDevice>(mixer);
    if (!device->Open()) return nullptr;
    return device;
}

}  // namespace kove
