#include "main/startup.h"

#include <algorithm>
#include <cstdio>

#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "main/config.h"
#include "main/engine.h"
#include "main/frame_loop.h"
#include "main/screen_stack.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "script/interpreter.h"
#include "text/glyph_cache.h"

namespace kove {

namespace {

// The window's frame, in pixels of height, when the start-up scale is
// worked out.
constexpr int kWindowFrameHeight = 64;
// How long the warm-up presents frames before the first one, in ms.
constexpr int kWarmUpMs = 200;

bool Stop(Engine& e) {
    e.st.run.quitRequested = 1;
    return true;
}

// Stops because the game cannot run (the exit status says so).
bool Fail(Engine& e) {
    e.st.startup.startupFailed = 1;
    return Stop(e);
}

// The data folder is made once the game has started (a game that cannot
// start leaves nothing behind); a folder that cannot be made or written is
// an error, since saves, logs and caches would be lost.
bool PrepareDataFolder(Engine& e) {
    const std::string& dir = e.dataDirectory;
    if (dir.empty()) return true;  // a test engine without one
    if (MakeDirectories(dir) && IsWritableDirectory(dir)) return true;
    std::fprintf(stderr,
                 "kove: %s: cannot make or write the data folder (saves, logs and caches go there); "
                 "choose another with --data-dir DIR\n",
                 dir.c_str());
    return false;
}

}  // namespace

double InitialWindowScale(int resizeMode, int workAreaHeight, int gameHeight) {
    if (resizeMode == 0 && workAreaHeight > 0 && workAreaHeight < gameHeight + kWindowFrameHeight)
        return double(workAreaHeight) / double(gameHeight + kWindowFrameHeight);
    return 1.0;
}

void ResetGameState(Engine& e) {
    auto& v = e.st.vars;
    // The banks of one game. Bank E and the persistent part of bank B
    // outlive games (the system data keeps them), and so does bank G.
    v.V.fill(0);
    std::fill(v.B.begin(), v.B.begin() + kGameBytes, uint8_t(0));
    v.F.fill(0);
    v.D.fill(0);
    v.R.fill(0);
    v.S.fill(0);
    v.L.fill(0);
    auto& cfg = e.st.config;
    cfg.values.strings[cfgval::kTitleText].clear();
    v.S[svar::kNamesChanged] = cfg.namesChanged;
    // Which append archives are there, for scripts that patch themselves.
    for (int n = 1; n < kAppendSlots; ++n)
        v.S[size_t(svar::AppendArchivePresent(n))] = e.st.file.archives.appendPresent[size_t(n)];
    // Text colours, forced opaque; black first means "use the defaults".
    static const uint32_t kDefaults[8] = {0xFFFFFF, 0xC0C0C0, 0xFFFFFF, 0xFFFF00,
                                          0xFFFFFF, 0xFFFF00, 0xFFFFFF, 0xFFFF00};
    bool useDefaults = (cfg.values.Int(cfgval::TextColour(0)) & 0xFFFFFF) == 0;
    for (int i = 0; i < svar::kTextColours; ++i) {
        uint32_t c = useDefaults ? kDefaults[i] : uint32_t(cfg.values.Int(cfgval::TextColour(i)));
        e.st.startup.textColours[size_t(i)] = c | 0xFF000000u;
        // The scripts and the text read them from S30.. (the banks were
        // just cleared, so they are set after that).
        v.S[size_t(svar::TextColour(i))] = int32_t(e.st.startup.textColours[size_t(i)]);
    }
    v.S[svar::kDisplayHz] = KitDisplayRefreshHz(e.kit);
    // The four-way options mirrored into the script variables the
    // configuration names.
    for (int n = 0; n < 4; ++n) {
        int var = cfg.optionVariables[size_t(n)];
        if (var > 0 && var < int(v.V.size())) v.V[size_t(var)] = int16_t(v.G[size_t(gvar::Option(n))]);
    }
    e.subsystems.ResetGame(e);
}

bool RunStartup(Engine& e, const EntryOptions& options) {
    Kit& kit = e.kit;
    auto& st = e.st.startup;
    auto& vars = e.st.vars;

    // Every command the table says is built must have its handler: a
    // missing one is a fault of this program, not of the game.
    if (auto problems = CheckCommandHandlers(e); !problems.empty()) {
        for (const std::string& p : problems) std::fprintf(stderr, "kove: command table: %s\n", p.c_str());
        return Fail(e);
    }
    // The random numbers, seeded from the clock (or the command line).
    KitDateTime now;
    KitLocalDateTime(kit, &now);
    st.randomSeed = options.seedGiven ? options.seed
                                      : uint32_t(now.day * 86400 + now.hour * 3600 +
                                                 now.minute * 60 + now.second);
    st.seedFromCommandLine = options.seedGiven;
    // The kit.
    if (KitInit(kit) == -1) {
        std::fprintf(stderr, "kove: cannot start: %s\n", KitInitError(kit).c_str());
        return Fail(e);
    }
    // The display's refresh rate, and smooth scaled drawing.
    vars.S[svar::kDisplayHz] = KitDisplayRefreshHz(kit);
    KitSetFilterMode(kit, 1);
    // Folders.
    st.startDirectory = e.st.config.gameDirectory;
    // Saves live in the data folder, never in the game's own folder, so a
    // game installed read-only plays (the save system makes the folder).
    st.saveDirectory = JoinPath(e.dataDirectory, "save");
    // Two settings the system data may supply: -1 until then, the
    // configured defaults after.
    vars.G[gvar::kAutoSpeed] = -1;
    vars.G[gvar::kTextSpeed] = -1;
    // Every subsystem, in the order of the list.
    switch (e.subsystems.StartUp(e)) {
    case StartUpResult::Go: break;
    case StartUpResult::Stop: return Stop(e);
    case StartUpResult::Fail: return Fail(e);
    }
    if (vars.G[gvar::kAutoSpeed] == -1) vars.G[gvar::kAutoSpeed] = e.st.config.values.Int(cfgval::kDefaultAutoSpeed);
    if (vars.G[gvar::kTextSpeed] == -1) vars.G[gvar::kTextSpeed] = e.st.config.values.Int(cfgval::kDefaultTextSpeed);
    // The script runs from the next frame.
    OpenScreen(e, ScreenId::Story);
    ResetGameState(e);
    return false;
}

int ProcessEntry(Engine& e, const EntryOptions& options) {
    Kit& kit = e.kit;
    auto& st = e.st.startup;
    auto& run = e.st.run;

    KitDesktopSize(kit, &st.desktopWidth, &st.desktopHeight);
    // One instance at a time; a second one ends at once, silently.
    InstanceLock lock;
    if (!options.lockPath.empty()) {
        switch (lock.Acquire(options.lockPath)) {
        case LockResult::Acquired: break;
        case LockResult::HeldElsewhere:
            std::fprintf(stderr, "kove: another kove is already running; this one ends\n");
            return 0;
        case LockResult::Error:
            // The lock only keeps a second window away; without it the game
            // still plays.
            std::fprintf(stderr, "kove: %s: cannot take the lock that keeps a second kove away; playing anyway\n",
                         options.lockPath.c_str());
            break;
        }
    }
    // The configuration.
    ConfigReadResult read = ReadEngineConfiguration(e, options.gameDir, options.config);
    for (auto& w : read.warnings) std::fprintf(stderr, "kove: %s\n", w.c_str());
    if (!read.ok) {
        std::fprintf(stderr, "kove: %s\n", read.message.c_str());
        if (read.missing)
            std::fprintf(stderr, "kove: %s is not a game folder; kove GAME_DIR plays the game in GAME_DIR\n",
                         options.gameDir.empty() ? "." : options.gameDir.c_str());
        return 1;
    }
    st.configRead = 1;
    auto& cfg = e.st.config;
    run.screenMode = cfg.screenMode;
    st.alternateDataDirectory = cfg.alternateDataDirectory;
    run.windowResizeMode = cfg.values.Int(cfgval::kResizeMode);
    // The kit with the game size (16 bits per pixel when 32 is refused).
    KitSetArchiveExtension(kit, "KOV");
    if (KitSetScreenMode(kit, cfg.gameWidth, cfg.gameHeight, 32, 60) != 0 &&
        KitSetScreenMode(kit, cfg.gameWidth, cfg.gameHeight, 16, 60) != 0) {
        std::fprintf(stderr, "kove: %s\n", CheckGameSize(cfg, "_CONFIG.KOV").c_str());
        return 1;
    }
    KitSetDrawTarget(kit, kKitBackBuffer);
    // The window.
    KitSetWindowResizable(kit, run.windowResizeMode == 1 ? 0 : 1, 1);
    KitSetBackgroundRun(kit, 1);
    // Shrink the window to fit the work area (free resizing only).
    st.windowScale = InitialWindowScale(run.windowResizeMode, KitWorkAreaHeight(kit), cfg.gameHeight);
    if (st.windowScale != 1.0) KitSetWindowScale(kit, st.windowScale, -1.0);
    KitSetWindowed(kit, 1);
    KitSetWindowCaption(kit, SjisToUtf8(cfg.caption));
    e.services.system->BuildWindowMenu(e);
    int status = 0;
    if (RunStartup(e, options)) {
        status = st.startupFailed ? 1 : 0;
    } else if (!PrepareDataFolder(e)) {
        status = 1;
    } else {
        WritePendingGlyphCache(e);
        // Present for a moment before the first frame, then the frame loop
        // until the game ends or the window closes.
        int warm = KitNowMs(kit);
        while (KitMsDiff(KitNowMs(kit), warm) < kWarmUpMs && RunFrame(e, FrameKind::WarmUp)) {
        }
        while (!run.quitRequested && RunFrame(e, FrameKind::Game)) {
        }
    }
    // Shutdown: the system data (only when it was read: a start that
    // failed early must not overwrite the player's settings), then every
    // subsystem's exit step, then the kit. The lock goes with `lock`.
    if (st.systemDataRead) e.subsystems.SaveSystemData(e);
    e.subsystems.Shutdown(e);
    KitEnd(kit);
    return status;
}

}  // namespace kove
