#include "sound/music_stream.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "main/engine.h"
#include "sound/sound.h"

namespace kove {

namespace {

// The buffer holds four quarters of one second each.
constexpr int kQuarters = 4;
// Frame steps after a track opens before the refill looks at the cursor:
// the first frames of a track stay free of decoding work.
constexpr int kWarmUpSteps = 8;
// A fade ends once its level passes this.
constexpr int kFadeEnd = 1000;
// The attenuation of music falls from kKitFloorCentibels by master × music
// over this.
constexpr int kVolumeDivisor = 12;

MusicStreamState& St(Engine& e) { return e.st.sound.stream; }

void ReportTrack(Engine& e, int track, const std::string& why) {
    char entry[16];
    std::snprintf(entry, sizeof entry, "M%02d", track);
    const std::string where = e.st.file.archives.musicFile + " " + entry;
    Report(e, where + ": " + why, where + " cannot be played: " + why);
}

// Stereo tracks under the credits roll fall silent after their first wrap.
void FollowPlayOnce(Engine& e, MusicStreamState& m) {
    m.reader->SetSilentAfterFirstWrap(SVar(e, svar::kMusicOnce) != 0 && m.channels == 2);
}

// The next second of the track into quarter q of the buffer.
void FillQuarter(Engine& e, MusicStreamState& m, int q) {
    m.reader->Produce(m.second.data(), size_t(m.rate));
    KitWriteStreamBuffer(e.kit, m.buffer.get(), int64_t(q) * m.rate, m.second);
}

}  // namespace

int MusicStreamAttenuation(int master, int music, int fadeLevel, bool heard) {
    master = std::clamp(master, 0, 255);
    music = std::clamp(music, 0, 255);
    if (!heard || master == 0 || music == 0) return kKitSilentCentibels;
    const int base = kKitFloorCentibels - master * music / kVolumeDivisor;
    if (fadeLevel <= 0) return base;
    // The fade runs from the level the settings give down to silence, at
    // every setting.
    return base + (kKitSilentCentibels - base) * std::min(fadeLevel, kFadeEnd) / kFadeEnd;
}

bool OpenMusicStream(Engine& e, const MusicEntry& entry, int track) {
    StopMusicStream(e);
    MusicStreamState& m = St(e);
    std::array<uint8_t, kWadyHeaderSize> head{};
    std::string why = "the entry is shorter than a track header";
    std::optional<WadyHeader> header;
    if (entry.file && entry.size >= head.size() && entry.file->ReadAt(entry.offset, head.data(), head.size()))
        header = ParseWadyHeader(head, entry.size, &why);
    if (!header) {
        ReportTrack(e, track, why);
        return false;
    }
    if (header->adjustments != 0) ReportTrack(e, track, WadyAdjustmentText(header->adjustments));
    const KitSoundHandle buffer =
        KitCreateStreamBuffer(e.kit, int(header->rate), header->channels, int64_t(kQuarters) * header->rate);
    if (buffer == kKitNoSound) {
        ReportTrack(e, track, "the sound output cannot take its format");
        return false;
    }
    m.buffer = OwnedSound(e.kit, buffer);
    m.file = entry.file;
    m.source = std::make_unique<WadyFileSource>(*m.file, entry.offset);
    m.reader = std::make_unique<WadyReader>(*header, *m.source);
    m.channels = header->channels;
    m.rate = int(header->rate);
    m.wholeClip = header->wholeClip;
    m.second.assign(size_t(m.rate) * size_t(m.channels), 0);
    FollowPlayOnce(e, m);
    for (int q = 0; q < kQuarters; ++q) FillQuarter(e, m, q);
    m.nextQuarter = 0;
    m.warmUp = 0;
    m.fadeLevel = m.fadeStep = 0;
    m.status = kStreamPlaying;
    ApplyMusicStreamVolume(e);
    KitPlaySound(e.kit, m.buffer.get(), m.wholeClip ? kKitPlayOnce : kKitPlayLoop, 1);
    return true;
}

void StopMusicStream(Engine& e) {
    MusicStreamState& m = St(e);
    m.buffer.Reset();
    m.reader.reset();
    m.source.reset();
    m.file.reset();
    m.status = kStreamStopped;
    m.fadeLevel = m.fadeStep = 0;
}

void PauseMusicStream(Engine& e) {
    MusicStreamState& m = St(e);
    if (!m.buffer || m.status != kStreamPlaying) return;
    KitStopSound(e.kit, m.buffer.get());
    m.status = kStreamPaused;
}

void ResumeMusicStream(Engine& e) {
    MusicStreamState& m = St(e);
    if (!m.buffer || m.status != kStreamPaused) return;
    KitPlaySound(e.kit, m.buffer.get(), m.wholeClip ? kKitPlayOnce : kKitPlayLoop, 0);
    m.status = kStreamPlaying;
}

void FadeOutMusicStream(Engine& e, int rate) {
    MusicStreamState& m = St(e);
    if (!m.buffer || rate <= 0) return;
    m.fadeLevel = m.fadeStep = rate;
    ApplyMusicStreamVolume(e);
}

void ApplyMusicStreamVolume(Engine& e) {
    MusicStreamState& m = St(e);
    if (!m.buffer) return;
    // The master volume as heard is 0 while nothing may be heard.
    const bool musicOn = GVar(e, gvar::kMusicOff) == 0;
    KitSetSoundAttenuation(
        e.kit, MusicStreamAttenuation(MasterVolumeHeard(e), ChannelVolume(e, kVolumeMusic), m.fadeLevel, musicOn),
        m.buffer.get());
}

void MusicStreamFrameStep(Engine& e) {
    MusicStreamState& m = St(e);
    if (!m.buffer || m.status == kStreamStopped) return;
    if (m.fadeLevel != 0) {
        m.fadeLevel += m.fadeStep;
        if (m.fadeLevel > kFadeEnd) {
            StopMusicStream(e);
            return;
        }
        ApplyMusicStreamVolume(e);
    }
    if (m.wholeClip || m.status != kStreamPlaying) return;
    if (m.warmUp < kWarmUpSteps) {
        ++m.warmUp;
        if (m.warmUp < kWarmUpSteps) return;
    }
    const int64_t cursor = KitStreamPlayCursor(e.kit, m.buffer.get());
    if (cursor < 0) return;
    FollowPlayOnce(e, m);
    const int playQuarter = int(cursor / m.rate % kQuarters);
    while (m.nextQuarter != playQuarter) {
        FillQuarter(e, m, m.nextQuarter);
        m.nextQuarter = (m.nextQuarter + 1) % kQuarters;
    }
}

bool MusicStreamOpen(Engine& e) { return bool(St(e).buffer); }

}  // namespace kove
