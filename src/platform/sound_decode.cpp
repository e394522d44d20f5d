/*
 * Decodes Ogg Vorbis, RIFF WAVE PCM and MPEG audio into 16-bit samples, choosing the decoder from
 * the first bytes. The library decoders read through a KitSoundReader via small callback adapters,
 * with MemorySoundReader serving bytes held in memory, while WAV is parsed here directly.
 * Whole-sound decoding caps the sample count and rejects channel counts and rates outside the
 * accepted range. OpenSoundStream keeps Ogg Vorbis decoding as it plays from the reader it is
 * handed, and decodes every other format whole into a PcmStream.
 */
#include "platform/sound_decode.h"

#include <mpg123.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace kove {

namespace {

// Sounds decoded whole stop at this many samples (a damaged header must
// not make us allocate without end); longer music is streamed.
constexpr size_t kMaxDecodedSamples = size_t(1) << 27;
// Rates a sound may claim; anything outside is damage.
constexpr int kMinSoundRate = 1000;
constexpr int kMaxSoundRate = 384000;
// Frames per read when decoding whole; the buffer holds this many frames of every channel.
constexpr int kDecodeChunkFrames = 4096;
// ov_read's answer for a gap in the data; a few in a row are skipped.
constexpr int kMaxHolesInARow = 64;
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kFmtPcmBytes = 16;
constexpr size_t kFmtExtensibleBytes = 40;
constexpr size_t kExtensibleSubFormatOffset = 24;
constexpr uint16_t kWavFormatPcm = 1;
constexpr uint16_t kWavFormatExtensible = 0xFFFE;
constexpr int kEightBitMidpoint = 128;

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// A span too short for the magic is no match: "WAVE" at offset 8 needs at least 12 bytes.
bool HasPrefix(std::span<const uint8_t> b, const char* magic, size_t offset = 0) {
    size_t n = std::strlen(magic);
    return b.size() >= offset + n && std::memcmp(b.data() + offset, magic, n) == 0;
}

bool LooksLikeMpeg(std::span<const uint8_t> b) {
    constexpr uint8_t kSyncHigh = 0xFF, kSyncLowMask = 0xE0;
    // The frame sync test is 0xFF followed by a byte whose top three bits are all set.
    return HasPrefix(b, "ID3") || (b.size() >= 2 && b[0] == kSyncHigh && (b[1] & kSyncLowMask) == kSyncLowMask);
}

bool GoodShape(int rate, int channels, std::string* error) {
    if (channels < 1 || channels > 2)
        return Fail(error, "sound has " + std::to_string(channels) + " channels; only mono and stereo play");
    if (rate < kMinSoundRate || rate > kMaxSoundRate)
        return Fail(error, "sound has a sample rate of " + std::to_string(rate) + " Hz, which is not believable");
    return true;
}

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Little-endian whatever the host's byte order.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// ---------------------------------------------------------------------------
// Ogg Vorbis, through libvorbisfile over a KitSoundReader.

size_t OggRead(void* ptr, size_t size, size_t count, void* source) {
    // Size 0 would divide by zero; the reader's byte count is turned into whole items, as fread
    // counts them.
    if (size == 0) return 0;
    return static_cast<KitSoundReader*>(source)->Read(ptr, size * count) / size;
}

// A seek as lseek and fseek take it (whence SEEK_SET, SEEK_CUR, SEEK_END).
bool SeekFrom(KitSoundReader* r, int64_t offset, int whence) {
    // The target is always absolute: offset -4 with SEEK_END on 100 bytes seeks to 96.
    const int64_t base = whence == SEEK_CUR ? r->Tell() : whence == SEEK_END ? r->Size() : 0;
    return r->Seek(base + offset);
}

int OggSeek(void* source, ogg_int64_t offset, int whence) {
    // vorbisfile wants 0 for success and -1 for failure.
    return SeekFrom(static_cast<KitSoundReader*>(source), offset, whence) ? 0 : -1;
}

long OggTell(void* source) { return static_cast<long>(static_cast<KitSoundReader*>(source)->Tell()); }

class VorbisStream final : public SoundStream {
public:
    ~VorbisStream() override {
        if (open_) ov_clear(&file_);
    }

    // reader must outlive the stream unless it is handed over in owned.
    bool Open(KitSoundReader* reader, std::unique_ptr<KitSoundReader> owned, std::string* error) {
        owned_ = std::move(owned);
        // No close callback: the reader is freed by owned_ or by its owner, never by vorbisfile.
        const ov_callbacks callbacks{OggRead, OggSeek, nullptr, OggTell};
        if (ov_open_callbacks(reader, &file_, nullptr, 0, callbacks) != 0)
            return Fail(error, "damaged Ogg Vorbis sound (its headers do not read)");
        // Set as soon as the file opens, so the destructor clears it even when a later check
        // fails.
        open_ = true;
        vorbis_info* info = ov_info(&file_, -1);
        if (!info) return Fail(error, "damaged Ogg Vorbis sound (no stream information)");
        rate_ = static_cast<int>(info->rate);
        channels_ = info->channels;
        if (!GoodShape(rate_, channels_, error)) return false;
        // Total length is asked for only when the stream is seekable; a negative answer also means
        // unknown.
        frames_ = ov_seekable(&file_) ? ov_pcm_total(&file_, -1) : -1;
        if (frames_ < 0) frames_ = -1;
        return true;
    }

    int Rate() const override { return rate_; }
    int Channels() const override { return channels_; }
    int64_t Frames() const override { return frames_; }

    int Read(int16_t* out, int maxFrames) override {
        if (ended_ || maxFrames <= 0) return 0;
        // Native-endian, 2-byte, signed samples, so ov_read writes straight into int16_t.
        const int bigEndian = std::endian::native == std::endian::big ? 1 : 0;
        const int bytesPerFrame = channels_ * int(sizeof(int16_t));
        for (int holes = 0; holes < kMaxHolesInARow;) {
            int section = 0;
            long got = ov_read(&file_, reinterpret_cast<char*>(out), maxFrames * bytesPerFrame, bigEndian,
                               int(sizeof(int16_t)), 1, &section);
            // Holes are skipped, up to kMaxHolesInARow in a row; after that the stream counts as
            // ended.
            if (got == OV_HOLE) {
                ++holes;
                continue;
            }
            if (got <= 0) break;
            // A chained stream that changes shape ends the sound there.
            vorbis_info* info = ov_info(&file_, section);
            if (!info || info->channels != channels_ || info->rate != rate_) break;
            // ov_read counts interleaved bytes: 8192 bytes of stereo are 8192 / 4 = 2048 frames.
            return static_cast<int>(got / bytesPerFrame);
        }
        // ended_ stays set, so later reads return 0 at once until SeekFrame clears it.
        ended_ = true;
        return 0;
    }

    bool SeekFrame(int64_t frame) override {
        // Cleared first so reading resumes after any seek, even a failed one.
        ended_ = false;
        if (frame == 0 && !ov_seekable(&file_)) return false;
        return ov_pcm_seek(&file_, frame) == 0;
    }

private:
    std::unique_ptr<KitSoundReader> owned_;
    OggVorbis_File file_{};
    bool open_ = false, ended_ = false;
    int rate_ = 0, channels_ = 0;
    int64_t frames_ = -1;
};

bool DecodeVorbis(std::span<const uint8_t> bytes, PcmSound* out, std::string* error) {
    MemorySoundReader reader(bytes);
    VorbisStream stream;
    // The reader lives on this frame as long as the stream, so the stream may borrow it.
    if (!stream.Open(&reader, nullptr, error)) return false;
    out->rate = stream.Rate();
    out->channels = stream.Channels();
    out->samples.clear();
    std::vector<int16_t> chunk(size_t(kDecodeChunkFrames) * out->channels);
    while (int got = stream.Read(chunk.data(), kDecodeChunkFrames)) {
        out->samples.insert(out->samples.end(), chunk.begin(), chunk.begin() + got * out->channels);
        // Checked after each chunk, so decoding stops at most one chunk past the cap.
        if (out->samples.size() > kMaxDecodedSamples) return Fail(error, "Ogg Vorbis sound too long to decode whole");
    }
    if (out->samples.empty()) return Fail(error, "Ogg Vorbis sound has no samples");
    return true;
}

// ---------------------------------------------------------------------------
// MPEG audio, through libmpg123 reading the bytes through our reader (so
// it knows where they end and decodes the last frame too).

mpg123_ssize_t MpegRead(void* source, void* buffer, size_t bytes) {
    // mpg123 wants a byte count, or -1 on error.
    return static_cast<mpg123_ssize_t>(static_cast<KitSoundReader*>(source)->Read(buffer, bytes));
}

off_t MpegSeek(void* source, off_t offset, int whence) {
    auto* r = static_cast<KitSoundReader*>(source);
    // Answers with the new absolute position, as lseek does, or -1.
    return SeekFrom(r, offset, whence) ? static_cast<off_t>(r->Tell()) : off_t(-1);
}

bool DecodeMpeg(std::span<const uint8_t> bytes, PcmSound* out, std::string* error) {
    static std::once_flag initOnce;
    // call_once runs mpg123_init a single time, even when threads decode at once.
    std::call_once(initOnce, [] { mpg123_init(); });
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err), mpg123_delete);
    if (!mh) return Fail(error, std::string("cannot start the MPEG decoder: ") + mpg123_plain_strerror(err));
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // s16 at whatever rate the file has; the mixer resamples.
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    // Every rate the library lists is allowed, but only as signed 16-bit mono or stereo, so each
    // decoded sample fits int16_t.
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    MemorySoundReader reader(bytes);
    if (mpg123_replace_reader_handle(mh.get(), MpegRead, MpegSeek, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh.get(), &reader) != MPG123_OK)
        return Fail(error, std::string("MPEG decoder refused the sound: ") + mpg123_strerror(mh.get()));
    out->samples.clear();
    out->rate = out->channels = 0;
    // Room for kDecodeChunkFrames frames of stereo, the widest shape allowed.
    std::vector<int16_t> chunk(size_t(kDecodeChunkFrames) * 2);
    for (;;) {
        size_t done = 0;
        int ret = mpg123_read(mh.get(), chunk.data(), chunk.size() * sizeof(int16_t), &done);
        // This answer carries no samples; it comes before the first audio and whenever the shape
        // changes.
        if (ret == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(mh.get(), &rate, &channels, &encoding);
            // A change of shape part way ends the sound there.
            if (out->rate != 0 && (rate != out->rate || channels != out->channels)) break;
            out->rate = static_cast<int>(rate);
            out->channels = channels;
            continue;
        }
        // Bytes that arrive before any format is known are dropped.
        if (out->channels > 0) {
            size_t samples = done / sizeof(int16_t);
            // Trimmed to whole frames: 10 bytes of stereo give 5 samples, cut to 4.
            samples -= samples % size_t(out->channels);
            out->samples.insert(out->samples.end(), chunk.begin(), chunk.begin() + samples);
            if (out->samples.size() > kMaxDecodedSamples) return Fail(error, "MPEG sound too long to decode whole");
        }
        if (ret != MPG123_OK) break;  // the end, more wanted than there is, or damage
    }
    if (out->samples.empty()) return Fail(error, "no MPEG audio frames found in the sound");
    // The shape can only be judged here, once a frame has set it.
    return GoodShape(out->rate, out->channels, error);
}

}  // namespace

size_t MemorySoundReader::Read(void* buffer, size_t n) {
    // Seek keeps pos_ at or below the size, so this cannot wrap; at the end it reads 0 bytes.
    n = std::min(n, bytes_.size() - pos_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
}

bool MemorySoundReader::Seek(int64_t position) {
    // A position equal to the size is allowed: it is the end, where reads return 0.
    if (position < 0 || uint64_t(position) > bytes_.size()) return false;
    pos_ = size_t(position);
    return true;
}

// ---------------------------------------------------------------------------
// RIFF WAVE PCM

bool DecodeWav(std::span<const uint8_t> b, PcmSound* out, std::string* error) {
    if (!HasPrefix(b, "RIFF") || !HasPrefix(b, "WAVE", 8)) return Fail(error, "not a RIFF WAVE file");
    const uint8_t* fmt = nullptr;
    size_t fmtSize = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    // 64-bit positions: chunk sizes near 4 GiB must not wrap.
    uint64_t pos = kRiffHeaderBytes;
    // The walk stops when a chunk header no longer fits; stray trailing bytes are ignored.
    while (pos + kChunkHeaderBytes <= b.size()) {
        const uint8_t* head = b.data() + pos;
        const uint64_t size = Le32(head + 4);
        const uint64_t body = pos + kChunkHeaderBytes;
        const uint64_t left = b.size() - body;
        if (std::memcmp(head, "data", 4) == 0) {
            // Writers that never came back to fix the size are common: the
            // samples that are there still play.
            data = b.data() + body;
            // A data chunk claiming 1000 bytes with 600 left keeps 600.
            dataSize = size_t(std::min(size, left));
        } else if (size > left) {
            return Fail(error, "WAV chunk '" + std::string(reinterpret_cast<const char*>(head), 4) +
                                   "' runs past the end of the file");
        } else if (std::memcmp(head, "fmt ", 4) == 0) {
            fmt = b.data() + body;
            fmtSize = size_t(size);
        }
        // A chunk of size 3 is followed by one pad byte, so the next header starts at body + 4.
        pos = body + size + (size & 1);  // chunks are padded to even sizes
    }
    if (!fmt) return Fail(error, "WAV file has no fmt chunk");
    // Sixteen bytes hold every field read below: tag, channels, rate, block size and bits.
    if (fmtSize < kFmtPcmBytes) return Fail(error, "WAV fmt chunk is too short");
    if (!data) return Fail(error, "WAV file has no data chunk");
    uint16_t tag = Le16(fmt);
    // The extensible format keeps the real tag at the start of its subformat, 24 bytes in; a
    // shorter extensible chunk keeps 0xFFFE and fails as non-PCM.
    if (tag == kWavFormatExtensible && fmtSize >= kFmtExtensibleBytes) tag = Le16(fmt + kExtensibleSubFormatOffset);
    const int channels = Le16(fmt + 2);
    // A huge rate is clamped just past kMaxSoundRate so the int cast cannot overflow and GoodShape
    // still rejects it.
    const int rate = static_cast<int>(std::min<uint32_t>(Le32(fmt + 4), kMaxSoundRate + 1));
    const int blockAlign = Le16(fmt + 12);
    const int bits = Le16(fmt + 14);
    if (tag != kWavFormatPcm)
        return Fail(error, "WAV format " + std::to_string(tag) + " is not PCM; only PCM WAV files play");
    if (bits != 8 && bits != 16)
        return Fail(error, "WAV has " + std::to_string(bits) + "-bit samples; only 8- and 16-bit PCM play");
    if (!GoodShape(rate, channels, error)) return false;
    // After GoodShape channels is 1 or 2; 16-bit stereo must have a block of 4.
    if (blockAlign != channels * bits / 8) return Fail(error, "WAV block size does not match its channels and bits");
    // A partial frame at the end of the data is dropped.
    const size_t frames = dataSize / size_t(blockAlign);
    if (frames == 0) return Fail(error, "WAV file has no samples");
    out->rate = rate;
    out->channels = channels;
    out->samples.resize(frames * size_t(channels));
    for (size_t i = 0; i < out->samples.size(); ++i)
        out->samples[i] = bits == 8 ? int16_t((data[i] - kEightBitMidpoint) * 256) : int16_t(Le16(data + 2 * i));
    return true;
}

bool DecodeSound(std::span<const uint8_t> bytes, PcmSound* out, std::string* error) {
    // Ogg and WAV magic are tested before the looser MPEG sync check.
    if (HasPrefix(bytes, "OggS")) return DecodeVorbis(bytes, out, error);
    if (HasPrefix(bytes, "RIFF") && HasPrefix(bytes, "WAVE", 8)) return DecodeWav(bytes, out, error);
    if (LooksLikeMpeg(bytes)) return DecodeMpeg(bytes, out, error);
    return Fail(error, bytes.empty() ? "sound file is empty"
                                     : "not a sound we read (Ogg Vorbis, WAV PCM or MPEG audio)");
}

std::unique_ptr<SoundStream> OpenSoundStream(std::unique_ptr<KitSoundReader> reader, std::string* error) {
    if (!reader || !reader->Seek(0)) {
        Fail(error, "sound cannot be read");
        return nullptr;
    }
    uint8_t magic[4] = {};
    // A read shorter than four bytes simply means not Ogg.
    const size_t got = reader->Read(magic, sizeof magic);
    if (!reader->Seek(0)) {
        Fail(error, "sound cannot be read");
        return nullptr;
    }
    if (got == sizeof magic && std::memcmp(magic, "OggS", sizeof magic) == 0) {
        auto stream = std::make_unique<VorbisStream>();
        // The raw pointer is taken before the move empties reader; the stream then owns it and
        // reads from it.
        KitSoundReader* raw = reader.get();
        if (!stream->Open(raw, std::move(reader), error)) return nullptr;
        return stream;
    }
    // Other sounds are short enough to read whole.
    const int64_t size = reader->Size();
    // The byte cap is the decoded-sample cap times two bytes; a negative size means unknown and is
    // refused.
    if (size < 0 || uint64_t(size) > kMaxDecodedSamples * sizeof(int16_t)) {
        Fail(error, "sound too large to read whole");
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A short read shrinks the buffer to what actually came.
    bytes.resize(reader->Read(bytes.data(), bytes.size()));
    PcmSound pcm;
    if (!DecodeSound(bytes, &pcm, error)) return nullptr;
    return std::make_unique<PcmStream>(std::move(pcm));
}

}  // namespace kove
