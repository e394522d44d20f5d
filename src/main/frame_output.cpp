/*
 * Acts on each presented frame for the command line: AfterFrame writes the --shot screenshots due
 * at that frame, and one every shotsEvery frames into shotsDir, keeps any failure in failed_, and
 * answers whether the run goes on; Attach makes it the kit's present hook.
 */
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
        if (n == frame && !WriteShot(kit, path)) failed_ = true;
    if (options_.shotsEvery > 0 && frame % options_.shotsEvery == 0) {
        char name[32];
        // Frame 42 gives /frame000042.png, which is joined to shotsDir.
        std::snprintf(name, sizeof name, "/frame%06lld.png", frame);
        if (!MakeDirectories(options_.shotsDir)) {
            std::fprintf(stderr, "kove: cannot create %s\n", options_.shotsDir.c_str());
            failed_ = true;
        } else if (!WriteShot(kit, options_.shotsDir + name)) {
            failed_ = true;
        }
    }
    if (failed_) return false;
    // With --frames 3 the run stops after frame 2, where 2 + 1 < 3 fails.
    return options_.frames < 0 || frame + 1 < options_.frames;
}

void FrameOutput::Attach(Kit& kit) {
    KitSetPresentHook(kit, [this, &kit](long long frame) { return AfterFrame(kit, frame); });
}

}  // namespace kove
