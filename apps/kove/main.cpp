// kove: plays a game.
#include <cstdio>
#include <string>

#include "main/options.h"
#include "main/player.h"

int main(int argc, char** argv) {
    kove::PlayerOptions options;
    std::string error;
    // Parsing is checked first: a bad command line prints its error to stderr and exits with
    // status 2.
    if (!kove::ParsePlayerOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "kove: %s\n", error.c_str());
        return 2;
    }
    // Help is checked before version, so help wins when both are given; either prints and exits 0
    // without starting the player.
    if (options.help) {
        std::fputs(kove::PlayerHelpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("kove %s\n", KOVE_VERSION);
        return 0;
    }
    return kove::RunPlayer(options);
}
