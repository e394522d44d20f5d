// Building a project folder (project.h) into a game folder in one step:
// the configuration, the scripts and their archive, the pictures, the
// sound folders, the music tracks and the movies, each output rebuilt only
// when what it is made from changed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "project/project.h"

namespace kove {

// The project's own settings, from project.txt ("name = value" lines, '#'
// starts a comment); every one may be left out.
//   keep_case = yes|no   speaker names and the title keep the author's
//                        letter case (default no: upper-cased)
struct ProjectSettings {
    bool keepCase = false;
};
inline constexpr const char* kProjectSettingsFile = "project.txt";

// The settings of the project in dir; a line that cannot be read is
// named in *problems and left out.
ProjectSettings ReadProjectSettings(const std::string& dir, std::vector<ProjectProblem>* problems);

struct BuildOptions {
    std::string gameDir;  // where the game goes; "" means DIR/game
    bool all = false;     // rebuild everything, changed or not
    // Told one line (English) when a step that takes a while starts.
    std::function<void(const std::string&)> progress;
};

struct BuildReport {
    bool ok = false;  // the game folder is complete and playable
    int made = 0;      // outputs written
    int upToDate = 0;  // outputs left as they were
    std::vector<ProjectProblem> errors;    // the build failed because of these
    std::vector<ProjectProblem> warnings;  // built, but worth a look
    // Script names (upper-cased, as the engine names them) whose compiled
    // form was written anew, so a running game can reload them.
    std::vector<std::string> changedScripts;
    bool configChanged = false;     // _CONFIG.KOV was written anew
    bool resourcesChanged = false;  // a picture, sound, music or movie archive was written anew
};

// The game folder a build makes when no other is named.
std::string DefaultGameDir(const std::string& projectDir);

BuildReport BuildProject(const std::string& projectDir, const BuildOptions& options);

}  // namespace kove
