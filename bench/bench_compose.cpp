// Frame composition of a typical 1280x720 story scene, and its thumbnail,
// each timed in the same loop as pixman drawing the same pixels.
//
// The scene: an opaque background, three sprites of 400x700 with random
// alpha, the text window (1200x200, random alpha, at window opacity 200),
// 60 glyphs of 24x24 and two object layers of 200x200. Counters:
//   ms           our mean time per frame, in milliseconds
//   best_ms      our fastest frame
//   pixman_ms    pixman on the same layers (premultiplied pictures)
//   vs_pixman    pixman time / our time (above 1: we are faster)
// Times are the CPU time of this process (std::clock); single-threaded.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_harness.h"
#include "bench/bench_pictures.h"
#include "bench/pixman_pictures.h"
#include "graph/compose.h"
#include "graph/image_cache.h"
#include "main/engine.h"

namespace kove {
namespace {

constexpr int kW = 1280, kH = 720;

using bench::RandomPicture;

struct Layer {
    std::string name;
    int w, h, alpha;
    uint32_t seed;
};

const Layer kLayers[] = {
    {"BG", kW, kH, 255, 1},     {"SPR0", 400, 700, -1, 2}, {"SPR1", 400, 700, -1, 3}, {"SPR2", 400, 700, -1, 4},
    {"TW", 1200, 200, -1, 5},   {"GLYPH", 24, 24, -1, 6},  {"OBJ", 200, 200, -1, 7},
};

// The text layers of the window: 60 glyphs of the page.
struct PageGlyphs final : TextService {
    KitGraphHandle glyph = kKitNoGraph;
    void DrawGlyphs(Engine& x, int) override {
        for (int i = 0; i < 60; ++i) KitDrawImage(x.kit, 80 + (i % 30) * 26, 540 + (i / 30) * 32, glyph, 1);
    }
    void DrawQuickButtons(Engine&) override {}
};

// The menus are never open here.
struct NoMenus final : SystemService {
    void DrawSystemMenu(Engine&) override {}
};

struct Scene {
    PageGlyphs glyphs;
    NoMenus menus;
    bench::HeadlessEngine headless{kW, kH};
    std::map<std::string, std::vector<uint32_t>> pixels;
    KitGraphHandle glyph = kKitNoGraph;

    Engine& engine() const { return headless.engine(); }

    Scene() {
        Engine& en = engine();
        en.st.run.mainMode = kModeScript;
        for (const Layer& l : kLayers) pixels[l.name] = RandomPicture(l.w, l.h, l.alpha, l.seed);
        en.st.graph.pictureSource = [this](Engine& x, const std::string& name) {
            for (const Layer& l : kLayers) {
                if (l.name != name) continue;
                KitSoftImageHandle s = KitCreateSoftImageARGB(x.kit, l.w, l.h);
                std::memcpy(KitSoftImagePixels(x.kit, s), pixels[name].data(), pixels[name].size() * 4);
                return s;
            }
            return KitSoftImageHandle(-1);
        };
        auto& g = en.st.graph;
        KitSoftImageHandle bg = LoadImageCached(en, "BG");
        HoldSoftImage(en, &g.background.soft, bg);
        g.background.graph.Reset(en.kit, KitCreateImageFromSoft(en.kit, bg));
        g.background.name = "BG";
        g.spriteCount = 3;
        for (int j = 0; j < 3; ++j) {
            ListSprite& sp = g.sprites[size_t(j)];
            sp.lines = 1;
            sp.drawX = 40 + 420 * j;
            sp.drawY = 20;
            sp.body.name = "SPR" + std::to_string(j);
            SetPlaced(g.spriteImages, AcquireSpriteImage(en, sp.body.name), &sp.body);
            en.st.vars.S[size_t(95 + j)] = 255 * 256;
        }
        g.window.window = KitCreateImageFromSoft(en.kit, LoadImageCached(en, "TW"));
        en.st.vars.S[14] = 1;
        en.st.vars.S[184] = 40;
        en.st.vars.S[185] = 500;
        en.st.vars.G[67] = 200;
        glyph = KitCreateImageFromSoft(en.kit, LoadImageCached(en, "GLYPH"));
        glyphs.glyph = glyph;
        en.services.text = &glyphs;
        en.services.system = &menus;
        for (int n = 0; n < 2; ++n) {
            ObjectLayer& obj = g.objects[size_t(n)];
            obj.name = "OBJ";
            HoldSoftImage(en, &obj.soft, LoadImageCached(en, "OBJ"));
            obj.graph.Reset(en.kit, KitCreateImageFromSoft(en.kit, obj.soft));
            en.st.vars.S[size_t(200 + 8 * n)] = n + 1;
            en.st.vars.S[size_t(201 + 8 * n)] = 100 + 700 * n;
            en.st.vars.S[size_t(202 + 8 * n)] = 80;
            en.st.vars.S[size_t(203 + 8 * n)] = 255;
        }
    }
};

// Pixman drawing the same layers at the same places onto an x8r8g8b8
// frame; `glyphs` false leaves the glyphs out (the thumbnail has none).
struct PixmanScene {
    std::map<std::string, std::unique_ptr<bench::PixmanPicture>> pics;
    bench::PixmanPicture frame{PIXMAN_x8r8g8b8, kW, kH, std::vector<uint32_t>(size_t(kW) * kH)};
    pixman_image_t* windowMask = nullptr;

    explicit PixmanScene(Scene& s) {
        for (const Layer& l : kLayers)
            pics[l.name] = std::make_unique<bench::PixmanPicture>(
                l.alpha == 255 ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, l.w, l.h, bench::Premultiplied(s.pixels[l.name]));
        const pixman_color_t c = {0, 0, 0, 200 * 257};
        windowMask = pixman_image_create_solid_fill(&c);
    }
    ~PixmanScene() { pixman_image_unref(windowMask); }
    void Over(const char* name, pixman_image_t* mask, int x, int y, int w, int h) {
        pixman_image_composite32(PIXMAN_OP_OVER, pics[name]->img, mask, frame.img, 0, 0, 0, 0, x, y, w, h);
    }
    void Draw(bool glyphs) {
        pixman_image_composite32(PIXMAN_OP_SRC, pics["BG"]->img, nullptr, frame.img, 0, 0, 0, 0, 0, 0, kW, kH);
        Over("OBJ", nullptr, 100, 80, 200, 200);
        for (int j = 0; j < 3; ++j) Over(("SPR" + std::to_string(j)).c_str(), nullptr, 40 + 420 * j, 20, 400, 700);
        Over("OBJ", nullptr, 800, 80, 200, 200);
        Over("TW", windowMask, 40, 500, 1200, 200);
        if (glyphs)
            for (int i = 0; i < 60; ++i) Over("GLYPH", nullptr, 80 + (i % 30) * 26, 540 + (i / 30) * 32, 24, 24);
    }
};

// Ours and pixman drawing the same frame in turn every iteration.
void TimeAgainstPixman(benchmark::State& state, const std::function<void()>& ours,
                       const std::function<void()>& pixman) {
    bench::Counters(state, bench::RunTimed(state, ours, pixman))
        .Ms("ms")
        .BestMs("best_ms")
        .AnchorMs("pixman_ms")
        .Vs("vs_pixman");
}

void BM_ComposeFrame(benchmark::State& state) {
    Scene s;
    PixmanScene p(s);
    TimeAgainstPixman(state, [&] { ComposeFrame(s.engine()); }, [&] { p.Draw(true); });
}
BENCHMARK(BM_ComposeFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BuildThumbnailSource(benchmark::State& state) {
    Scene s;
    PixmanScene p(s);
    TimeAgainstPixman(state, [&] { BuildThumbnailSource(s.engine()); }, [&] { p.Draw(false); });
}
BENCHMARK(BM_BuildThumbnailSource)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kove
