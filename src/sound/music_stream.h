// Archive music: one track at a time from the music archive (kv_bgm.kov,
// entries "M01", "M02", ... for MUSIC 1, 2, ...), each coded one byte per
// sample (sound/wady.h).
//
// A track plays from a four-second looping buffer of the kit, seen as four
// quarters of one second. Opening decodes the first four seconds into it;
// from then on, whenever the play cursor has left a quarter, that quarter
// is filled with the next second, three seconds ahead of what is heard,
// wrapping from the track's loop end to its loop start as often as the
// track asks. Headless, the cursor moves by exactly the samples rendered
// for each frame, so a run's sound holds the music bit for bit. A track
// shorter than four seconds (a "whole clip") is decoded once and plays
// once. Nothing is allocated after a track is opened.
//
// A track whose header does not hold together (sound/wady.h lists what
// is refused) is reported and not played; the player stays stopped.
//
// Volume: an attenuation of 5420 − master × music ÷ 12 hundredths of a
// decibel (2 at full settings); silence when either setting is 0, while
// the window is inactive, on the panic screen, or while the music or all
// sound is switched off. A fade at rate r moves the attenuation from there
// to silence in 1000 ÷ r frames and then stops the track.
#pragma once

namespace kove {

struct Engine;
struct MusicEntry;

// Opens and starts a track (stopping the one before); false, reported,
// when it cannot play.
bool OpenMusicStream(Engine& engine, const MusicEntry& entry, int track);
void StopMusicStream(Engine& engine);
// Pause stops a playing track where it is; resume plays a paused one on
// from there (nothing else is resumed).
void PauseMusicStream(Engine& engine);
void ResumeMusicStream(Engine& engine);
// Fades the track out by `rate` thousandths a frame (0: no fade).
void FadeOutMusicStream(Engine& engine, int rate);
void ApplyMusicStreamVolume(Engine& engine);
// Once a frame: the fade, then the refill of the quarters the play cursor
// has left.
void MusicStreamFrameStep(Engine& engine);
// Whether a track's buffer exists (playing, paused, or a whole clip that
// has played out).
bool MusicStreamOpen(Engine& engine);

// The attenuation in hundredths of a decibel for the master and music
// volumes (0..255) and a fade level (0 none .. 1000 silent) while the
// music may be heard.
int MusicStreamAttenuation(int master, int music, int fadeLevel, bool heard);

}  // namespace kove
