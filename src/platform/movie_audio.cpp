// A movie's audio stream decoded into the mixer (see movie_audio.h).
//
// The decoder is shared between the movie and the stream the mixer owns:
// the mixer reads it (under its lock, perhaps on the sound device's
// thread) while the source is in the mixer, and the movie seeks it only
// after taking the source out, so the two never touch it at once. Every
// start puts a fresh source in, positioned where the pictures are, so the
// mixer's read-ahead never plays samples from before a seek.
#include "platform/movie_audio.h"

#include "platform/kit_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include "platform/kit_internal.h"
#include "platform/movie_av.h"
#include "platform/sound_set.h"

namespace kove {

namespace {

// Stream rates we hand to the mixer.
constexpr int kMinRate = 1000, kMaxRate = 384000;
// More channels than this is damage.
constexpr int kMaxChannels = 64;
// A jump in the stream's time stamps up to this long is filled with
// silence (or dropped, backwards); longer ones are taken as damaged stamps
// and the samples simply follow on.
constexpr int64_t kMaxGapSeconds = 60;
// This many decode errors in a row end the sound (one alone is skipped:
// the first packet after a seek may be cut).
constexpr int kMaxErrorsInARow = 8;
constexpr int64_t kMillisPerSecond = 1000;

// One sample as a value on the s16 scale.
int32_t SampleAt(PcmSampleType type, const uint8_t* p) {
    constexpr double kFullScale = 32768.0;
    switch (type) {
        case PcmSampleType::kU8: return (int32_t(*p) - 128) * 256;
        case PcmSampleType::kS16: { int16_t v; std::memcpy(&v, p, sizeof v); return v; }
        case PcmSampleType::kS32: { int32_t v; std::memcpy(&v, p, sizeof v); return v >> 16; }
        case PcmSampleType::kS64: { int64_t v; std::memcpy(&v, p, sizeof v); return int32_t(v >> 48); }
        case PcmSampleType::kFloat: {
            float v;
            std::memcpy(&v, p, sizeof v);
            if (!(v == v)) return 0;  // NaN
            return int32_t(std::lround(std::clamp(double(v) * kFullScale, -kFullScale, kFullScale - 1)));
        }
        case PcmSampleType::kDouble: {
            double v;
            std::memcpy(&v, p, sizeof v);
            if (!(v == v)) return 0;
            return int32_t(std::lround(std::clamp(v * kFullScale, -kFullScale, kFullScale - 1)));
        }
    }
    return 0;
}

int SampleBytes(PcmSampleType type) {
    switch (type) {
        case PcmSampleType::kU8: return 1;
        case PcmSampleType::kS16: return 2;
        case PcmSampleType::kS32: case PcmSampleType::kFloat: return 4;
        case PcmSampleType::kS64: case PcmSampleType::kDouble: return 8;
    }
    return 1;
}

bool TypeOf(AVSampleFormat format, PcmSampleType* type, bool* planar) {
    *planar = av_sample_fmt_is_planar(format) != 0;
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: *type = PcmSampleType::kU8; return true;
        case AV_SAMPLE_FMT_S16: *type = PcmSampleType::kS16; return true;
        case AV_SAMPLE_FMT_S32: *type = PcmSampleType::kS32; return true;
        case AV_SAMPLE_FMT_S64: *type = PcmSampleType::kS64; return true;
        case AV_SAMPLE_FMT_FLT: *type = PcmSampleType::kFloat; return true;
        case AV_SAMPLE_FMT_DBL: *type = PcmSampleType::kDouble; return true;
        default: return false;
    }
}

ChannelSide SideOf(const AVChannelLayout& layout, int index) {
    switch (av_channel_layout_channel_from_index(&layout, unsigned(index))) {
        case AV_CHAN_FRONT_LEFT: case AV_CHAN_BACK_LEFT: case AV_CHAN_FRONT_LEFT_OF_CENTER:
        case AV_CHAN_SIDE_LEFT: case AV_CHAN_TOP_FRONT_LEFT: case AV_CHAN_TOP_BACK_LEFT:
        case AV_CHAN_STEREO_LEFT: case AV_CHAN_WIDE_LEFT: case AV_CHAN_SURROUND_DIRECT_LEFT:
        case AV_CHAN_TOP_SIDE_LEFT: case AV_CHAN_BOTTOM_FRONT_LEFT:
            return ChannelSide::kLeft;
        case AV_CHAN_FRONT_RIGHT: case AV_CHAN_BACK_RIGHT: case AV_CHAN_FRONT_RIGHT_OF_CENTER:
        case AV_CHAN_SIDE_RIGHT: case AV_CHAN_TOP_FRONT_RIGHT: case AV_CHAN_TOP_BACK_RIGHT:
        case AV_CHAN_STEREO_RIGHT: case AV_CHAN_WIDE_RIGHT: case AV_CHAN_SURROUND_DIRECT_RIGHT:
        case AV_CHAN_TOP_SIDE_RIGHT: case AV_CHAN_BOTTOM_FRONT_RIGHT:
            return ChannelSide::kRight;
        case AV_CHAN_LOW_FREQUENCY: case AV_CHAN_LOW_FREQUENCY_2:
            return ChannelSide::kDropped;
        case AV_CHAN_NONE: case AV_CHAN_UNKNOWN:
            // A layout that names no positions: one channel is the
            // centre, otherwise they alternate left and right.
            if (layout.nb_channels == 1) return ChannelSide::kCentre;
            return index % 2 == 0 ? ChannelSide::kLeft : ChannelSide::kRight;
        default:
            return ChannelSide::kCentre;
    }
}

}  // namespace

int MovieGain(int volume) { return KitAttenuationGain(kMovieMaxVolume - std::clamp(volume, 0, kMovieMaxVolume)); }

void ConvertPcm(PcmSampleType type, bool planar, const uint8_t* const* planes, int channels,
                const ChannelSide* sides, int frames, int outChannels, int16_t* out) {
    const int bytes = SampleBytes(type);
    int count[3] = {0, 0, 0};  // channels on the left, the right, in the centre
    for (int c = 0; c < channels; ++c)
        if (sides[c] != ChannelSide::kDropped) ++count[int(sides[c])];
    const int left = int(ChannelSide::kLeft), right = int(ChannelSide::kRight), centre = int(ChannelSide::kCentre);
    for (int i = 0; i < frames; ++i) {
        int64_t sum[3] = {0, 0, 0};
        for (int c = 0; c < channels; ++c) {
            if (sides[c] == ChannelSide::kDropped) continue;
            const uint8_t* p = planar ? planes[c] + size_t(i) * bytes : planes[0] + (size_t(i) * channels + c) * bytes;
            sum[int(sides[c])] += SampleAt(type, p);
        }
        // Each side is the mean of its own channels and the centre ones.
        int32_t side[2];
        for (const int s : {left, right}) {
            const int n = count[s] + count[centre];
            side[s] = n > 0 ? int32_t((sum[s] + sum[centre]) / n) : 0;
        }
        if (outChannels == 1) {
            const bool both = count[left] + count[centre] > 0 && count[right] + count[centre] > 0;
            out[i] = int16_t(both ? (side[left] + side[right]) / 2 : side[left] + side[right]);
        } else {
            out[2 * i] = int16_t(side[left]);
            out[2 * i + 1] = int16_t(side[right]);
        }
    }
}

// The audio stream of a movie file, as s16 numbered in movie time.
class MovieSoundDecoder final : public SoundStream {
public:
    bool Open(const std::string& path, int64_t originUs);
    int Rate() const override { return rate_; }
    int Channels() const override { return outChannels_; }
    int64_t Frames() const override { return -1; }
    int Read(int16_t* out, int maxFrames) override;
    bool SeekFrame(int64_t frame) override;

private:
    bool Decode();                  // queues the next decoded frame; false at the end
    bool Queue(const AVFrame& f);   // false when the frame is damage

    InputPtr input_;
    CodecPtr decoder_;
    PacketPtr packet_;
    FramePtr frame_;
    int stream_ = -1;
    AVRational timeBase_{1, 1};
    int rate_ = 0, outChannels_ = 0;
    int64_t originSample_ = 0;  // the first picture's time, in samples of the stream's clock
    std::vector<int16_t> pending_;  // decoded, not yet read
    size_t pendingPos_ = 0;         // frames of pending_ already read
    int64_t silence_ = 0;           // frames of silence to give before pending_
    int64_t next_ = 0;              // movie sample after everything queued
    bool inputEnded_ = false, ended_ = false;
    int errors_ = 0;
    std::vector<const uint8_t*> planes_;
    std::vector<ChannelSide> sides_;
};

bool MovieSoundDecoder::Open(const std::string& path, int64_t originUs) {
    QuietAvLog();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
    input_.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || !codec) return false;
    // Only the sound is read here; the pictures have their own demuxer.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (int(i) != stream_) raw->streams[i]->discard = AVDISCARD_ALL;
    const AVStream* st = raw->streams[stream_];
    decoder_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!decoder_ || !packet_ || !frame_) return false;
    if (avcodec_parameters_to_context(decoder_.get(), st->codecpar) < 0) return false;
    decoder_->thread_count = 1;  // the same samples on every run
    if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) return false;
    rate_ = decoder_->sample_rate;
    const int channels = decoder_->ch_layout.nb_channels;
    if (rate_ < kMinRate || rate_ > kMaxRate || channels < 1 || channels > kMaxChannels) return false;
    outChannels_ = channels == 1 ? 1 : 2;
    timeBase_ = st->time_base;
    if (timeBase_.num <= 0 || timeBase_.den <= 0) return false;
    originSample_ = av_rescale(originUs, rate_, AV_TIME_BASE);
    return true;
}

bool MovieSoundDecoder::Queue(const AVFrame& f) {
    PcmSampleType type;
    bool planar = false;
    const int channels = f.ch_layout.nb_channels;
    if (f.sample_rate != rate_ || channels < 1 || channels > kMaxChannels ||
        !TypeOf(AVSampleFormat(f.format), &type, &planar) || !f.extended_data)
        return false;
    const int n = f.nb_samples;
    if (n <= 0) return true;
    int64_t pts = f.best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = f.pts;
    int64_t start = pts == AV_NOPTS_VALUE ? next_ : av_rescale_q(pts, timeBase_, AVRational{1, rate_}) - originSample_;
    const int64_t maxGap = kMaxGapSeconds * rate_;
    if (start > next_ + maxGap || start < next_ - maxGap) start = next_;
    if (start > next_) {
        silence_ += start - next_;
        next_ = start;
    }
    const int skip = int(std::min<int64_t>(next_ - start, n));
    const int keep = n - skip;
    if (keep <= 0) return true;
    const int bytes = SampleBytes(type);
    planes_.assign(size_t(planar ? channels : 1), nullptr);
    for (size_t c = 0; c < planes_.size(); ++c) {
        if (!f.extended_data[c]) return false;
        planes_[c] = f.extended_data[c] + size_t(skip) * bytes * (planar ? 1 : channels);
    }
    sides_.resize(size_t(channels));
    for (int c = 0; c < channels; ++c) sides_[size_t(c)] = SideOf(f.ch_layout, c);
    const size_t old = pending_.size();
    pending_.resize(old + size_t(keep) * outChannels_);
    ConvertPcm(type, planar, planes_.data(), channels, sides_.data(), keep, outChannels_, pending_.data() + old);
    next_ += keep;
    return true;
}

bool MovieSoundDecoder::Decode() {
    pending_.clear();
    pendingPos_ = 0;
    while (!ended_ && pending_.empty() && silence_ == 0) {
        const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
        if (got == 0) {
            errors_ = 0;
            const bool ok = Queue(*frame_);
            av_frame_unref(frame_.get());
            if (!ok) ended_ = true;
            continue;
        }
        if (got == AVERROR_EOF) {
            ended_ = true;
            break;
        }
        if (got != AVERROR(EAGAIN)) {
            if (++errors_ >= kMaxErrorsInARow) ended_ = true;
            continue;
        }
        if (inputEnded_) {  // flushed and still nothing
            ended_ = true;
            break;
        }
        if (av_read_frame(input_.get(), packet_.get()) < 0) {
            inputEnded_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_ && avcodec_send_packet(decoder_.get(), packet_.get()) < 0 &&
            ++errors_ >= kMaxErrorsInARow)
            ended_ = true;
        av_packet_unref(packet_.get());
    }
    return !pending_.empty() || silence_ > 0;
}

int MovieSoundDecoder::Read(int16_t* out, int maxFrames) {
    int done = 0;
    while (done < maxFrames) {
        if (silence_ > 0) {
            const int n = int(std::min<int64_t>(silence_, maxFrames - done));
            std::fill(out + size_t(done) * outChannels_, out + size_t(done + n) * outChannels_, int16_t(0));
            silence_ -= n;
            done += n;
            continue;
        }
        const size_t have = pending_.size() / size_t(outChannels_) - pendingPos_;
        if (have > 0) {
            const int n = int(std::min<size_t>(have, size_t(maxFrames - done)));
            std::copy_n(pending_.begin() + std::ptrdiff_t(pendingPos_ * outChannels_), size_t(n) * outChannels_,
                        out + size_t(done) * outChannels_);
            pendingPos_ += size_t(n);
            done += n;
            continue;
        }
        if (!Decode()) break;
    }
    return done;
}

bool MovieSoundDecoder::SeekFrame(int64_t frame) {
    if (frame < 0) return false;
    AVFormatContext* in = input_.get();
    const int64_t ts = av_rescale_q(frame + originSample_, AVRational{1, rate_}, timeBase_);
    // The demuxer lands at or before the sample; what comes before it is
    // dropped as it is decoded. Failing that, from the start of the file.
    if (av_seek_frame(in, stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(in, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0) {
        ended_ = true;
        return false;
    }
    avcodec_flush_buffers(decoder_.get());
    pending_.clear();
    pendingPos_ = 0;
    silence_ = 0;
    next_ = frame;
    inputEnded_ = ended_ = false;
    errors_ = 0;
    return true;
}

namespace {

// What the mixer owns: a handle on the movie's decoder, which outlives it.
class SharedSoundStream final : public SoundStream {
public:
    explicit SharedSoundStream(std::shared_ptr<MovieSoundDecoder> d) : d_(std::move(d)) {}
    int Rate() const override { return d_->Rate(); }
    int Channels() const override { return d_->Channels(); }
    int64_t Frames() const override { return d_->Frames(); }
    int Read(int16_t* out, int maxFrames) override { return d_->Read(out, maxFrames); }
    bool SeekFrame(int64_t frame) override { return d_->SeekFrame(frame); }

private:
    std::shared_ptr<MovieSoundDecoder> d_;
};

}  // namespace

MovieSound::MovieSound(std::shared_ptr<MovieSoundDecoder> decoder) : decoder_(std::move(decoder)) {}

MovieSound::~MovieSound() { Stop(); }

std::unique_ptr<MovieSound> MovieSound::Open(const std::string& path, int64_t originUs) {
    auto decoder = std::make_shared<MovieSoundDecoder>();
    if (!decoder->Open(path, originUs)) return nullptr;
    return std::unique_ptr<MovieSound>(new MovieSound(std::move(decoder)));
}

void MovieSound::Start(Kit& kit, int64_t posMs, int volume) {
    Stop();
    if (!KitStartSound(kit, nullptr) || !kit.sound) return;
    if (!decoder_->SeekFrame(av_rescale(std::max<int64_t>(posMs, 0), decoder_->Rate(), kMillisPerSecond))) return;
    set_ = kit.sound;
    Mixer& mixer = kit.sound->mixer;
    id_ = mixer.AddStream(std::make_unique<SharedSoundStream>(decoder_));
    mixer.SetGain(id_, MovieGain(volume));
    mixer.Play(id_, false, false);
}

void MovieSound::Stop() {
    if (auto set = set_.lock(); set && id_) set->mixer.Remove(id_);
    set_.reset();
    id_ = 0;
}

void MovieSound::SetVolume(int volume) {
    if (auto set = set_.lock(); set && id_) set->mixer.SetGain(id_, MovieGain(volume));
}

}  // namespace kove
