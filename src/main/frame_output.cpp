#include "main/frame_output.h"

#include <cstdio>

#include "platform/os.h"

namespace kove {

namespace {

bool WriteShot(Kit& kit, const std::string& path) {
    if (KitSaveBackBufferPng(kit, path)) return true;
    std::fprintf(stderr, "kove: cannot write screenshot %s\n", path.c_str());
    return false;
}

}  // namespace

bool FrameOutput::AfterFrame(Kit& kit, long long frame) {
    for (auto& [n, path] : options_.shots)
        if (n == frame && !WriteShot(kit, path)) return false;
    if (options_.shotsEvery > 0 && frame % options_.shotsEvery == 0) {
        if (!MakeDirectories(options_.shotsDir)) {
            std::fprintf(stderr, "kove: cannot create %s\n", options_.shotsDir.c_str());
            return false;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/frame%06lld.png", frame);
        if (!WriteShot(kit, options_.shotsDir + name)) return false;
    }
    return true;
}

}  // namespace kove
