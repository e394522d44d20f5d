// Seeds for sound_decode: WAV files of each shape the reader knows, made
// by the tests' writer, and the starts of the other formats.
#include "seed_writer.h"
#include "wav_fixture.h"

using namespace kove::testing::wav;

int main(int argc, char** argv) {
    std::vector<kove::fuzz::Seed> seeds;
    auto tone = Tone(8000, 40);
    std::vector<int16_t> mono;
    for (size_t i = 0; i < tone.size(); i += 2) mono.push_back(tone[i]);
    seeds.push_back({"stereo16.wav", MakeWav({.rate = 8000}, Bytes16(tone))});
    seeds.push_back({"mono16.wav", MakeWav({.channels = 1, .rate = 48000}, Bytes16(mono))});
    seeds.push_back({"mono8.wav", MakeWav({.channels = 1, .rate = 11025, .bits = 8}, {0, 64, 128, 192, 255})});
    auto extensible = MakeWav({.tag = 0xFFFE, .fmtSize = 40}, Bytes16(tone));
    extensible[20 + 24] = 1;  // sub-format: PCM
    seeds.push_back({"extensible.wav", extensible});
    seeds.push_back({"ogg_start.ogg", {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}});
    // Two MPEG-1 layer III frames of silence (417 bytes each).
    std::vector<uint8_t> mp3;
    for (int f = 0; f < 2; ++f) {
        mp3.insert(mp3.end(), {0xFF, 0xFB, 0x90, 0x64});
        mp3.resize(mp3.size() + 417 - 4, 0);
    }
    seeds.push_back({"silence.mp3", mp3});
    seeds.push_back({"id3.mp3", {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}});
    return kove::fuzz::WriteSeeds(argc, argv, seeds);
}
