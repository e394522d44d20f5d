// Seeds for wady: tracks made by the encoder (mono and stereo, whole
// clips and looping ones with short loops), and the same with a header
// field the player refuses.
#include <cmath>

#include "seed_writer.h"
#include "sound/wady.h"

namespace {

std::vector<uint8_t> Encoded(int channels, uint32_t rate, uint32_t frames, int scale, uint32_t loopStart,
                             uint32_t loopEnd) {
    std::vector<int16_t> pcm;
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) pcm.push_back(int16_t(std::lround(12000 * std::sin(0.07 * i + c))));
    std::string error;
    return kove::EncodeWady(pcm, channels, rate, scale, loopStart, loopEnd, &error);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<kove::fuzz::Seed> seeds;
    // Rates of 50 to 100 Hz keep the seeds small: four seconds are a few
    // hundred bytes.
    seeds.push_back({"mono_loop.wady", Encoded(1, 100, 600, 4, 100, 0)});
    seeds.push_back({"stereo_short_loop.wady", Encoded(2, 100, 500, 2, 300, 302)});
    seeds.push_back({"stereo_whole_clip.wady", Encoded(2, 50, 120, 8, 0, 0)});
    seeds.push_back({"mono_wrap_early.wady", Encoded(1, 100, 700, 1, 10, 60)});
    auto bad = Encoded(2, 100, 500, 2, 0, 0);
    bad[6] = 3;  // three channels
    seeds.push_back({"three_channels.wady", bad});
    bad = Encoded(1, 100, 500, 2, 0, 0);
    bad[12] += 1;  // one byte more data than the entry holds
    seeds.push_back({"data_past_entry.wady", bad});
    return kove::fuzz::WriteSeeds(argc, argv, seeds);
}
