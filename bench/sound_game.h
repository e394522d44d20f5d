// A headless engine with the sound subsystem started over a game folder
// of its own, for the benchmarks of the sound path.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "file/archive_set.h"
#include "platform/os.h"
#include "sound/sound.h"

namespace kove::bench {

// A headless engine whose game folder is a temporary folder, with the
// sound subsystem started and every volume full.
class SoundGame : public HeadlessEngine {
public:
    SoundGame() : HeadlessEngine(640, 480), sound_(engine()) {
        Engine& e = engine();
        dir_.Create();
        e.dataDirectory = dir_.Path();
        e.st.startup.startDirectory = dir_.Path();
        auto& files = e.st.file.archives;
        for (int k = 0; k < int(files.voicePrefixes.size()); ++k) {
            files.voicePrefixes[size_t(k)] = VoiceFolderPrefix(k);
            files.effectPrefixes[size_t(k)] = EffectFolderPrefix(k);
        }
        for (int k = 0; k < 5; ++k) e.st.vars.G[size_t(gvar::Volume(k))] = 255;
        e.st.vars.G[size_t(gvar::kSoundInBackground)] = 1;
        e.st.vars.S[svar::kDisplayHz] = 60;
        // A game folder holds more than the sound folders: the lookup of a
        // missing folder lists it.
        for (int k = 0; k < 30; ++k) Put("", "DATA" + std::to_string(k) + ".KOV", {0});
        sound_.StartUp(e);
    }
    void Put(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string dir = folder.empty() ? dir_.Path() : dir_.Path() + "/" + folder;
        MakeDirectories(dir);
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::string& Dir() const { return dir_.Path(); }

private:
    TempDirectory dir_;
    Sound sound_;
};

}  // namespace kove::bench
