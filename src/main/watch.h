// Watching a project folder while its game plays (kove --watch DIR): the
// project is built, its game folder played, and every half second of
// frames the project's files are looked at again; when one changed the
// project is rebuilt and the running game takes what changed:
//
//   scripts    the script archives are read again; when the script the
//              player is in (slot 0, a running sub-script, or a caller on
//              the call stack) was rebuilt, slot 0's script is loaded
//              again and continues at the source line the player was on,
//              with every variable kept (ReloadAtPlayersLine)
//   pictures,  the archives are read again and the picture caches emptied;
//   sounds,    every picture drawn from then on is the new one (what is on
//   music      the screen now keeps its old pixels until it is drawn again)
//   config     said on the terminal: the configuration, and the composite
//              sets of _sprset/_bgset, are read at start-up only
//   a failure  every error on the terminal (FILE:LINE: MESSAGE) and a few
//              of them drawn over the game; the game goes on with what it
//              had. The next build that succeeds takes the overlay away and
//              brings in everything the builds since the last success
//              changed.
//
// Polling is counted in frames of the frame loop, not in wall time, so a
// headless run stays the same run after run. The build itself is passed in
// (ProjectBuilder), so tests give a fake one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/os.h"
#include "project/project_build.h"

namespace kove {

struct Engine;

// Frames between two looks at the project's files (half a second at 60
// frames a second).
constexpr int kWatchPollFrames = 30;
// Errors drawn over the game at most; the terminal has them all.
constexpr size_t kWatchOverlayErrors = 6;

using ProjectBuilder = std::function<BuildReport(const std::string& projectDir, const BuildOptions& options)>;

// ---------------------------------------------------------------------------
// Decisions

// The files a watch looks at in a project folder: all but the game folder
// it builds and hidden files and folders (the build's .build/ among them).
FileStamps StampProject(const std::string& projectDir);

// Paths (relative to the project) that were added, removed or modified
// between two looks, sorted; empty when nothing changed.
std::vector<std::string> ChangedFiles(const FileStamps& before, const FileStamps& after);

// What one build report, or several folded together, says was written anew.
struct BuildChanges {
    std::vector<std::string> scripts;  // upper-cased names, no repeats
    bool config = false;
    bool resources = false;
};
// Folds a report into changes not yet taken by the game (builds that
// failed may have written some outputs already).
void AddBuildChanges(const BuildReport& report, BuildChanges* changes);

// The scripts the game is in, as the build names them (UTF-8).
struct RunningScripts {
    std::string main;                  // slot 0
    std::string sub;                   // a running sub-script; "" when none
    std::vector<std::string> callers;  // the call stack, outermost first
};

// What the running game does with a successful build's changes.
struct ReloadPlan {
    bool rescanArchives = false;  // some archive was written anew
    bool reloadMain = false;      // slot 0's script continues at the player's line with its new code
    bool keepCallStack = true;    // no caller on the call stack was rebuilt
    bool dropPictures = false;    // the picture caches are emptied
    std::vector<std::string> notices;  // for the terminal
};
// Script names compare without regard to ASCII letter case.
ReloadPlan PlanReload(const BuildChanges& changes, const RunningScripts& running);

// The lines drawn over the game while the last build failed: a heading and
// at most maxErrors "FILE:LINE: MESSAGE" lines (paths relative to the
// project), then how many more the terminal shows.
std::vector<std::string> ErrorOverlayLines(const BuildReport& report, const std::string& projectDir,
                                           size_t maxErrors = kWatchOverlayErrors);

// ---------------------------------------------------------------------------
// On the engine

// Loads slot 0's script again from the archives and continues it at the
// source line the player was on (the line of the record run last), as a
// script file dropped on the window starts its script, but keeping the
// variables and the screen:
//   - overlays, menus and screens close and the script mode returns
//     (ReturnToScript): a message waiting for a click, an open choice menu
//     and a timed wait end, and the line that showed them runs again;
//   - a running sub-script ends (slot 0's line is the one that started it,
//     so it starts again from its top);
//   - the block depth is kept (the blocks around the line are taken to be
//     the same), and a choice construct open around the line is found
//     again by the line of its closing brace;
//   - the call stack is kept when keepCallStack, else emptied (a return
//     of the script then has nowhere to go and stops it, reported);
//   - the sprites, background and text window stay as they are.
// False (nothing changed) when the script is in no archive any more.
bool ReloadAtPlayersLine(Engine& engine, bool keepCallStack);

struct WatchSettings {
    std::string projectDir;
    ProjectBuilder build;  // BuildProject unless a test gives another
    int pollFrames = kWatchPollFrames;
    // One line for the terminal; stderr when empty.
    std::function<void(const std::string&)> say;
};

// One watch of one project, attached to one engine's frames.
class ProjectWatch {
public:
    explicit ProjectWatch(WatchSettings settings);

    // Builds the project into its game folder (the first build), printing
    // every error and warning. The game can be played when it is ok, or
    // when an earlier build left a game (GameDir holds a script archive):
    // then it starts with the failure shown over it.
    BuildReport FirstBuild();
    std::string GameDir() const;

    // Sets the engine's frame hooks: Step before each frame's work, Draw
    // over each composed frame.
    void Attach(Engine& engine);
    // Counts a frame; every pollFrames frames looks at the files, and when
    // one changed rebuilds and brings the changes into the game.
    void Step(Engine& engine);
    // Draws the error overlay (when shown) over the frame.
    void Draw(Engine& engine);

    bool OverlayShown() const { return !overlay_.empty(); }
    const std::vector<std::string>& OverlayLines() const { return overlay_; }
    int BuildCount() const { return builds_; }

private:
    BuildReport RunBuild();
    void Apply(Engine& engine, const BuildReport& report);
    void Say(const std::string& line) const;

    WatchSettings settings_;
    FileStamps stamps_;
    BuildChanges pending_;
    std::vector<std::string> overlay_;
    long long frames_ = 0;
    int builds_ = 0;
};

}  // namespace kove
