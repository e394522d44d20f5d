// MPEG-1 movie writer (pictures, and MP2 sound when asked) over FFmpeg's
// encoders and muxer.
#include "platform/movie_encode.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/movie_av.h"

namespace kove {

namespace {

// Stores the message only when the caller passed somewhere to put it, and returns false so each
// failure path is a single return.
bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Closes the output file only if one was opened and the muxer writes through it, then frees the
// context either way, so every early return in EncodeInto releases what was set up so far.
struct OutputCloser {
    void operator()(AVFormatContext* c) const {
        if (!c) return;
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

// Sends one frame (null = flush) and writes every packet the encoder gives.
bool Drain(AVCodecContext* enc, AVFormatContext* out, AVStream* stream, const AVFrame* frame,
           AVPacket* pkt) {
    // A null frame starts the encoder's flush, after which it hands out the pictures it held back.
    if (avcodec_send_frame(enc, frame) < 0) return false;
    for (;;) {
        const int ret = avcodec_receive_packet(enc, pkt);
        // EAGAIN means the encoder wants another frame and EOF means a flush has given its last
        // packet; both end this call as success.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) return false;
        // The encoder stamps packets in its own time base (1/fps or 1/rate); the muxer needs them
        // in the stream's, which need not match.
        av_packet_rescale_ts(pkt, enc->time_base, stream->time_base);
        pkt->stream_index = stream->index;
        if (av_interleaved_write_frame(out, pkt) < 0) return false;
    }
}

// MP2 bit rates: plenty for test tones and quiet sample tracks.
constexpr int64_t kMonoBitRate = 96000, kStereoBitRate = 192000;

// The sound track's encoder: frames of the encoder's fixed size, the last
// one filled out with silence.
struct SoundTrackWriter {
    // Borrowed: the caller's MovieSoundTrack must outlive the writer.
    const MovieSoundTrack* track = nullptr;
    AVStream* stream = nullptr;
    CodecPtr enc;
    FramePtr frame;
    // Counts whole encoder frames, the silent tail of the last one included, so each frame's pts
    // is a multiple of frame_size.
    int64_t written = 0;  // sample frames sent to the encoder

    bool Open(AVFormatContext* out, const MovieSoundTrack& t, std::string* error) {
        track = &t;
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
        if (!codec) return Fail(error, "no MP2 audio encoder");
        stream = avformat_new_stream(out, nullptr);
        enc.reset(avcodec_alloc_context3(codec));
        frame.reset(av_frame_alloc());
        if (!stream || !enc || !frame) return Fail(error, "out of memory");
        // Packed s16 in one plane, because fill is handed a single interleaved buffer of
        // frame_size × channels samples.
        enc->sample_fmt = AV_SAMPLE_FMT_S16;
        enc->sample_rate = t.rate;
        av_channel_layout_default(&enc->ch_layout, t.channels);
        enc->bit_rate = t.channels == 1 ? kMonoBitRate : kStereoBitRate;
        enc->time_base = AVRational{1, t.rate};
        enc->thread_count = 1;
        if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // EncodeUpTo cuts the sound into frames of exactly frame_size, so an encoder that reports
        // no fixed size cannot be fed.
        if (avcodec_open2(enc.get(), codec, nullptr) < 0 || enc->frame_size <= 0)
            return Fail(error, "cannot open the MP2 encoder");
        if (avcodec_parameters_from_context(stream->codecpar, enc.get()) < 0)
            return Fail(error, "cannot set the sound stream parameters");
        stream->time_base = enc->time_base;
        frame->format = enc->sample_fmt;
        frame->nb_samples = enc->frame_size;
        frame->sample_rate = t.rate;
        if (av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0)
            return Fail(error, "out of memory");
        return true;
    }

    // Encodes whole frames up to sample frame `until`; at the end, what is
    // left as well, and flushes.
    bool EncodeUpTo(AVFormatContext* out, AVPacket* pkt, int64_t until, bool last) {
        const int size = enc->frame_size;
        // Example at 44100 Hz and 25 fps with 1152-sample frames: picture 0 needs 1764 samples, so
        // one frame is sent (written 1152); picture 1 needs 3528, so two more go (written 3456).
        // On the last picture the part-frame left over is sent as well.
        while (written + size <= until || (last && written < until)) {
            if (av_frame_make_writable(frame.get()) < 0) return false;
            auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
            // n is smaller than size only for the final part-frame; the zeros written first keep
            // its remainder silent.
            const int n = int(std::min<int64_t>(size, until - written));
            std::fill(samples, samples + size_t(size) * track->channels, int16_t(0));
            track->fill(written, samples, n);
            frame->pts = written;
            if (!Drain(enc.get(), out, stream, frame.get(), pkt)) return false;
            written += size;
        }
        // The encoder is flushed only once, after the last picture's sound.
        return !last || Drain(enc.get(), out, stream, nullptr, pkt);
    }
};

bool EncodeInto(const std::string& path, int w, int h, int fps, int frameCount,
                const MovieFrameWriter& writeFrame, const MovieSoundTrack* sound, std::string* error) {
    QuietAvLog();
    AVFormatContext* raw = nullptr;
    // The "mpeg" muxer is asked for by name, so the file is an MPEG program stream whatever the
    // path's extension.
    if (avformat_alloc_output_context2(&raw, nullptr, "mpeg", path.c_str()) < 0 || !raw)
        return Fail(error, "no MPEG muxer");
    OutputPtr out(raw);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!codec) return Fail(error, "no MPEG-1 video encoder");
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    CodecPtr enc(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr pkt(av_packet_alloc());
    if (!stream || !enc || !frame || !pkt) return Fail(error, "out of memory");

    enc->width = w;
    enc->height = h;
    enc->time_base = AVRational{1, fps};
    enc->framerate = AVRational{fps, 1};
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // A key picture at least every 12 pictures with up to two B-pictures between references;
    // B-pictures make the encoder hold pictures back, which is why the loop ends with a flush.
    enc->gop_size = 12;
    enc->max_b_frames = 2;
    enc->thread_count = 1;
    // Constant quantiser: sharp enough for flat generated shapes; the bit
    // rate is only what the stream header states.
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // With AV_CODEC_FLAG_QSCALE this quality is the quantiser in lambda units; each frame repeats
    // it, because that flag makes the encoder read the quality from every frame.
    enc->global_quality = FF_QP2LAMBDA * 3;
    // Example: 320×240 at 25 fps states 960000 bits a second.
    enc->bit_rate = int64_t(w) * h * fps / 2;
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) return Fail(error, "cannot open the encoder");
    if (avcodec_parameters_from_context(stream->codecpar, enc.get()) < 0)
        return Fail(error, "cannot set the stream parameters");
    stream->time_base = enc->time_base;
    SoundTrackWriter audio;
    // The sound stream is added here, before the header is written, because the muxer needs every
    // stream when it writes the header.
    if (sound && !audio.Open(out.get(), *sound, error)) return false;
    // Sample frames of sound up to the end of picture i.
    const auto soundUntil = [&](int i) { return sound ? int64_t(sound->rate) * (i + 1) / fps : 0; };

    frame->format = enc->pix_fmt;
    frame->width = w;
    frame->height = h;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return Fail(error, "out of memory");
    // Same size in and out; the even sides checked in EncodeMovieWith suit the half-size colour
    // planes of 4:2:0.
    SwsPtr sws(sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                              nullptr, nullptr, nullptr));
    if (!sws) return Fail(error, "no colour converter");

    // The file is created only after every encoder and the converter have opened.
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
        return Fail(error, "cannot create " + path);
    if (avformat_write_header(out.get(), nullptr) < 0) return Fail(error, "cannot write " + path);

    std::vector<uint32_t> bgra(size_t(w) * size_t(h));
    for (int i = 0; i < frameCount; ++i) {
        // Each picture starts from the same fill, so the frame writer need only draw what it wants
        // and earlier pictures never show through.
        std::fill(bgra.begin(), bgra.end(), 0xFF000000u);
        // The stride passed is in pixels (w), not bytes.
        writeFrame(i, bgra.data(), w);
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame a buffer of its own before it is overwritten.
        if (av_frame_make_writable(frame.get()) < 0) return Fail(error, "out of memory");
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(bgra.data())};
        const int srcStride[1] = {w * 4};
        sws_scale(sws.get(), src, srcStride, 0, h, frame->data, frame->linesize);
        // pts counts pictures, in the 1/fps time base.
        frame->pts = i;
        frame->quality = enc->global_quality;
        if (!Drain(enc.get(), out.get(), stream, frame.get(), pkt.get()))
            return Fail(error, "encoding failed at frame " + std::to_string(i));
        // Sound is encoded after each picture up to that picture's end, so the muxer receives both
        // streams in step.
        if (sound && !audio.EncodeUpTo(out.get(), pkt.get(), soundUntil(i), i + 1 == frameCount))
            return Fail(error, "sound encoding failed at frame " + std::to_string(i));
    }
    // Only the video is flushed here; the sound was flushed inside EncodeUpTo on the last picture.
    if (!Drain(enc.get(), out.get(), stream, nullptr, pkt.get()))
        return Fail(error, "encoding failed at the end");
    if (av_write_trailer(out.get()) < 0) return Fail(error, "cannot finish " + path);
    // Closed here so a close failure is reported; OutputCloser then finds pb null and closes
    // nothing twice.
    if (avio_closep(&out->pb) < 0) return Fail(error, "cannot close " + path);
    return true;
}

bool EncodeMovieWith(const std::string& path, int w, int h, int fps, int frameCount,
                     const MovieFrameWriter& writeFrame, const MovieSoundTrack* sound, std::string* error) {
    if (w < 16 || h < 16 || w > 4096 || h > 4096 || w % 2 || h % 2)
        return Fail(error, "movie size must be even and 16..4096 a side");
    if (fps != 24 && fps != 25 && fps != 30 && fps != 50 && fps != 60)
        return Fail(error, "frame rate must be 24, 25, 30, 50 or 60");
    if (frameCount < 1) return Fail(error, "a movie needs at least one frame");
    if (!writeFrame) return Fail(error, "no frame writer");
    if (sound) {
        // The sample rates MPEG-1 Layer II allows.
        constexpr int kMp2Rates[] = {32000, 44100, 48000};  // MPEG-1 Layer II
        if (std::find(std::begin(kMp2Rates), std::end(kMp2Rates), sound->rate) == std::end(kMp2Rates))
            return Fail(error, "sound rate must be 32000, 44100 or 48000");
        if (sound->channels != 1 && sound->channels != 2) return Fail(error, "sound must be mono or stereo");
        if (!sound->fill) return Fail(error, "no sound writer");
    }
    if (EncodeInto(path, w, h, fps, frameCount, writeFrame, sound, error)) return true;
    // Any failure inside EncodeInto deletes the file at path, so no half-written movie is left
    // behind.
    std::remove(path.c_str());
    return false;
}

}  // namespace

// The same movie with no sound stream.
bool EncodeMovie(const std::string& path, int w, int h, int fps, int frameCount,
                 const MovieFrameWriter& writeFrame, std::string* error) {
    return EncodeMovieWith(path, w, h, fps, frameCount, writeFrame, nullptr, error);
}

bool EncodeMovie(const std::string& path, int w, int h, int fps, int frameCount,
                 const MovieFrameWriter& writeFrame, const MovieSoundTrack& sound, std::string* error) {
    return EncodeMovieWith(path, w, h, fps, frameCount, writeFrame, &sound, error);
}

}  // namespace kove
