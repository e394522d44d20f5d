// Building a project folder: what a build makes, what a second build
// leaves alone, what one change remakes, how errors leave the last good
// game, and the template `kovetool new` writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "compile/compiler.h"
#include "platform/image_codec.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "project/project_build.h"
#include "project/project_template.h"
#include "tests/e2e/e2e_util.h"

namespace kove {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the UTF-8 bytes and "\n" line ends exactly as written on every platform.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Read(const fs::path& path) { return e2e::ReadFile(path.string()); }

// Four pixels of one colour, so the two pictures of SetUp encode to different bytes; ASSERT_TRUE
// in a void helper returns from it but not from the calling test.
void WritePicture(const fs::path& path, uint32_t colour) {
    fs::create_directories(path.parent_path());
    const uint32_t px[4] = {colour, colour, colour, colour};
    std::string error;
    ASSERT_TRUE(EncodePng(path.string(), 2, 2, px, 2, false, &error)) << error;
}

// Moves a file's modification time on, as an editor's save does.
void Touch(const fs::path& path) {
    // Adds two seconds to the current time instead of setting "now", so a rewrite made in the same
    // second as the last build still looks newer even on file systems with coarse timestamps.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
}

// A small project: the template's configuration, two scripts and two
// pictures.
class ProjectBuildTest : public ::testing::Test {
protected:
    // _DEF.S defines #WHO, which _start.S uses as its speaker, and _start.S calls other, so both
    // scripts compile against the defines.
    void SetUp() override {
        ASSERT_TRUE(dir_.Create());
        root_ = dir_.Path();
        Write(root_ / "config.txt", TemplateConfigText({}));
        Write(root_ / "scripts/_DEF.S", "; defines\n#WHO\tアリス\n");
        Write(root_ / "scripts/_start.S", ">#WHO\nこんにちは。\n@CALL other\n@END\n");
        Write(root_ / "scripts/other.S", "ようこそ。\n@RETURN\n");
        WritePicture(root_ / "pictures/BG_A.png", 0xFF102030u);
        WritePicture(root_ / "pictures/BG_B.png", 0xFF405060u);
    }

    // progress_ is cleared on each call, so a test sees only the lines of the latest build; all
    // forces every output to be made again.
    BuildReport Build(bool all = false) {
        progress_.clear();
        BuildOptions options;
        options.all = all;
        options.progress = [this](const std::string& line) { progress_.push_back(line); };
        return BuildProject(root_.string(), options);
    }
    fs::path Game(const std::string& name) const { return root_ / "game" / name; }

    TempDirectory dir_;
    fs::path root_;
    std::vector<std::string> progress_;
};

// Joins the formatted errors so a failed assertion shows why the build failed.
std::string Problems(const BuildReport& r) {
    std::string out;
    for (auto& p : r.errors) out += FormatProjectProblem(p) + "\n";
    return out;
}

// changedScripts holds upper-case names without extension and does not include _DEF.S; it is
// sorted here because the test does not depend on the build's order.
TEST_F(ProjectBuildTest, FirstBuildMakesTheGameAndASecondMakesNothing) {
    BuildReport first = Build();
    ASSERT_TRUE(first.ok) << Problems(first);
    for (const char* file : {"_CONFIG.KOV", "kv_scr.kov", "kv_gra.kov"}) EXPECT_TRUE(fs::exists(Game(file))) << file;
    std::vector<std::string> changed = first.changedScripts;
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"OTHER", "_START"}));
    EXPECT_TRUE(first.configChanged);
    EXPECT_TRUE(first.resourcesChanged);
    EXPECT_NE(std::find(progress_.begin(), progress_.end(), "packing 2 pictures into kv_gra.kov"), progress_.end());

    // The modification time is kept so the test can show that the second build did not rewrite the
    // archive.
    const auto scriptTime = fs::last_write_time(Game("kv_scr.kov"));
    BuildReport second = Build();
    ASSERT_TRUE(second.ok) << Problems(second);
    EXPECT_EQ(second.made, 0);
    // Every output the first build made is counted as up to date by the second.
    EXPECT_EQ(second.upToDate, first.made);
    EXPECT_TRUE(second.changedScripts.empty());
    EXPECT_FALSE(second.configChanged || second.resourcesChanged);
    // gtest evaluates the streamed message only when the check fails, so progress_[0] is read only
    // when progress_ is not empty.
    EXPECT_TRUE(progress_.empty()) << progress_[0];
    EXPECT_EQ(fs::last_write_time(Game("kv_scr.kov")), scriptTime);

    // --all makes everything again.
    EXPECT_EQ(Build(true).made, first.made);
}

// made counts two outputs: the compiled OTHER.CMP and the script archive that holds it; the
// graphics archive keeps its time.
TEST_F(ProjectBuildTest, AChangedScriptRemakesItAndTheScriptArchiveOnly) {
    ASSERT_TRUE(Build().ok);
    const auto graphicsTime = fs::last_write_time(Game("kv_gra.kov"));
    const std::string archive = Read(Game("kv_scr.kov"));
    Write(root_ / "scripts/other.S", "ようこそ。\nまたね。\n@RETURN\n");
    Touch(root_ / "scripts/other.S");
    BuildReport r = Build();
    ASSERT_TRUE(r.ok) << Problems(r);
    EXPECT_EQ(r.changedScripts, std::vector<std::string>{"OTHER"});
    EXPECT_EQ(r.made, 2) << "OTHER.CMP and kv_scr.kov";
    EXPECT_NE(Read(Game("kv_scr.kov")), archive);
    EXPECT_EQ(fs::last_write_time(Game("kv_gra.kov")), graphicsTime);

    // Saved again unchanged: compiled again, the same bytes, so the
    // archive is left as it was.
    Touch(root_ / "scripts/other.S");
    // Touched without a change, the script is compiled again (made is 1), but its bytes match, so
    // changedScripts stays empty and kv_scr.kov keeps its time.
    const auto scriptTime = fs::last_write_time(Game("kv_scr.kov"));
    r = Build();
    EXPECT_TRUE(r.changedScripts.empty());
    EXPECT_EQ(r.made, 1);
    EXPECT_EQ(fs::last_write_time(Game("kv_scr.kov")), scriptTime);
}

// Adding a picture prints only the packing line; removing it brings back the two-picture archive
// byte for byte, so packing the same set gives the same bytes.
TEST_F(ProjectBuildTest, PicturesAddedAndRemovedRemakeTheGraphicsArchive) {
    ASSERT_TRUE(Build().ok);
    const std::string two = Read(Game("kv_gra.kov"));
    WritePicture(root_ / "pictures/CH_C.png", 0xFF00FF00u);
    BuildReport added = Build();
    ASSERT_TRUE(added.ok) << Problems(added);
    EXPECT_TRUE(added.resourcesChanged);
    EXPECT_EQ(progress_, std::vector<std::string>{"packing 3 pictures into kv_gra.kov"});
    EXPECT_NE(Read(Game("kv_gra.kov")), two);

    fs::remove(root_ / "pictures/CH_C.png");
    ASSERT_TRUE(Build().ok);
    EXPECT_EQ(Read(Game("kv_gra.kov")), two);

    // With every picture gone, the archive the build made goes too.
    fs::remove_all(root_ / "pictures");
    // resourcesChanged is true here because the build deletes the archive.
    EXPECT_TRUE(Build().resourcesChanged);
    EXPECT_FALSE(fs::exists(Game("kv_gra.kov")));
}

TEST_F(ProjectBuildTest, AScriptErrorFailsWithItsLineAndLeavesTheLastGoodGame) {
    ASSERT_TRUE(Build().ok);
    const std::string archive = Read(Game("kv_scr.kov"));
    Write(root_ / "scripts/other.S", "ようこそ。\n@GO NOWHERE\n@RETURN\n");
    WritePicture(root_ / "pictures/CH_C.png", 0xFF00FF00u);
    BuildReport r = Build();
    EXPECT_FALSE(r.ok);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_TRUE(r.errors[0].file.ends_with("scripts/other.S")) << r.errors[0].file;
    EXPECT_EQ(r.errors[0].line, 2u);
    EXPECT_FALSE(r.errors[0].message.empty());
    EXPECT_EQ(Read(Game("kv_scr.kov")), archive) << "the script archive stays as the last good build made it";
    EXPECT_TRUE(r.resourcesChanged) << "the rest is built";

    // Told again until mended; mended, the archive is made.
    EXPECT_FALSE(Build().ok);
    // Rewritten and touched, the script is compiled again and the build succeeds; the failed build
    // before this did not mark it as up to date.
    Write(root_ / "scripts/other.S", "ようこそ。\n@RETURN\n");
    Touch(root_ / "scripts/other.S");
    BuildReport mended = Build();
    EXPECT_TRUE(mended.ok) << Problems(mended);
}

// Repeats the build's steps by hand: reads _DEF.S and _start.S, converts them from UTF-8 to
// Shift-JIS, reads the defines, compiles with keepCase and serialises the result. This gives the
// bytes the build's .CMP should hold.
TEST_F(ProjectBuildTest, KeepCaseReachesTheCompiler) {
    auto compiled = [&](bool keepCase) {
        auto def = ReadWholeFile((root_ / "scripts/_DEF.S").string());
        auto source = ReadWholeFile((root_ / "scripts/_start.S").string());
        CompileOptions options;
        options.keepCase = keepCase;
        const std::string sjisDef = Utf8ToSjis(std::string(def->begin(), def->end()));
        const std::string sjis = Utf8ToSjis(std::string(source->begin(), source->end()));
        CompileResult r = CompileScriptSource(sjis, ReadGlobalDefines(sjisDef), options);
        auto bytes = WriteCompiledScript(r.script);
        return std::string(bytes->begin(), bytes->end());
    };
    // An ASCII speaker name is needed here, because only letters with a case can differ between
    // keepCase on and off.
    Write(root_ / "scripts/_DEF.S", "; defines\n#WHO\tAlice\n");
    ASSERT_NE(compiled(true), compiled(false));  // the speaker's case shows in the bytes
    ASSERT_TRUE(Build().ok);
    // With no project.txt, keepCase is off by default, and the compiled script stays in .build/
    // under its own file name.
    EXPECT_EQ(Read(root_ / ".build/_start.CMP"), compiled(false));
    // Only the settings file changes, yet the next build compiles _start.S again with keepCase.
    Write(root_ / "project.txt", "# settings\nkeep_case = yes\n");
    BuildReport r = Build();
    ASSERT_TRUE(r.ok) << Problems(r);
    EXPECT_EQ(Read(root_ / ".build/_start.CMP"), compiled(true));
}

// badLine counts from 1, and a blank line counts too. A bad value leaves keepCase false, while an
// unknown key after a good keep_case line keeps that earlier value. Each bad case gives exactly
// one problem.
TEST(ProjectSettings, BadLinesAreNamedWithTheirLine) {
    struct Case {
        const char* text;
        bool keepCase;
        uint32_t badLine;  // 0: none
    };
    const Case cases[] = {
        {"keep_case = yes\n", true, 0},
        {"# comment\n\nkeep_case=no # trailing\n", false, 0},
        {"keep_case = maybe\n", false, 1},
        {"\nkeep case yes\n", false, 2},
        {"keep_case = yes\ncolour = red\n", true, 2},
    };
    for (const Case& c : cases) {
        TempDirectory dir;
        ASSERT_TRUE(dir.Create());
        Write(fs::path(dir.Path()) / kProjectSettingsFile, c.text);
        std::vector<ProjectProblem> problems;
        ProjectSettings s = ReadProjectSettings(dir.Path(), &problems);
        EXPECT_EQ(s.keepCase, c.keepCase) << c.text;
        if (c.badLine == 0) {
            EXPECT_TRUE(problems.empty()) << c.text;
        } else {
            ASSERT_EQ(problems.size(), 1u) << c.text;
            EXPECT_EQ(problems[0].line, c.badLine) << c.text;
            EXPECT_TRUE(problems[0].file.ends_with(kProjectSettingsFile));
        }
    }
}

// Refused sizes include missing parts, the wrong separator, a sign, zero, a third dimension, 639
// wide, 479 high, 4097 wide, an oversized height and a letter in a number. Each one gives an error
// naming --size, and kovetool new exits with status 2.
TEST(ProjectTemplate, BadSizesAreRefused) {
    for (const char* bad : {"", "1280", "1280x", "x720", "1280*720", "-1280x720", "0x0", "1280x720x2", "639x480",
                            "640x479", "4097x720", "1280x99999", "12a0x720"}) {
        TemplateSize size;
        std::string error;
        EXPECT_FALSE(ParseTemplateSize(bad, &size, &error)) << bad;
        EXPECT_NE(error.find("--size"), std::string::npos) << bad;
        const e2e::RunResult r = e2e::RunKovetool({"new", e2e::TempDir("new-size") + "/p", "--size", bad});
        EXPECT_EQ(r.status, 2) << bad;
    }
    TemplateSize size;
    std::string error;
    ASSERT_TRUE(ParseTemplateSize("800x600", &size, &error)) << error;
    EXPECT_EQ(size.width, 800);
    EXPECT_EQ(size.height, 600);
}

// Status 1 with "not empty", and the folder is left as it was: the author's file is kept and no
// scripts folder is made.
TEST(ProjectTemplate, NewRefusesAFolderThatIsNotEmpty) {
    const std::string dir = e2e::TempDir("new-full");
    Write(fs::path(dir) / "notes.txt", "mine");
    const e2e::RunResult r = e2e::RunKovetool({"new", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not empty"), std::string::npos) << r.err;
    EXPECT_EQ(Read(fs::path(dir) / "notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(fs::path(dir) / "scripts"));
}

// A folder that is no project gives status 1; build with no folder at all gives status 2.
TEST(ProjectTemplate, BuildRefusesAFolderThatIsNotAProject) {
    const std::string dir = e2e::TempDir("build-not-project");
    const e2e::RunResult r = e2e::RunKovetool({"build", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a project folder"), std::string::npos) << r.err;
    EXPECT_EQ(e2e::RunKovetool({"build"}).status, 2);
}

// The screen line of the first of the template's two options: the menu is
// centred half way up to the text window (the template's layout, scaled
// from 1280x720), its buttons 40 pixels high (scaled) and 20 apart.
int FirstOptionY(int width, int height) {
    // At 1280x720, s=1 and windowY=720-200-20=500, so the result is 250-30=220. At 800x600,
    // s=0.625 and windowY=600-125-13=462 (lround takes 12.5 to 13), with buttons 25 high, so the
    // result is 231-22=209.
    const double s = std::min(width / 1280.0, height / 720.0);
    const int windowY = height - int(std::lround(200 * s)) - int(std::lround(20 * s));
    const int buttonHeight = int(std::lround(40 * s));
    return windowY / 2 - (buttonHeight + 20) / 2;
}

// The template as an author gets it: built by kovetool, played by the
// player through its choice to the first ending, at two screen sizes.
TEST(E2EProjectTemplate, NewBuildsAndPlaysThroughItsChoice) {
    for (const char* size : {"1280x720", "800x600"}) {
        const std::string dir = e2e::TempDir("template") + "/game-project";
        e2e::RunResult r = e2e::RunKovetool({"new", dir, "--size", size});
        ASSERT_EQ(r.status, 0) << r.err;
        r = e2e::RunKovetool({"build", dir});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "") << "the template builds without a warning";
        // The template ships eight pictures, and the build reports packing all of them.
        EXPECT_NE(r.out.find("packing 8 pictures into kv_gra.kov"), std::string::npos) << r.out;

        int width = 0, height = 0;
        // The size text is parsed back into numbers to place the clicks.
        ASSERT_EQ(std::sscanf(size, "%dx%d", &width, &height), 2);
        const int x = width / 2;
        // Two messages, then the menu: its first option lies above the
        // centre line of the menu, half way up to the text window.
        const std::string input = "30 move " + std::to_string(x) + " 100\n" +
                                  "120 click left " + std::to_string(x) + " 100\n" +
                                  "240 click left " + std::to_string(x) + " 100\n" + "360 move " +
                                  std::to_string(x) + " " + std::to_string(FirstOptionY(width, height)) + "\n" +
                                  "380 click left " + std::to_string(x) + " " +
                                  std::to_string(FirstOptionY(width, height)) + "\n";
        // Each input line starts with a frame number. The clicks at frames 120 and 240 pass the
        // two messages, and at 360 and 380 the pointer moves to the first option and clicks it,
        // all well within the 480 frames run.
        e2e::WriteFile(dir + "/input.txt", input);
        r = e2e::RunKove({dir + "/game", "--headless", "--frames", "480", "--data-dir", dir + "/data", "--input",
                          dir + "/input.txt", "--dump-state", dir + "/state.txt"});
        ASSERT_EQ(r.status, 0) << r.err;
        // V1=1 in the dumped state marks that the game reached the first ending.
        EXPECT_TRUE(e2e::HasLine(e2e::ReadFile(dir + "/state.txt"), "V1=1")) << size << ": the first ending";
    }
}

}  // namespace
}  // namespace kove
