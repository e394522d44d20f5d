// The steps of docs/authoring.md and docs/translating.md, as a newcomer
// takes them: make a project, check it, build it, play it through its
// choice; then pull its text out, translate a message and the speaker's
// name, put them back into a copy, build and play the translation.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

namespace fs = std::filesystem;

// Fills the msgstr of the entry whose msgid is `original`.
std::string Translate(std::string po, const std::string& original, const std::string& translation) {
    const std::string key = "msgid \"" + original + "\"\nmsgstr \"\"";
    const size_t at = po.find(key);
    EXPECT_NE(at, std::string::npos) << original << " not in\n" << po;
    if (at == std::string::npos) return po;
    return po.replace(at, key.size(), "msgid \"" + original + "\"\nmsgstr \"" + translation + "\"");
}

// Plays the built game through its two messages and takes the first
// option of the menu (the template's layout at 1280x720); the state dump
// and a frame of the first message come back.
std::string PlayToTheFirstEnding(const std::string& project, const std::string& shot) {
    const std::string input =
        "30 move 640 100\n120 click left 640 100\n240 click left 640 100\n360 move 640 210\n380 click left 640 210\n";
    WriteFile(project + "/input.txt", input);
    auto r = RunKove({project + "/game", "--headless", "--frames", "480", "--data-dir", project + "/data", "--input",
                      project + "/input.txt", "--dump-state", project + "/state.txt", "--shot", "100:" + shot});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(project + "/state.txt");
}

TEST(E2EAuthoring, MakeCheckBuildPlayAndTranslateAGame) {
    const std::string root = TempDir("authoring");
    const std::string game = root + "/mygame";

    // Make, check, build, play.
    auto r = RunKovetool({"new", game});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunKovetool({"check", game});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = RunKovetool({"build", game});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(HasLine(PlayToTheFirstEnding(game, root + "/ja.png"), "V1=1"));

    // Translate: extract, fill two entries, apply to a copy, build, play.
    r = RunKovetool({"text", "extract", game, "-o", root + "/en.po"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string po = ReadFile(root + "/en.po");
    po = Translate(po, "ようこそ！　ここからあなたの物語が始まります。", "Welcome! Your story begins here.");
    po = Translate(po, "ミオ", "Mio");
    WriteFile(root + "/en.po", po);
    const std::string english = root + "/mygame-en";
    fs::copy(game, english, fs::copy_options::recursive);
    fs::remove_all(english + "/game");
    fs::remove_all(english + "/.build");
    r = RunKovetool({"text", "apply", english, root + "/en.po"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = RunKovetool({"check", english});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = RunKovetool({"build", english});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(HasLine(PlayToTheFirstEnding(english, root + "/en.png"), "V1=1"))
        << "every line kept its number: the choice and its ending still work";

    // The translated text is what the translated game holds: a fresh
    // extract finds the message widened to full-width and the name as
    // written (the template keeps the letter case of names).
    r = RunKovetool({"text", "extract", english, "-o", root + "/again.po"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string again = ReadFile(root + "/again.po");
    EXPECT_NE(again.find("msgid \"Ｗｅｌｃｏｍｅ！　Ｙｏｕｒ　ｓｔｏｒｙ　ｂｅｇｉｎｓ　ｈｅｒｅ．\""), std::string::npos)
        << again;
    EXPECT_NE(again.find("msgid \"Mio\""), std::string::npos) << again;
    EXPECT_NE(ReadFile(root + "/ja.png"), ReadFile(root + "/en.png")) << "the message on screen changed";
}

// The sample game's project, as the build made it, checks clean.
TEST(E2EAuthoring, TheSampleGamesProjectChecksClean) {
    auto r = RunKovetool({"check", std::string(KOVE_BINARY_DIR) + "/demo-project"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "0 errors, 0 warnings\n") << r.out;
}

}  // namespace
}  // namespace kove::e2e
