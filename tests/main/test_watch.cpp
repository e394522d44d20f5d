// kove --watch: which files changed, what a build's changes ask of the
// running game, and a headless engine playing a small project whose
// sources are edited between frames, built by a fake builder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "compile/compile_driver.h"
#include "compile/compiled_script.h"
#include "compile/compiler.h"
#include "file/archive.h"
#include "file/archive_set.h"
#include "main/screen_stack.h"
#include "main/watch.h"
#include "platform/sjis.h"
#include "project/project_build.h"
#include "project/project_template.h"
#include "script/interpreter.h"
#include "tests/support/headless_engine.h"

namespace kove {
namespace {

namespace fs = std::filesystem;

void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// ---------------------------------------------------------------------------
// Decisions

TEST(WatchDecisions, ChangedFilesNamesAddedRemovedAndModified) {
    const FileStamps before{{"scripts/_start.S", {10, 5}}, {"scripts/a.S", {10, 5}}, {"pictures/BG.png", {10, 9}}};
    FileStamps after = before;
    EXPECT_TRUE(ChangedFiles(before, after).empty());
    after["scripts/a.S"] = {11, 5};   // touched
    after["pictures/BG.png"] = {10, 8};  // same time, new size
    after.erase("scripts/_start.S");
    after["music/M01.wav"] = {12, 1};
    EXPECT_EQ(ChangedFiles(before, after),
              (std::vector<std::string>{"music/M01.wav", "pictures/BG.png", "scripts/_start.S", "scripts/a.S"}));
}

TEST(WatchDecisions, TheProjectsOwnFilesAreWatchedButNotTheGameOrHiddenOnes) {
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    for (const char* f : {"scripts/_start.S", "pictures/sub/BG.png", "config.txt", "game/kv_scr.kov",
                          ".build/_start.CMP", "scripts/.swap", ".git/HEAD"})
        Write(dir.Path() + "/" + f, "x");
    FileStamps stamps = StampProject(dir.Path());
    std::vector<std::string> names;
    for (auto& [name, stamp] : stamps) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"config.txt", "pictures/sub/BG.png", "scripts/_start.S"}));
}

// What a successful build's changes make the game do, by where the player is.
TEST(WatchDecisions, PlanFollowsWhereThePlayerIs) {
    struct Case {
        const char* name;
        BuildChanges changes;
        RunningScripts running;
        bool rescan, reload, keepCalls, pictures;
        size_t notices;
    };
    const RunningScripts inStart{"_start", "", {}};
    const Case cases[] = {
        {"nothing", {}, inStart, false, false, true, false, 0},
        {"the player's script (any case)", {{"_START"}}, inStart, true, true, true, false, 0},
        {"another script: read when next loaded", {{"SCENE2"}}, inStart, true, false, true, false, 0},
        {"the running sub-script", {{"SUB"}}, {"_start", "sub", {}}, true, true, true, false, 0},
        {"a caller on the call stack", {{"MENU"}}, {"scene", "", {"menu"}}, true, true, false, false, 0},
        {"the called script, callers kept", {{"SCENE"}}, {"scene", "", {"menu"}}, true, true, true, false, 0},
        {"pictures", {{}, false, true}, inStart, true, false, true, true, 0},
        {"config", {{}, true, false}, inStart, false, false, true, false, 1},
        {"composite sets", {{"_SPRSET", "_BGSET"}}, inStart, true, false, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReloadPlan plan = PlanReload(c.changes, c.running);
        EXPECT_EQ(plan.rescanArchives, c.rescan);
        EXPECT_EQ(plan.reloadMain, c.reload);
        EXPECT_EQ(plan.keepCallStack, c.keepCalls);
        EXPECT_EQ(plan.dropPictures, c.pictures);
        EXPECT_EQ(plan.notices.size(), c.notices);
    }
}

// Changes of failed builds wait for the next good one.
TEST(WatchDecisions, ChangesFoldAcrossBuilds) {
    BuildChanges changes;
    BuildReport failed;
    failed.changedScripts = {"A"};
    failed.resourcesChanged = true;
    BuildReport good;
    good.ok = true;
    good.changedScripts = {"a", "B"};
    AddBuildChanges(failed, &changes);
    AddBuildChanges(good, &changes);
    EXPECT_EQ(changes.scripts, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(changes.resources);
    EXPECT_FALSE(changes.config);
}

TEST(WatchDecisions, OverlayNamesTheFirstErrorsRelativeToTheProject) {
    BuildReport report;
    for (uint32_t line = 1; line <= 8; ++line) report.errors.push_back({"/p/scripts/a.S", line, "bad"});
    const auto lines = ErrorOverlayLines(report, "/p", 2);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "The build failed (8 errors); the game goes on with the last good build.",
                         "scripts/a.S:1: bad", "scripts/a.S:2: bad", "... and 6 more on the terminal"}));
}

// ---------------------------------------------------------------------------
// A project played while it is edited

// Builds scripts/*.S (UTF-8) into game/kv_scr.kov and a one-entry
// graphics archive, as the real build would, naming the scripts whose
// source changed since its last build. A compile error fails the build
// and writes nothing.
class FakeBuilder {
public:
    BuildReport operator()(const std::string& dir, const BuildOptions& options) {
        ++calls;
        BuildReport report;
        std::vector<ArchiveInput> entries;
        std::map<std::string, std::string> sources;
        for (const SourceFile& src : ScanSourceFolder(dir + "/scripts")) {
            const std::string text = testing::ReadText(src.path);
            sources[src.name] = text;
            CompileResult r = CompileScriptSource(Utf8ToSjis(text), {}, {});
            for (const CompileDiagnostic& d : r.diagnostics)
                if (!d.warning) report.errors.push_back({src.path, d.line + 1, SjisToUtf8(d.message)});
            if (!report.errors.empty()) continue;
            ArchiveInput in;
            in.name = src.name;
            in.data = *WriteCompiledScript(r.script);
            entries.push_back(std::move(in));
            if (built_[src.name] != text) report.changedScripts.push_back(src.name);
        }
        if (!report.errors.empty()) return report;
        std::string err;
        fs::create_directories(options.gameDir);
        EXPECT_TRUE(WriteArchive(options.gameDir + "/kv_scr.kov", ScriptArchiveLayout(false), entries, &err)) << err;
        ArchiveInput picture;
        picture.name = "UNUSED";
        picture.data = {0};
        EXPECT_TRUE(WriteArchive(options.gameDir + "/kv_gra.kov", GraphicsArchiveLayout(), {picture}, &err)) << err;
        built_ = sources;
        report.ok = true;
        report.made = int(report.changedScripts.size());
        return report;
    }
    int calls = 0;

private:
    std::map<std::string, std::string> built_;
};

// The player sits at a long wait on line 3.
const char* const kFirst = "!V1=V1+1\n!V2=7\n@SLEEP 30000\n!V3=1\n@STOP\n";
// A line is added before the wait: the player's line now sets V4.
const char* const kEdited = "!V1=V1+1\n!V2=7\n!V4=42\n@SLEEP 30000\n!V3=1\n@STOP\n";
// Line 2 names a variable outside its bank.
const char* const kBroken = "!V1=V1+1\n!V10000=7\n@SLEEP 30000\n@STOP\n";

class WatchedProject : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Create());
        project_ = dir_.Path() + "/proj";
        Edit(kFirst);
        WatchSettings settings;
        settings.projectDir = project_;
        settings.build = [this](const std::string& d, const BuildOptions& o) { return builder_(d, o); };
        settings.pollFrames = kPoll;
        settings.say = [this](const std::string& line) { said_ += line + "\n"; };
        watch_ = std::make_unique<ProjectWatch>(settings);
        ASSERT_TRUE(watch_->FirstBuild().ok) << said_;
        Engine& e = headless_.E();
        e.st.startup.startDirectory = watch_->GameDir();
        ASSERT_TRUE(ScanArchives(e));
        ASSERT_TRUE(LoadScriptIntoSlot(e, "_start", 0));
        OpenScreen(e, ScreenId::Story);
        watch_->Attach(e);
        headless_.Frames(2);
        ASSERT_EQ(e.st.script.currentLine[0], 2);  // at the wait
        ASSERT_EQ(e.st.vars.V[1], 1);
    }

    // A new source for _start: a different length, so that the change
    // shows whatever the file system's time resolution.
    void Edit(const std::string& source) { Write(project_ + "/scripts/_start.S", source); }
    // Frames enough for the watch to look once.
    void Poll() { headless_.Frames(kPoll); }

    static constexpr int kPoll = 4;
    TempDirectory dir_;
    std::string project_;
    FakeBuilder builder_;
    std::string said_;
    std::unique_ptr<ProjectWatch> watch_;
    testing::HeadlessEngine headless_;
};

TEST_F(WatchedProject, NothingChangedBuildsNothing) {
    headless_.Frames(kPoll * 5);
    EXPECT_EQ(builder_.calls, 1);
    EXPECT_FALSE(watch_->OverlayShown());
    EXPECT_EQ(headless_.E().st.script.currentLine[0], 2);  // still waiting
}

TEST_F(WatchedProject, AChangedScriptContinuesAtThePlayersLineWithItsVariables) {
    Engine& e = headless_.E();
    e.st.vars.V[9] = 99;  // the player's state so far
    Edit(kEdited);
    Poll();
    EXPECT_EQ(builder_.calls, 2);
    EXPECT_EQ(e.st.vars.V[4], 42);   // the new line at the player's line ran
    EXPECT_EQ(e.st.vars.V[1], 1);    // the lines before it did not run again
    EXPECT_EQ(e.st.vars.V[9], 99);   // every variable kept
    EXPECT_EQ(e.st.vars.V[3], 0);    // and it waits again, at the wait's new line
    EXPECT_EQ(e.st.script.currentLine[0], 3);
    EXPECT_NE(said_.find("_START reloaded; the game goes on at line 3"), std::string::npos) << said_;
}

TEST_F(WatchedProject, AFailedBuildIsShownUntilAGoodOneAndTheGameGoesOn) {
    Engine& e = headless_.E();
    headless_.Frame();
    const uint32_t before = headless_.Pixel(4, 4);
    Edit(kBroken);
    Poll();
    EXPECT_EQ(builder_.calls, 2);
    // Every error on the terminal as FILE:LINE: MESSAGE, and over the game.
    EXPECT_NE(said_.find(project_ + "/scripts/_start.S:2: "), std::string::npos) << said_;
    ASSERT_TRUE(watch_->OverlayShown());
    EXPECT_EQ(watch_->OverlayLines().size(), 2u);
    EXPECT_EQ(watch_->OverlayLines()[1].rfind("scripts/_start.S:2: ", 0), 0u) << watch_->OverlayLines()[1];
    EXPECT_NE(headless_.Pixel(4, 4), before);
    // The game goes on with what it had: the same script, still waiting.
    EXPECT_EQ(e.st.script.currentLine[0], 2);
    EXPECT_EQ(ModeScreen(e), ScreenId::Story);
    // Fixed: the overlay goes and the fix comes in.
    Edit(kEdited);
    Poll();
    EXPECT_EQ(builder_.calls, 3);
    EXPECT_FALSE(watch_->OverlayShown());
    EXPECT_EQ(headless_.Pixel(4, 4), before);
    EXPECT_EQ(e.st.vars.V[4], 42);
}

// The block depth stays; the call stack stays unless a caller was rebuilt.
TEST_F(WatchedProject, ReloadKeepsBlocksAndTheCallStack) {
    Engine& e = headless_.E();
    auto& s = e.st.script;
    s.blockDepth = 1;
    s.callDepth = 1;
    s.callStack[0] = CallFrame{"MENU", 12, 0};
    ASSERT_TRUE(ReloadAtPlayersLine(e, true));
    EXPECT_EQ(s.blockDepth, 1);
    EXPECT_EQ(s.callDepth, 1);
    EXPECT_EQ(s.callStack[0].scriptName, "MENU");
    EXPECT_EQ(e.st.vars.S[svar::kCallDepth], 1);
    ASSERT_TRUE(ReloadAtPlayersLine(e, false));
    EXPECT_EQ(s.callDepth, 0);
    EXPECT_EQ(s.blockDepth, 1);
}

// The same edits through the real build, on a project made from the
// template with its start script replaced: the build names the changed
// script, the game reloads it at the player's line, and a broken line is
// shown until it is fixed.
TEST(WatchWithTheRealBuild, EditsOfATemplateProjectAreBuiltAndReloaded) {
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    const std::string project = dir.Path() + "/proj";
    std::string error;
    ASSERT_TRUE(WriteProjectTemplate(project, TemplateSize{}, &error)) << error;
    Write(project + "/scripts/_start.S", kFirst);
    std::string said;
    WatchSettings settings;
    settings.projectDir = project;
    settings.pollFrames = 4;
    settings.say = [&](const std::string& line) { said += line + "\n"; };
    ProjectWatch watch(settings);
    ASSERT_TRUE(watch.FirstBuild().ok) << said;
    testing::HeadlessEngine headless;
    Engine& e = headless.E();
    e.st.startup.startDirectory = watch.GameDir();
    ASSERT_TRUE(ScanArchives(e));
    ASSERT_TRUE(LoadScriptIntoSlot(e, "_start", 0));
    OpenScreen(e, ScreenId::Story);
    watch.Attach(e);
    headless.Frames(2);
    ASSERT_EQ(e.st.script.currentLine[0], 2);

    Write(project + "/scripts/_start.S", kEdited);
    headless.Frames(settings.pollFrames);
    EXPECT_EQ(e.st.vars.V[4], 42) << said;
    EXPECT_EQ(e.st.vars.V[1], 1);
    EXPECT_EQ(e.st.script.currentLine[0], 3);

    Write(project + "/scripts/_start.S", kBroken);
    headless.Frames(settings.pollFrames);
    EXPECT_TRUE(watch.OverlayShown());
    EXPECT_NE(said.find("scripts/_start.S:2: "), std::string::npos) << said;
    EXPECT_EQ(e.st.script.currentLine[0], 3);  // the last good build goes on

    // Fixed back to the last good source: the band goes, and the game
    // waits on at the same line.
    Write(project + "/scripts/_start.S", kEdited);
    headless.Frames(settings.pollFrames);
    EXPECT_FALSE(watch.OverlayShown()) << said;
    EXPECT_EQ(e.st.script.currentLine[0], 3);
    EXPECT_EQ(e.st.vars.V[3], 0);
}

}  // namespace
}  // namespace kove
