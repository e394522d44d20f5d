// Sound: the channels a game plays and how loud each is.
//
// Channels: the voice (CV, a message's [CV]), the sound effect (SE), four
// overlapping system sounds (buttons), a looping background voice (BGCV)
// that falls silent while a voice speaks, Ogg music (MUSIC, looping from
// the track's configured loop start), eight loop channels (SELOOP,
// LPSEFI, LPSEFO, LPSEXF, SEOFF) with fades, and eight extra sounds
// (MULTI).
//
// Files: a voice NAME is kv_cvN\NAME.ogg, tried in folders 9 down to 0
// (folder 1 left out while the player asks), after the append archives;
// with the characters renamed (S6) NAME + "X" is tried first. An effect
// is kv_se2\, kv_se1\ then kv_se\ NAME.ogg (NAME as it is when it holds
// ".MP3"). Music track n is kv_ogm\BGMnn.OGG. Each path may be a folder
// archive or a plain folder (file/game_files.h); sounds are recognised by
// their content.
//
// Volumes: each channel takes a setting of bank G (a VolumeType) times the
// master volume; nothing is heard while the window is inactive (unless
// the player lets sound play on), while the panic picture shows, or while
// "all sound off" (G53) is set. When the window is active again the
// master volume rises back over as many milliseconds as its level. In the
// extended layout a type's volume is that of the layout entry mapped to
// it (full volume while none is). Loops take G94 (G93 when the
// configuration's volume-source switch is set) and are muted by G98 (G97
// with the switch); music is muted by G95, voices and the background
// voice by G96, effects by G97. Voice names starting with a muted
// prefix, or with a muted voice character's name, are not played; a
// voice character's name anywhere in a sound's name scales it by that
// character's volume. Empty prefixes and names match nothing.
#pragma once

#include <memory>
#include <string>

#include "main/subsystem.h"

namespace kove {

struct Engine;

// The volume a setting gives a channel type now (0..255).
int ChannelVolume(Engine& engine, int type);
// The master volume as it is heard now: 0 while nothing may be heard, and
// on its way back after the window became active again.
int MasterVolumeHeard(Engine& engine);
// What is heard of volume v: v × master / 256, or 0 while nothing may be
// heard.
int Audible(Engine& engine, int v);
// The extended volume layout: entry (0..9, its volume in G71 + entry)
// feeds volume type `type`. False, and nothing changed, when either is
// out of range.
bool SetVolumeLayoutEntry(Engine& engine, int type, int entry);
bool IsVoiceMuted(Engine& engine, const std::string& name);
int VoiceVolumeFactor(Engine& engine, const std::string& name);

void PlayVoice(Engine& engine, const std::string& name);
void StopVoice(Engine& engine);
bool IsVoicePlaying(Engine& engine);
void PlayEffect(Engine& engine, const std::string& name);
void StopEffect(Engine& engine);
void StopEffectNow(Engine& engine);
bool IsEffectPlaying(Engine& engine);
void PlaySystemSound(Engine& engine, int n);
void PlayBackgroundVoice(Engine& engine, const std::string& name);
void PlayMusic(Engine& engine, int track);
void FadeOutMusic(Engine& engine, int rate);
void PlayLoop(Engine& engine, const std::string& name, int channel);
void FadeInLoop(Engine& engine, const std::string& name, int channel, int ms);
void FadeOutLoop(Engine& engine, int channel, int ms);
void CrossFadeLoop(Engine& engine, const std::string& name, int ms);
void StopLoop(Engine& engine, int channel);
void PlayExtraSound(Engine& engine, const std::string& name);
void ApplyVolumes(Engine& engine);
// After the player changed mutes: a muted channel stops; an unmuted one
// comes back (the track asked for plays again, the last loop starts again
// on its channel unless a loop still plays). Nothing that plays restarts.
void ApplySoundSwitches(Engine& engine);
// The music viewer's pause and resume: the music and the loops stop; the
// track asked for and the last loop come back.
void PauseSound(Engine& engine);
void ResumeSound(Engine& engine);
void SoundFrameStep(Engine& engine);
void StartSound(Engine& engine);

// The sound subsystem: the sound service, the sound commands and the
// waits for sounds. Start-up: the channels and the default volumes. A new
// game: the music plays on, so S808 and S851 name its track again (the
// new game cleared bank S); a later MUSIC of the same track does not
// restart it.
class Sound final : public Subsystem {
public:
    explicit Sound(Engine& engine);
    ~Sound() override;
    StartUpResult StartUp(Engine& e) override;
    void ResetGame(Engine& e) override;
    void Shutdown(Engine& e) override;

private:
    class Service;
    std::unique_ptr<Service> service_;
};

}  // namespace kove
