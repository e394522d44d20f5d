// Sound decoders, chosen by content: Ogg Vorbis ("OggS"), RIFF WAVE PCM
// (8 or 16 bits, one or two channels) and MPEG audio (an ID3 tag or a
// frame sync). Damaged or unknown bytes give false and an English reason,
// never a crash.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/kit_sound.h"
#include "platform/mixer.h"

namespace kove {

// A KitSoundReader over bytes in memory: borrowed from a span (which must
// outlive it) or owned when made from a vector.
class MemorySoundReader final : public KitSoundReader {
public:
    explicit MemorySoundReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    explicit MemorySoundReader(std::vector<uint8_t> bytes) : owned_(std::move(bytes)), bytes_(owned_) {}
    size_t Read(void* buffer, size_t bytes) override;
    bool Seek(int64_t position) override;
    int64_t Tell() const override { return int64_t(pos_); }
    int64_t Size() const override { return int64_t(bytes_.size()); }

private:
    std::vector<uint8_t> owned_;
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Decodes a whole sound into s16 samples.
bool DecodeSound(std::span<const uint8_t> bytes, PcmSound* out, std::string* error);

// Opens a sound that decodes while it plays. Ogg Vorbis streams from the
// reader; other sounds are read and decoded whole. Null and *error when
// the bytes are no sound we read.
std::unique_ptr<SoundStream> OpenSoundStream(std::unique_ptr<KitSoundReader> reader, std::string* error);

// Our own RIFF WAVE reader (exposed for its tests).
bool DecodeWav(std::span<const uint8_t> bytes, PcmSound* out, std::string* error);

}  // namespace kove
