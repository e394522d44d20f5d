/*
 * Creates a new project folder that builds and plays as it is: a configuration text worked out
 * from the screen size, fixed texts for the settings, scripts, loop points and README, pictures
 * drawn in code, and a generated music track. WriteProjectTemplate checks that the folder is
 * missing or empty, makes the subfolders, then writes each file in a fixed order and stops at the
 * first failure, leaving the message in *error. TemplateConfigText and DrawPictures each build a
 * Layout from the same size, so the numbers in config.txt match the sizes of the system pictures.
 * ParseTemplateSize is the separate check of a "WxH" text against the header's limits.
 */
#include "project/project_template.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "platform/mixer.h"
#include "platform/os.h"
#include "platform/wav_file.h"
#include "project/project.h"
#include "project/project_build.h"
#include "project/template_art.h"

namespace kove {

namespace fs = std::filesystem;

namespace {

// The layout is the one of a 1280x720 game, scaled to the screen.
constexpr int kBaseWidth = 1280, kBaseHeight = 720;

// The standard sizes the configuration names by a code
// (screen.resolution); any other size is given by width and height alone.
struct StandardSize {
    int width, height, code;
};
// Only these four sizes get a code; TemplateConfigText compares width and height exactly, so
// 1920x1080 gets kCustomSizeCode.
constexpr StandardSize kStandardSizes[] = {{640, 480, 0}, {800, 600, 1}, {1024, 768, 2}, {1280, 720, 3}};
constexpr int kCustomSizeCode = 255;  // not a standard size: width and height hold it

// Every measure of the template's layout, in pixels of the screen.
struct Layout {
    double s;  // scale of sizes (text, boxes)
    int W, H;
    int font, advance, lineHeight;
    int windowX, windowY, windowW, windowH, textX, textY, textW, textH, columns, rows;
    int fullX, fullY, fullW, fullH, fullColumns, fullRows;
    int plateX, plateY, plateW, plateH, plateTextX, plateTextY, plateTextW, plateTextH;
    int clickSize, clickX, clickY;
    int choiceW, choiceH;

    explicit Layout(const TemplateSize& size) : W(size.width), H(size.height) {
        // The 1280x720 design is scaled by the smaller axis ratio, so it fits both ways. For
        // 800x600: 800/1280 = 0.625 and 600/720 = 0.833, so s = 0.625, font = 15, advance = 20,
        // lineHeight = lround(22.5) = 23, windowX = 25, windowW = 750, windowH = 125 and windowY =
        // 600 - 125 - 13 = 462.
        s = std::min(double(W) / kBaseWidth, double(H) / kBaseHeight);
        // This px rounds to the nearest whole pixel, with halves away from zero, so every measure
        // here is an int.
        auto px = [&](double v) { return int(std::lround(v * s)); };
        font = px(24);
        advance = px(32);
        lineHeight = px(36);
        windowX = px(40);
        // The window's width is the screen width less the scaled margins, so on a screen wider
        // than 16:9 the window stretches while its height stays scaled.
        windowW = W - 2 * windowX;
        windowH = px(200);
        windowY = H - windowH - px(20);
        textX = px(40);
        textY = px(24);
        textW = windowW - 2 * textX;
        textH = px(160);
        // Integer division keeps only whole characters, and one more column is left unused. At
        // 1280x720: textW = 1200 - 80 = 1120, 1120 / 32 = 35, so 34 columns; rows = 160 / 36 = 4.
        columns = textW / advance - 1;
        rows = textH / lineHeight;
        fullX = px(50);
        fullY = px(40);
        fullW = W - 2 * fullX;
        fullH = H - 2 * fullY;
        // At 1280x720: fullW = 1180, 1180 / 32 = 36, so 35 columns; fullH = 640, and 640 / 36 = 17
        // rows.
        fullColumns = fullW / advance - 1;
        fullRows = fullH / lineHeight;
        plateX = px(20);
        // The plate's y is negative and equal to its height, so the plate sits just above the
        // window's top edge, with its bottom touching that edge.
        plateY = -px(48);
        plateW = px(360);
        plateH = px(48);
        plateTextX = px(20);
        plateTextY = px(6);
        plateTextW = px(320);
        plateTextH = px(40);
        clickSize = px(24);
        // These are measured inside the window, not on the screen. At scale 1 the icon spans x
        // 1160..1184 of a 1200-wide window and y 164..188 of a 200-high one.
        clickX = windowW - px(40);
        clickY = windowH - px(36);
        choiceW = std::min(px(500), W - 2 * windowX);
        choiceH = px(40);
    }
};

// One "name = value" line of config.txt, with its newline.
std::string Line(const std::string& name, int value) { return name + " = " + std::to_string(value) + "\n"; }

// A size written as "WIDTHxHEIGHT", as the README and error messages show it.
std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// ---- Pictures ----

using namespace art;

// Draws the seven template pictures at the screen's scale and saves each one as a PNG named as the
// scripts and config name it. It returns false at the first failed save; the pictures saved before
// it stay on disk.
bool DrawPictures(const std::string& dir, const Layout& l, std::string* error) {
    const double s = l.s;
    // Unlike Layout's px, this one is not rounded: centres and radii keep their fractions, and
    // only picture sizes are cast to int.
    auto px = [&](double v) { return v * s; };

    Picture room(l.W, l.H);
    VerticalGradient(room, Rgb(230, 215, 190), Rgb(170, 140, 110));
    Rect(room, 0, int(l.H * 0.72), l.W, l.H, Rgb(120, 85, 60));
    Rect(room, int(l.W * 0.125), int(l.H * 0.17), int(l.W * 0.41), int(l.H * 0.58), Rgb(90, 140, 200));
    Rect(room, int(l.W * 0.26), int(l.H * 0.17), int(l.W * 0.27), int(l.H * 0.58), Rgb(240, 240, 240));
    Rect(room, int(l.W * 0.125), int(l.H * 0.36), int(l.W * 0.41), int(l.H * 0.39), Rgb(240, 240, 240));
    if (!SavePng(dir, "BG_ROOM", room, error)) return false;

    Picture sky(l.W, l.H);
    VerticalGradient(sky, Rgb(40, 90, 190), Rgb(250, 200, 150));
    Ellipse(sky, l.W * 0.77, l.H * 0.25, px(70), px(70), Rgb(255, 240, 200));
    // Five hills, 18% of the width apart; odd ones sit lower. i = 0 is centred at (0.12W, 0.78H),
    // and i = 1 at (0.30W, 0.83H).
    for (int i = 0; i < 5; ++i)
        Ellipse(sky, l.W * (0.12 + 0.18 * i), l.H * (0.78 + 0.05 * (i % 2)), px(260), px(120), Rgb(60, 120, 70));
    if (!SavePng(dir, "BG_SKY", sky, error)) return false;

    // The guide: a simple figure on a transparent picture.
    Picture guide(int(px(420)), int(px(640)), 0);
    // The figure's centre line; each part of the figure is placed relative to it.
    const double cx = guide.w / 2.0;
    Ellipse(guide, cx, px(520), px(170), px(260), Rgb(60, 130, 110));
    Ellipse(guide, cx, px(170), px(110), px(125), Rgb(250, 220, 195));
    Ellipse(guide, cx, px(95), px(125), px(75), Rgb(40, 40, 60));
    Ellipse(guide, cx - px(40), px(180), px(10), px(14), Rgb(40, 40, 60));
    Ellipse(guide, cx + px(40), px(180), px(10), px(14), Rgb(40, 40, 60));
    Ellipse(guide, cx, px(225), px(22), px(8), Rgb(190, 80, 90));
    if (!SavePng(dir, "CH_GUIDE", guide, error)) return false;

    // The text window, the speaker's name plate, the click-wait icon (four
    // frames side by side) and the choice button (plain and under the
    // pointer).
    const int r = std::max(4, int(px(18)));
    Picture window(l.windowW, l.windowH, 0);
    RoundedRect(window, 0, 0, l.windowW, l.windowH, r, 3, Rgb(20, 30, 60, 190), Rgb(200, 210, 240, 230));
    if (!SavePng(dir, "sys_tw", window, error)) return false;
    Picture plate(l.plateW, l.plateH, 0);
    RoundedRect(plate, 0, 0, l.plateW, l.plateH, r * 2 / 3, 2, Rgb(60, 40, 90, 220), Rgb(230, 210, 250, 240));
    if (!SavePng(dir, "sys_np", plate, error)) return false;
    const int c = l.clickSize;
    Picture clickWait(4 * c, c, 0);
    // Frame k is a dot centred in the k-th c-wide cell that grows and gets more opaque. At c = 24
    // the radii are 4, 6, 8 and 10 and the alphas 120, 160, 200 and 240.
    for (int k = 0; k < 4; ++k)
        Ellipse(clickWait, k * c + c / 2.0, c / 2.0, c * (4 + 2 * k) / 24.0, c * (4 + 2 * k) / 24.0,
                Rgb(240, 240, 255, 120 + 40 * k));
    if (!SavePng(dir, "sys_clickw", clickWait, error)) return false;
    Picture choice(l.choiceW, l.choiceH, 0);
    RoundedRect(choice, 0, 0, l.choiceW, l.choiceH, r / 2, 2, Rgb(30, 40, 80, 220), Rgb(190, 200, 240, 240));
    if (!SavePng(dir, "sys_sel", choice, error)) return false;
    Picture chosen(l.choiceW, l.choiceH, 0);
    RoundedRect(chosen, 0, 0, l.choiceW, l.choiceH, r / 2, 2, Rgb(90, 110, 190, 235), Rgb(250, 250, 255, 255));
    // The last save's result is the result of the whole drawing.
    return SavePng(dir, "sys_sel2", chosen, error);
}

// ---- Music ----

// Eight seconds of a soft four-chord loop, 44100 Hz mono: long enough to
// loop (a track shorter than four seconds plays once).
bool WriteMusic(const std::string& path, std::string* error) {
    // The music loop's rate, its length in seconds and the number of chords (one chord per equal
    // part).
    constexpr int kRate = 44100, kSeconds = 8, kChords = 4;
    constexpr double kPi = 3.14159265358979;
    // Root notes of C, A minor, F and G, with a third and a fifth.
    const double roots[kChords] = {261.63, 220.00, 174.61, 196.00};
    // Each frequency ratio over the root: 1.26 is close to a major third and 1.19 to a minor
    // third, which the A minor chord uses.
    const double thirds[kChords] = {1.26, 1.19, 1.26, 1.26};
    PcmSound pcm;
    pcm.rate = kRate;
    pcm.channels = 1;
    // total = 352800 samples and perChord = 88200, that is two seconds each; total divides by 4
    // exactly, so chord always stays in 0..3.
    const int total = kRate * kSeconds, perChord = total / kChords;
    pcm.samples.resize(size_t(total));
    for (int i = 0; i < total; ++i) {
        const int chord = i / perChord;
        const double t = double(i) / kRate, inChord = double(i % perChord) / perChord;
        // The envelope rises linearly over the first 5% of each chord (0.1 s), then fades to half
        // by the chord's end. Halfway through: min(1, 10) × 0.75 = 0.75.
        const double envelope = std::min(1.0, inChord * 20) * (1.0 - 0.5 * inChord);
        const double f = roots[chord];
        // Root, third and fifth (×1.5). The sum's magnitude is at most 2.1, so a sample stays
        // within ±8400, well inside int16.
        const double v = std::sin(2 * kPi * f * t) + 0.6 * std::sin(2 * kPi * f * thirds[chord] * t) +
                         0.5 * std::sin(2 * kPi * f * 1.5 * t);
        pcm.samples[size_t(i)] = int16_t(std::lround(v * envelope * 4000));
    }
    return WriteWavFile(path, pcm, error);
}

// ---- Text files ----

constexpr const char* kDefScript =
    "; _DEF.S: names shared by every script. (The first line of this file is never read.)\n"
    "; Each line \"#NAME value\" lets a script write #NAME for the value.\n"
    "; The guide's name as the name plate shows it.\n"
    "#GUIDE\tミオ\n";

// The names used here (BG_ROOM, BG_SKY, CH_GUIDE, music track 1 and #GUIDE) must match what
// DrawPictures, WriteMusic and kDefScript create; renaming one side alone makes the built game
// miss them.
constexpr const char* kStartScript =
    "; _start.S: the first script the game runs. Edit it, then run\n"
    ";   kovetool build .   and   kove game\n"
    "; from the project folder. Lines starting with ';' are comments.\n"
    ";\n"
    "; Messages show full-width characters only: write letters and digits\n"
    "; full-width (ＡＢＣ１２３); half-width ones are left out of messages.\n"
    "\n"
    "; The title shown with saved games (as written: project.txt keeps case).\n"
    "@TITLE My First Game\n"
    "; Music track 1: music/M01.wav, looping (music/loops.txt sets where).\n"
    "@MUSIC 1\n"
    "; Open the text window (a fade of 300 ms).\n"
    "@WIN_OPEN 300\n"
    "; The story starts here; the endings come back to this label.\n"
    ":TOP\n"
    "; A background: pictures/BG_ROOM.png, shown with effect 1 (a fade).\n"
    "@BG BG_ROOM,1\n"
    "; A character in the middle of the screen: pictures/CH_GUIDE.png.\n"
    "@SPR CH_GUIDE,1\n"
    "; '>' names who speaks (here the name #GUIDE of _DEF.S); each text line\n"
    "; after it is a message that waits for a click.\n"
    ">#GUIDE\n"
    "ようこそ！　ここからあなたの物語が始まります。\n"
    "; To give a message a voice, put [CV NAME] in front of its text: it plays\n"
    "; sounds/voices/NAME.ogg, e.g.  [CV GUIDE001]こんにちは。\n"
    "どちらへ行きましょうか？\n"
    "; '>' alone: nobody speaks.\n"
    ">\n"
    "; A choice: each '<' line is an option; the lines under it run when\n"
    "; it is chosen. V1 remembers the ending (1 outside, 2 inside).\n"
    "@SELECT\n"
    "{\n"
    "<外へ出る\n"
    "\t!V1=1\n"
    "\t@GO OUTSIDE\n"
    "<部屋に残る\n"
    "\t!V1=2\n"
    "\t@GO INSIDE\n"
    "}\n"
    "\n"
    "; Ending 1: outside under the sky.\n"
    ":OUTSIDE\n"
    "@BG BG_SKY,1\n"
    ">#GUIDE\n"
    "いい天気ですね。――おしまい（１）\n"
    "@GO FIN\n"
    "\n"
    "; Ending 2: a quiet afternoon in the room.\n"
    ":INSIDE\n"
    ">#GUIDE\n"
    "のんびり過ごしましょう。――おしまい（２）\n"
    "\n"
    "; Either ending: clear the character and the speaker, fade to black\n"
    "; (S000 is a solid colour) and start over.\n"
    ":FIN\n"
    ">\n"
    "@CLRS 1\n"
    "@BG S000,1\n"
    "@GO TOP\n";

// Written as is to the project's settings file; keep_case is its only setting.
constexpr const char* kProjectSettings =
    "# Settings of this project for 'kovetool build' ('#' starts a comment).\n"
    "#\n"
    "# keep_case = yes   speaker names and the title keep the letter case you\n"
    "#                   wrote (\"Alice\"); no: they are upper-cased (\"ALICE\").\n"
    "keep_case = yes\n";

// Track M01 loops from frame 0 to its end, which covers the whole eight seconds WriteMusic makes.
constexpr const char* kLoops =
    "# Loop points of the music tracks: \"TRACK START [END]\" in sample frames\n"
    "# (44100 a second at 44.1 kHz); without END the loop runs to the end.\n"
    "M01 0\n";

// The README differs between sizes only in the size it states.
std::string ReadmeText(const TemplateSize& size) {
    return "# My kove game\n"
           "\n"
           "A project folder for the kove engine, " +
           Size(size.width, size.height) +
           " pixels. It builds and plays as it is:\n"
           "\n"
           "    kovetool build .     # makes the game folder game/\n"
           "    kove game            # plays it\n"
           "\n"
           "What is where:\n"
           "\n"
           "- `config.txt`: the engine configuration (screen, text window, fonts, save\n"
           "  screens); every field is explained in the engine's docs/config.md.\n"
           "- `project.txt`: settings of the build (`keep_case`).\n"
           "- `scripts/`: the story. `_start.S` runs first; `_DEF.S` holds names every\n"
           "  script shares. Write them in UTF-8.\n"
           "- `pictures/`: backgrounds, characters and the system pictures of the\n"
           "  text window (`sys_tw`, `sys_np`, `sys_clickw`) and the choice menu\n"
           "  (`sys_sel`, `sys_sel2`), as PNG or JPEG. A script names a picture by its\n"
           "  file name without the extension.\n"
           "- `sounds/voices/`, `sounds/effects/`: voices and sound effects (.ogg).\n"
           "- `music/`: music tracks `M01.wav`, `M02.wav` ... (`@MUSIC 1` plays\n"
           "  M01); `loops.txt` sets where each loops.\n"
           "- `movies/` (.mpg) and `extra/` (copied into the game as it is) may be\n"
           "  added.\n"
           "\n"
           "`kovetool build .` remakes only what changed, and names each problem as\n"
           "FILE:LINE: MESSAGE. `kovetool check .` looks the project over before it\n"
           "runs, and `kove --watch .` plays it and rebuilds as you edit.\n"
           "\n"
           "To hand the game out, give players the game folder `game/`.\n";
}

// WriteFileAtomic reports only success or failure, so the message names just the path; it replaces
// anything already in *error.
bool Write(const fs::path& path, const std::string& text, std::string* error) {
    if (WriteFileAtomic(path.string(), text)) return true;
    *error = path.string() + ": cannot be written";
    return false;
}

}  // namespace

// Splits at the first 'x' (lower case only). Both parts must be whole decimal numbers with no
// spaces or '+'. "1280x720" passes; "1280X720", "x720" and "1280x720x" fail with the format
// message. *size is written only on success.
bool ParseTemplateSize(const std::string& text, TemplateSize* size, std::string* error) {
    const size_t x = text.find('x');
    auto number = [](std::string_view v, int* out) {
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), *out);
        // from_chars must use up the whole part; a number too large for int fails here too, so it
        // gets the format message, not the range one.
        return !v.empty() && ec == std::errc() && end == v.data() + v.size();
    };
    TemplateSize s;
    if (x == std::string::npos || !number(std::string_view(text).substr(0, x), &s.width) ||
        !number(std::string_view(text).substr(x + 1), &s.height)) {
        *error = "--size " + text + ": give the screen size as WIDTHxHEIGHT, e.g. 1280x720";
        return false;
    }
    // The upper bound is checked first, then the lower. A negative side passes from_chars and is
    // caught by the minimum check.
    if (s.width > kTemplateMaxSide || s.height > kTemplateMaxSide) {
        *error = "--size " + text + ": at most " + std::to_string(kTemplateMaxSide) + " pixels a side";
        return false;
    }
    if (s.width < kTemplateMinWidth || s.height < kTemplateMinHeight) {
        *error = "--size " + text + ": at least " + Size(kTemplateMinWidth, kTemplateMinHeight) +
                 " (the text window and the choice menu need the room)";
        return false;
    }
    *size = s;
    return true;
}

// Builds config.txt from a Layout of the given size. The standard-size code is looked up by exact
// match; 1280x720 gives code 3.
std::string TemplateConfigText(const TemplateSize& size) {
    const Layout l(size);
    int code = kCustomSizeCode;
    for (const StandardSize& st : kStandardSizes)
        if (st.width == size.width && st.height == size.height) code = st.code;
    std::string t =
        "# The engine configuration of this game. 'kovetool build' turns it into\n"
        "# _CONFIG.KOV. Fields left out are 0; every field is explained in the\n"
        "# engine's docs/config.md. '#' starts a comment.\n"
        "\n"
        "game_name = \"My kove game\"\n"
        "caption = \"My kove game\"\n"
        "# where saves go: pick a name no other game uses\n"
        "registry_key = \"my-kove-game\"\n"
        "registry_section = \"my-kove-game\"\n"
        "\n";
    // The comment line in config.txt says whether the size has a code or is given by width and
    // height alone.
    t += "# The screen: " + Size(l.W, l.H) +
         (code == kCustomSizeCode ? " (not a standard size: width and height give it)"
                                  : " (standard size code " + std::to_string(code) + ")") +
         "; the window may be resized.\n";
    t += Line("screen.resolution", code) + Line("screen.width", l.W) + Line("screen.height", l.H) +
         Line("screen.resize_mode", 0) + "\n";
    t += "# Gothic face; characters advance a little more than the font size.\n";
    t += Line("font.family", 1) + Line("font.size", l.font) + "\n";
    t += "# Message text: each message line waits for a click.\n";
    t += Line("text.indent_mode", 0) + Line("text.end_mode", 0) + Line("text.name_bracket_mode", 0) + "\n";
    t += "# The text window at the bottom of the screen (picture sys_tw) and its\n"
         "# text area; columns and rows are the characters that fit.\n";
    // auto_grid is 0, so the grid comes from the advance, line height, columns and rows below, all
    // taken from the same Layout as the drawn window.
    t += Line("window.auto_grid", 0) + Line("window.advance", l.advance) + Line("window.line_height", l.lineHeight) +
         Line("window.columns", l.columns) + Line("window.rows", l.rows) + Line("window.width", l.windowW) +
         Line("window.height", l.windowH) + Line("window.x", l.windowX) + Line("window.y", l.windowY) +
         Line("window.text_width", l.textW) + Line("window.text_height", l.textH) + Line("window.text_x", l.textX) +
         Line("window.text_y", l.textY) + "\n";
    t += "# Full-screen text: the whole screen with margins.\n";
    t += Line("fullscreen.advance", l.advance) + Line("fullscreen.line_height", l.lineHeight) +
         Line("fullscreen.columns", l.fullColumns) + Line("fullscreen.rows", l.fullRows) +
         Line("fullscreen.text_width", l.fullW) + Line("fullscreen.text_height", l.fullH) +
         Line("fullscreen.text_x", l.fullX) + Line("fullscreen.text_y", l.fullY) + "\n";
    t += "# The speaker's name plate (picture sys_np) above the window's top-left\n# corner.\n";
    t += Line("name.style", 0) + Line("name.centred", 0) + Line("name.plate_x", l.plateX) +
         Line("name.plate_y", l.plateY) + Line("name.text_width", l.plateTextW) +
         Line("name.text_height", l.plateTextH) + Line("name.text_x", l.plateTextX) +
         Line("name.text_y", l.plateTextY) + "\n";
    t += "# The click-wait icon: the four frames of sys_clickw near the window's\n# bottom-right corner.\n";
    t += Line("click_wait.frames", 4) + Line("click_wait.ticks", 8) + Line("click_wait.x", l.clickX) +
         Line("click_wait.y", l.clickY) + "\n";
    t += "# Settings a new player starts with.\n";
    t += Line("default.sound_in_background", 1) + Line("default.read_text_colour", 1) +
         Line("default.auto_speed", 127) + Line("default.text_speed", 100) + Line("default.window_opacity", 192);
    // Five volume defaults, indices 0 to 4, each set to 200.
    for (int k = 0; k < 5; ++k) t += Line("default.volume[" + std::to_string(k) + "]", 200);
    t += "\n# Save screens: two columns of five slots, ten pages.\n";
    t += Line("save.columns", 2) + Line("save.rows", 5) + Line("save.pages", 10);
    return t;
}

// Checks the target, makes the subfolders, then writes config, settings, _DEF.S, _start.S, loop
// points, README, pictures and music in that order. The && chain stops at the first failure, so
// files written before it stay. An existing empty folder is accepted.
bool WriteProjectTemplate(const std::string& dir, const TemplateSize& size, std::string* error) {
    std::error_code ec;
    if (fs::exists(dir, ec)) {
        if (!fs::is_directory(dir, ec)) {
            *error = dir + ": exists and is not a folder";
            return false;
        }
        if (!fs::is_empty(dir, ec)) {
            *error = dir + ": the folder is not empty; a new project goes into a new or empty folder";
            return false;
        }
    }
    const fs::path root(dir);
    // Only subfolders are made; the project folder itself comes into being as their parent when it
    // is missing.
    for (const fs::path& sub : {root / kProjectScriptsDir, root / kProjectPicturesDir,
                                root / kProjectSoundsDir / "voices", root / kProjectSoundsDir / "effects",
                                root / kProjectMusicDir}) {
        if (!MakeDirectories(sub.string())) {
            *error = sub.string() + ": the folder cannot be made";
            return false;
        }
    }
    // Only the pictures use this Layout; TemplateConfigText makes its own from the same size, so
    // both give the same measures.
    const Layout layout(size);
    return Write(root / kProjectConfigFile, TemplateConfigText(size), error) &&
           Write(root / kProjectSettingsFile, kProjectSettings, error) &&
           Write(root / kProjectScriptsDir / "_DEF.S", kDefScript, error) &&
           Write(root / kProjectScriptsDir / "_start.S", kStartScript, error) &&
           Write(root / kProjectMusicDir / kMusicLoopsFile, kLoops, error) &&
           Write(root / "README.md", ReadmeText(size), error) &&
           DrawPictures((root / kProjectPicturesDir).string(), layout, error) &&
           WriteMusic((root / kProjectMusicDir / "M01.wav").string(), error);
}

}  // namespace kove
