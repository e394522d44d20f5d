// The kit's sound functions: handles over the mixer, and the sink chosen
// for the backend (headless frame clock, sound device, or wall clock).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/kit_internal.h"
#include "platform/sound_decode.h"
#include "platform/sound_set.h"

namespace kove {

namespace {

constexpr int kMillisPerSecond = 1000;

// The sink is made on first use with a window (a game without sound opens
// no device) and at once headless, where every frame renders.
SoundSet* EnsureSound(Kit& kit, std::string* error = nullptr) {
    // Later calls reuse the set made by the first one. kit.sound stays null until a sink has
    // opened, so a headless sink that failed is tried again on the next call.
    if (kit.sound) return kit.sound.get();
    auto set = std::make_shared<SoundSet>();
    // A kit with no backend counts as headless, so it gets the frame-clock sink and never a
    // device.
    const bool headless = !kit.backend || kit.backend->Headless();
    if (headless) {
        set->sink = MakeHeadlessSoundSink(set->mixer, kit.config.audioOutPath, error);
        // On a headless failure nothing is stored and null is returned; the reason comes from the
        // sink maker through *error.
        if (!set->sink) return nullptr;
    } else {
        set->sink = OpenSdlSoundDevice(set->mixer);
        // A device that will not open falls back to the wall-clock sink instead of failing, so a
        // window run goes on without sound output.
        if (!set->sink) set->sink = MakeWallClockSoundSink(set->mixer);
    }
    kit.sound = std::move(set);
    return kit.sound.get();
}

// The mixer id behind a handle, or 0.
int MixerId(Kit& kit, KitSoundHandle sound) {
    // A handle counts only while it is in sounds, so deleted handles and kKitNoSound give 0, which
    // every caller here takes as "no sound". Otherwise the handle's number is the mixer id, since
    // AddHandle makes each handle from that id.
    if (!kit.sound || !kit.sound->sounds.contains(sound)) return 0;
    return KitHandleNumber(sound);
}

KitSoundHandle AddHandle(SoundSet& set, int mixerId) {
    // The handle number is the mixer id itself, so no second map is needed. The entry's volume
    // starts at SoundEntry's default.
    const KitSoundHandle h{mixerId};
    set.sounds[h] = SoundEntry{};
    return h;
}

}  // namespace

bool KitStartSound(Kit& kit, std::string* error) { return EnsureSound(kit, error) != nullptr; }

void KitSoundAfterPresent(Kit& kit, long long frame) {
    const bool headless = !kit.backend || kit.backend->Headless();
    // Headless, the sink is made here if needed so that every presented frame renders its samples.
    // With a window, no device is opened just to present.
    if (SoundSet* set = headless ? EnsureSound(kit) : kit.sound.get()) set->sink->OnPresent(frame);
}

void KitStopAllSound(Kit& kit) { kit.sound.reset(); }

KitSoundHandle KitLoadSound(Kit& kit, std::span<const uint8_t> bytes, std::string* error) {
    PcmSound pcm;
    // Decoding comes before EnsureSound, so bytes that are not a sound never open a device.
    if (!DecodeSound(bytes, &pcm, error)) return kKitNoSound;
    SoundSet* set = EnsureSound(kit, error);
    if (!set) return kKitNoSound;
    return AddHandle(*set, set->mixer.AddSound(std::move(pcm)));
}

KitSoundHandle KitOpenSoundStream(Kit& kit, std::unique_ptr<KitSoundReader> reader, std::string* error) {
    auto stream = OpenSoundStream(std::move(reader), error);
    if (!stream) return kKitNoSound;
    SoundSet* set = EnsureSound(kit, error);
    if (!set) return kKitNoSound;
    return AddHandle(*set, set->mixer.AddStream(std::move(stream)));
}

void KitDeleteSound(Kit& kit, KitSoundHandle sound) {
    if (int id = MixerId(kit, sound)) {
        kit.sound->mixer.Remove(id);
        kit.sound->sounds.erase(sound);
    }
}

int KitPlaySound(Kit& kit, KitSoundHandle sound, int playType, int fromStart) {
    int id = MixerId(kit, sound);
    if (!id) return -1;
    // Only kKitPlayLoop loops; any other playType plays once.
    kit.sound->mixer.Play(id, playType == kKitPlayLoop, fromStart != 0);
    return 0;
}

void KitStopSound(Kit& kit, KitSoundHandle sound) {
    if (int id = MixerId(kit, sound)) kit.sound->mixer.Stop(id);
}

bool KitSoundPlaying(Kit& kit, KitSoundHandle sound) {
    int id = MixerId(kit, sound);
    return id && kit.sound->mixer.Playing(id);
}

void KitSetSoundVolume(Kit& kit, int volume, KitSoundHandle sound) {
    int id = MixerId(kit, sound);
    if (!id) return;
    volume = std::clamp(volume, 0, kKitMaxVolume);
    // The clamped volume is kept so that KitSoundVolume can return it; the mixer only gets the Q15
    // gain.
    kit.sound->sounds[sound].volume = volume;
    kit.sound->mixer.SetGain(id, KitSoundGain(volume));
}

int KitSoundVolume(Kit& kit, KitSoundHandle sound) {
    return MixerId(kit, sound) ? kit.sound->sounds[sound].volume : -1;
}

void KitSetSoundLoopStart(Kit& kit, int ms, KitSoundHandle sound) {
    int id = MixerId(kit, sound);
    int rate = 0;
    // Describe gives the sample rate. For example, 1500 ms at 44100 Hz is 1500·44100/1000 = 66150
    // frames. The int64 product keeps large ms from overflowing int.
    if (!id || !kit.sound->mixer.Describe(id, &rate, nullptr)) return;
    // The mixer takes anything outside the sound as its start.
    kit.sound->mixer.SetLoopStart(id, ms < 0 ? 0 : int64_t(ms) * rate / kMillisPerSecond);
}

KitSoundHandle KitCreateStreamBuffer(Kit& kit, int rate, int channels, int64_t frames) {
    SoundSet* set = EnsureSound(kit);
    if (!set) return kKitNoSound;
    const int id = set->mixer.AddBuffer(rate, channels, frames);
    // An id of 0 from AddBuffer means the format or size was refused, so no handle is made.
    return id ? AddHandle(*set, id) : kKitNoSound;
}

bool KitWriteStreamBuffer(Kit& kit, KitSoundHandle sound, int64_t at, std::span<const int16_t> samples) {
    const int id = MixerId(kit, sound);
    int channels = 0;
    // The span must hold whole frames: with 2 channels, 7 samples are refused and 8 samples write
    // 4 frames.
    if (!id || !kit.sound->mixer.Describe(id, nullptr, nullptr, &channels) || samples.size() % size_t(channels) != 0)
        return false;
    return kit.sound->mixer.Write(id, at, samples.data(), int64_t(samples.size()) / channels);
}

int64_t KitStreamPlayCursor(Kit& kit, KitSoundHandle sound) {
    const int id = MixerId(kit, sound);
    return id ? kit.sound->mixer.Position(id) : -1;
}

void KitSetSoundAttenuation(Kit& kit, int centibels, KitSoundHandle sound) {
    if (int id = MixerId(kit, sound)) kit.sound->mixer.SetGain(id, KitAttenuationGain(centibels));
}

int KitAttenuationGain(int centibels) {
    constexpr double kCentibelsPerDecade = 2000.0;
    // Attenuations at kKitSilentCentibels or above are silent. A negative attenuation counts as 0,
    // so the gain never exceeds unity. For example, 2000 cB gives a tenth of unity.
    if (centibels >= kKitSilentCentibels) return 0;
    return static_cast<int>(
        std::lround(Mixer::kUnityGain * std::pow(10.0, -std::max(centibels, 0) / kCentibelsPerDecade)));
}

void KitSleepMs(Kit& kit, int ms) {
    // Headless it returns without sleeping, so the virtual clock stays exact. The sink is told of
    // the sleep only if one exists.
    if (ms <= 0 || !kit.backend || kit.backend->Headless()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (kit.sound) kit.sound->sink->OnSleep();
}

int KitSoundGain(int volume) {
    // Attenuation in hundredths of a decibel: 5420 − v·256/12, none at the
    // top; a gain of 10^(−cB/2000) in Q15.
    static const std::array<int, kKitMaxVolume + 1> table = [] {
        // The table is built once, on the first call. t[0] stays 0, so volume 0 is silent.
        constexpr int kVolumeScale = 256, kVolumeDivisor = 12;
        std::array<int, kKitMaxVolume + 1> t{};
        for (int v = 1; v <= kKitMaxVolume; ++v)
            t[v] = KitAttenuationGain(std::max(0, kKitFloorCentibels - v * kVolumeScale / kVolumeDivisor));
        return t;
    }();
    // Out-of-range volumes are clamped before the table is indexed.
    return table[std::clamp(volume, 0, kKitMaxVolume)];
}

}  // namespace kove
