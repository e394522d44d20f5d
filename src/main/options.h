// Command line of the player program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kove {

struct PlayerOptions {
    std::string gameDir;  // empty: the sample game next to the program
    bool headless = false;
    long long frames = -1;  // stop after this many presented frames; -1 never
    std::string inputFile;
    std::vector<std::pair<long long, std::string>> shots;  // frame, PNG path
    long long shotsEvery = 0;
    std::string shotsDir;
    std::optional<uint32_t> seed;
    bool windowed = false;
    std::string dataDir;
    std::string traceFile;      // --trace: one line per script record run
    std::string dumpStateFile;  // --dump-state: the non-zero variables at exit
    std::string audioOutFile;   // --audio-out: headless sound as a WAV file
    std::string watchDir;  // --watch: a project folder to build, play and rebuild
    bool testScreen = false;  // show the kit's test screen instead of a game
    bool help = false;
    bool version = false;
};

// Parses argv. False with a message in *error for a bad or unknown option.
bool ParsePlayerOptions(int argc, const char* const* argv, PlayerOptions* options,
                        std::string* error);
std::string PlayerHelpText();

}  // namespace kove
