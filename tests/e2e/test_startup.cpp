// Starting game folders: the missing configuration, the missing archives,
// one instance at a time, the Shift escape.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/font.h"
#include "platform/os.h"
#include "platform/registry.h"
#include "tests/e2e/e2e_util.h"
#include "text/glyph_cache.h"

namespace kove::e2e {
namespace {

// A game folder with only a configuration built from text.
std::string MakeConfigOnlyGame(const std::string& name, const std::string& extra = "") {
    std::string dir = TempDir(name);
    WriteFile(dir + "/config.txt", "game_name = \"e2e\"\ncaption = \"e2e game\"\nregistry_key = \"kove-e2e-" +
                                       name + "\"\nscreen.resolution = 0\n" + extra);
    auto r = RunKovetool({"config", "build", dir + "/config.txt", "-o", dir + "/_CONFIG.KOV"});
    EXPECT_EQ(r.status, 0) << r.err;
    return dir;
}

TEST(E2EStartup, FolderWithoutConfigurationEndsAtOnceWithStatus1) {
    std::string dir = TempDir("noconfig");
    auto r = RunKove({"--headless", "--frames", "50", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("_CONFIG.KOV"), std::string::npos) << r.err;
}

TEST(E2EStartup, MissingArchivesShowTheNoticeAndFail) {
    std::string game = MakeConfigOnlyGame("noarchives");
    std::string shot = game + "/notice.png";
    auto r = RunKove({"--headless", "--frames", "50", "--shot", "1:" + shot, game});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("起動に必要なファイルがみつかりません。"), std::string::npos) << r.err;
    EXPECT_EQ(CompareWithGolden(shot, "startup_missing_files_notice"), "");
}

// One window at a time: a second windowed kove says so and ends (status
// 0); headless runs never keep each other away.
TEST(E2EStartup, ASecondWindowEndsButHeadlessRunsPlay) {
    std::string game = MakeConfigOnlyGame("second");
    std::string home = TempDir("lock-home");
    // Hold the lock the way a running player does.
    std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    std::string lockPath = DefaultInstanceLockPath();
    if (saved.empty()) unsetenv("XDG_RUNTIME_DIR"); else setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    InstanceLock lock;
    ASSERT_EQ(lock.Acquire(lockPath), LockResult::Acquired);
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + home, "XDG_DATA_HOME=" + home + "/data",
                                          "XDG_CONFIG_HOME=" + home + "/config", "SDL_VIDEODRIVER=dummy"};
    auto windowed = e2e::Run(KOVE_PLAYER, {"--frames", "50", game}, env);
    EXPECT_EQ(windowed.status, 0);
    EXPECT_EQ(windowed.err, "kove: another kove is already running; this one ends\n");
    EXPECT_EQ(windowed.out, "");
    std::string data = TempDir("lock-data");
    auto headless = e2e::Run(KOVE_PLAYER,
                             {"--headless", "--frames", "30", "--data-dir", data, "--trace", data + "/trace.txt"}, env);
    EXPECT_EQ(headless.status, 0) << headless.err;
    EXPECT_NE(ReadFile(data + "/trace.txt"), "") << "the sample game played";
}

// Saves, logs and caches go to the data folder, made once the game has
// started (the glyph cache built before waits for it): a folder that is not a game leaves nothing behind, and a data
// folder that cannot be made is an error.
TEST(E2EStartup, TheDataFolderIsMadeOnlyForAGameThatStarts) {
    std::string home = TempDir("data-home");
    const std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + home, "XDG_DATA_HOME=" + home + "/data",
                                          "XDG_CONFIG_HOME=" + home + "/config"};
    auto missing = e2e::Run(KOVE_PLAYER, {"--headless", "--frames", "5", home + "/nonexistent"}, env);
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(DirectoryExists(home + "/data/kove")) << "nothing made for a game that cannot start";
    auto played = e2e::Run(KOVE_PLAYER, {"--headless", "--frames", "5"}, env);
    EXPECT_EQ(played.status, 0) << played.err;
    EXPECT_TRUE(DirectoryExists(home + "/data/kove/demo"));
    // The glyph cache built at that first start is kept there (the sample
    // game's font size is 24).
    if (HasJapaneseFont()) {
        EXPECT_EQ(FileSize(home + "/data/kove/demo/_FONTSET.KOV"), GlyphCacheFileSize(CacheGlyphCell(24)));
    }
    auto unwritable = e2e::Run(KOVE_PLAYER, {"--headless", "--frames", "5", "--data-dir", "/proc/no/such"}, env);
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("/proc/no/such: cannot make or write the data folder"), std::string::npos)
        << unwritable.err;
}

TEST(E2EStartup, ShiftHeldAtStartLeavesFullScreenForTheNextRun) {
    std::string game = MakeConfigOnlyGame("shift");
    std::string config = TempDir("shift-config");
    Registry reg;
    ASSERT_TRUE(reg.Open("Software\\kove-e2e-shift", config + "/kove"));
    ASSERT_TRUE(reg.WriteInt("e2e game", "CFG_SCR", 1));
    std::string input = game + "/in.txt";
    WriteFile(input, "0 keydown shift\n");
    auto r = e2e::Run(KOVE_PLAYER, {"--headless", "--frames", "50", "--input", input, game},
                 {"XDG_CONFIG_HOME=" + config, "XDG_RUNTIME_DIR=" + config});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("全画面モードを解除しました。"), std::string::npos) << r.err;
    ASSERT_TRUE(reg.Reload());
    EXPECT_EQ(reg.ReadInt("e2e game", "CFG_SCR", -1), 0);
}

}  // namespace
}  // namespace kove::e2e
