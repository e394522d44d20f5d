// The player: makes the kit (a window, or headless), runs the frame loop and
// writes the screenshots the command line asks for.
#include "main/player.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "debug/debug.h"
#include "main/engine.h"
#include "main/frame_output.h"
#include "main/test_screen.h"
#include "platform/kit.h"
#include "platform/os.h"

namespace kove {

int RunPlayer(const PlayerOptions& options) {
    KitConfig config;
    config.headless = options.headless;
    if (!options.inputFile.empty()) {
        std::string text;
        if (!ReadWholeFile(options.inputFile, &text)) {
            std::fprintf(stderr, "kove: cannot read input script %s\n", options.inputFile.c_str());
            return 2;
        }
        config.inputScriptText = text;
        config.inputScriptName = options.inputFile;
    }
    std::string error;
    auto kit = KitCreate(config, &error);
    if (!kit) {
        std::fprintf(stderr, "kove: %s\n", error.c_str());
        return 2;
    }
    if (KitSetScreenMode(*kit, 1280, 720, 32, 60) != 0 || KitInit(*kit) != 0) {
        std::fprintf(stderr, "kove: cannot start: %s\n", KitInitError(*kit).c_str());
        if (!options.headless) std::fprintf(stderr, "kove: without a display, run with --headless\n");
        return 1;
    }
    KitSetWindowCaption(*kit, "kove");

    Engine engine(*kit);
    engine.dataDirectory = ResolveDataDirectory(options.dataDir, "kove");
    BuildDebugFont(engine);

    FrameOutput output(options);
    TestScreen screen(engine);
    for (long long frame = 0; options.frames < 0 || frame < options.frames; ++frame) {
        if (KitProcessMessages(*kit) < 0) break;
        screen.Draw(frame);
        KitFlip(*kit);
        if (!output.AfterFrame(*kit, frame)) return 1;
    }
    return 0;
}

}  // namespace kove
