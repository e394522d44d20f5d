/*
 * Tests the platform helpers against a real scratch folder: temporary directories, the
 * single-instance lock, game path resolution and confinement, safe file names, atomic writes, file
 * queries, and the data, config and executable locations. The OsTest fixture makes a fresh
 * TempDirectory for each test, and Touch writes files into it. Most tests build files there and
 * then compare each helper's result with a full path or with nullopt. The data and config test
 * changes XDG_DATA_HOME and XDG_CONFIG_HOME and must restore them before it returns, because every
 * test in the process shares the environment.
 */
#include "platform/os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kove {
namespace {

namespace fs = std::filesystem;

// A scratch folder for one test, removed afterwards.
class OsTest : public ::testing::Test {
protected:
    // Each fixture test gets its own fresh folder, and a failed Create stops the test before any
    // path is used.
    void SetUp() override { ASSERT_TRUE(tmp_.Create()); }
    std::string Dir() const { return tmp_.Path(); }
    // Touch creates missing parent folders first, so nested names like "Data/Sub/File.TXT" work,
    // and binary mode writes the content bytes unchanged.
    void Touch(const std::string& rel, const std::string& content = "x") {
        fs::path p = fs::path(Dir()) / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }
    // The folder and everything in it go away when the fixture is destroyed, which the first test
    // checks for a nested TempDirectory.
    TempDirectory tmp_;
};

TEST_F(OsTest, TempDirectoryIsPrivateAndRemovedWithItsContents) {
    std::string path;
    {
        TempDirectory t;
        ASSERT_TRUE(t.Create(Dir()));
        path = t.Path();
        // Only the owner bits may be set (mode 0700), so other users cannot list or enter the
        // folder.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_directories(path + "/sub/deeper");
        std::ofstream(path + "/sub/deeper/movie.tmp") << "data";
        // A link to a file outside must not take that file with it.
        Touch("keep.txt");
        fs::create_symlink(Dir() + "/keep.txt", path + "/link");
    }
    // Leaving the scope destroyed t, so its whole tree, including the nested file and the link,
    // must be gone; keep.txt surviving shows that the link was removed rather than followed.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(Dir() + "/keep.txt"));
}

TEST_F(OsTest, InstanceLockIsExclusiveUntilReleased) {
    // The run subfolder does not exist yet, so Acquire must create the lock file's parent folder.
    std::string lockPath = Dir() + "/run/kove-exec.lock";
    InstanceLock first, second;
    EXPECT_EQ(first.Acquire(lockPath), LockResult::Acquired);
    EXPECT_TRUE(first.Held());
    // A second InstanceLock in the same process is refused as well, and a refused object reports
    // that it holds nothing.
    EXPECT_EQ(second.Acquire(lockPath), LockResult::HeldElsewhere);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.Acquire(lockPath), LockResult::Acquired);
    {
        InstanceLock scoped;
        EXPECT_EQ(scoped.Acquire(Dir() + "/other.lock"), LockResult::Acquired);
    }
    InstanceLock again;
    EXPECT_EQ(again.Acquire(Dir() + "/other.lock"), LockResult::Acquired);  // released by the destructor
    // A path whose folder cannot be made gives Error, which is distinct from HeldElsewhere.
    EXPECT_EQ(again.Acquire("/proc/no/such/place.lock"), LockResult::Error);
}

TEST_F(OsTest, ResolvesGamePathsCaseInsensitively) {
    Touch("Data/Sub/File.TXT");
    Touch("表.txt");          // trail byte 0x5C in Shift-JIS
    Touch("\x83\x61.txt");    // a file whose name is raw Shift-JIS (ヂ)
    std::string want = Dir() + "/Data/Sub/File.TXT";
    // Backslashes, any letter case, doubled slashes and "." components all resolve to the one real
    // file, spelled as it is on disk.
    for (const char* name : {"Data/Sub/File.TXT", "data\\sub\\file.txt", "DATA/SUB/FILE.txt", "data//sub/./file.txt"})
        EXPECT_EQ(ResolveGamePath(Dir(), name), want) << name;
    // The second byte has the backslash's code, so it must be read as part of a double-byte
    // character and not split off as a separator.
    EXPECT_EQ(ResolveGamePath(Dir(), "\x95\x5C.TXT"), Dir() + "/表.txt");
    // The extension is matched without regard to case, while the two name bytes must match exactly
    // and come back unchanged.
    EXPECT_EQ(ResolveGamePath(Dir(), "\x83\x61.TXT"), Dir() + "/\x83\x61.txt");
    // ア (0x83 0x41) differs from ヂ only in a trail byte that looks like a letter.
    EXPECT_EQ(ResolveGamePath(Dir(), "\x83\x41.txt"), std::nullopt);
    EXPECT_EQ(ResolveGamePath(Dir(), "data/sub/none.txt"), std::nullopt);
    // With false as the third argument, the final name need not exist: the folders are matched
    // case-insensitively and the new name keeps the caller's spelling.
    EXPECT_EQ(ResolveGamePath(Dir(), "data\\sub\\New.sav", false), Dir() + "/Data/Sub/New.sav");
    // A missing folder still fails even when the last name may be new.
    EXPECT_EQ(ResolveGamePath(Dir(), "nodir\\New.sav", false), std::nullopt);
}

TEST_F(OsTest, RefusesGamePathsThatLeaveTheFolder) {
    Touch("game/a.txt");
    Touch("secret.txt");
    std::string game = Dir() + "/game";
    // Parent steps, absolute paths, drive letters with or without a backslash, empty names and
    // names meaning the folder itself are all refused, even where the target exists.
    for (const char* name : {"../secret.txt", "..\\secret.txt", "a/../../secret.txt", "/etc/passwd", "\\secret.txt",
                             "C:\\secret.txt", "c:secret.txt", "..", "", "./"})
        EXPECT_EQ(ResolveGamePath(game, name), std::nullopt) << name;
    // A name with an embedded NUL is refused rather than cut short at that byte.
    EXPECT_EQ(ResolveGamePath(game, std::string("a.txt\0x", 7)), std::nullopt);
    // Ordinary case-insensitive resolution inside the folder still works.
    EXPECT_EQ(ResolveGamePath(game, "A.TXT"), game + "/a.txt");
}

TEST(SafeFileName, StaysInsideItsFolder) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"My Game", "My Game"},    {"かのん", "かのん"},        {"a.b", "a.b"},
        {"", "_"},                 {".", "%2E"},                {"..", "%2E%2E"},
        {"../x", "%2E%2E%2Fx"},    {"a/b\\c", "a%2Fb%5Cc"},     {"a..b", "a%2E%2Eb"},
        {".hidden", "%2Ehidden"},  {"100%", "100%25"},          {"x:*?\"<>|", "x%3A%2A%3F%22%3C%3E%7C"},
        {"tab\there", "tab%09here"},
    };
    // Risky bytes become %XX in hex, and '%' itself becomes %25 so an encoded name cannot collide
    // with a literal one; a leading dot and runs of dots are encoded while a single inner dot
    // stays, and an empty name becomes "_".
    for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
    std::string longA(400, 'a'), longB = longA + "b";
    std::string a = SafeFileName(longA), b = SafeFileName(longB);
    // Long names are capped at 160 bytes, yet two names differing only past the cap must still map
    // apart.
    EXPECT_LE(a.size(), 160u);
    EXPECT_NE(a, b);
    std::string slashes;
    for (int i = 0; i < 100; ++i) slashes += "../";
    // Even a hundred "../" leave no slash after encoding and shortening.
    EXPECT_EQ(SafeFileName(slashes).find('/'), std::string::npos);
}

TEST_F(OsTest, WritesFilesAtomically) {
    std::string path = Dir() + "/settings.ini";
    ASSERT_TRUE(WriteFileAtomic(path, "first"));
    // Unusual permissions are set here so the rewrite must carry them over to the replacement
    // file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The embedded NUL checks that the full length is written, not a C string.
    ASSERT_TRUE(WriteFileAtomic(path, std::string("second\0x", 8)));
    std::string text;
    ASSERT_TRUE(ReadWholeFile(path, &text));
    EXPECT_EQ(text, std::string("second\0x", 8));
    EXPECT_EQ(FileSize(path), 8u);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir())) ++entries;
    // Only settings.ini may remain, so whatever temporary file the swap used must be gone.
    EXPECT_EQ(entries, 1);
    // A missing parent folder, or a path naming a folder, makes the write return false.
    EXPECT_FALSE(WriteFileAtomic(Dir() + "/missing/x.ini", "y"));
    EXPECT_FALSE(WriteFileAtomic(Dir() + "/", "y"));
}

TEST_F(OsTest, FileQueries) {
    Touch("f.bin", "12345");
    EXPECT_TRUE(FileExists(Dir() + "/f.bin"));
    // FileExists means a regular file here: the directory itself gives false.
    EXPECT_FALSE(FileExists(Dir()));
    EXPECT_TRUE(DirectoryExists(Dir()));
    EXPECT_TRUE(IsWritableDirectory(Dir()));
    EXPECT_EQ(FileSize(Dir() + "/f.bin"), 5u);
    EXPECT_EQ(FileSize(Dir() + "/none"), std::nullopt);
    // This overload returns the bytes as an optional container; the other one fills a string
    // through a pointer and returns bool.
    auto data = ReadWholeFile(Dir() + "/f.bin");
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "12345");
    // Reading a directory fails with nullopt rather than an empty result.
    EXPECT_EQ(ReadWholeFile(Dir()), std::nullopt);
    EXPECT_TRUE(RemoveFile(Dir() + "/f.bin"));
    EXPECT_FALSE(FileExists(Dir() + "/f.bin"));
}

TEST_F(OsTest, DataAndConfigFolders) {
    // Only the path: nothing is made until the game has started.
    EXPECT_EQ(ResolveDataDirectory(Dir() + "/given/deeper", "ignored"), Dir() + "/given/deeper");
    EXPECT_FALSE(DirectoryExists(Dir() + "/given/deeper"));

    const char* oldData = std::getenv("XDG_DATA_HOME");
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copies are taken because the setenv calls below may invalidate the pointers from getenv, and
    // the copies are needed to restore the environment for later tests.
    std::string savedData = oldData ? oldData : "", savedConfig = oldConfig ? oldConfig : "";
    setenv("XDG_DATA_HOME", (Dir() + "/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Dir() + "/config").c_str(), 1);
    // The game name goes through SafeFileName, so "../Game" cannot climb out of share/kove.
    EXPECT_EQ(ResolveDataDirectory("", "../Game"), Dir() + "/share/kove/%2E%2E%2FGame");
    EXPECT_FALSE(DirectoryExists(Dir() + "/share/kove"));
    EXPECT_EQ(ConfigBaseDirectory(), Dir() + "/config/kove");
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    // A relative XDG_CONFIG_HOME is not used; this test does not check what replaces it.
    EXPECT_NE(ConfigBaseDirectory(), "relative/ignored/kove");
    // Restore each variable, or unset it if it was absent, so later tests see the original
    // environment.
    if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    if (oldConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

TEST(Os, ExecutablePath) {
    // The test binary's own path must contain kove_tests.
    EXPECT_NE(ExecutablePath().find("kove_tests"), std::string::npos);
    EXPECT_TRUE(DirectoryExists(ExecutableDirectory()));
}

}  // namespace
}  // namespace kove
