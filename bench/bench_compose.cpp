// Frame composition of a typical 1280x720 story scene, and its thumbnail,
// each timed in the same loop as pixman drawing the same pixels; and a
// full scene with every layer a story screen can hold; and placing that
// scene's five composite sprites again once their pictures are cached.
//
// The typical scene: an opaque background, three sprites of 400x700 with
// random alpha, the text window (1200x200, random alpha, at window opacity
// 200), 60 glyphs of 24x24 and two object layers of 200x200.
// The full scene: the background, five composite sprites (a 240x640 body
// and six 48x48 parts each, drawn in the list's default order), the text
// window with 60 glyphs, a 200x200 face with a 64x64 part, and all 32
// object layers of 96x96, split between the three object keys. Counters:
//   ms           our mean time per frame, in milliseconds
//   best_ms      our fastest frame
//   pixman_ms    pixman on the same layers (premultiplied pictures)
//   vs_pixman    pixman time / our time (above 1: we are faster)
// Placing the composites (SPR of five names, each a body and six parts):
//   us             our mean time per placement, in microseconds
//   lookups_us     the anchor: the 35 display-cache lookups by name alone
//   picture_reads  pictures read per placement (0: all came from the caches)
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
#include "graph/sprites.h"
#include "main/engine.h"
#include "main/screen_stack.h"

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
        OpenScreen(en, ScreenId::Story);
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
        en.st.window.graph.Reset(en.kit, KitCreateImageFromSoft(en.kit, LoadImageCached(en, "TW")));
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

// ---------------------------------------------------------------------------
// The full scene

constexpr int kSprites = 5, kParts = 6, kObjects = 32;
constexpr int kBodyW = 240, kBodyH = 640, kPart = 48, kFace = 200, kFacePart = 64, kObject = 96;

int BodyX(int j) { return 20 + 250 * j; }
constexpr int kBodyY = 80;
int PartX(int k) { return 20 + 36 * k; }
int PartY(int k) { return 60 + 70 * k; }
int ObjectX(int n) { return 10 + 150 * (n % 8); }
int ObjectY(int n) { return 10 + 170 * (n / 8); }
int ObjectKey(int n) { return 1 + n % 3; }
constexpr int kFaceX = 40, kFaceY = 480, kFacePartX = 60, kFacePartY = 70;

struct Picture {
    int w, h;
    std::vector<uint32_t> px;
};

struct FullScene {
    PageGlyphs glyphs;
    NoMenus menus;
    bench::HeadlessEngine headless{kW, kH};
    std::map<std::string, Picture> pictures;

    Engine& engine() const { return headless.engine(); }

    void Add(const std::string& name, int w, int h, int alpha, uint32_t seed) {
        pictures[name] = Picture{w, h, RandomPicture(w, h, alpha, seed)};
    }
    KitGraphHandle Graph(const std::string& name) {
        return KitCreateImageFromSoft(engine().kit, LoadImageCached(engine(), name));
    }

    FullScene() {
        Engine& en = engine();
        OpenScreen(en, ScreenId::Story);
        uint32_t seed = 100;
        Add("BG", kW, kH, 255, seed++);
        for (int j = 0; j < kSprites; ++j) {
            Add("BODY" + std::to_string(j), kBodyW, kBodyH, -1, seed++);
            for (int k = 0; k < kParts; ++k) Add("PART" + std::to_string(j) + std::to_string(k), kPart, kPart, -1, seed++);
        }
        Add("TW", 1200, 200, -1, seed++);
        Add("GLYPH", 24, 24, -1, seed++);
        Add("FACE", kFace, kFace, -1, seed++);
        Add("FACEPART", kFacePart, kFacePart, -1, seed++);
        Add("OBJ", kObject, kObject, -1, seed++);
        en.st.graph.pictureSource = [this](Engine& x, const std::string& name) {
            auto it = pictures.find(name);
            if (it == pictures.end()) return kKitNoSoftImage;
            KitSoftImageHandle s = KitCreateSoftImageARGB(x.kit, it->second.w, it->second.h);
            std::memcpy(KitSoftImagePixels(x.kit, s), it->second.px.data(), it->second.px.size() * 4);
            return s;
        };
        auto& g = en.st.graph;
        auto& S = en.st.vars.S;
        KitSoftImageHandle bg = LoadImageCached(en, "BG");
        HoldSoftImage(en, &g.background.soft, bg);
        g.background.graph.Reset(en.kit, KitCreateImageFromSoft(en.kit, bg));
        g.background.name = "BG";
        g.spriteCount = kSprites;
        for (int j = 0; j < kSprites; ++j) {
            ListSprite& sp = g.sprites[size_t(j)];
            sp.lines = 1 + kParts;
            sp.drawX = BodyX(j);
            sp.drawY = kBodyY;
            sp.body.name = "BODY" + std::to_string(j);
            SetPlaced(g.spriteImages, AcquireSpriteImage(en, sp.body.name), &sp.body);
            sp.parts.clear();
            for (int k = 0; k < kParts; ++k) {
                PlacedImage part;
                part.name = "PART" + std::to_string(j) + std::to_string(k);
                SetPlaced(g.partImages, AcquirePartImage(en, part.name), &part);
                part.x = PartX(k);
                part.y = PartY(k);
                sp.parts.push_back(part);
            }
            S[size_t(svar::SpriteOpacity(j))] = 255 * 256;
        }
        en.st.window.graph.Reset(en.kit, Graph("TW"));
        S[svar::kWindowShown] = 1;
        S[svar::kWindowX] = 40;
        S[svar::kWindowY] = 500;
        en.st.vars.G[gvar::kWindowOpacity] = 200;
        glyphs.glyph = Graph("GLYPH");
        en.services.text = &glyphs;
        en.services.system = &menus;
        FaceLayer& face = g.face;
        face.shown = 1;
        face.graph.Reset(en.kit, Graph("FACE"));
        face.partGraph.Reset(en.kit, Graph("FACEPART"));
        face.x = kFaceX;
        face.y = kFaceY;
        face.partX = kFacePartX;
        face.partY = kFacePartY;
        for (int n = 0; n < kObjects; ++n) {
            ObjectLayer& obj = g.objects[size_t(n)];
            obj.name = "OBJ";
            HoldSoftImage(en, &obj.soft, LoadImageCached(en, "OBJ"));
            obj.graph.Reset(en.kit, KitCreateImageFromSoft(en.kit, obj.soft));
            S[size_t(svar::ObjectKey(n))] = ObjectKey(n);
            S[size_t(svar::ObjectX(n))] = ObjectX(n);
            S[size_t(svar::ObjectY(n))] = ObjectY(n);
            S[size_t(svar::ObjectOpacity(n))] = 255;
        }
    }
};

struct PixmanFullScene {
    std::map<std::string, std::unique_ptr<bench::PixmanPicture>> pics;
    bench::PixmanPicture frame{PIXMAN_x8r8g8b8, kW, kH, std::vector<uint32_t>(size_t(kW) * kH)};
    pixman_image_t* windowMask = nullptr;

    explicit PixmanFullScene(FullScene& s) {
        for (auto& [name, p] : s.pictures)
            pics[name] = std::make_unique<bench::PixmanPicture>(name == "BG" ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, p.w,
                                                                p.h, bench::Premultiplied(p.px));
        const pixman_color_t c = {0, 0, 0, 200 * 257};
        windowMask = pixman_image_create_solid_fill(&c);
    }
    ~PixmanFullScene() { pixman_image_unref(windowMask); }
    void Over(const std::string& name, pixman_image_t* mask, int x, int y) {
        auto& p = *pics[name];
        pixman_image_composite32(PIXMAN_OP_OVER, p.img, mask, frame.img, 0, 0, 0, 0, x, y,
                                 pixman_image_get_width(p.img), pixman_image_get_height(p.img));
    }
    void Objects(int key) {
        for (int n = 0; n < kObjects; ++n)
            if (ObjectKey(n) == key) Over("OBJ", nullptr, ObjectX(n), ObjectY(n));
    }
    void Draw() {
        pixman_image_composite32(PIXMAN_OP_SRC, pics["BG"]->img, nullptr, frame.img, 0, 0, 0, 0, 0, 0, kW, kH);
        Objects(1);
        for (int n = 0; n < kSprites; ++n) {
            const int j = SpriteDrawOrder(kSprites, 0, n);
            Over("BODY" + std::to_string(j), nullptr, BodyX(j), kBodyY);
            for (int k = 0; k < kParts; ++k)
                Over("PART" + std::to_string(j) + std::to_string(k), nullptr, BodyX(j) + PartX(k), kBodyY + PartY(k));
        }
        Objects(2);
        Over("TW", windowMask, 40, 500);
        for (int i = 0; i < 60; ++i) Over("GLYPH", nullptr, 80 + (i % 30) * 26, 540 + (i / 30) * 32);
        Over("FACE", nullptr, kFaceX, kFaceY);
        Over("FACEPART", nullptr, kFaceX + kFacePartX, kFaceY + kFacePartY);
        Objects(3);
    }
};

void BM_ComposeFrame_FullScene(benchmark::State& state) {
    FullScene s;
    PixmanFullScene p(s);
    TimeAgainstPixman(state, [&] { ComposeFrame(s.engine()); }, [&] { p.Draw(); });
}
BENCHMARK(BM_ComposeFrame_FullScene)->UseManualTime()->Unit(benchmark::kMillisecond);

// SPR of the five composites of the full scene, again and again: every
// picture is in the display caches, so placing reads none and costs about
// the 35 lookups by name it needs.
void BM_PlaceSpriteList_Cached(benchmark::State& state) {
    FullScene s;
    Engine& en = s.engine();
    std::vector<std::string> rules = {"#RULE_SPR"};
    std::vector<std::string> names;
    for (int j = 0; j < kSprites; ++j) {
        names.push_back("#C" + std::to_string(j));
        rules.push_back(names.back());
        rules.push_back("BODY" + std::to_string(j));
        for (int k = 0; k < kParts; ++k)
            rules.push_back("PART" + std::to_string(j) + std::to_string(k) + "," + std::to_string(PartX(k)) + "," +
                            std::to_string(PartY(k)));
    }
    ExpandRuleLines(en, rules, false);
    ResetSpriteLayout(en);
    auto source = en.st.graph.pictureSource;
    int64_t reads = 0;
    en.st.graph.pictureSource = [&](Engine& x, const std::string& name) {
        ++reads;
        return source(x, name);
    };
    PlaceSpriteList(en, names, -1);  // fills the caches
    reads = 0;
    constexpr int kBatch = 100;
    const bench::Timing t = bench::RunTimed(
        state,
        [&] {
            for (int n = 0; n < kBatch; ++n) PlaceSpriteList(en, names, -1);
        },
        [&] {
            for (int n = 0; n < kBatch; ++n)
                for (int j = 0; j < kSprites; ++j) {
                    benchmark::DoNotOptimize(AcquireSpriteImage(en, "BODY" + std::to_string(j)));
                    for (int k = 0; k < kParts; ++k)
                        benchmark::DoNotOptimize(
                            AcquirePartImage(en, "PART" + std::to_string(j) + std::to_string(k)));
                }
        });
    bench::Counters(state, t)
        .Ns("us", kBatch * 1e3)
        .AnchorNs("lookups_us", kBatch * 1e3)
        .Value("picture_reads", double(reads) / std::max(1.0, t.iterations * kBatch));
}
BENCHMARK(BM_PlaceSpriteList_Cached)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kove
