// A small game built with kovetool and played by the player: a list of a
// composite and a plain sprite from its _sprset, objects on three layers
// and a composite face, as one golden frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

namespace fs = std::filesystem;

// Each picture is a solid rectangle of w by h pixels, split at column w / 2: CH_GIRL, 120 wide,
// takes `left` in columns 0 to 59 and `right` in columns 60 to 119.
struct Picture {
    const char* name;
    int w, h;
    uint32_t left, right;  // 0xAARRGGBB of the left and the right half
};

// Every entry becomes pictures/NAME.png and is packed into game/kv_gra.kov, so the names used by
// the sprite set and the start script must appear here. OBJ_STAR's right half has alpha 0x80, so
// that half is half transparent.
constexpr Picture kPictures[] = {
    {"CH_GIRL", 120, 300, 0xFFE8B0A0, 0xFFD09080},   {"CH_GIRL_EYES", 60, 12, 0xFF203070, 0xFF203070},
    {"CH_GIRL_BOW", 50, 30, 0xFFE03050, 0xFFC02040}, {"CH_BOY", 110, 260, 0xFF8098D0, 0xFF6078B0},
    {"OBJ_STAR", 40, 40, 0xFFFFE040, 0x80FFE040},    {"OBJ_MOON", 80, 80, 0xFFF0F0D0, 0xFFC0C0A0},
    {"FACE_GIRL", 96, 96, 0xFFE8B0A0, 0xFFD09080},   {"FACE_SMILE", 40, 10, 0xFFA02030, 0xFFA02030},
};

// Built by the first kovetool step into game/_CONFIG.KOV, which the compile step then reads
// through --config.
const char* const kConfig =
    "game_name = \"sprite scene\"\n"
    "caption = \"sprite scene\"\n"
    "registry_key = \"kove-sprite-scene\"\n"
    "registry_section = \"kove-sprite-scene\"\n"
    "# 800x600\n"
    "screen.resolution = 1\n"
    "window.height = 150\n"
    "face.align_x = 0\n"
    "face.align_y = 0\n"
    "face.base_x = 60\n"
    "face.base_y = -10\n";

// Written to scripts/_sprset.S; every picture name it gives, with the FACE_ prefix added in the
// block, is one of kPictures.
const char* const kSprites =
    "#RULE_SPR\n"
    "; a body with two parts, written out; a face and its part from a block\n"
    "#GIRL\n"
    "CH_GIRL\n"
    "CH_GIRL_EYES,30,60\n"
    "CH_GIRL_BOW,10,-10\n"
    "PREFIX:FACE_\n"
    "{\n"
    "BODY::FACE_GIRL\n"
    "PARTS:SMILE:FACE_SMILE:28:60\n"
    "}\n";

// The script ends in a loop of STOP and GO back to IDLE, so the scene stays on screen until frame
// 19 is shot.
const char* const kStart =
    "; a coloured background, two sprites, objects behind the sprites, over\n"
    "; them and over the window, and the face beside the window\n"
    "@BG S468,0\n"
    "@SPR #GIRL,CH_BOY,0\n"
    "@OBJ_SET 0,OBJ_STAR,40,40\n"
    "!S203=160\n"
    "@OBJ_SET 1,OBJ_MOON,540,300\n"
    "!S208=1\n"
    "@OBJ_SET 2,OBJ_STAR,300,520\n"
    "!S216=3\n"
    "!S185=430\n"
    "!S14=1\n"
    "@FACE #FACE_SMILE,0\n"
    ":IDLE\n"
    "@STOP\n"
    "@GO IDLE\n";

// Splits on newlines with getline, so a final newline adds no empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The sources are written first, then kovetool runs its steps in order: compile reads the
// _CONFIG.KOV the config step writes, and pack-scripts packs the compile step's work folder.
TEST(E2ESpriteScene, CompositeListObjectsAndFace) {
    const std::string folder = TempDir("sprite_scene");
    WriteFile(folder + "/config.txt", kConfig);
    WriteFile(folder + "/scripts/_DEF.S", "; no defines\n");
    WriteFile(folder + "/scripts/_sprset.S", kSprites);
    WriteFile(folder + "/scripts/_start.S", kStart);
    std::vector<std::string> archive = {"archive", "create", "--kind", "graphics", "-o", "game/kv_gra.kov"};
    for (const Picture& p : kPictures) {
        // Row-major, y * w + x, with a row stride of w pixels, the stride passed to EncodePng.
        std::vector<uint32_t> pixels(size_t(p.w) * size_t(p.h));
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) pixels[size_t(y) * size_t(p.w) + size_t(x)] = x < p.w / 2 ? p.left : p.right;
        const std::string path = folder + "/pictures/" + p.name + ".png";
        fs::create_directories(fs::path(path).parent_path());
        std::string err;
        ASSERT_TRUE(EncodePng(path, p.w, p.h, pixels.data(), size_t(p.w), true, &err)) << err;
        archive.push_back(std::string("pictures/") + p.name + ".png");
    }
    // Created ahead of the steps, each of which writes its output under game/.
    fs::create_directories(folder + "/game");
    const std::vector<std::vector<std::string>> build = {
        {"config", "build", "config.txt", "-o", "game/_CONFIG.KOV"},
        {"compile", "--all", "--utf8", "--config", "game/_CONFIG.KOV", "--out", "work", "scripts"},
        {"pack-scripts", "work", "-o", "game/kv_scr.kov"},
        archive,
    };
    // Every step runs inside the folder, so its relative paths resolve there; a failing step stops
    // the test and shows its name and output.
    for (const auto& args : build) {
        auto r = e2e::Run(KOVE_TOOL, args, {}, folder);
        ASSERT_EQ(r.status, 0) << args[0] << "\n" << r.out << r.err;
    }

    const std::string data = TempDir("sprite_scene_data");
    // The scene is set in the game's first frame, after the warm-up.
    auto r = RunKove({"--headless", "--frames", "20", "--data-dir", data, "--shot", "19:" + data + "/scene.png",
                      folder + "/game"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CompareWithGolden(data + "/scene.png", "sprite_scene"), "");
    // Nothing went wrong: the only notes are about parts not built yet.
    const std::regex scriptReport(R"(^[^ ]+\.S:(\d+): (.*)$)");
    for (const std::string& line : Lines(r.err)) {
        std::smatch m;
        if (std::regex_match(line, m, scriptReport)) {
            EXPECT_TRUE(m[2].str().starts_with("not built yet: ")) << line;
        }
    }
}

}  // namespace
}  // namespace kove::e2e
