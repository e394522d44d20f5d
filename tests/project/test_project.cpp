// The project folder scan: what becomes part of the game, under which
// name, and what is left out with a reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os.h"
#include "project/project.h"

namespace kove {
namespace {

namespace fs = std::filesystem;

// Makes any missing parent folders first, so one call can place a file deep in a new tree; the
// stream is a temporary, so the file is closed and written before the next call.
void Touch(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A problem counts when its file path ends with fileEnd and its message contains words anywhere,
// so tests pin only a fragment of each message; a folder path such as misc matches in the same
// way.
bool Reported(const ProjectFiles& p, const std::string& fileEnd, const std::string& words) {
    for (auto& problem : p.problems)
        if (problem.file.ends_with(fileEnd) && problem.message.find(words) != std::string::npos) return true;
    return false;
}

// Expected outcome: bg_sky.png and Room.JPG are kept with upper-case names, while .hidden.png and
// sky.png~ are dropped without failing the counts. ROOM is expected before BG_SKY, which fits a
// case-sensitive order of the file names ("R" before "b") rather than of the upper-case names.
TEST(Project, ScanNamesEveryResourceAsScriptsDo) {
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    fs::path root(dir.Path());
    Touch(root / "config.txt");
    Touch(root / "scripts/_DEF.S");
    Touch(root / "scripts/_start.S");
    Touch(root / "pictures/bg_sky.png");
    Touch(root / "pictures/Room.JPG");
    Touch(root / "pictures/notes.txt");
    Touch(root / "pictures/.hidden.png");
    Touch(root / "pictures/sky.png~");
    Touch(root / "sounds/voices/ch1/Hello.ogg");
    Touch(root / "sounds/voices/A001.ogg");
    Touch(root / "sounds/effects/bell.ogg");
    Touch(root / "sounds/effects/bell.wav");
    Touch(root / "sounds/kv_se2/PATCH.ogg");
    Touch(root / "sounds/misc/X.ogg");
    Touch(root / "music/M01.wav");
    Touch(root / "music/m02.wady");
    // Each line is NAME START [END] with # comments: M01 gives start 88200, M02 gives start 10 and
    // end 20, and M03's "x" is refused with a problem naming START, which leaves two loops.
    Touch(root / "music/loops.txt", "# loops\nM01 88200\nM02 10 20 # both ends\nM03 x\n");
    Touch(root / "movies/op.mpg");

    ProjectFiles p = ScanProject(root.string());
    EXPECT_EQ(p.configPath, (root / "config.txt").string());
    ASSERT_EQ(p.scripts.size(), 2u);
    ASSERT_EQ(p.pictures.size(), 2u);
    EXPECT_EQ(p.pictures[0].name, "ROOM");
    EXPECT_EQ(p.pictures[1].name, "BG_SKY");
    EXPECT_TRUE(Reported(p, "notes.txt", "not a picture"));
    ASSERT_EQ(p.music.size(), 2u);
    EXPECT_EQ(p.music[1].name, "M02");
    ASSERT_EQ(p.loops.size(), 2u);
    EXPECT_EQ(p.loops[0].start, 88200u);
    EXPECT_EQ(p.loops[1].end, 20u);
    EXPECT_TRUE(Reported(p, "loops.txt", "START"));
    ASSERT_EQ(p.movies.size(), 1u);
    EXPECT_EQ(p.movies[0].name, "OP");

    // Known folder names map to archives (effects to kv_se, voices to kv_cv), and a folder already
    // named like an archive such as kv_se2 keeps its name.
    ASSERT_EQ(p.sounds.size(), 3u);  // effects, kv_se2, voices; misc is no game folder
    EXPECT_EQ(p.sounds[0].archive, "kv_se");
    EXPECT_EQ(p.sounds[1].archive, "kv_se2");
    EXPECT_EQ(p.sounds[2].archive, "kv_cv");
    ASSERT_EQ(p.sounds[2].files.size(), 2u);
    EXPECT_EQ(p.sounds[2].files[0].name, "A001");
    // A file in a subfolder is named by its upper-cased relative path joined with a backslash.
    EXPECT_EQ(p.sounds[2].files[1].name, "CH1\\HELLO");
    EXPECT_TRUE(Reported(p, "bell.wav", "Ogg"));
    EXPECT_TRUE(Reported(p, "misc", "not a sound folder"));
}

// Both SKY.png and sky.bmp become SKY; the .png is kept and the .bmp is reported as having the
// same name.
TEST(Project, NamesScriptsCannotWriteOrThatCollideAreLeftOut) {
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    fs::path root(dir.Path());
    Touch(root / "scripts/_start.S");
    Touch(root / "pictures/空.png");
    Touch(root / "pictures/two words.png");
    Touch(root / "pictures/SKY.png");
    Touch(root / "pictures/sky.bmp");
    ProjectFiles p = ScanProject(root.string());
    ASSERT_EQ(p.pictures.size(), 1u);
    EXPECT_EQ(p.pictures[0].name, "SKY");
    EXPECT_TRUE(Reported(p, "two words.png", "ASCII"));
    EXPECT_TRUE(Reported(p, "空.png", "ASCII"));
    EXPECT_TRUE(Reported(p, "sky.bmp", "same name"));
    // With no config.txt the scan still succeeds and leaves configPath empty.
    EXPECT_TRUE(p.configPath.empty());
}

TEST(Project, AGameFolderIsNoProject) {
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    fs::path root(dir.Path());
    // An empty folder is no project and scripts/_start.S makes it one, but a kv_scr.kov at the top
    // marks a built game, and that outweighs the script.
    EXPECT_FALSE(IsProjectFolder(root.string()));
    Touch(root / "scripts/_start.S");
    EXPECT_TRUE(IsProjectFolder(root.string()));
    Touch(root / "kv_scr.kov");
    EXPECT_FALSE(IsProjectFolder(root.string()));
    // Folder names match without regard to case, and "kv_" with nothing after it maps to no
    // archive.
    EXPECT_EQ(SoundArchiveFor("Voices"), "kv_cv");
    EXPECT_EQ(SoundArchiveFor("KV_CV3"), "kv_cv3");
    EXPECT_EQ(SoundArchiveFor("kv_"), "");
}

}  // namespace
}  // namespace kove
