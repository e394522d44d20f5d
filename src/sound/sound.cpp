/*
 * Plays the game's voices, effects, system sounds, background voice, Ogg music and loop channels
 * through the kit. It keeps each live sound at the level its bank-G setting, its character factor
 * and the heard master volume give it. Each sound lives in an OwnedSound slot of SoundState, and
 * the Play functions load a file by trying folder prefixes from the highest down, set its volume,
 * start it and replace what the slot held. The music and loop fades only set counters and steps;
 * SoundFrameStep advances them each frame and then calls ApplyVolumes. SoundFrameStep does nothing
 * until StartSound has run, and S808 and S851 mirror trackPlaying and trackAskedFor through the
 * two setters.
 */
#include "sound/sound.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "file/game_files.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/sjis.h"
#include "sound/music_stream.h"
#include "text/message_text.h"

namespace kove {

namespace {

// FadeAndFree: 33 steps of a millisecond down to silence.
constexpr int kFadeSteps = 32;
// The loop fades' time when a script gives 0 ms.
constexpr int kDefaultLoopFadeMs = 2000;
// An Ogg music fade counts down from this by its rate a frame.
constexpr int kMusicFadeSpan = 3000;
// The voice folders kv_cv9 .. kv_cv (9 down to 0), the effect folders
// kv_se2, kv_se1, kv_se.
constexpr int kVoiceFolders = 10;
constexpr int kEffectFolders = 3;
constexpr int kVoiceFolderSkippable = 1;
constexpr int kMaxLoopDucking = 10;
constexpr int kMillisecondsPerSecond = 1000;

SoundState& St(Engine& e) { return e.st.sound; }
bool VolumeSourceSwitch(const Engine& e) { return e.st.config.values.Int(cfgval::kVolumeSource) != 0; }
bool Extended(const Engine& e) { return e.st.config.extendedVolume != 0; }

std::string Upper(std::string_view text) { return SjisUpperAscii(text); }

// The display rate (S16; out-of-range rates count as 60).
int DisplayHz(const Engine& e) { return svar::UsableDisplayHz(SVar(e, svar::kDisplayHz)); }

// Frames a fade of ms takes at the display rate.
int FadeFrames(Engine& e, int ms) {
    // A zero or negative ms takes the default. The result is whole frames, so 2000 ms at a rate of
    // 60 gives 33, and any ms below the rate gives 0, which callers treat as no fade.
    if (ms <= 0) ms = kDefaultLoopFadeMs;
    return ms / DisplayHz(e);
}

// Empty slots are skipped and the level is clamped to the kit's 0..kKitMaxVolume, so callers may
// pass computed values unchecked.
void SetVolume(Engine& e, const OwnedSound& s, int v) {
    if (s) KitSetSoundVolume(e.kit, std::clamp(v, 0, kKitMaxVolume), s.get());
}

bool Playing(Engine& e, const OwnedSound& s) { return s && KitSoundPlaying(e.kit, s.get()); }

// S808 and S851, kept in the sound's state too.
void SetTrackPlaying(Engine& e, int n) { SVar(e, svar::kMusicPlaying) = St(e).trackPlaying = n; }
void SetTrackAskedFor(Engine& e, int n) { SVar(e, svar::kMusicAskedFor) = St(e).trackAskedFor = n; }

// The loop mute: G98, or the effect mute with the volume-source switch.
bool LoopsOff(Engine& e) {
    // All sound off silences loops whatever the switch says; otherwise the switch picks which
    // single mute flag applies.
    return GVar(e, gvar::kAllSoundOff) != 0 || GVar(e, VolumeSourceSwitch(e) ? gvar::kEffectOff : gvar::kLoopOff) != 0;
}

// Reads a sound from a folder prefix ("kv_cv3\", or an absolute folder
// of effects on another drive followed by its archive name) and a file
// name; none when it is not there or is no sound.
OwnedSound LoadFrom(Engine& e, const std::string& prefix, const std::string& file) {
    std::string folder, relative = prefix + file;
    // A prefix starting with '/' is split at its last slash: the part before it is the folder
    // handed to ReadGameFile, and the part after it goes in front of the file name. Other prefixes
    // leave the folder empty and keep the whole prefix in the relative path.
    if (!prefix.empty() && prefix.front() == '/') {
        const size_t slash = prefix.rfind('/');
        folder = prefix.substr(0, slash);
        relative = prefix.substr(slash + 1) + file;
    }
    std::vector<uint8_t> bytes;
    if (!ReadGameFile(e, folder, relative, &bytes)) return {};
    std::string why;
    const KitSoundHandle h = KitLoadSound(e.kit, bytes, &why);
    // Only a file that reads but does not decode is reported, with its name converted from
    // Shift-JIS. A missing file returns none silently and leaves the report to the caller.
    if (h == kKitNoSound) {
        const std::string file = SjisToUtf8(relative);
        Report(e, file + ": " + why, file + " cannot be played: " + why);
        return {};
    }
    return OwnedSound(e.kit, h);
}

OwnedSound LoadVoiceFile(Engine& e, const std::string& name) {
    // A voice from the append archives comes before the folders. Its path is split at the last
    // '/', and if it cannot be read or decoded the folders are tried without a report.
    const std::string extracted = ExtractAppendVoice(e, name);
    if (!extracted.empty()) {
        const size_t slash = extracted.rfind('/');
        std::vector<uint8_t> bytes;
        if (slash != std::string::npos &&
            ReadGameFile(e, extracted.substr(0, slash), extracted.substr(slash + 1), &bytes)) {
            const KitSoundHandle h = KitLoadSound(e.kit, bytes);
            if (h != kKitNoSound) return OwnedSound(e.kit, h);
        }
    }
    const auto& prefixes = e.st.file.archives.voicePrefixes;
    // Folders go from index 9 down to 0, so a higher-numbered folder overrides a lower one. Index
    // 1 is left out while kSkipVoiceFolder1 is set.
    for (int k = kVoiceFolders - 1; k >= 0; --k) {
        if (k == kVoiceFolderSkippable && GVar(e, gvar::kSkipVoiceFolder1) != 0) continue;
        if (OwnedSound s = LoadFrom(e, prefixes[size_t(k)], name + ".ogg")) return s;
    }
    return {};
}

OwnedSound LoadEffectFile(Engine& e, const std::string& name) {
    // A name holding .MP3 in any case is used as given, and every other name gets .ogg appended.
    // Folders are tried from index 2 down to 0.
    const bool mp3 = Upper(name).find(".MP3") != std::string::npos;
    const auto& prefixes = e.st.file.archives.effectPrefixes;
    for (int k = kEffectFolders - 1; k >= 0; --k)
        if (OwnedSound s = LoadFrom(e, prefixes[size_t(k)], mp3 ? name : name + ".ogg")) return s;
    return {};
}

void ReportMissing(Engine& e, const char* what, const std::string& name) {
    // `what` is "CV" or "SE"; only "CV" picks the voice wording of the English message.
    ReportName(e, std::string(what) + ": ", name, " がない", std::string(what) == "CV" ? "voice {} is missing" : "sound effect {} is missing");
}

// Fades a sound out over about 33 ms and frees it.
void FadeAndFree(Engine& e, OwnedSound& s, int v) {
    if (!s) return;
    // The fade starts from the audible level of v, and each of the 33 steps (n from 32 to 0)
    // sleeps 1 ms, so the call blocks the frame for about 33 ms. With heard at 200 the levels go
    // 200, 193, ... down to 0.
    const int heard = Audible(e, v);
    for (int n = kFadeSteps; n >= 0; --n) {
        SetVolume(e, s, n * heard / kFadeSteps);
        KitSleepMs(e.kit, 1);
    }
    KitStopSound(e.kit, s.get());
    s.Reset();
}

int BackgroundVoiceVolume(Engine& e) {
    return Audible(e, ChannelVolume(e, kVolumeBackgroundVoice) * St(e).backgroundVoiceFactor / kFullFactor);
}

// Loads a loop's sound into channel c and starts it at level `level`.
bool StartLoop(Engine& e, const std::string& name, int c, int level, int step) {
    SoundState& s = St(e);
    // On a missing file nothing in channel c changes and false comes back. On success, whatever
    // loop[c] held is replaced (PlayLoop and FadeInLoop fade it out first). Level and step seed
    // the fade that SoundFrameStep drives, and ApplyVolumes sets the real volume right after
    // playback starts.
    OwnedSound sound = LoadEffectFile(e, name);
    if (!sound) {
        ReportMissing(e, "SE", name);
        return false;
    }
    s.loop[size_t(c)] = std::move(sound);
    s.loopLevel[size_t(c)] = level;
    s.loopStep[size_t(c)] = step;
    s.loopFactor[size_t(c)] = VoiceVolumeFactor(e, name);
    s.lastLoopChannel = c;
    KitPlaySound(e.kit, s.loop[size_t(c)].get(), kKitPlayLoop, 1);
    ApplyVolumes(e);
    return true;
}

}  // namespace

int ChannelVolume(Engine& e, int type) {
    if (Extended(e)) {
        // The game's system settings say which entry feeds which type; a
        // type they leave unmapped plays at full volume.
        if (type < 0 || type >= kVolumeTypes) return 0;
        const int entry = St(e).layoutEntry[size_t(type)];
        if (entry < 0 || entry >= gvar::kLayoutEntries) return kKitMaxVolume;
        return std::clamp(GVar(e, gvar::LayoutVolume(entry)), 0, kKitMaxVolume);
    }
    int setting = gvar::kMasterVolume;
    // In the classic layout five settings, Volume(0..4), feed seven types. Effects, system sounds
    // and (with the switch set) loops share Volume(3); the background voice shares Volume(4) with
    // loops when the switch is off.
    switch (type) {
    case kVolumeMaster: setting = gvar::Volume(0); break;
    case kVolumeMusic: setting = gvar::Volume(1); break;
    case kVolumeVoice: setting = gvar::Volume(2); break;
    case kVolumeEffect: setting = gvar::Volume(3); break;
    case kVolumeLoop: setting = VolumeSourceSwitch(e) ? gvar::Volume(3) : gvar::Volume(4); break;
    case kVolumeSystem: setting = gvar::Volume(3); break;
    case kVolumeBackgroundVoice: setting = gvar::Volume(4); break;
    default: return 0;
    }
    return std::clamp(GVar(e, setting), 0, kKitMaxVolume);
}

int MasterVolumeHeard(Engine& e) {
    // The result is 0 while the window is not audible, the panic screen is open or all sound is
    // off. Otherwise it is the master setting, capped by masterRamp while that climbs back after
    // the window returns.
    if (!St(e).windowAudible || ScreenOpen(e, ScreenId::Panic) || GVar(e, gvar::kAllSoundOff) != 0) return 0;
    const int master = ChannelVolume(e, kVolumeMaster);
    return St(e).masterRamp != kNoRamp ? std::min(master, St(e).masterRamp) : master;
}

int Audible(Engine& e, int v) {
    // v is clamped to 0..kKitMaxVolume × kFullFactor, multiplied by the heard master and divided
    // by kFullFactor; SetVolume later clamps the result to the kit's range.
    return std::clamp(v, 0, kKitMaxVolume * kFullFactor) * MasterVolumeHeard(e) / kFullFactor;
}

bool SetVolumeLayoutEntry(Engine& e, int type, int entry) {
    if (type < 0 || type >= kVolumeTypes || entry < 0 || entry >= gvar::kLayoutEntries) return false;
    St(e).layoutEntry[size_t(type)] = entry;
    return true;
}

bool IsVoiceMuted(Engine& e, const std::string& name) {
    const std::string upper = Upper(name);
    const auto& prefixes = e.st.config.voicePrefixes;
    for (size_t i = 0; i < prefixes.size(); ++i) {
        const std::string prefix = Upper(prefixes[i]);
        if (prefix.empty()) continue;
        // Empty prefixes were skipped above. In the extended layout prefix i is muted by bit i of
        // kPrefixMutes; otherwise each prefix has its own G variable, PrefixMute(i).
        const bool on = Extended(e) ? (GVar(e, gvar::kPrefixMutes) >> i & 1) != 0 : GVar(e, gvar::PrefixMute(int(i))) != 0;
        if (on && upper.starts_with(prefix)) return true;
    }
    const auto& names = St(e).characterNames;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string character = Upper(names[i]);
        // A character mute is bit i of kCharacterMutes. Unlike the volume factor, it needs the
        // sound's name to start with the character's name.
        if (!character.empty() && (GVar(e, gvar::kCharacterMutes) >> i & 1) != 0 && upper.starts_with(character))
            return true;
    }
    return false;
}

int VoiceVolumeFactor(Engine& e, const std::string& name) {
    const std::string upper = Upper(name);
    const auto& names = St(e).characterNames;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string character = Upper(names[i]);
        // The first character whose upper-cased name occurs anywhere in the sound's name decides
        // the factor, clamped to 0..kKitMaxVolume. With no match the factor stays kFullFactor.
        if (!character.empty() && upper.find(character) != std::string::npos)
            return std::clamp(GVar(e, gvar::CharacterVolume(int(i))), 0, kKitMaxVolume);
    }
    return kFullFactor;
}

void PlayVoice(Engine& e, const std::string& name) {
    SoundState& s = St(e);
    // A muted or switched-off voice returns before the reset, so the voice already playing goes
    // on. Past this line an empty name just stops the voice.
    if (IsVoiceMuted(e, name) || GVar(e, gvar::kVoiceOff) != 0 || GVar(e, gvar::kAllSoundOff) != 0) return;
    s.voiceFactor = VoiceVolumeFactor(e, name);
    s.voice.Reset();
    if (name.empty()) return;
    OwnedSound sound;
    // While the character names are changed (S6 nonzero), the name with X appended is tried first
    // and the plain name is the fallback.
    if (SVar(e, svar::kNamesChanged) != 0) sound = LoadVoiceFile(e, name + "X");
    if (!sound) sound = LoadVoiceFile(e, name);
    if (!sound) {
        ReportMissing(e, "CV", name);
        return;
    }
    // The background voice falls silent while the voice speaks; StopVoice and ApplyVolumes raise
    // it again.
    SetVolume(e, s.backgroundVoice, 0);
    s.voice = std::move(sound);
    SetVolume(e, s.voice, Audible(e, ChannelVolume(e, kVolumeVoice) * s.voiceFactor / kFullFactor));
    KitPlaySound(e.kit, s.voice.get(), kKitPlayOnce, 1);
}

void StopVoice(Engine& e) {
    SoundState& s = St(e);
    if (s.voice) FadeAndFree(e, s.voice, ChannelVolume(e, kVolumeVoice) * s.voiceFactor / kFullFactor);
    // The background voice returns to its level whether or not a voice was playing.
    SetVolume(e, s.backgroundVoice, BackgroundVoiceVolume(e));
}

bool IsVoicePlaying(Engine& e) { return Playing(e, St(e).voice); }

void PlayEffect(Engine& e, const std::string& name) {
    SoundState& s = St(e);
    if (IsVoiceMuted(e, name) || GVar(e, gvar::kEffectOff) != 0 || GVar(e, gvar::kAllSoundOff) != 0 ||
        ChannelVolume(e, kVolumeEffect) == 0)
        return;
    s.effect.Reset();
    if (name.empty()) return;
    s.effect = LoadEffectFile(e, name);
    if (!s.effect) {
        ReportMissing(e, "SE", name);
        return;
    }
    SetVolume(e, s.effect, Audible(e, ChannelVolume(e, kVolumeEffect)));
    KitPlaySound(e.kit, s.effect.get(), kKitPlayOnce, 1);
}

void StopEffect(Engine& e) { FadeAndFree(e, St(e).effect, ChannelVolume(e, kVolumeEffect)); }

void StopEffectNow(Engine& e) {
    SoundState& s = St(e);
    if (!s.effect) return;
    // Unlike StopEffect, this drops the volume at once and waits 1 ms before freeing, instead of
    // the 33-step fade.
    SetVolume(e, s.effect, 0);
    KitSleepMs(e.kit, 1);
    s.effect.Reset();
}

bool IsEffectPlaying(Engine& e) { return Playing(e, St(e).effect); }

void PlaySystemSound(Engine& e, int n) {
    SoundState& s = St(e);
    // System sounds are gated by kLoopOff and all sound off, not by kEffectOff.
    if (GVar(e, gvar::kLoopOff) != 0 || GVar(e, gvar::kAllSoundOff) != 0 || ChannelVolume(e, kVolumeSystem) == 0) return;
    // The slots form a ring, and the next slot's old sound is dropped even if it still plays.
    // systemNext moves on only after a successful load, so a missing file reuses the same slot
    // next time. Sound 5 is named SSE05.
    OwnedSound& slot = s.system[size_t(s.systemNext)];
    slot.Reset();
    char name[16];
    std::snprintf(name, sizeof name, "SSE%02d", n);
    slot = LoadEffectFile(e, name);
    if (!slot) return;
    SetVolume(e, slot, Audible(e, ChannelVolume(e, kVolumeSystem)));
    KitPlaySound(e.kit, slot.get(), kKitPlayOnce, 1);
    s.systemNext = (s.systemNext + 1) % kSystemSoundSlots;
}

void PlayBackgroundVoice(Engine& e, const std::string& name) {
    SoundState& s = St(e);
    if (IsVoiceMuted(e, name) || GVar(e, gvar::kVoiceOff) != 0 || GVar(e, gvar::kAllSoundOff) != 0) return;
    s.backgroundVoiceFactor = VoiceVolumeFactor(e, name);
    s.backgroundVoice.Reset();
    // OFF in any case, or an empty name, only stops the background voice, and only after the mutes
    // were checked.
    if (name.empty() || Upper(name) == "OFF") return;
    s.backgroundVoice = LoadVoiceFile(e, name);
    if (!s.backgroundVoice) {
        ReportMissing(e, "CV", name);
        return;
    }
    // It starts silent while a voice slot is held, so it never talks over the voice.
    SetVolume(e, s.backgroundVoice, s.voice ? 0 : BackgroundVoiceVolume(e));
    KitPlaySound(e.kit, s.backgroundVoice.get(), kKitPlayLoop, 1);
}

void PlayMusic(Engine& e, int n) {
    SoundState& s = St(e);
    // The asked-for track is recorded first, even when it then stays silent because music is
    // muted, so ResumeSound can bring it back.
    SetTrackAskedFor(e, n);
    if (n == 0) {
        s.music.Reset();
        s.musicFadeCounter = 0;
        StopMusicStream(e);
        SetTrackPlaying(e, 0);
        return;
    }
    // Asking for the track already in S808 does nothing, so it plays on without a restart.
    // RestartMusic calls PlayMusic(0) first to get past this check.
    if (n == SVar(e, svar::kMusicPlaying)) return;
    if (e.st.file.archives.musicFromArchive) {
        StopMusicStream(e);
        SetTrackPlaying(e, n);
        // S808 is set before the mute check, so a muted track still counts as playing and
        // ApplySoundSwitches restarts it when music is unmuted.
        if (GVar(e, gvar::kMusicOff) != 0 || GVar(e, gvar::kAllSoundOff) != 0) return;
        // A track the archive does not hold is silent, as a missing Ogg
        // track is.
        if (const std::optional<MusicEntry> entry = LoadMusicFromArchive(e, n)) OpenMusicStream(e, *entry, n);
        return;
    }
    s.music.Reset();
    s.musicFadeCounter = 0;
    SetTrackPlaying(e, n);
    if (GVar(e, gvar::kMusicOff) != 0 || GVar(e, gvar::kAllSoundOff) != 0) return;
    char path[32];
    // Track 7, for example, reads kv_ogm\BGM07.OGG.
    std::snprintf(path, sizeof path, "kv_ogm\\BGM%02d.OGG", n);
    std::string why;
    std::unique_ptr<KitSoundReader> reader = OpenGameStream(e, "", path, &why);
    if (!reader) return;  // a missing track is silent
    const KitSoundHandle h = KitOpenSoundStream(e.kit, std::move(reader), &why);
    if (h == kKitNoSound) {
        Report(e, std::string(path) + ": " + why, std::string(path) + " cannot be played: " + why);
        return;
    }
    s.music = OwnedSound(e.kit, h);
    // Tracks beyond the configured loop starts loop from their start.
    const auto& starts = e.st.config.musicLoopStarts;
    // Track n uses entry n-1 of musicLoopStarts. With three entries configured, track 4 gets -1.
    const int loopStart = n >= 1 && n <= int(starts.size()) ? starts[size_t(n - 1)] : -1;
    KitSetSoundLoopStart(e.kit, loopStart, s.music.get());
    SetVolume(e, s.music, Audible(e, ChannelVolume(e, kVolumeMusic)));
    // The S variable kMusicOnce chooses playing once over looping.
    KitPlaySound(e.kit, s.music.get(), SVar(e, svar::kMusicOnce) != 0 ? kKitPlayOnce : kKitPlayLoop, 1);
}

void FadeOutMusic(Engine& e, int rate) {
    SoundState& s = St(e);
    // S808 becomes 0 at once, so asking for the same track during the fade starts it afresh.
    SetTrackPlaying(e, 0);
    FadeOutMusicStream(e, std::abs(rate));
    // A rate of 0 starts no Ogg fade. Otherwise the counter drops by the rate each frame; rate 100
    // takes 3000 / 100 = 30 frames.
    if (s.music && rate != 0) {
        s.musicFadeCounter = kMusicFadeSpan;
        s.musicFadeStep = std::abs(rate);
    }
}

void PlayLoop(Engine& e, const std::string& name, int c) {
    SoundState& s = St(e);
    // lastLoopName is set even when loops are muted, so ResumeLastLoop can start this loop later.
    s.lastLoopName = name;
    if (IsVoiceMuted(e, name) || LoopsOff(e) || ChannelVolume(e, kVolumeLoop) == 0) return;
    if (name.empty()) {
        StopLoop(e, c);
        return;
    }
    // The channel's previous loop fades over about 33 ms before the new one starts at full level.
    FadeAndFree(e, s.loop[size_t(c)], ChannelVolume(e, kVolumeLoop));
    StartLoop(e, name, c, kLoopFullLevel, 0);
    s.lastLoopName = name;
}

void FadeInLoop(Engine& e, const std::string& name, int c, int ms) {
    SoundState& s = St(e);
    s.lastLoopName = name;
    if (IsVoiceMuted(e, name) || LoopsOff(e) || ChannelVolume(e, kVolumeLoop) == 0) return;
    FadeAndFree(e, s.loop[size_t(c)], ChannelVolume(e, kVolumeLoop));
    const int frames = FadeFrames(e, ms);
    // With the default 2000 ms at a rate of 60, frames is 33 and the level climbs by
    // kLoopFullLevel / 33 a frame. With 0 frames the loop starts at full level at once.
    StartLoop(e, name, c, 0, frames > 0 ? kLoopFullLevel / frames : kLoopFullLevel);
}

void FadeOutLoop(Engine& e, int c, int ms) {
    SoundState& s = St(e);
    const int frames = FadeFrames(e, ms);
    for (int k = 0; k < kLoopChannels; ++k) {
        // Channel 0 selects every channel; any other c selects only that channel.
        if (c != 0 && k != c) continue;
        if (!s.loop[size_t(k)]) {
            s.loopLevel[size_t(k)] = s.loopStep[size_t(k)] = 0;
            continue;
        }
        // The step is the negated current level divided by the frames. When it comes out 0 (no
        // frames, or a level below the frame count) the level drops to 0 at once, but the sound
        // stays loaded.
        const int step = frames > 0 ? -s.loopLevel[size_t(k)] / frames : 0;
        s.loopStep[size_t(k)] = step;
        if (step == 0) s.loopLevel[size_t(k)] = 0;
    }
}

void CrossFadeLoop(Engine& e, const std::string& name, int ms) {
    SoundState& s = St(e);
    if (LoopsOff(e)) return;
    const int frames = FadeFrames(e, ms);
    // Cross-fades alternate between channels 0 and 1: the channel started last fades out, and the
    // other is emptied and fades in.
    const int from = s.crossFadeChannel;
    if (s.loop[size_t(from)]) {
        const int step = frames > 0 ? -s.loopLevel[size_t(from)] / frames : 0;
        s.loopStep[size_t(from)] = step;
        if (step == 0) s.loopLevel[size_t(from)] = 0;
    }
    s.crossFadeChannel = 1 - from;
    s.loop[size_t(s.crossFadeChannel)].Reset();
    // lastLoopName changes only when the new loop has loaded.
    if (StartLoop(e, name, s.crossFadeChannel, 0, frames > 0 ? kLoopFullLevel / frames : kLoopFullLevel))
        s.lastLoopName = name;
}

void StopLoop(Engine& e, int c) {
    SoundState& s = St(e);
    for (int k = 0; k < kLoopChannels; ++k) {
        if (c != 0 && k != c) continue;
        // Each selected loop fades over about 33 ms, so stopping every channel blocks for that
        // time once per loaded loop.
        FadeAndFree(e, s.loop[size_t(k)], ChannelVolume(e, kVolumeLoop));
        s.loopLevel[size_t(k)] = s.loopStep[size_t(k)] = 0;
    }
    // Clearing the name keeps ResumeLastLoop from starting it; SilenceLoops saves and restores it
    // around this call.
    s.lastLoopName.clear();
}

void PlayExtraSound(Engine& e, const std::string& name) {
    SoundState& s = St(e);
    // OFF drops every extra sound at once, without a fade.
    if (Upper(name) == "OFF") {
        for (int k = 0; k < kExtraSoundSlots; ++k) {
            s.extra[size_t(k)].Reset();
            s.extraName[size_t(k)].clear();
        }
        return;
    }
    if (GVar(e, gvar::kAllSoundOff) != 0) return;
    bool voice = true;
    // The name is tried as a voice first unless voices are off, then as an effect unless effects
    // are off; which one loaded decides the volume source.
    OwnedSound sound = GVar(e, gvar::kVoiceOff) != 0 ? OwnedSound() : LoadVoiceFile(e, name);
    if (!sound) {
        voice = false;
        if (GVar(e, gvar::kEffectOff) != 0) return;
        sound = LoadEffectFile(e, name);
    }
    if (!sound) {
        ReportMissing(e, "SE", name);
        return;
    }
    // The first empty slot is used; when every slot holds a sound, slot 0 is replaced.
    size_t slot = 0;
    for (size_t k = 0; k < s.extra.size(); ++k)
        if (!s.extra[k]) {
            slot = k;
            break;
        }
    s.extra[slot] = std::move(sound);
    s.extraName[slot] = Upper(name);
    s.extraIsVoice[slot] = voice;
    // The level before the master is applied is kept per slot, so ApplyVolumes can reapply it when
    // the master changes.
    s.extraVolume[slot] = voice ? ChannelVolume(e, kVolumeVoice) * VoiceVolumeFactor(e, name) / kFullFactor
                                : ChannelVolume(e, kVolumeEffect);
    SetVolume(e, s.extra[slot], Audible(e, s.extraVolume[slot]));
    KitPlaySound(e.kit, s.extra[slot].get(), kKitPlayOnce, 1);
}

void ApplyVolumes(Engine& e) {
    SoundState& s = St(e);
    // A fading track keeps the volume its fade gives it.
    if (s.musicFadeCounter == 0)
        SetVolume(e, s.music, GVar(e, gvar::kMusicOff) != 0 ? 0 : Audible(e, ChannelVolume(e, kVolumeMusic)));
    ApplyMusicStreamVolume(e);
    SetVolume(e, s.voice, Audible(e, ChannelVolume(e, kVolumeVoice) * s.voiceFactor / kFullFactor));
    SetVolume(e, s.effect, Audible(e, ChannelVolume(e, kVolumeEffect)));
    int loopVolume = ChannelVolume(e, kVolumeLoop);
    // Ducking, an S variable clamped to 0..10, lowers loops while a voice plays. Ducking 3 on a
    // loop volume of 200 gives 200 × 7 / 10 = 140.
    const int ducking = std::clamp(SVar(e, svar::kLoopDucking), 0, kMaxLoopDucking);
    if (ducking != 0 && IsVoicePlaying(e)) loopVolume = loopVolume * (kMaxLoopDucking - ducking) / kMaxLoopDucking;
    for (int c = 0; c < kLoopChannels; ++c) {
        if (!s.loop[size_t(c)]) continue;
        // The heard level is widened to 64 bits before it is multiplied by the fade level, then
        // scaled by level / kLoopFullLevel.
        const int64_t heard = Audible(e, loopVolume * s.loopFactor[size_t(c)] / kFullFactor);
        SetVolume(e, s.loop[size_t(c)], int(heard * s.loopLevel[size_t(c)] / kLoopFullLevel));
    }
    if (s.backgroundVoice) {
        // The background voice stays quiet while voices are off or a voice is still playing.
        const bool quiet = GVar(e, gvar::kVoiceOff) != 0 || (s.voice && IsVoicePlaying(e));
        SetVolume(e, s.backgroundVoice, quiet ? 0 : BackgroundVoiceVolume(e));
    }
    for (int k = 0; k < kExtraSoundSlots; ++k) SetVolume(e, s.extra[size_t(k)], Audible(e, s.extraVolume[size_t(k)]));
    for (OwnedSound& system : s.system) SetVolume(e, system, Audible(e, ChannelVolume(e, kVolumeSystem)));
}

namespace {

bool AnyLoopSounds(const SoundState& s) {
    for (const OwnedSound& loop : s.loop)
        if (loop) return true;
    return false;
}

// Stops every loop channel; the last loop's name stays for when loops may
// sound again.
void SilenceLoops(Engine& e) {
    SoundState& s = St(e);
    // StopLoop clears the name, so it is saved here and put back afterwards.
    const std::string name = s.lastLoopName;
    StopLoop(e, 0);
    s.lastLoopName = name;
}

// Plays `track` again from its start unless it plays already.
void RestartMusic(Engine& e, int track) {
    if (MusicStreamOpen(e)) {
        ResumeMusicStream(e);  // a paused track goes on where it stopped
        return;
    }
    // Nothing happens for track 0 or while an Ogg track is loaded. PlayMusic(0) first zeroes S808
    // so that the second call is not skipped as a repeat.
    if (track == 0 || St(e).music) return;
    PlayMusic(e, 0);
    PlayMusic(e, track);
}

void ResumeLastLoop(Engine& e) {
    SoundState& s = St(e);
    // This runs only when no loop channel holds a sound, so a loop that still plays is never
    // restarted.
    if (!s.lastLoopName.empty() && !AnyLoopSounds(s)) PlayLoop(e, s.lastLoopName, s.lastLoopChannel);
}

}  // namespace

void ApplySoundSwitches(Engine& e) {
    if (GVar(e, gvar::kAllSoundOff) != 0) {
        // With all sound off the stream pauses and the loops stop but keep their name;
        // ApplyVolumes then brings every other sound to 0 through Audible.
        PauseMusicStream(e);
        SilenceLoops(e);
        ApplyVolumes(e);
        return;
    }
    if (GVar(e, gvar::kMusicOff) == 0) RestartMusic(e, SVar(e, svar::kMusicPlaying));
    else PauseMusicStream(e);
    if (LoopsOff(e)) SilenceLoops(e);
    else ResumeLastLoop(e);
    ApplyVolumes(e);
}

void PauseSound(Engine& e) {
    SoundState& s = St(e);
    // The Ogg track is stopped but stays loaded, so ResumeSound can play it again from its handle.
    if (s.music) KitStopSound(e.kit, s.music.get());
    PauseMusicStream(e);
    StopLoop(e, 0);
}

void ResumeSound(Engine& e) {
    SoundState& s = St(e);
    // A loaded Ogg track plays again. Without one, the track asked for is restarted, or the open
    // stream is resumed.
    if (s.music) KitPlaySound(e.kit, s.music.get(), SVar(e, svar::kMusicOnce) != 0 ? kKitPlayOnce : kKitPlayLoop, 0);
    else RestartMusic(e, SVar(e, svar::kMusicAskedFor));
    ResumeLastLoop(e);
}

void SoundFrameStep(Engine& e) {
    SoundState& s = St(e);
    // Nothing runs before StartSound has set started.
    if (!s.started) return;
    // Window activity: nothing is heard from an inactive window unless the
    // player lets sound play on. Coming back, the master volume rises by
    // one step a millisecond (spread over the frames, so the frame never
    // waits for it).
    const int audible = GVar(e, gvar::kSoundInBackground) != 0 || KitIsWindowActive(e.kit) ? 1 : 0;
    if (audible != s.windowAudible) {
        s.windowAudible = audible;
        // Becoming audible starts the ramp at 0; becoming inaudible ends it.
        s.masterRamp = audible ? 0 : kNoRamp;
    }
    if (s.masterRamp != kNoRamp) {
        // At a rate of 60 the ramp climbs 1000 / 60 = 16 a frame, so a master of 255 is back after
        // 16 frames. The ramp ends once it reaches the master.
        s.masterRamp += kMillisecondsPerSecond / DisplayHz(e);
        if (s.masterRamp >= ChannelVolume(e, kVolumeMaster)) s.masterRamp = kNoRamp;
    }
    // The Ogg music fade; the rest of the step goes on meanwhile.
    if (s.musicFadeCounter > 0) {
        s.musicFadeCounter -= s.musicFadeStep;
        if (s.musicFadeCounter > 0) {
            SetVolume(e, s.music, Audible(e, ChannelVolume(e, kVolumeMusic) * s.musicFadeCounter / kMusicFadeSpan));
        } else {
            s.musicFadeCounter = 0;
            // PlayMusic(0) also zeroes S851, so the asked-for track is put back and ResumeSound
            // still knows it.
            const int asked = SVar(e, svar::kMusicAskedFor);
            PlayMusic(e, 0);
            SetTrackAskedFor(e, asked);
        }
    }
    // Loop fades.
    for (int c = 0; c < kLoopChannels; ++c) {
        int& level = s.loopLevel[size_t(c)];
        int& step = s.loopStep[size_t(c)];
        // A fade-out that reaches 0 frees the loop; a fade-in stops at kLoopFullLevel.
        if (step == 0) continue;
        level += step;
        if (step < 0 && level <= 0) {
            level = step = 0;
            s.loop[size_t(c)].Reset();
        } else if (step > 0 && level >= kLoopFullLevel) {
            level = kLoopFullLevel;
            step = 0;
        }
    }
    ApplyVolumes(e);
    // Finished extra sounds are freed each frame, so PlayExtraSound finds their slots empty.
    for (int k = 0; k < kExtraSoundSlots; ++k)
        if (s.extra[size_t(k)] && !KitSoundPlaying(e.kit, s.extra[size_t(k)].get())) {
            s.extra[size_t(k)].Reset();
            s.extraName[size_t(k)].clear();
        }
    MusicStreamFrameStep(e);
}

void StartSound(Engine& e) {
    SoundState& s = St(e);
    auto& Gb = e.st.vars.G;
    const auto& cfg = e.st.config.values;
    bool none = true;
    // The five volume settings count as unset only when all of them are 0; each then takes its
    // configuration default, so a player's all-zero setting is replaced too.
    for (int k = 0; k < 5; ++k) none = none && Gb[size_t(gvar::Volume(k))] == 0;
    if (none)
        for (int k = 0; k < 5; ++k) Gb[size_t(gvar::Volume(k))] = cfg.Int(cfgval::DefaultVolume(k));
    none = true;
    // Character volumes follow the same rule: only when all are 0 do they take their defaults.
    for (int k = 0; k < kVoiceCharacters; ++k) none = none && Gb[size_t(gvar::CharacterVolume(k))] == 0;
    if (none)
        for (int k = 0; k < kVoiceCharacters; ++k)
            Gb[size_t(gvar::CharacterVolume(k))] = cfg.Int(cfgval::DefaultCharacterVolume(k));
    for (std::string& name : s.extraName) name.clear();
    // S808 starts at 0, so the first MUSIC of any track plays.
    SetTrackPlaying(e, 0);
    s.started = 1;
}

}  // namespace kove
