// The headless engine with a small screen and a picture source made in the
// test: every picture is described by name (size and colours), and every
// read is counted, so cache behaviour shows as numbers.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graph/compose.h"
#include "graph/image_cache.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/movie_encode.h"
#include "tests/e2e/e2e_util.h"
#include "tests/support/headless_engine.h"

namespace kove {

// One composed frame as the frame loop makes it: the subsystems'
// animations, then the drawing.
inline void AnimateAndCompose(Engine& e) {
    // The animation step runs first, so the drawing shows the state after this frame's animation.
    e.subsystems.Animate(e);
    ComposeFrame(e);
}

}  // namespace kove

namespace kove::testing {

// A 32 x 16 movie of `frames` frames in one colour.
inline bool WriteFlatMovie(const std::string& path, int frames, uint32_t colour, std::string* err) {
    // The callback's pitch counts 32-bit pixels, not bytes, since it indexes p directly.
    return EncodeMovie(
        path, 32, 16, 30, frames,
        [colour](int, uint32_t* p, int pitch) {
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 32; ++x) p[y * pitch + x] = colour;
        },
        err);
}

struct TestPicture {
    int w = 4, h = 4;
    uint32_t colour = 0xFF808080;  // 0xAARRGGBB
    // Pixels of the right half get this colour instead (0: same as colour).
    uint32_t rightHalf = 0;
};

class GraphRig : public HeadlessEngine {
public:
    // The rig opens the Story screen and then installs a picture source that serves only pictures
    // registered in the pictures map.
    explicit GraphRig(int w = 64, int h = 48, const std::string& input = "") : HeadlessEngine(Options{w, h, input}) {
        OpenScreen(E(), ScreenId::Story);
        G().pictureSource = [this](Engine& en, const std::string& raw) -> KitSoftImageHandle {
            std::string name = raw;  // names compare upper-cased, as in the archives
            for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            // The read is counted before the lookup, so requests for missing names are counted too
            // and return kKitNoSoftImage.
            ++reads[name];
            auto it = pictures.find(name);
            if (it == pictures.end()) return kKitNoSoftImage;
            return MakePicture(en.kit, it->second);
        };
    }

    GraphState& G() { return E().st.graph; }

    // Each call builds a new ARGB soft image from the description. It returns kKitNoSoftImage if
    // the image cannot be created.
    static KitSoftImageHandle MakePicture(Kit& kit, const TestPicture& p) {
        KitSoftImageHandle soft = KitCreateSoftImageARGB(kit, p.w, p.h);
        if (soft == kKitNoSoftImage) return kKitNoSoftImage;
        uint8_t* bytes = KitSoftImagePixels(kit, soft);
        int pitch = KitSoftImagePitch(kit, soft);
        for (int y = 0; y < p.h; ++y) {
            // The pitch is in bytes and may exceed w * 4, so each row starts at y * pitch and is
            // then treated as 32-bit pixels.
            auto* row = reinterpret_cast<uint32_t*>(bytes + size_t(y) * size_t(pitch));
            // The right half starts at w / 2, so a 32-wide picture switches colour from x = 16 on.
            // A rightHalf of 0 keeps one colour throughout.
            for (int x = 0; x < p.w; ++x) row[x] = (p.rightHalf && x >= p.w / 2) ? p.rightHalf : p.colour;
        }
        return soft;
    }

    // Scene building as the background and sprite commands do it.
    void SetBackground(const std::string& name, const std::vector<DefinitionLine>& parts = {}) {
        auto& bg = G().background;
        // The picture goes through the image cache, so repeated names may not reach pictureSource
        // again. The soft image is held in the background before a graph is built from it.
        KitSoftImageHandle soft = LoadImageCached(E(), name);
        HoldSoftImage(E(), &bg.soft, soft);
        bg.name = name;
        bg.graph.Reset(K(), KitCreateImageFromSoft(K(), soft));
        bg.parts.clear();
        for (auto& p : parts) bg.parts.push_back(Place(G().backgroundParts, AcquireBackgroundPart(E(), p.name), p));
    }
    void SetSprite(int j, const std::string& body, int x, int y, const std::vector<DefinitionLine>& parts = {}) {
        ListSprite& sp = G().sprites[size_t(j)];
        // One line for the body plus one for each part.
        sp.lines = 1 + int(parts.size());
        sp.drawX = x;
        sp.drawY = y;
        sp.body = Place(G().spriteImages, AcquireSpriteImage(E(), body), {body, 0, 0});
        sp.parts.clear();
        for (auto& p : parts) sp.parts.push_back(Place(G().partImages, AcquirePartImage(E(), p.name), p));
        // The count only grows, so setting sprite 0 after sprite 3 keeps spriteCount at 4.
        G().spriteCount = std::max(G().spriteCount, j + 1);
        E().st.vars.S[size_t(95 + j)] = 255 * 256;
    }
    void SetOverlay(const std::string& name) {
        KitSoftImageHandle soft = LoadImageCached(E(), name);
        HoldSoftImage(E(), &G().overlay.soft, soft);
        G().overlay.name = name;
        G().overlay.graph.Reset(K(), KitCreateImageFromSoft(K(), soft));
    }
    void SetObject(int n, const std::string& name, int key, int x, int y, int alpha = 255) {
        ObjectLayer& obj = G().objects[size_t(n)];
        KitSoftImageHandle soft = LoadImageCached(E(), name);
        HoldSoftImage(E(), &obj.soft, soft);
        obj.name = name;
        obj.graph.Reset(K(), KitCreateImageFromSoft(K(), soft));
        auto& S = E().st.vars.S;
        // Object n's values take S slots starting at 200 + 8n: key, x, y and alpha in the first
        // four. Object 2, for example, uses S[216] to S[219].
        S[size_t(200 + 8 * n)] = key;
        S[size_t(201 + 8 * n)] = x;
        S[size_t(202 + 8 * n)] = y;
        S[size_t(203 + 8 * n)] = alpha;
    }

    // Each row copies only w * 4 bytes, leaving out any pitch padding, so frames can be compared
    // whatever the back buffer's pitch.
    std::vector<uint8_t> Frame() {
        KitPixelsView v = KitBackBufferView(K());
        std::vector<uint8_t> out;
        for (int y = 0; y < v.h; ++y) {
            const uint8_t* row = v.pixels + size_t(y) * size_t(v.pitch);
            out.insert(out.end(), row, row + size_t(v.w) * 4);
        }
        return out;
    }
    // Composes a frame and compares it with tests/golden/NAME.png.
    void ExpectGolden(const std::string& name) {
        // The frame is composed first, so the golden image shows this frame's animation and
        // drawing; an empty comparison result means a match.
        AnimateAndCompose(E());
        std::string dir = e2e::TempDir("graph_" + name);
        std::string png = dir + "/" + name + ".png";
        ASSERT_TRUE(KitSaveBackBufferPng(K(), png));
        EXPECT_EQ(e2e::CompareWithGolden(png, name), "");
    }

    // Keys must be upper case, because pictureSource upper-cases every requested name before
    // looking it up.
    std::map<std::string, TestPicture> pictures;
    std::map<std::string, int> reads;

private:
    // SetPlaced fills in the image from the cache index, and the position from the definition line
    // is applied afterwards.
    PlacedImage Place(const DisplayCache& cache, int index, const DefinitionLine& line) {
        PlacedImage p;
        p.name = line.name;
        SetPlaced(cache, index, &p);
        p.x = line.x;
        p.y = line.y;
        return p;
    }
};

}  // namespace kove::testing
