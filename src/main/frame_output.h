// What the command line asks of every presented frame: screenshots
// (--shot, --shots-every) and the frame limit (--frames).
#pragma once

#include "main/options.h"
#include "platform/kit.h"

namespace kove {

class FrameOutput {
public:
    explicit FrameOutput(const PlayerOptions& options) : options_(options) {}
    // Called after frame N was presented. False when the run must end: the
    // frame limit was reached, or a screenshot could not be written (then
    // failed() is true and the message is on stderr).
    bool AfterFrame(Kit& kit, long long frame);
    bool failed() const { return failed_; }
    // Installs AfterFrame as the kit's present hook.
    void Attach(Kit& kit);

private:
    const PlayerOptions& options_;
    bool failed_ = false;
};

}  // namespace kove
