// Draws the sample game's pictures: backgrounds, characters, a face and
// object pictures, made from gradients and shapes so the game needs no
// stored artwork (drawn with the template artwork kit). The output is the
// same on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "project/template_art.h"

namespace {

using namespace kove::art;

bool Save(const std::string& dir, const std::string& name, const Picture& p) {
    std::string err;
    if (!SavePng(dir, name, p, &err)) {
        std::fprintf(stderr, "make_assets: %s\n", err.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_assets OUT_DIR\n");
        return 2;
    }
    std::string out = argv[1];
    const int W = 1280, H = 720;
    bool ok = true;

    Picture sky(W, H);
    VerticalGradient(sky, Rgb(40, 90, 190), Rgb(250, 200, 150));
    Ellipse(sky, 980, 180, 70, 70, Rgb(255, 240, 200));
    for (int i = 0; i < 5; ++i) Ellipse(sky, 150 + i * 230, 560 + (i % 2) * 40, 260, 120, Rgb(60, 120, 70));
    ok &= Save(out, "BG_SKY", sky);

    Picture room(W, H);
    VerticalGradient(room, Rgb(230, 215, 190), Rgb(170, 140, 110));
    Rect(room, 0, 520, W, H, Rgb(120, 85, 60));
    Rect(room, 160, 120, 520, 420, Rgb(90, 140, 200));
    Rect(room, 330, 120, 350, 420, Rgb(240, 240, 240));
    Rect(room, 160, 260, 520, 280, Rgb(240, 240, 240));
    Rect(room, 800, 300, 1100, 560, Rgb(150, 95, 60));
    ok &= Save(out, "BG_ROOM", room);

    Picture night(W, H);
    VerticalGradient(night, Rgb(5, 10, 35), Rgb(40, 40, 90));
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        int x = int((seed >> 8) % uint32_t(W));
        seed = seed * 1103515245u + 12345u;
        int y = int((seed >> 8) % uint32_t(H * 2 / 3));
        Ellipse(night, x, y, 1.5, 1.5, Rgb(255, 255, 230));
    }
    Ellipse(night, 300, 150, 60, 60, Rgb(250, 250, 220));
    ok &= Save(out, "BG_NIGHT", night);

    // A character: a simple figure on a transparent picture.
    Picture hero(420, 640, 0);
    Ellipse(hero, 210, 520, 170, 260, Rgb(60, 90, 160));
    Ellipse(hero, 210, 170, 110, 125, Rgb(250, 220, 195));
    Ellipse(hero, 210, 95, 125, 75, Rgb(70, 45, 30));
    Ellipse(hero, 170, 180, 10, 14, Rgb(40, 40, 60));
    Ellipse(hero, 250, 180, 10, 14, Rgb(40, 40, 60));
    ok &= Save(out, "CH_HERO", hero);

    // Parts of composite pictures (the rule sets _sprset and _bgset place
    // them): two mouths and a blush for the character, a lamp and a cat
    // for the room.
    Picture smile(60, 24, 0);
    Ellipse(smile, 30, 6, 24, 14, Rgb(170, 60, 70));
    Ellipse(smile, 30, 0, 28, 10, Rgb(250, 220, 195));
    ok &= Save(out, "CH_HERO_SMILE", smile);
    Picture frown(60, 24, 0);
    Ellipse(frown, 30, 20, 22, 10, Rgb(150, 60, 70));
    Ellipse(frown, 30, 24, 26, 8, Rgb(250, 220, 195));
    ok &= Save(out, "CH_HERO_FROWN", frown);
    Picture blush(180, 30, 0);
    Ellipse(blush, 30, 15, 26, 11, Rgb(240, 120, 130, 150));
    Ellipse(blush, 150, 15, 26, 11, Rgb(240, 120, 130, 150));
    ok &= Save(out, "CH_HERO_BLUSH", blush);

    // A second character, her face picture for beside the text window,
    // and two small pictures for the object layers.
    Picture friendPic(400, 600, 0);
    Ellipse(friendPic, 200, 480, 160, 240, Rgb(170, 70, 90));
    Ellipse(friendPic, 200, 160, 100, 115, Rgb(245, 210, 185));
    Ellipse(friendPic, 200, 80, 120, 60, Rgb(230, 190, 90));
    Ellipse(friendPic, 165, 170, 9, 12, Rgb(60, 40, 40));
    Ellipse(friendPic, 235, 170, 9, 12, Rgb(60, 40, 40));
    Ellipse(friendPic, 200, 215, 22, 8, Rgb(190, 80, 90));
    ok &= Save(out, "CH_FRIEND", friendPic);
    Picture face(160, 160, 0);
    Ellipse(face, 80, 80, 78, 78, Rgb(40, 60, 110, 220));
    Ellipse(face, 80, 92, 52, 58, Rgb(250, 220, 195));
    Ellipse(face, 80, 44, 60, 34, Rgb(70, 45, 30));
    Ellipse(face, 62, 94, 6, 8, Rgb(40, 40, 60));
    Ellipse(face, 98, 94, 6, 8, Rgb(40, 40, 60));
    Ellipse(face, 80, 122, 14, 6, Rgb(170, 60, 70));
    ok &= Save(out, "FACE_HERO", face);
    Picture star(96, 96, 0);
    Star(star, 48, 48, 1.0, Rgb(255, 220, 90), Rgb(255, 235, 120));
    ok &= Save(out, "OBJ_STAR", star);
    Picture leaf(80, 60, 0);
    Ellipse(leaf, 40, 30, 36, 18, Rgb(90, 170, 80, 230));
    Rect(leaf, 8, 29, 72, 31, Rgb(50, 110, 50));
    ok &= Save(out, "OBJ_LEAF", leaf);

    // The text window, the speaker's name plate, the click-wait icon (four
    // frames side by side) and the quick buttons (normal and hovered).
    Picture window(1200, 200, 0);
    RoundedRect(window, 0, 0, 1200, 200, 18, 3, Rgb(20, 30, 60, 190), Rgb(200, 210, 240, 230));
    ok &= Save(out, "sys_tw", window);
    Picture plate(360, 48, 0);
    RoundedRect(plate, 0, 0, 360, 48, 12, 2, Rgb(60, 40, 90, 220), Rgb(230, 210, 250, 240));
    ok &= Save(out, "sys_np", plate);
    Picture clickWait(4 * 24, 24, 0);
    for (int k = 0; k < 4; ++k) Ellipse(clickWait, k * 24 + 12, 12, 4 + 2 * k, 4 + 2 * k, Rgb(240, 240, 255, 120 + 40 * k));
    ok &= Save(out, "sys_clickw", clickWait);
    // Button n shows n dots; the hovered picture is lighter.
    auto button = [&](int n, char state, uint32_t fill, uint32_t edge, uint32_t dots) {
        Picture b(56, 22, 0);
        RoundedRect(b, 0, 0, 56, 22, 8, 1, fill, edge);
        for (int d = 0; d < n; ++d) Ellipse(b, 28 - 6 * (n - 1) + 12 * d, 11, 3.5, 3.5, dots);
        char name[16];
        std::snprintf(name, sizeof name, "SYS_QB%02d%c", n, state);
        return Save(out, name, b);
    };
    for (int n = 1; n <= 4; ++n) {
        ok &= button(n, 'A', Rgb(50, 60, 100, 200), Rgb(180, 190, 230), Rgb(230, 235, 255));
        ok &= button(n, 'B', Rgb(110, 130, 200, 230), Rgb(240, 245, 255), Rgb(255, 255, 255));
    }

    Picture lamp(80, 200, 0);
    Rect(lamp, 37, 60, 43, 190, Rgb(60, 50, 40));
    Rect(lamp, 20, 188, 60, 200, Rgb(60, 50, 40));
    Ellipse(lamp, 40, 40, 38, 34, Rgb(255, 230, 150));
    ok &= Save(out, "BG_LAMP", lamp);
    Picture cat(120, 90, 0);
    Ellipse(cat, 60, 62, 48, 26, Rgb(50, 50, 55));
    Ellipse(cat, 28, 38, 20, 18, Rgb(50, 50, 55));
    Ellipse(cat, 22, 34, 3, 3, Rgb(230, 220, 80));
    Ellipse(cat, 34, 34, 3, 3, Rgb(230, 220, 80));
    ok &= Save(out, "BG_CAT", cat);

    // A picture twice the screen's height for the scrolling scene: a tower
    // from the night sky down to the street.
    Picture tower(W, 2 * H);
    VerticalGradient(tower, Rgb(10, 15, 50), Rgb(200, 170, 140));
    Rect(tower, 480, 200, 800, 2 * H, Rgb(110, 100, 120));
    for (int y = 260; y < 2 * H - 120; y += 110)
        for (int x = 520; x < 760; x += 80) Rect(tower, x, y, x + 40, y + 60, Rgb(250, 220, 120));
    Rect(tower, 0, 2 * H - 80, W, 2 * H, Rgb(70, 70, 75));
    Ellipse(tower, 1000, 160, 50, 50, Rgb(250, 250, 220));
    ok &= Save(out, "BG_TOWER", tower);

    // A rule picture for the rule transitions: a diagonal sweep with soft
    // waves, grey levels only.
    Picture rule(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double t = (double(x) / W * 0.7 + double(y) / H * 0.3) * 230.0 +
                       12.0 * std::sin(double(x + y) / 40.0) + 12.0;
            int v = int(std::lround(std::clamp(t, 0.0, 255.0)));
            rule.At(x, y) = Rgb(v, v, v);
        }
    ok &= Save(out, "RULE_SWEEP", rule);

    // The click map of the last scene (_MAP.S, map STARS): three dim stars
    // on a night sky, and the same sky with each star lit and haloed. Under
    // the mouse an area shows its rectangle of the lit picture, so every lit
    // star stays inside its 140-pixel square around the star's centre.
    const int mapStarX[3] = {320, 640, 960}, mapStarY[3] = {280, 200, 300};
    const uint32_t mapStarColour[3] = {Rgb(255, 200, 90), Rgb(150, 200, 255), Rgb(255, 160, 190)};
    Picture mapSky(W, H);
    VerticalGradient(mapSky, Rgb(5, 10, 35), Rgb(30, 30, 80));
    for (int i = 0; i < 3; ++i)
        Star(mapSky, mapStarX[i], mapStarY[i], 1.1, Mix(mapStarColour[i], Rgb(30, 30, 60), 0.5),
             Mix(mapStarColour[i], Rgb(30, 30, 60), 0.4));
    Picture mapLit = mapSky;
    for (int i = 0; i < 3; ++i) {
        Ellipse(mapLit, mapStarX[i], mapStarY[i], 66, 66, (mapStarColour[i] & 0xFFFFFF) | (70u << 24));
        Star(mapLit, mapStarX[i], mapStarY[i], 1.25, mapStarColour[i], Rgb(255, 255, 235));
    }
    ok &= Save(out, "MAP_SKY", mapSky);
    ok &= Save(out, "MAP_SKY_LIT", mapLit);

    return ok ? 0 : 1;
}
