// Movie playback into graph images with FFmpeg's demuxers and decoders.
//
// Each open movie keeps its demuxer, video decoder and colour converter.
// The position of a playing movie is the kit clock since it was started
// plus where it started; bringing it up to date decodes every frame up to
// that position and converts only the last one into the graph image, so a
// late update skips frames instead of falling further behind.
//
// A movie with an audio stream also plays it through the kit's mixer
// (movie_audio.h): every start, seek and loop puts the sound where the
// pictures are, and a pause or stop takes it out.
#include "platform/movie.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include "platform/kit_internal.h"
#include "platform/movie_audio.h"
#include "platform/movie_av.h"

namespace kove {

void QuietAvLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

namespace {

// Frames of an unstated rate are taken to last this long.
constexpr int64_t kDefaultFrameMs = 33;
// Behind by more than this many frames, the decoder skips the frames that
// are not references (B-frames).
constexpr int64_t kLateFrames = 4;

struct Movie {
    InputPtr input;
    CodecPtr decoder;
    SwsPtr convert;
    PacketPtr packet;
    FramePtr work;       // the frame the decoder fills
    FramePtr due;        // the newest frame whose time has come, not yet shown
    int stream = -1;
    int w = 0, h = 0;
    AVRational timeBase{1, 1000};
    int64_t originPts = 0;     // pts of the first frame: movie time 0
    int64_t frameMs = kDefaultFrameMs;
    int64_t lastFrameMs = -1;  // time of the newest frame decoded since the start or a rewind

    bool playing = false;
    bool loop = false;
    int startClock = 0;     // kit clock when play started
    int64_t basePos = 0;    // movie time at startClock (or while paused)
    bool workPending = false;  // `work` holds a frame still in the future
    int64_t workMs = 0;
    bool dueValid = false;
    int64_t dueMs = 0;
    bool inputEnded = false;    // the demuxer gave its last packet
    bool decoderEnded = false;  // ... and the decoder its last frame
    int volume = kMovieMaxVolume;
    std::unique_ptr<MovieSound> sound;  // null for a movie without sound
};

}  // namespace

struct MovieSet {
    std::map<KitGraphHandle, std::unique_ptr<Movie>> movies;
};

namespace {

MovieSet& Movies(Kit& kit) {
    if (!kit.movies) kit.movies = std::make_shared<MovieSet>();
    return *kit.movies;
}

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

int64_t FrameTimeMs(Movie& m, const AVFrame* f) {
    int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = f->pts;
    if (pts == AV_NOPTS_VALUE) return m.lastFrameMs < 0 ? 0 : m.lastFrameMs + m.frameMs;
    return av_rescale_q(pts - m.originPts, m.timeBase, AVRational{1, 1000});
}

// Gets the next decoded frame into m.work; false at the end of the movie
// (a damaged packet is skipped, not fatal).
bool NextFrame(Movie& m) {
    for (;;) {
        const int got = avcodec_receive_frame(m.decoder.get(), m.work.get());
        if (got == 0) return true;
        if (got != AVERROR(EAGAIN)) {
            m.decoderEnded = true;
            return false;
        }
        if (m.inputEnded) {  // flushed and still nothing
            m.decoderEnded = true;
            return false;
        }
        const int read = av_read_frame(m.input.get(), m.packet.get());
        if (read < 0) {
            m.inputEnded = true;
            avcodec_send_packet(m.decoder.get(), nullptr);
            continue;
        }
        if (m.packet->stream_index == m.stream) avcodec_send_packet(m.decoder.get(), m.packet.get());
        av_packet_unref(m.packet.get());
    }
}

// Copies the pending due frame into the graph image.
void ShowDue(Kit& kit, KitGraphHandle graph, Movie& m) {
    if (!m.dueValid) return;
    m.dueValid = false;
    Image* img = kit.graph.Get(graph);
    const AVFrame* f = m.due.get();
    if (!img || img->w != m.w || img->h != m.h || f->width != m.w || f->height != m.h) return;
    m.convert.reset(sws_getCachedContext(m.convert.release(), f->width, f->height,
                                         AVPixelFormat(f->format), m.w, m.h, AV_PIX_FMT_BGRA,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m.convert) return;
    uint8_t* dst[1] = {img->data.data()};
    const int dstStride[1] = {img->pitch};
    sws_scale(m.convert.get(), f->data, f->linesize, 0, f->height, dst, dstStride);
    // The frame is opaque whatever the converter left in the alpha bytes.
    for (int y = 0; y < img->h; ++y) {
        uint32_t* row = img->Row32(y);
        for (int x = 0; x < img->w; ++x) row[x] |= 0xFF000000u;
    }
    av_frame_unref(m.due.get());
}

// Decodes up to movie time posMs and shows the newest frame due.
void AdvanceTo(Kit& kit, KitGraphHandle graph, Movie& m, int64_t posMs) {
    for (;;) {
        if (!m.workPending) {
            // Far behind (a long frame, a jump forward): frames no other
            // frame refers to are not decoded at all until close again.
            const bool late = posMs - m.lastFrameMs > kLateFrames * m.frameMs;
            m.decoder->skip_frame = late ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            if (m.decoderEnded || !NextFrame(m)) break;
            m.workMs = FrameTimeMs(m, m.work.get());
            m.lastFrameMs = std::max(m.lastFrameMs, m.workMs);
            m.workPending = true;
        }
        if (m.workMs > posMs) break;
        av_frame_unref(m.due.get());
        av_frame_move_ref(m.due.get(), m.work.get());
        m.dueValid = true;
        m.dueMs = m.workMs;
        m.workPending = false;
    }
    ShowDue(kit, graph, m);
}

int64_t Position(Kit& kit, const Movie& m) {
    if (!m.playing) return m.basePos;
    return m.basePos + std::max(0, KitMsDiff(KitNowMs(kit), m.startClock));
}

// The sound follows the pictures: playing from their position, or out of
// the mixer while they stand still.
void SyncSound(Kit& kit, Movie& m) {
    if (!m.sound) return;
    if (m.playing)
        m.sound->Start(kit, Position(kit, m), m.volume);
    else
        m.sound->Stop();
}

// Back to the first frame: the demuxer to the start, the decoder emptied.
bool Rewind(Movie& m) {
    AVFormatContext* in = m.input.get();
    if (av_seek_frame(in, m.stream, m.originPts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(in, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0)
        return false;
    avcodec_flush_buffers(m.decoder.get());
    av_frame_unref(m.work.get());
    av_frame_unref(m.due.get());
    m.workPending = m.dueValid = false;
    m.inputEnded = m.decoderEnded = false;
    m.lastFrameMs = -1;
    return true;
}

// Moves to movie time ms: rewinds and decodes forward when going back (or
// after the end), otherwise just decodes forward.
void SeekTo(Kit& kit, KitGraphHandle graph, Movie& m, int64_t ms) {
    if (ms < Position(kit, m) || m.decoderEnded) {
        if (!Rewind(m)) m.decoderEnded = m.inputEnded = true;
    }
    m.basePos = ms;
    m.startClock = KitNowMs(kit);
    AdvanceTo(kit, graph, m, ms);
    SyncSound(kit, m);
}

bool Ended(const Movie& m, int64_t posMs) {
    return m.decoderEnded && !m.workPending && posMs >= m.lastFrameMs + m.frameMs;
}

// Brings a movie to the kit clock; a movie that ran out stops (or starts
// again from the beginning when it loops).
void Update(Kit& kit, KitGraphHandle graph, Movie& m) {
    if (!m.playing) return;
    const int64_t pos = Position(kit, m);
    AdvanceTo(kit, graph, m, pos);
    if (!Ended(m, pos)) return;
    if (m.loop) {
        SeekTo(kit, graph, m, 0);
        return;
    }
    m.playing = false;
    m.basePos = pos;
    SyncSound(kit, m);
}

// The movie behind a graph handle, brought up to date; null when the
// handle is not a movie (or its image was deleted, which forgets it).
Movie* Find(Kit& kit, KitGraphHandle graph) {
    if (!kit.movies) return nullptr;
    auto& movies = kit.movies->movies;
    auto it = movies.find(graph);
    if (it == movies.end()) return nullptr;
    if (!kit.graph.Get(graph)) {
        movies.erase(it);
        return nullptr;
    }
    Update(kit, graph, *it->second);
    return it->second.get();
}

bool OpenInto(Movie& m, const std::string& path, std::string* error) {
    QuietAvLog();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return Fail(error, "cannot open movie " + path);
    m.input.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return Fail(error, "cannot read movie " + path);
    const AVCodec* codec = nullptr;
    m.stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (m.stream < 0 || !codec) return Fail(error, "no video in movie " + path);
    const AVStream* st = raw->streams[m.stream];
    const AVCodecParameters* par = st->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxImageSide ||
        par->height > kMaxImageSide)
        return Fail(error, "movie frames too large or empty: " + path);
    // Only the pictures are read here; the sound has its own demuxer.
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (int(i) != m.stream) raw->streams[i]->discard = AVDISCARD_ALL;
    m.decoder.reset(avcodec_alloc_context3(codec));
    m.packet.reset(av_packet_alloc());
    m.work.reset(av_frame_alloc());
    m.due.reset(av_frame_alloc());
    if (!m.decoder || !m.packet || !m.work || !m.due) return Fail(error, "out of memory");
    if (avcodec_parameters_to_context(m.decoder.get(), par) < 0)
        return Fail(error, "bad video parameters in " + path);
    // One thread: decoding keeps to the engine's core and frames come out
    // in the same order on every run.
    m.decoder->thread_count = 1;
    if (avcodec_open2(m.decoder.get(), codec, nullptr) < 0)
        return Fail(error, "cannot decode movie " + path);
    m.w = par->width;
    m.h = par->height;
    m.timeBase = st->time_base;
    const AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        m.frameMs = std::clamp<int64_t>(av_rescale(1000, rate.den, rate.num), 1, 10000);
    // The first frame fixes movie time 0 and proves the file decodes.
    if (!NextFrame(m)) return Fail(error, "no frame could be decoded from " + path);
    if (m.work->width != m.w || m.work->height != m.h)
        return Fail(error, "movie frame size differs from its header: " + path);
    int64_t pts = m.work->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = m.work->pts;
    m.originPts = pts == AV_NOPTS_VALUE ? 0 : pts;
    m.workMs = 0;
    m.lastFrameMs = 0;
    m.workPending = true;
    // The sound gets a demuxer of its own, only when there is sound.
    const AVStream* const* streams = m.input->streams;
    if (std::any_of(streams, streams + m.input->nb_streams,
                    [](const AVStream* s) { return s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }))
        m.sound = MovieSound::Open(path, av_rescale_q(m.originPts, m.timeBase, AV_TIME_BASE_Q));
    return true;
}

}  // namespace

bool IsMoviePath(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kExtensions[] = {"mpg", "mpeg", "m1v", "mp4", "avi",
                                              "ogv", "webm", "mkv", "wmv"};
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&](const char* e) { return ext == e; });
}

void MovieUpdateAll(Kit& kit) {
    if (!kit.movies) return;
    auto& movies = kit.movies->movies;
    for (auto it = movies.begin(); it != movies.end();) {
        if (!kit.graph.Get(it->first)) {
            it = movies.erase(it);
            continue;
        }
        Update(kit, it->first, *it->second);
        ++it;
    }
}

KitGraphHandle KitOpenMovie(Kit& kit, const std::string& path, std::string* error) {
    auto movie = std::make_unique<Movie>();
    if (!OpenInto(*movie, path, error)) return kKitNoGraph;
    const KitGraphHandle graph = KitCreateEmptyImage(kit, movie->w, movie->h, 0);
    if (graph == kKitNoGraph) {
        Fail(error, "out of memory for movie " + path);
        return kKitNoGraph;
    }
    AdvanceTo(kit, graph, *movie, 0);
    Movies(kit).movies[graph] = std::move(movie);
    return graph;
}

int KitPlayMovieToImage(Kit& kit, KitGraphHandle graph, int playType, int) {
    Movie* m = Find(kit, graph);
    if (!m) return -1;
    m->loop = (playType & 2) != 0;
    if (!m->playing) {
        m->playing = true;
        m->startClock = KitNowMs(kit);
        SyncSound(kit, *m);
    }
    return 0;
}

int KitPauseMovie(Kit& kit, KitGraphHandle graph, int) {
    Movie* m = Find(kit, graph);
    if (!m) return -1;
    m->basePos = Position(kit, *m);
    m->playing = false;
    SyncSound(kit, *m);
    return 0;
}

int KitSeekMovie(Kit& kit, KitGraphHandle graph, int timeMs) {
    Movie* m = Find(kit, graph);
    if (!m) return -1;
    SeekTo(kit, graph, *m, std::max(0, timeMs));
    return 0;
}

int KitMovieState(Kit& kit, KitGraphHandle graph) {
    const Movie* m = Find(kit, graph);
    if (!m) return -1;
    return m->playing ? 1 : 0;
}

int KitMovieTellMs(Kit& kit, KitGraphHandle graph) {
    const Movie* m = Find(kit, graph);
    if (!m) return -1;
    return int(std::min<int64_t>(Position(kit, *m), INT32_MAX));
}

int KitSetMovieVolume(Kit& kit, int volume, KitGraphHandle graph) {
    Movie* m = Find(kit, graph);
    if (!m) return -1;
    m->volume = std::clamp(volume, 0, kMovieMaxVolume);
    if (m->sound) m->sound->SetVolume(m->volume);
    return 0;
}

int KitMovieVolume(Kit& kit, KitGraphHandle graph) {
    const Movie* m = Find(kit, graph);
    return m ? m->volume : -1;
}

namespace {

// Keys and buttons held now, to tell a new press from one held since
// before the movie.
struct HeldInput {
    uint8_t keys[256] = {};
    int buttons = 0;
};

HeldInput ReadHeld(Kit& kit) {
    HeldInput h;
    KitAllKeys(kit, h.keys);
    h.buttons = KitMouseButtons(kit);
    return h;
}

bool NewPress(const HeldInput& before, const HeldInput& now) {
    if (now.buttons & ~before.buttons) return true;
    for (int i = 0; i < 256; ++i)
        if (now.keys[i] && !before.keys[i]) return true;
    return false;
}

}  // namespace

int KitPlayMovieFullscreen(Kit& kit, const std::string& path, double scale, int flag,
                           std::string* error, const std::function<void()>& eachFrame, int volume) {
    const KitGraphHandle graph = KitOpenMovie(kit, path, error);
    if (graph == kKitNoGraph) return -1;
    KitSetMovieVolume(kit, volume, graph);
    const DrawState saved = kit.draw;
    const bool cancellable = flag == 0;
    const double s = std::clamp(scale, 0.01, 1.0);
    HeldInput held = ReadHeld(kit);
    KitPlayMovieToImage(kit, graph, 0, 0);
    while (KitMovieState(kit, graph) == 1) {
        if (KitProcessMessages(kit) < 0) break;
        const HeldInput now = ReadHeld(kit);
        if (cancellable && NewPress(held, now)) break;
        held = now;
        kit.draw = DrawState{};
        kit.draw.filterMode = 1;
        KitClearDrawTarget(kit);
        const int w = int(kit.backBuffer.w * s), h = int(kit.backBuffer.h * s);
        KitDrawImageStretched(kit, 0, 0, w, h, graph, 0);
        if (eachFrame) eachFrame();
        KitFlip(kit);
    }
    KitDeleteImage(kit, graph, 0);
    if (kit.movies) kit.movies->movies.erase(graph);
    kit.draw = saved;
    return 0;
}

}  // namespace kove
