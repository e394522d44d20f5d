// The test game's text window on an 800 × 600 game: the configured
// layouts, pictures described by the test, and a compiled script that
// ends in an idle loop.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "main/startup.h"
#include "platform/sjis.h"
#include "tests/graph/graph_rig.h"
#include "tests/script/script_rig.h"

namespace kove::testing {

inline constexpr uint32_t kGrey = 0xFF404040, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kBlack = 0xFF000000;

// The test game's window layouts: the normal window (800 × 160 at y 440)
// and the full-screen text.
inline void Configure(Engine& e) {
    auto& v = e.st.config.values.ints;
    auto set = [&](int entry, int value) { v[size_t(entry)] = value; };
    set(cfgval::kWindowX, 0), set(cfgval::kWindowY, 440);
    set(cfgval::kWindowWidth, 800), set(cfgval::kWindowHeight, 160);
    set(cfgval::kWindowTextX, 40), set(cfgval::kWindowTextY, 10);
    set(cfgval::kWindowTextWidth, 760), set(cfgval::kWindowTextHeight, 140);
    set(cfgval::kWindowColumns, 20), set(cfgval::kWindowRows, 3);
    set(cfgval::kWindowAdvance, 36), set(cfgval::kWindowLineHeight, 36);
    set(cfgval::kNamePlateX, 20), set(cfgval::kNamePlateY, -48);
    set(cfgval::kFullScreenTextX, 40), set(cfgval::kFullScreenTextY, 40);
    set(cfgval::kFullScreenTextWidth, 760), set(cfgval::kFullScreenTextHeight, 400);
    set(cfgval::kFullScreenColumns, 19), set(cfgval::kFullScreenRows, 10);
    set(cfgval::kFullScreenAdvance, 38), set(cfgval::kFullScreenLineHeight, 34);
}

class WindowScript : public ScriptRig {
public:
    // The source, then an idle loop; a new game started (the normal window).
    explicit WindowScript(const std::string& source)
        : ScriptRig({{"_start", source + "\n:IDLE\n@STOP\n@GO IDLE\n"}}, "_start", "", 800, 600) {
        Engine& e = E();
        Configure(e);
        e.st.graph.pictureSource = [this](Engine& en, const std::string& raw) -> KitSoftImageHandle {
            auto it = pictures.find(SjisUpperAscii(raw));
            return it == pictures.end() ? kKitNoSoftImage : GraphRig::MakePicture(en.kit, it->second);
        };
        pictures["SYS_TW"] = {800, 160, kGrey};
        pictures["TW_B"] = {600, 120, kBlue};
        pictures["TW_C"] = {600, 120, kGreen};
        e.st.vars.G[gvar::kWindowOpacity] = 255;
        ResetGameState(e);
    }

    int32_t& S(int n) { return E().st.vars.S[size_t(n)]; }
    // Frames until V1 becomes non-zero (at most `limit`).
    int FramesUntilV1(int limit = 100) {
        int n = 0;
        while (n < limit && Vars().V[1] == 0) {
            Frame();
            ++n;
        }
        return n;
    }

    std::map<std::string, TestPicture> pictures;
};

}  // namespace kove::testing
