// The player program: options in, exit status out.
#pragma once

#include "main/options.h"

namespace kove {

// Runs the player with parsed options; returns the process exit status
// (0 normal end, 1 cannot start, 2 bad arguments).
int RunPlayer(const PlayerOptions& options);

}  // namespace kove
