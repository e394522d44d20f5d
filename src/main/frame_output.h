// Screenshots asked for on the command line (--shot, --shots-every).
#pragma once

#include "main/options.h"
#include "platform/kit.h"

namespace kove {

class FrameOutput {
public:
    explicit FrameOutput(const PlayerOptions& options) : options_(options) {}
    // Called after frame N was presented; false if a screenshot could not be
    // written (the message is on stderr).
    bool AfterFrame(Kit& kit, long long frame);

private:
    const PlayerOptions& options_;
};

}  // namespace kove
