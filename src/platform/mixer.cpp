/*
 * Mixes every playing source into a 32-bit stereo accumulator, then saturates it to s16. Render
 * walks the output in kMixFrames pieces. For each playing source, MixSource refills a streamed
 * window through Fill, wraps or stops the source at its end, and hands each run it can mix to
 * MixRun::Mix, which interpolates and applies the gain. Sources sit in a map keyed by ids from
 * Insert. Every public call locks mutex_, while Find, Seek, Fill and MixSource assume the lock is
 * already held. A position is a whole frame pos plus a remainder rem in 1/kRate steps, so stepping
 * never drifts.
 */
#include "platform/mixer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kove {

namespace {

// Frames a stream is asked for at a time.
constexpr int kStreamChunkFrames = 4096;
// Interpolation weights are Q16.
constexpr int kWeightBits = 16;
// Gain is Q15, so kUnityGain (32768) times v, shifted right by 15, gives back v.
constexpr int kGainBits = 15;

// Sums beyond s16 clip rather than wrap; for example, 40000 becomes 32767.
int16_t Saturate(int32_t v) {
    return static_cast<int16_t>(std::clamp<int32_t>(v, std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
}

// Mixes one source's frames [pos, limit) of a window (as many as fit in
// `frames` output frames) into acc, moving pos and rem on.
struct MixRun {
    const int16_t* samples;  // the window's first frame
    // start is the source frame of samples[0]. end is one past the last held frame, and limit is
    // the first frame this run may not mix.
    int64_t start, end, limit;
    int32_t gain;
    int32_t* acc;
    int frames;

    template <int Channels, bool Resample>
    int Mix(int64_t& pos, int64_t& rem, int64_t step, int64_t stepRem) const {
        // rem / kRate as a Q16 weight, by a multiply (rem < kRate keeps it
        // below 1).
        constexpr int64_t kRemToWeight = ((int64_t(1) << 32) + Mixer::kRate - 1) / Mixer::kRate;
        // Stops when the output is full or pos reaches limit. The count it returns lets MixSource
        // refill the window or wrap, then carry on.
        int done = 0;
        for (; done < frames && pos < limit; ++done) {
            const int16_t* a = samples + (pos - start) * Channels;
            int32_t v[2];
            if constexpr (Resample) {
                const int16_t* b = pos + 1 < end ? a + Channels : a;  // the last frame holds
                // With rem = 22050 (half a frame), kRemToWeight is 97392. 22050 * 97392 >> 16
                // gives 32768, which is 0.5 in Q16.
                const int32_t weight = static_cast<int32_t>((rem * kRemToWeight) >> (32 - kWeightBits));
                for (int c = 0; c < Channels; ++c)
                    v[c] = a[c] + static_cast<int32_t>((int64_t(b[c] - a[c]) * weight) >> kWeightBits);
                // For a 22050 Hz source, step is 0 and stepRem is 22050, so pos moves on every
                // second output frame. For 48000 Hz, step is 1 and stepRem is 3900.
                pos += step;
                rem += stepRem;
                if (rem >= Mixer::kRate) {
                    rem -= Mixer::kRate;
                    ++pos;
                }
            } else {
                for (int c = 0; c < Channels; ++c) v[c] = a[c];
                ++pos;
            }
            if constexpr (Channels == 1) v[1] = v[0];
            // Sums stay in int32 here; clipping happens only once, in Render.
            acc[2 * done] += (v[0] * gain) >> kGainBits;
            acc[2 * done + 1] += (v[1] * gain) >> kGainBits;
        }
        return done;
    }
};

}  // namespace

int PcmStream::Read(int16_t* out, int maxFrames) {
    // Clamps the count to the frames left. A negative maxFrames reads nothing.
    int64_t n = std::clamp<int64_t>(pcm_.Frames() - pos_, 0, std::max(maxFrames, 0));
    std::memcpy(out, pcm_.samples.data() + pos_ * pcm_.channels, size_t(n * pcm_.channels) * sizeof(int16_t));
    pos_ += n;
    return static_cast<int>(n);
}

bool PcmStream::SeekFrame(int64_t frame) {
    // Seeking exactly to Frames() is allowed; the next Read then returns 0.
    if (frame < 0 || frame > pcm_.Frames()) return false;
    pos_ = frame;
    return true;
}

int Mixer::Insert(Source s) {
    std::lock_guard lock(mutex_);
    sources_.emplace(next_, std::move(s));
    // Ids start at 1 and only go up, so AddBuffer's failure value 0 is never a valid id.
    return next_++;
}

Mixer::Source Mixer::FromPcm(PcmSound pcm) {
    Source s;
    s.rate = pcm.rate;
    s.channels = pcm.channels;
    // A PCM source holds its whole sound as its window, with atEnd set, so it never needs a stream
    // or Fill.
    s.window.count = pcm.Frames();
    s.window.samples = std::move(pcm.samples);
    s.window.atEnd = true;
    return s;
}

int Mixer::AddSound(PcmSound pcm) { return Insert(FromPcm(std::move(pcm))); }

int Mixer::AddStream(std::unique_ptr<SoundStream> stream) {
    Source s;
    s.rate = stream->Rate();
    s.channels = stream->Channels();
    s.stream = std::move(stream);
    return Insert(std::move(s));
}

int Mixer::AddBuffer(int rate, int channels, int64_t frames) {
    // Four seconds of the fastest stereo a buffer may hold is far below
    // this; the cap keeps a bad size from allocating without end.
    constexpr int64_t kMaxBufferFrames = int64_t(kRate) * 60;
    if (rate <= 0 || channels < 1 || channels > kChannels || frames <= 0 || frames > kMaxBufferFrames) return 0;
    Source s = FromPcm(PcmSound{std::vector<int16_t>(size_t(frames * channels), 0), rate, channels});
    s.buffer = true;
    return Insert(std::move(s));
}

bool Mixer::Write(int id, int64_t at, const int16_t* samples, int64_t frames) {
    std::lock_guard lock(mutex_);
    Source* s = Find(id);
    // The range is checked as at > count - frames rather than at + frames > count. For example,
    // with count 100 and frames 30, at may go up to 70.
    if (!s || !s->buffer || at < 0 || frames < 0 || at > s->window.count - frames) return false;
    std::copy_n(samples, frames * s->channels, s->window.samples.begin() + at * s->channels);
    return true;
}

int64_t Mixer::Position(int id) {
    std::lock_guard lock(mutex_);
    Source* s = Find(id);
    return s ? s->pos : -1;
}

void Mixer::Remove(int id) {
    std::lock_guard lock(mutex_);
    sources_.erase(id);
}

Mixer::Source* Mixer::Find(int id) {
    auto it = sources_.find(id);
    return it == sources_.end() ? nullptr : &it->second;
}

bool Mixer::Play(int id, bool loop, bool fromStart) {
    std::lock_guard lock(mutex_);
    Source* s = Find(id);
    if (!s) return false;
    if (fromStart) Seek(*s, 0);
    s->loop = loop;
    s->playing = true;
    return true;
}

void Mixer::Stop(int id) {
    std::lock_guard lock(mutex_);
    if (Source* s = Find(id)) s->playing = false;
}

bool Mixer::Playing(int id) {
    std::lock_guard lock(mutex_);
    Source* s = Find(id);
    return s && s->playing;
}

void Mixer::SetGain(int id, int gainQ15) {
    std::lock_guard lock(mutex_);
    if (Source* s = Find(id)) s->gain = std::clamp(gainQ15, 0, kUnityGain);
}

void Mixer::SetLoopStart(int id, int64_t frame) {
    std::lock_guard lock(mutex_);
    Source* s = Find(id);
    if (!s) return;
    int64_t total = s->stream ? s->stream->Frames() : s->window.count;
    // A frame past a known length becomes 0. An unknown length (-1) accepts any non-negative
    // frame.
    s->loopStart = frame < 0 || (total >= 0 && frame >= total) ? 0 : frame;
}

bool Mixer::Describe(int id, int* rate, int64_t* frames, int* channels) {
    std::lock_guard lock(mutex_);
    Source* s = Find(id);
    if (!s) return false;
    if (rate) *rate = s->rate;
    if (channels) *channels = s->channels;
    if (frames) *frames = s->stream ? s->stream->Frames() : s->window.count;
    return true;
}

void Mixer::Seek(Source& s, int64_t frame) {
    s.pos = frame;
    s.rem = 0;
    Window& w = s.window;
    // In-memory sources, and streams whose window already holds the frame, only move the position.
    // Otherwise the window is dropped and the stream seeks; a failed seek sets atEnd, so mixing
    // stops at the end.
    if (!s.stream || (frame >= w.start && frame < w.start + w.count)) return;
    w.samples.clear();
    w.start = frame;
    w.count = 0;
    w.atEnd = !s.stream->SeekFrame(frame);
}

bool Mixer::Fill(Source& s) {
    Window& w = s.window;
    // Keep the frames from the current one on; earlier ones are done.
    int64_t keep = std::clamp<int64_t>(s.pos - w.start, 0, w.count);
    w.samples.erase(w.samples.begin(), w.samples.begin() + keep * s.channels);
    w.start += keep;
    w.count -= keep;
    size_t old = w.samples.size();
    // Grows by one chunk, then shrinks to what Read delivered. The clamp keeps a bad count from
    // Read inside that chunk.
    w.samples.resize(old + size_t(kStreamChunkFrames) * s.channels);
    int got = std::clamp(s.stream->Read(w.samples.data() + old, kStreamChunkFrames), 0, kStreamChunkFrames);
    w.samples.resize(old + size_t(got) * s.channels);
    w.count += got;
    if (got == 0) w.atEnd = true;
    return got > 0;
}

void Mixer::MixSource(Source& s, int32_t* acc, int frames) {
    const int64_t step = s.rate / kRate, stepRem = s.rate % kRate;
    const int ch = s.channels;
    // A non-positive rate, or a channel count other than 1 or 2, cannot be mixed, so the source is
    // stopped instead.
    if (s.rate <= 0 || ch < 1 || ch > 2) {
        s.playing = false;
        return;
    }
    int done = 0;
    // Prevents an endless loop when a wrap yields no mixed frame before the next end is reached.
    bool wrappedSinceOutput = false;
    while (done < frames && s.playing) {
        Window& w = s.window;
        int64_t end = w.start + w.count;
        // Interpolation wants the next frame too, when there is one.
        if (s.pos + 1 >= end && !w.atEnd) {
            Fill(s);
            continue;
        }
        if (s.pos >= end) {
            // A loop start at or beyond the end falls back to 0.
            const int64_t loopStart = s.loopStart < end ? s.loopStart : 0;
            if (!s.loop || end - loopStart <= 0 || wrappedSinceOutput) {
                // Played to its end: the next play starts at the start.
                s.playing = false;
                Seek(s, 0);
                break;
            }
            int64_t rem = s.rem;
            // The overshoot folds into the loop region. For example, with end 1000, loopStart 200
            // and pos 1003, the source seeks to 200 + 3 % 800, which is 203. rem is restored
            // because Seek clears it.
            Seek(s, loopStart + (s.pos - end) % (end - loopStart));
            s.rem = rem;
            wrappedSinceOutput = true;
            continue;
        }
        // A stream that may still grow holds back its last frame, so interpolation always has the
        // following frame.
        const int64_t limit = w.atEnd ? end : end - 1;
        const MixRun run{w.samples.data(), w.start, end, limit, s.gain, acc + 2 * done, frames - done};
        // Sources at kRate with no fraction copy frames directly, without interpolation.
        const bool resample = s.rate != kRate || s.rem != 0;
        const int mixed = ch == 1 ? (resample ? run.Mix<1, true>(s.pos, s.rem, step, stepRem)
                                              : run.Mix<1, false>(s.pos, s.rem, step, stepRem))
                                  : (resample ? run.Mix<2, true>(s.pos, s.rem, step, stepRem)
                                              : run.Mix<2, false>(s.pos, s.rem, step, stepRem));
        if (mixed > 0) wrappedSinceOutput = false;
        done += mixed;
    }
}

void Mixer::Render(int16_t* out, int frames) {
    std::lock_guard lock(mutex_);
    // A piece at a time through the fixed accumulator, so that rendering
    // never allocates (the sound device's callback calls this); each
    // source carries its position from one piece to the next.
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kMixFrames);
        // Only the part this piece uses is cleared; every source then adds into it.
        std::fill_n(acc_.begin(), n * kChannels, 0);
        for (auto& [id, s] : sources_)
            if (s.playing) MixSource(s, acc_.data(), n);
        for (int i = 0; i < n * kChannels; ++i) out[size_t(done) * kChannels + size_t(i)] = Saturate(acc_[size_t(i)]);
        done += n;
    }
}

}  // namespace kove
