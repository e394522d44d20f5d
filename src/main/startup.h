// The process frame: entry, start-up sequence, game-state reset, shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "main/config.h"

namespace kove {

struct Engine;

struct EntryOptions {
    std::string gameDir;  // the game folder (the current directory of the game)
    std::string lockPath;  // single-instance lock file (none: no lock)
    ConfigReadOptions config;
    bool seedGiven = false;
    uint32_t seed = 0;
};

// Runs the whole process frame on an engine whose kit exists but is not
// initialised and whose subsystems are installed: configuration, window
// set-up, start-up, the frame loop and shutdown. Returns the exit status:
// 0 after a normal end or when another instance runs, 1 when the game
// cannot start.
int ProcessEntry(Engine& e, const EntryOptions& options);

// The start-up sequence: the process frame's own steps, then every
// subsystem's start-up step in list order. True means it stopped early
// (quitRequested set; startupFailed when the game cannot run).
bool RunStartup(Engine& e, const EntryOptions& options);

// Puts the per-game state back to a new game; every subsystem's
// reset-game step follows.
void ResetGameState(Engine& e);

// The window scale at start-up: free resizing shrinks the window so that it
// and its frame (64 pixels) fit the work area; otherwise 1.0.
double InitialWindowScale(int resizeMode, int workAreaHeight, int gameHeight);

}  // namespace kove
