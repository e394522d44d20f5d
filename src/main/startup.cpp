#include "main/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "debug/diagnostics.h"
#include "main/config.h"
#include "main/engine.h"
#include "main/frame_loop.h"
#include "platform/font.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "system/notice_box.h"

namespace kove {

namespace {

const char* const kMissingFiles = "起動に必要なファイルがみつかりません。";
const char* const kFullScreenOff =
    "全画面モードを解除しました。\n全画面で問題が生じる環境では最大化をご利用ください。";

bool Stop(Engine& e) {
    e.st.run.quitRequested = 1;
    return true;
}

// Stops because the game cannot run (the exit status says so).
bool Fail(Engine& e) {
    e.st.startup.startupFailed = 1;
    return Stop(e);
}

bool FailWithNotice(Engine& e, const char* utf8) {
    ShowNotice(e, Utf8ToSjis(utf8));
    return Fail(e);
}

// Number of bytes of a zero-terminated string in a fixed field.
size_t FieldLength(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n && p[i]) ++i;
    return i;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Saves go to GAME_DIR/save when that can be written, else to the data
// folder's save folder.
std::string ChooseSaveDirectory(const std::string& gameDir, const std::string& dataDir) {
    std::string inGame = JoinPath(gameDir.empty() ? "." : gameDir, "save");
    if (DirectoryExists(inGame) ? IsWritableDirectory(inGame)
                                : IsWritableDirectory(gameDir.empty() ? "." : gameDir)) {
        MakeDirectories(inGame);
        return inGame;
    }
    std::string data = JoinPath(dataDir, "save");
    MakeDirectories(data);
    return data;
}

}  // namespace

double InitialWindowScale(int resizeMode, int workAreaHeight, int gameHeight) {
    if (resizeMode == 0 && workAreaHeight > 0 && workAreaHeight < gameHeight + 64)
        return double(workAreaHeight) / double(gameHeight + 64);
    return 1.0;
}

void CollectRuleSetNames(const std::vector<std::string>& rules, const char* skip1,
                         const char* skip2, std::vector<std::string>* names) {
    for (auto& line : rules) {
        if (line == "#END") break;
        if (line == skip1 || line == skip2) continue;
        if (!line.empty() && line[0] == '#') names->push_back(line);
    }
}

void DiscoverFonts(Engine& e) {
    auto& st = e.st.startup;
    auto& cfg = e.st.config;
    st.japaneseFonts.clear();
    for (auto& family : InstalledJapaneseFamilies()) {
        if (family.empty() || family[0] == '@') continue;
        st.japaneseFonts.push_back(Utf8ToSjis(family));
    }
    int family = cfg.values.Int(14);
    st.defaultFontName = family == 0   ? Utf8ToSjis("ＭＳ 明朝")
                         : family == 1 ? Utf8ToSjis("ＭＳ ゴシック")
                                       : std::string();
    std::string meiryo = Utf8ToSjis("メイリオ");
    if (cfg.values.Int(15) &&
        std::find(st.japaneseFonts.begin(), st.japaneseFonts.end(), meiryo) != st.japaneseFonts.end())
        st.defaultFontName = meiryo;
    if (st.fontName.empty()) st.fontName = st.defaultFontName;
    st.fontSize = cfg.fontSize;
    st.glyphCellWidth = st.fontSize + 12;
    st.glyphCellHeight = st.fontSize + 22;
    st.glyphBytes = st.glyphCellWidth * st.glyphCellHeight * 2;
}

bool CheckGlyphCache(Engine& e, const std::string& path) {
    auto& st = e.st.startup;
    st.glyphCache.clear();
    st.glyphCacheValid = 0;
    auto bytes = ReadWholeFile(path);
    if (!bytes || bytes->size() < 128 || st.glyphBytes <= 0) return false;
    const uint8_t* p = bytes->data();
    if (p[0] != uint8_t(st.glyphCellWidth) || p[1] != uint8_t(st.glyphCellHeight)) return false;
    size_t nameLen = FieldLength(p + 2, 120);
    std::string stored(reinterpret_cast<const char*>(p + 2), nameLen);
    std::string want = st.fontName.substr(0, 120);
    if (stored != want) return false;
    uint64_t need = uint64_t(st.glyphBytes) * 9264u;
    if (bytes->size() - 128 < need) return false;  // short file: rebuild
    st.glyphCache.assign(bytes->begin() + 128, bytes->begin() + 128 + std::ptrdiff_t(need));
    st.glyphCacheValid = 1;
    return true;
}

void ResetGameState(Engine& e) {
    auto& v = e.st.vars;
    v.V.fill(0);
    v.B.fill(0);
    v.F.fill(0);
    v.E.fill(0);
    v.D.fill(0);
    v.R.fill(0);
    v.S.fill(0);
    v.L.fill(0);
    auto& cfg = e.st.config;
    cfg.values.strings[9].clear();
    v.S[6] = cfg.namesChanged;
    // Text colours, forced opaque; black first means "use the defaults".
    static const uint32_t kDefaults[8] = {0xFFFFFF, 0xC0C0C0, 0xFFFFFF, 0xFFFF00,
                                          0xFFFFFF, 0xFFFF00, 0xFFFFFF, 0xFFFF00};
    bool useDefaults = (cfg.values.Int(182) & 0xFFFFFF) == 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t c = useDefaults ? kDefaults[i] : uint32_t(cfg.values.Int(182 + i));
        e.st.startup.textColours[size_t(i)] = c | 0xFF000000u;
    }
    CallHook(e.hooks.resetSpriteLayout, e);
    v.S[16] = KitDisplayRefreshHz(e.kit);
    // The four-way options mirrored into the script variables the
    // configuration names.
    for (int n = 0; n < 4; ++n) {
        int var = cfg.optionVariables[size_t(n)];
        if (var > 0 && var < int(v.V.size())) v.V[size_t(var)] = int16_t(v.G[size_t(86 + n)]);
    }
    CallHook(e.hooks.recomputeTypingSpeed, e);
    CallHook(e.hooks.resetBacklog, e);
}

bool RunStartup(Engine& e, const EntryOptions& options) {
    Kit& kit = e.kit;
    auto& st = e.st.startup;
    auto& run = e.st.run;
    auto& vars = e.st.vars;

    // 1. Seed the random numbers from the clock (or the command line).
    KitDateTime now;
    KitLocalDateTime(kit, &now);
    st.randomSeed = options.seedGiven ? options.seed
                                      : uint32_t(now.day * 86400 + now.hour * 3600 +
                                                 now.minute * 60 + now.second);
    st.seedFromCommandLine = options.seedGiven;
    // 2. The kit.
    KitSetLogOutput(kit, 0);
    KitSetStartupOption(kit, 0);
    if (KitInit(kit) == -1) {
        std::fprintf(stderr, "kove: cannot start: %s\n", KitInitError(kit).c_str());
        return Fail(e);
    }
    // 3. Display refresh rate.
    vars.S[16] = KitDisplayRefreshHz(kit);
    KitSetFilterMode(kit, 1);
    // 4. Folders.
    st.startDirectory = e.st.config.gameDirectory;
    st.saveDirectory = ChooseSaveDirectory(st.startDirectory, e.dataDirectory);
    // 5. Settings that the system data may supply, then the Shift escape.
    vars.G[69] = -1;
    vars.G[58] = -1;
    if (e.hooks.prepareSaveSystem && e.hooks.prepareSaveSystem(e)) st.systemDataRead = 1;
    if (KitKeyDown(kit, 42) || KitKeyDown(kit, 42)) {
        run.screenMode = 0;
        WriteRegistryInt(e.st.config, "CFG_SCR", 0);
        ShowNotice(e, Utf8ToSjis(kFullScreenOff));
        return Stop(e);
    }
    // 6. Enter the saved screen mode from the windowed state.
    if (run.screenMode != 0) {
        int remembered = run.screenMode;
        run.screenMode = 0;
        CallHook(e.hooks.setScreenMode, e, remembered);
    }
    // 7. Temporary folder.
    if (e.tempDirectory.Path().empty()) e.tempDirectory.Create();
    st.tempDirectory = e.tempDirectory.Path();
    // 8. Sound.
    CallHook(e.hooks.startSound, e);
    // 9. Archives.
    if (!e.hooks.scanArchives || !e.hooks.scanArchives(e)) return FailWithNotice(e, kMissingFiles);
    // 11. Script slots are made with the engine state.
    // 12. Confirmation texts, then the configured defaults of two settings.
    CallHook(e.hooks.initConfirmationTexts, e);
    if (vars.G[69] == -1) vars.G[69] = e.st.config.values.Int(255);
    if (vars.G[58] == -1) vars.G[58] = e.st.config.values.Int(256);
    // 13. The first script.
    if (!e.hooks.loadScriptIntoSlot || !e.hooks.loadScriptIntoSlot(e, "_start", 0))
        return FailWithNotice(e, kMissingFiles);
    // 14. The text window's pictures.
    CallHook(e.hooks.loadSystemImages, e);
    // 15. Fonts and the glyph cache. Without a Japanese font the game runs
    // but cannot show its text: say what to install.
    if (!HasJapaneseFont()) std::fprintf(stderr, "kove: %s\n", MissingJapaneseFontMessage().c_str());
    DiscoverFonts(e);
    if (!CheckGlyphCache(e, JoinPath(e.dataDirectory, "_FONTSET.KOV")))
        CallHook(e.hooks.rebuildGlyphCache, e);
    CallHook(e.hooks.initGlyphRenderer, e);
    // 16. Viewer definition, image loader and background state.
    CallHook(e.hooks.loadViewerDefinition, e);
    CallHook(e.hooks.initImageLoader, e);
    // 17. The script runs from the next frame.
    run.mainMode = kModeScript;
    ResetGameState(e);
    BuildDebugFont(e);
    CallHook(e.hooks.initGameScreens, e);
    // 18. Composite rule sets.
    st.SpriteRuleList.clear();
    st.SpriteNameList.clear();
    st.BackgroundRuleList.clear();
    st.BackgroundNameList.clear();
    // A game without rule sets is normal: ask before loading, so a missing
    // set is not reported.
    auto loadRuleSet = [&](const char* name) {
        return CallHook(e.hooks.scriptExists, e, name) && e.hooks.loadScriptIntoSlot &&
               e.hooks.loadScriptIntoSlot(e, name, 1);
    };
    if (loadRuleSet("_sprset")) {
        CallHook(e.hooks.parseRuleSet, e, true);
        CollectRuleSetNames(st.SpriteRuleList, "#RULE_SPR", "#RULE_SPR2", &st.SpriteNameList);
    }
    if (loadRuleSet("_bgset")) {
        CallHook(e.hooks.parseRuleSet, e, false);
        CollectRuleSetNames(st.BackgroundRuleList, "#RULE_BG", "#RULE_BG2",
                            &st.BackgroundNameList);
    }
    return false;
}

int ProcessEntry(Engine& e, const EntryOptions& options) {
    Kit& kit = e.kit;
    auto& st = e.st.startup;
    auto& run = e.st.run;

    // 1. Desktop size.
    KitDesktopSize(kit, &st.desktopWidth, &st.desktopHeight);
    // 2. One instance at a time; a second one ends at once, silently.
    InstanceLock lock;
    if (!options.lockPath.empty() && lock.Acquire(options.lockPath) != LockResult::Acquired) return 0;
    // 3. The configuration.
    ConfigReadResult read = ReadEngineConfiguration(e, options.gameDir, options.config);
    for (auto& w : read.warnings) std::fprintf(stderr, "kove: %s\n", w.c_str());
    if (!read.ok) {
        std::fprintf(stderr, "kove: %s\n", read.message.c_str());
        return 1;
    }
    st.configRead = 1;
    auto& cfg = e.st.config;
    run.screenMode = cfg.screenMode;
    st.alternateDataDirectory = cfg.alternateDataDirectory;
    run.windowResizeMode = cfg.values.Int(95);
    // 4..5. Kit set-up with the game size.
    KitSetArchiveExtension(kit, "KOV");
    if (KitSetScreenMode(kit, cfg.gameWidth, cfg.gameHeight, 32, 60) != 0 &&
        KitSetScreenMode(kit, cfg.gameWidth, cfg.gameHeight, 16, 60) != 0) {
        std::fprintf(stderr, "kove: %s\n", CheckGameSize(cfg, "_CONFIG.KOV").c_str());
        return 1;
    }
    KitSetDrawTarget(kit, kKitBackBuffer);
    // 6..7.
    KitSetWindowResizable(kit, run.windowResizeMode == 1 ? 0 : 1, 1);
    KitSetBackgroundRun(kit, 1);
    KitSetWindowFlagB(kit, 0);
    KitSetWindowIcon(kit, 132);
    // 8. Shrink the window to fit the work area (free resizing only).
    st.windowScale = InitialWindowScale(run.windowResizeMode, KitWorkAreaHeight(kit), cfg.gameHeight);
    if (st.windowScale != 1.0) KitSetWindowScale(kit, st.windowScale, -1.0);
    // 9.
    KitSetWindowed(kit, 1);
    KitSetWindowFlagA(kit, 1);
    KitSetWindowCaption(kit, SjisToUtf8(cfg.caption));
    // 10. The window menu.
    CallHook(e.hooks.buildWindowMenu, e);
    // 11. Start-up.
    int status = 0;
    if (RunStartup(e, options)) {
        status = st.startupFailed ? 1 : 0;
    } else {
        // 12.
        if (e.hooks.restoreGraphics)
            KitSetRestoreCallback(kit, [&e] { e.hooks.restoreGraphics(e); });
        // 13. Warm-up: present for 200 ms.
        int warm = KitNowMs(kit);
        while (KitMsDiff(KitNowMs(kit), warm) < 200 && KitProcessMessages(kit) == 0) KitFlip(kit);
        // 14. The frame loop.
        while (!run.quitRequested) {
            run.frameStartMs = KitNowMs(kit);
            FrameStep(e);
            if (KitProcessMessages(kit) == -1) break;
            run.lateFrames = LateFramesFor(KitMsDiff(KitNowMs(kit), run.frameStartMs));
            KitFlip(kit);
            ++run.frameCounter;
        }
    }
    // 15. Leave full screen and remember it for the next start.
    if (run.screenMode == 1) {
        CallHook(e.hooks.setScreenMode, e, 0);
        WriteRegistryInt(e.st.config, "CFG_SCR", 1);
    }
    // 16. The system data is saved only when it was read: a start that
    // failed early must not overwrite the player's settings.
    if (st.systemDataRead) CallHook(e.hooks.saveSystemData, e);
    CallHook(e.hooks.shutdownSubsystems, e);
    KitEnd(kit);
    // 17. The lock is released with `lock`.
    return status;
}

}  // namespace kove
