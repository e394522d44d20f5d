// Fields of the engine state owned by the sound: the channels and what
// they need to follow the player's settings.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit_sound.h"
#include "platform/owned_image.h"
#include "sound/wady.h"

namespace kove {

// The system sounds (PlaySystemSound plays the effect file SSEnn): a choice
// taken, a button or choice newly under the mouse, a quick button pressed.
constexpr int kSystemSoundDecision = 3;
constexpr int kSystemSoundHover = 4;
constexpr int kSystemSoundClick = 9;

struct SoundHandleKind {
    using Handle = KitSoundHandle;
    static constexpr Handle kNone = kKitNoSound;
    static void Free(Kit& kit, Handle sound) { KitDeleteSound(kit, sound); }
};
// A sound the state frees itself.
using OwnedSound = OwnedImage<SoundHandleKind>;

inline constexpr int kSystemSoundSlots = 4;
inline constexpr int kLoopChannels = 8;
inline constexpr int kExtraSoundSlots = 8;
inline constexpr int kVoiceCharacters = 32;
// A loop channel's level: 0 silent .. kLoopFullLevel full.
inline constexpr int kLoopFullLevel = 65536;
// Per-name volume factors are in 1/256.
inline constexpr int kFullFactor = 256;

// The volume types: which setting a channel's volume comes from.
enum VolumeType : int {
    kVolumeMaster = 0,
    kVolumeMusic = 1,
    kVolumeVoice = 2,
    kVolumeEffect = 3,
    kVolumeLoop = 4,
    kVolumeSystem = 5,
    kVolumeBackgroundVoice = 6,
    kVolumeTypes = 7,
};
// A volume type no entry of the extended layout feeds.
inline constexpr int kNoLayoutEntry = -1;
// The master volume is not coming back from an inactive window.
inline constexpr int kNoRamp = -1;

// Where a track of archive music is.
enum MusicStreamStatus : int {
    kStreamStopped = 0,
    kStreamPlaying = 1,
    kStreamPaused = 2,
};

// The archive-music player: the track's buffer, where its coded bytes come
// from, and the refill and fade.
struct MusicStreamState {
    OwnedSound buffer;
    std::shared_ptr<const RandomAccessFile> file;  // the archive, open
    std::unique_ptr<WadyFileSource> source;
    std::unique_ptr<WadyReader> reader;
    std::vector<int16_t> second;  // one second of output, made when a track opens
    int status = kStreamStopped;
    int channels = 0, rate = 0;
    bool wholeClip = false;
    int nextQuarter = 0;  // the quarter of the buffer filled next
    int warmUp = 0;       // frame steps since the track opened
    int fadeLevel = 0, fadeStep = 0;
};

struct SoundState {
    OwnedSound voice;
    int voiceFactor = kFullFactor;
    OwnedSound effect;
    std::array<OwnedSound, kSystemSoundSlots> system;
    int systemNext = 0;
    OwnedSound backgroundVoice;
    int backgroundVoiceFactor = kFullFactor;
    // Ogg music and its fade (3000 down to 0 by the step a frame), and the
    // track numbers last written to S808 and S851 (a new game clears bank
    // S while the music plays on).
    OwnedSound music;
    MusicStreamState stream;  // the archive music
    int trackPlaying = 0, trackAskedFor = 0;
    int musicFadeCounter = 0;
    int musicFadeStep = 0;
    // The loop channels: level (0..kLoopFullLevel), step added per frame,
    // and the name's voice factor.
    std::array<OwnedSound, kLoopChannels> loop;
    std::array<int, kLoopChannels> loopLevel{};
    std::array<int, kLoopChannels> loopStep{};
    std::array<int, kLoopChannels> loopFactor{};
    int crossFadeChannel = 0;
    std::string lastLoopName;
    int lastLoopChannel = 0;
    // The extra sounds (MULTI): upper-cased names and the volume each
    // plays at before the master volume (a voice's factor applied).
    std::array<OwnedSound, kExtraSoundSlots> extra;
    std::array<std::string, kExtraSoundSlots> extraName;
    std::array<int, kExtraSoundSlots> extraVolume{};
    std::array<int, kExtraSoundSlots> extraIsVoice{};
    // The voice named last (the replay button), and the last one in a game.
    std::string currentVoice, lastVoice;
    // The voice characters' names (the game's system settings give them);
    // an empty name matches nothing.
    std::array<std::string, kVoiceCharacters> characterNames;
    // The extended volume layout: which entry feeds each volume type (the
    // game's system settings give it; unmapped types play at full volume).
    std::array<int, kVolumeTypes> layoutEntry{kNoLayoutEntry, kNoLayoutEntry, kNoLayoutEntry, kNoLayoutEntry,
                                              kNoLayoutEntry, kNoLayoutEntry, kNoLayoutEntry};
    int windowAudible = 1;
    // The master volume coming back after the window became active again:
    // it rises by a step a millisecond (kNoRamp when not ramping).
    int masterRamp = kNoRamp;
    int started = 0;  // StartSound ran: the sound step works
};

}  // namespace kove
