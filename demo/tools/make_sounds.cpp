// Makes the sample game's sounds: voices, effects, an ambience loop and
// the quick buttons' sounds, synthesised here and encoded as Ogg Vorbis,
// and a music track as 16-bit PCM (the build codes it as a music track for
// the music archive). The output is the same at every build (fixed stream
// serial numbers, no randomness).
//
//   make_sounds OUTDIR MUSIC.wav   writes OUTDIR/kv_cv/*.ogg,
//                                  OUTDIR/kv_se/*.ogg and MUSIC.wav
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ogg_encode.h"
#include "platform/wav_file.h"

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr float kQuality = 0.3f;

// Samples of one channel, −1..1.
using Samples = std::vector<float>;

// Encodes one or two channels (the same length) as an Ogg Vorbis file.
bool WriteOgg(const std::string& path, const std::vector<Samples>& channels, int serial) {
    std::vector<uint8_t> bytes;
    if (!kove::demo::EncodeOgg(channels, kRate, kQuality, serial, &bytes)) return false;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

Samples Make(double seconds, const std::function<float(double)>& at) {
    Samples s(size_t(seconds * kRate));
    for (size_t k = 0; k < s.size(); ++k) s[k] = at(double(k) / kRate);
    return s;
}

// A voice: a buzzing tone whose pitch rises and falls like a phrase, in
// syllables.
Samples Voice(double pitch, double seconds, int syllables) {
    return Make(seconds, [=](double t) {
        const double phrase = t / seconds;
        const double f = pitch * (1.0 + 0.25 * std::sin(kPi * phrase) - 0.1 * phrase);
        const double syllable = std::fmod(phrase * syllables, 1.0);
        const double envelope = std::sin(kPi * syllable) * std::min(1.0, (seconds - t) * 20.0);
        double v = 0;
        for (int h = 1; h <= 5; ++h) v += std::sin(2 * kPi * f * h * t) / (h * h);
        return float(0.35 * envelope * v);
    });
}

// A bell: decaying partials.
Samples Chime(double pitch, double seconds) {
    return Make(seconds, [=](double t) {
        const double decay = std::exp(-3.0 * t);
        return float(0.4 * decay *
                     (std::sin(2 * kPi * pitch * t) + 0.5 * std::sin(2 * kPi * pitch * 2.76 * t) +
                      0.25 * std::sin(2 * kPi * pitch * 5.4 * t)));
    });
}

// A click for the buttons.
Samples Tick(double pitch) {
    return Make(0.08, [=](double t) { return float(0.5 * std::exp(-60.0 * t) * std::sin(2 * kPi * pitch * t)); });
}

// Wind: noise from a fixed generator through a slowly swept low-pass
// filter; its ends fade into each other so the loop has no seam.
Samples Wind(double seconds) {
    const size_t n = size_t(seconds * kRate);
    Samples s(n);
    uint32_t seed = 12345;
    double low = 0;
    for (size_t k = 0; k < n; ++k) {
        seed = seed * 1664525u + 1013904223u;
        const double white = double(seed >> 8) / double(1u << 24) * 2.0 - 1.0;
        const double t = double(k) / kRate;
        const double cut = 0.02 + 0.015 * std::sin(2 * kPi * t / seconds);
        low += cut * (white - low);
        s[k] = float(1.2 * low);
    }
    const size_t fade = size_t(0.5 * kRate);
    for (size_t k = 0; k < fade; ++k) {
        const float w = float(k) / float(fade);
        s[k] = s[k] * w + s[n - fade + k] * (1 - w);
    }
    s.resize(n - fade);
    return s;
}

// The music: an arpeggio over four chords, a bass an octave below, the
// two voices a little apart in the stereo picture.
std::vector<Samples> Music(double seconds) {
    static constexpr double kChords[4][3] = {{261.63, 329.63, 392.00}, {220.00, 261.63, 329.63},
                                             {174.61, 220.00, 261.63}, {196.00, 246.94, 293.66}};
    constexpr double kNote = 0.25;
    auto voice = [&](double t, bool bass) {
        const int bar = int(t / (kNote * 8)) % 4;
        const int step = int(t / kNote) % 8;
        const double inNote = std::fmod(t, kNote);
        const double f = bass ? kChords[bar][0] / 2 : kChords[bar][step % 3] * (step >= 4 ? 2 : 1);
        const double envelope = std::exp(-(bass ? 2.0 : 6.0) * inNote);
        return 0.22 * envelope * (std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t));
    };
    Samples left = Make(seconds, [&](double t) { return float(voice(t, false) * 0.8 + voice(t, true) * 0.6); });
    Samples right = Make(seconds, [&](double t) { return float(voice(t, false) * 0.6 + voice(t, true) * 0.8); });
    return {left, right};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_sounds OUTDIR MUSIC.wav\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (const char* sub : {"/kv_cv", "/kv_se"}) std::filesystem::create_directories(dir + sub);
    struct Item {
        std::string path;
        std::vector<Samples> channels;
    };
    const std::vector<Item> items = {
        {"/kv_cv/ALICE001.ogg", {Voice(330, 1.6, 5)}},
        {"/kv_cv/ALICE002.ogg", {Voice(350, 1.2, 4)}},
        {"/kv_cv/BOB001.ogg", {Voice(160, 1.4, 4)}},
        {"/kv_se/CHIME.ogg", {Chime(880, 1.5)}},
        {"/kv_se/AMB_WIND.ogg", {Wind(6.5)}},
        {"/kv_se/SSE04.ogg", {Tick(1500)}},
        {"/kv_se/SSE09.ogg", {Tick(900)}},
    };
    int serial = 1;
    for (const Item& item : items) {
        if (!WriteOgg(dir + item.path, item.channels, serial++)) {
            std::fprintf(stderr, "make_sounds: cannot write %s%s\n", dir.c_str(), item.path.c_str());
            return 1;
        }
    }
    // The music as 16-bit stereo PCM.
    const std::vector<Samples> music = Music(16.0);
    kove::PcmSound pcm;
    pcm.rate = kRate;
    pcm.channels = 2;
    for (size_t k = 0; k < music[0].size(); ++k)
        for (const Samples& channel : music)
            pcm.samples.push_back(int16_t(std::lround(std::clamp(channel[k], -1.0f, 1.0f) * 32767)));
    std::string error;
    if (!kove::WriteWavFile(argv[2], pcm, &error)) {
        std::fprintf(stderr, "make_sounds: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
