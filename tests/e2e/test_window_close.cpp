// Closing the window (`FRAME close` of the input script) while a command's
// work goes on over the frames: the run ends at that frame, normally, and
// the script after the command never runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_util.h"
#include "tests/graph/graph_rig.h"

namespace kove::e2e {
namespace {

namespace fs = std::filesystem;

const char* const kConfig =
    "game_name = \"wc\"\n"
    "caption = \"wc\"\n"
    "registry_key = \"kove-window-close\"\n"
    "registry_section = \"kove-window-close\"\n"
    "screen.resolution = 1\n";

// The frames written by --shots-every 1 (frame000000.png, …).
int ShotCount(const std::string& dir) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().extension() == ".png";
    return n;
}

TEST(E2EWindowClose, DuringTheWorkOfACommandTheRunEndsAtThatFrame) {
    struct Case {
        const char* name;
        std::string command;  // its work still runs at the close
        int closeAt;
    } cases[] = {
        {"slide", "@SPR UNUSED,0\n@IN_SPR 0,4000,-200,0\n", 60},
        {"transition", "@MFADE 4000,UNUSED\n", 60},
        {"zoom", "@BGZOOM 2000,0,1,1\n@BG UNUSED,0\n@BGZOOM 1000,4000,1,1\n:IDLE\n@STOP\n@GO IDLE\n", 60},
        // The movie's opening pause and start take 80 frames: it plays then.
        {"movie", "@ANIM OP\n", 130},
    };
    for (const Case& c : cases) {
        const std::string game = TempDir(std::string("window_close_") + c.name);
        WriteFile(game + "/config.txt", kConfig);
        WriteFile(game + "/scripts/_DEF.S", "; no defines\n");
        WriteFile(game + "/scripts/_start.S", "@BG S000,0\n" + c.command + "!V1=1\n@END\n");
        ASSERT_EQ(BuildScriptGame(game), "") << c.name;
        // Ten seconds of movie in the game's movie archive.
        std::string err;
        ASSERT_TRUE(testing::WriteFlatMovie(game + "/OP.mpg", 300, 0xFF2080C0, &err)) << err;
        const RunResult pack =
            e2e::Run(KOVE_TOOL, {"archive", "create", "--kind", "movies", "-o", "game/kv_anim.kov", "OP.mpg"}, {}, game);
        ASSERT_EQ(pack.status, 0) << pack.out << pack.err;
        const std::string data = TempDir(std::string("window_close_data_") + c.name);
        WriteFile(data + "/input.txt", std::to_string(c.closeAt) + " close\n");
        const RunResult r = RunKove({"--headless", "--frames", "1000", "--data-dir", data, "--input",
                                     data + "/input.txt", "--shots-every", "1:" + data + "/shots", "--dump-state",
                                     data + "/state.txt", game + "/game"});
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        EXPECT_EQ(ShotCount(data + "/shots"), c.closeAt) << c.name << ": frames 0 .. " << c.closeAt - 1;
        EXPECT_EQ(ReadFile(data + "/state.txt").find("V1="), std::string::npos) << c.name;
    }
}

}  // namespace
}  // namespace kove::e2e
