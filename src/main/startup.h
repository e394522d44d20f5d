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
    std::string lockPath;  // single-instance lock file
    ConfigReadOptions config;
    bool seedGiven = false;
    uint32_t seed = 0;
};

// Runs the whole process frame on an engine whose kit exists but is not
// initialised: configuration, window set-up, start-up, the frame loop and
// shutdown. Returns the exit status: 0 after a normal end or when another
// instance runs, 1 when the game cannot start.
int ProcessEntry(Engine& e, const EntryOptions& options);

// The start-up sequence; true means it stopped early (quitRequested set).
bool RunStartup(Engine& e, const EntryOptions& options);

// Puts the per-game state back to a new game.
void ResetGameState(Engine& e);

// Font discovery: the Japanese fonts, the default and chosen face, and the
// glyph cell geometry.
void DiscoverFonts(Engine& e);

// Checks _FONTSET.KOV in the data folder against the glyph geometry and
// face; reads its glyphs when it matches. True when valid.
bool CheckGlyphCache(Engine& e, const std::string& path);

// The window scale at start-up: free resizing shrinks the window so that it
// and its frame (64 pixels) fit the work area; otherwise 1.0.
double InitialWindowScale(int resizeMode, int workAreaHeight, int gameHeight);

// The names of composite sets in a rule list: lines starting with '#' up to
// "#END", without the two section markers given.
void CollectRuleSetNames(const std::vector<std::string>& rules, const char* skip1,
                         const char* skip2, std::vector<std::string>* names);

}  // namespace kove
