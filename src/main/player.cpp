// The player: makes the kit (a window, or headless), then runs the game
// folder through the process frame, or the kit's test screen.
#include "main/player.h"

#include <cstdio>
#include <memory>

#include "debug/diagnostics.h"
#include "main/engine.h"
#include "main/frame_output.h"
#include "main/startup.h"
#include "main/subsystems.h"
#include "main/test_screen.h"
#include "main/watch.h"
#include "platform/font.h"
#include "platform/kit.h"
#include "platform/os.h"
#include "project/project.h"
#include "script/trace.h"

namespace kove {

namespace {

int RunTestScreen(Engine& engine) {
    Kit& kit = engine.kit;
    if (KitSetScreenMode(kit, 1280, 720, 32, 60) != 0 || KitInit(kit) != 0) {
        std::fprintf(stderr, "kove: cannot start: %s\n", KitInitError(kit).c_str());
        return 1;
    }
    KitSetWindowCaption(kit, "kove test screen");
    if (!BuildDebugFont(engine)) std::fprintf(stderr, "kove: %s\n", MissingJapaneseFontMessage().c_str());
    TestScreen screen(engine);
    for (long long frame = 0; KitProcessMessages(kit) == 0; ++frame) {
        screen.Draw(frame);
        KitFlip(kit);
    }
    return 0;
}

// The sample game the build puts next to the program.
std::string SampleGameDirectory() { return ExecutableDirectory() + "/demo"; }

// The name of a game folder (its last path component), for its data folder.
std::string GameFolderName(const std::string& dir) {
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    auto slash = d.find_last_of('/');
    std::string name = slash == std::string::npos ? d : d.substr(slash + 1);
    return name.empty() || name == "." || name == ".." ? std::string("game") : name;
}

int RunGame(Engine& engine, const PlayerOptions& options, const std::string& game) {
    EntryOptions entry;
    entry.gameDir = game;
    // One window at a time; headless runs (tests, tools, batch jobs) never
    // keep each other away.
    if (!options.headless) entry.lockPath = DefaultInstanceLockPath();
    if (options.seed) {
        entry.seedGiven = true;
        entry.seed = *options.seed;
    } else if (options.headless) {
        // Headless runs repeat exactly: a fixed seed unless one is given.
        entry.seedGiven = true;
    }
    InstallSubsystems(engine);
    return ProcessEntry(engine, entry);
}

// --watch: the first build. The game folder to play, or "" with *status
// set when there is nothing to play.
std::string PrepareWatch(ProjectWatch& watch, const std::string& projectDir, int* status) {
    if (!IsProjectFolder(projectDir)) {
        std::fprintf(stderr,
                     "kove: %s is not a project folder (a project holds scripts/ and no compiled game); "
                     "to play a game folder, run kove %s\n",
                     projectDir.c_str(), projectDir.c_str());
        *status = 2;
        return {};
    }
    const BuildReport report = watch.FirstBuild();
    const std::string game = watch.GameDir();
    if (!report.ok && !FileExists(JoinPath(game, kScriptArchiveName))) {
        std::fprintf(stderr, "kove: the first build of %s failed and no earlier build is there to play\n",
                     projectDir.c_str());
        *status = 1;
        return {};
    }
    return game;
}

}  // namespace

int RunPlayer(const PlayerOptions& options) {
    KitConfig config;
    config.headless = options.headless;
    config.audioOutPath = options.audioOutFile;
    if (!options.inputFile.empty()) {
        if (!ReadWholeFile(options.inputFile, &config.inputScriptText)) {
            std::fprintf(stderr, "kove: cannot read input script %s\n", options.inputFile.c_str());
            return 2;
        }
        config.inputScriptName = options.inputFile;
    }
    std::string error;
    auto kit = KitCreate(config, &error);
    if (!kit) {
        std::fprintf(stderr, "kove: %s\n", error.c_str());
        return 2;
    }
    FrameOutput output(options);
    output.Attach(*kit);

    Engine engine(*kit);
    std::string game = options.gameDir.empty() ? SampleGameDirectory() : options.gameDir;
    std::string dataName = GameFolderName(game);
    ProjectWatch watch(WatchSettings{options.watchDir, nullptr, kWatchPollFrames, nullptr});
    if (!options.watchDir.empty()) {
        int status = 0;
        game = PrepareWatch(watch, options.watchDir, &status);
        if (game.empty()) return status;
        // Every project's game folder is named "game": the data folder
        // takes the project's name.
        dataName = GameFolderName(options.watchDir);
        watch.Attach(engine);
    }
    engine.dataDirectory = ResolveDataDirectory(options.dataDir, dataName);

    if (!options.traceFile.empty() && !StartScriptTrace(engine, options.traceFile, &error)) {
        std::fprintf(stderr, "kove: %s\n", error.c_str());
        return 1;
    }
    int status = options.testScreen ? RunTestScreen(engine) : RunGame(engine, options, game);
    StopScriptTrace(engine);
    if (!options.dumpStateFile.empty() && !WriteStateDump(engine, options.dumpStateFile, &error)) {
        std::fprintf(stderr, "kove: %s\n", error.c_str());
        status = 1;
    }
    return output.failed() ? 1 : status;
}

}  // namespace kove
