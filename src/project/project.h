// A project folder: the sources an author edits, from which `kovetool
// build` makes a game folder the engine plays.
//
//   config.txt         the engine configuration as text (kovetool config build)
//   scripts/NAME.S     script sources, UTF-8 (a Shift-JIS file is taken as
//                      it is); _DEF.S holds the defines, _start.S runs first
//   pictures/NAME.png  pictures (.png, .jpg, .jpeg, .bmp) -> kv_gra.kov,
//                      entry NAME as scripts name it
//   sounds/voices/     voices (.ogg, .wav; subfolders kept)  -> kv_cv.kov
//   sounds/effects/    effects                               -> kv_se.kov
//   sounds/kv_NAME/    any other sound folder of the game    -> kv_NAME.kov
//   music/Mnn.wav      music track nn (MUSIC nn) -> kv_bgm.kov; a finished
//                      track (Mnn.wady) is packed as it is; loop points in
//                      music/loops.txt, one line "Mnn START [END]" in
//                      sample frames ('#' starts a comment)
//   movies/NAME.mpg    movies -> kv_anim.kov
//   extra/             copied into the game folder as it is (prebuilt
//                      archives, a read-me for players)
//   game/              the game folder the build makes (the default)
//   .build/            the build's own work: compiled scripts, coded
//                      tracks, what each output was made from
//
// Every folder but scripts/ may be missing. Names of pictures, movies and
// tracks are the file name without its extension, upper-cased, as the
// engine looks them up; a name that is not plain ASCII letters, digits,
// '_', '-' and '.' is refused, since the archives store names as bytes a
// script must be able to write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compile/compile_driver.h"
#include "main/config.h"
#include "main/config_text.h"

namespace kove {

inline constexpr const char* kProjectConfigFile = "config.txt";
inline constexpr const char* kProjectScriptsDir = "scripts";
inline constexpr const char* kProjectPicturesDir = "pictures";
inline constexpr const char* kProjectSoundsDir = "sounds";
inline constexpr const char* kProjectMusicDir = "music";
inline constexpr const char* kProjectMoviesDir = "movies";
inline constexpr const char* kProjectExtraDir = "extra";
inline constexpr const char* kProjectGameDir = "game";
inline constexpr const char* kProjectWorkDir = ".build";
inline constexpr const char* kMusicLoopsFile = "loops.txt";

// The archives a game folder holds, as the engine names them (the
// configuration file is kConfigFileName of main/config.h).
inline constexpr const char* kScriptArchiveName = "kv_scr.kov";
inline constexpr const char* kGraphicsArchiveName = "kv_gra.kov";
inline constexpr const char* kMusicArchiveName = "kv_bgm.kov";
inline constexpr const char* kMovieArchiveName = "kv_anim.kov";

// One picture, movie or music file of the project.
struct ProjectResource {
    std::string name;  // upper-cased, without extension: how scripts name it
    std::string path;  // the file
};

// One sound folder and the folder archive it becomes.
struct ProjectSoundFolder {
    std::string path;     // sounds/voices ...
    std::string archive;  // kv_cv ... (without ".kov")
    std::vector<ProjectResource> files;  // name: the path inside the folder, '\' between parts, upper-cased,
                                         // without extension ("CH1\HELLO"), as a script names it
};

// A music track's loop, from loops.txt.
struct MusicLoop {
    std::string name;  // M01 ...
    uint32_t start = 0;
    uint32_t end = 0;  // 0: the end of the track
    uint32_t line = 0;  // 1-based line of loops.txt
};

struct ProjectProblem {
    std::string file;
    uint32_t line = 0;  // 1-based; 0: the file as a whole
    std::string message;  // English
};

struct ProjectFiles {
    std::string dir;
    std::string configPath;          // "" when config.txt is missing
    std::vector<SourceFile> scripts;  // scripts/*.S, _DEF.S among them
    std::vector<ProjectResource> pictures;
    std::vector<ProjectResource> movies;
    std::vector<ProjectResource> music;  // .wav and .wady files
    std::vector<MusicLoop> loops;
    std::vector<ProjectSoundFolder> sounds;
    std::vector<ProjectProblem> problems;  // files left out, and why
};

// The sound folder archive a folder of sounds/ becomes: "voices" ->
// "kv_cv", "effects" -> "kv_se", a folder named kv_… keeps its name (in
// lower case); "" for any other folder (reported by ScanProject).
std::string SoundArchiveFor(const std::string& folderName);

// True when dir looks like a project: it holds scripts/ and no compiled
// game (a game folder holds kv_scr.kov or _CONFIG.KOV).
bool IsProjectFolder(const std::string& dir);

// Everything the project folder holds, sorted by name; a file that cannot
// become part of the game (a name that is not plain ASCII, two files with
// one name, a picture of an unknown kind, a bad loops.txt line) is left out
// and named in `problems`.
ProjectFiles ScanProject(const std::string& dir);

// "FILE:LINE: MESSAGE" (or "FILE: MESSAGE"), as the tools print problems.
std::string FormatProjectProblem(const ProjectProblem& p);

// config.txt read and turned into the bytes of _CONFIG.KOV; nullopt, with
// each problem (the file, and the line of a bad field) in *problems, when
// the file cannot be read or holds errors.
std::optional<ConfigFileBytes> BuildProjectConfig(const std::string& configPath,
                                                  std::vector<ProjectProblem>* problems);

// "1 script", "3 scripts": a count and its noun, for progress and summaries.
std::string Plural(size_t n, const char* one, const char* many);

}  // namespace kove
