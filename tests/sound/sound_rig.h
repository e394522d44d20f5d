// The real sound subsystem on the headless kit, over a game folder the
// test fills with sounds.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "file/archive_set.h"
#include "platform/os.h"
#include "sound/sound.h"
#include "tests/script/script_rig.h"

namespace kove {

// A mono 16-bit WAV of `frames` samples at 44.1 kHz, all at `level`.
inline std::vector<uint8_t> ToneWav(int frames, int16_t level = 8000) {
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) { for (int k = 0; k < 4; ++k) w.push_back(uint8_t(v >> (8 * k))); };
    auto u16 = [&](uint16_t v) { for (int k = 0; k < 2; ++k) w.push_back(uint8_t(v >> (8 * k))); };
    const uint32_t data = uint32_t(frames) * 2;
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    u32(36 + data);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(data);
    for (int k = 0; k < frames; ++k) u16(uint16_t(k % 2 ? level : -level));
    return w;
}

// A game folder with sounds (folder/NAME.ogg, WAV bytes inside) and the
// real sound subsystem over the rig's fake.
class SoundRig : public testing::ScriptRig {
public:
    explicit SoundRig(const std::string& script = "@STOP\n") : ScriptRig({{"_start", script}}), sound_(E()) {
        Engine& e = E();
        e.st.startup.startDirectory = DataDir();
        auto& files = e.st.file.archives;
        for (int k = 0; k < int(files.voicePrefixes.size()); ++k) {
            files.voicePrefixes[size_t(k)] = VoiceFolderPrefix(k);
            files.effectPrefixes[size_t(k)] = EffectFolderPrefix(k);
        }
        for (int k = 0; k < 5; ++k) e.st.vars.G[size_t(gvar::Volume(k))] = 255;
        e.st.vars.S[svar::kDisplayHz] = 60;
        sound_.StartUp(e);
    }
    void Put(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
        MakeDirectories(DataDir() + "/" + folder);
        std::ofstream(DataDir() + "/" + folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    int Volume(const OwnedSound& s) { return s ? KitSoundVolume(E().kit, s.get()) : -1; }
    SoundState& St() { return E().st.sound; }
    int& G(int n) { return E().st.vars.G[size_t(n)]; }

private:
    Sound sound_;
};

}  // namespace kove
