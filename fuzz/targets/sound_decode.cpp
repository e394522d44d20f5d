// Fuzzes the sound decoders (whole and streamed) and plays what decodes
// through the mixer for a moment.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sound_decode.h"

namespace {

// Frames rendered in each mixer run; each output buffer holds this many frames times the mixer's
// channel count.
constexpr int kPlayFrames = 2048;

// Prints the broken rule to stderr before aborting, so the crash report says which check failed.
void Require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "sound_decode: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    kove::PcmSound pcm;
    std::string error;
    if (kove::DecodeSound(bytes, &pcm, &error)) {
        Require(pcm.channels == 1 || pcm.channels == 2, "decoded a sound of neither one nor two channels");
        Require(pcm.rate > 0, "decoded a sound without a rate");
        // Samples must divide evenly into frames: for example, 5 samples in stereo would leave
        // half a frame.
        Require(pcm.samples.size() % size_t(pcm.channels) == 0, "decoded a partial frame");
        kove::Mixer mixer;
        int id = mixer.AddSound(std::move(pcm));
        mixer.SetLoopStart(id, 1);
        mixer.Play(id, true, true);
        std::vector<int16_t> out(size_t(kPlayFrames) * kove::Mixer::kChannels);
        mixer.Render(out.data(), kPlayFrames);
    } else {
        Require(!error.empty(), "refused a sound without a reason");
    }
    // Cleared so the stream check below judges only the stream opener's own message.
    error.clear();
    // The stream reader gets its own copy of the input, handed over through a unique pointer.
    auto stream = kove::OpenSoundStream(
        std::make_unique<kove::MemorySoundReader>(std::vector<uint8_t>(bytes.begin(), bytes.end())), &error);
    if (stream) {
        kove::Mixer mixer;
        int id = mixer.AddStream(std::move(stream));
        mixer.Play(id, true, true);
        std::vector<int16_t> out(size_t(kPlayFrames) * kove::Mixer::kChannels);
        mixer.Render(out.data(), kPlayFrames);
    } else {
        Require(!error.empty(), "refused a stream without a reason");
    }
    return 0;
}
