// Message text as the player shows it, frame by frame, in a small built
// game with the full-screen text (no window picture) on black: where the
// glyphs of a line land in the grid (breaking, hanging punctuation, indent
// mode), how a page types and in what colour, a line that waits inside
// ([W]) or holds a "[" with no "]", and the page auto mode turns.
//
// The grid: text origin (40, 40), full-width advance and line height 36,
// 20 characters a row. Glyph cell k of row r spans x from 40 + 36k to
// 76 + 36k; its glyphs stand 12 pixels below the row's top, so their ink
// lies in y from 52 + 36r to 88 + 36r.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/image_codec.h"
#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

constexpr int kTextX = 40, kTextY = 40, kCell = 36, kLine = 36, kGlyphDrop = 12;
constexpr int kInk = 160;  // every channel at least this: the glyph's own white

const char* const kConfig =
    "game_name = \"tg\"\n"
    "caption = \"tg\"\n"
    "registry_key = \"kove-message-text\"\n"
    "registry_section = \"kove-message-text\"\n"
    "screen.resolution = 1\n"
    "font.family = 1\n"
    "font.size = 24\n"
    "window.auto_grid = 0\n"
    "window.advance = 36\n"
    "window.line_height = 36\n"
    "window.columns = 20\n"
    "window.rows = 3\n"
    "window.x = 0\n"
    "window.y = 440\n"
    "window.width = 800\n"
    "window.height = 160\n"
    "window.text_x = 40\n"
    "window.text_y = 10\n"
    "window.text_width = 760\n"
    "window.text_height = 140\n"
    "fullscreen.advance = 36\n"
    "fullscreen.line_height = 36\n"
    "fullscreen.columns = 20\n"
    "fullscreen.rows = 10\n"
    "fullscreen.text_x = 40\n"
    "fullscreen.text_y = 40\n"
    "fullscreen.text_width = 760\n"
    "fullscreen.text_height = 400\n"
    "click_wait.frames = 0\n"
    "default.window_opacity = 255\n"
    "default.read_text_colour = 0\n"
    "text.end_mode = 0\n";

// Builds the game "tg": the start script is `body` (UTF-8) between a black
// background with the full-screen text shown at once and an idle loop at
// the end.
std::string BuildGame(const std::string& name, const std::string& body, const std::string& moreConfig = "") {
    const std::string folder = TempDir(name);
    WriteFile(folder + "/config.txt", std::string(kConfig) + moreConfig);
    WriteFile(folder + "/scripts/_DEF.S", "; no defines\n");
    WriteFile(folder + "/scripts/_start.S",
              "@BG S000,0\n@TW_MODE 1\n@WIN_OPEN 0\n" + body + ":IDLE\n@STOP\n@GO IDLE\n");
    EXPECT_EQ(BuildScriptGame(folder), "");
    return folder + "/game";
}

struct Played {
    std::string shots;  // every frame, when asked for
    std::vector<TraceRecord> trace;

    // The frames in which the records `command` ran, in order.
    std::vector<int> FramesOf(const std::string& command) const {
        std::vector<int> frames;
        for (const TraceRecord& t : trace)
            if (t.command == command) frames.push_back(t.frame);
        return frames;
    }
};

// Plays `frames` frames with the input script `input`.
Played Play(const std::string& game, int frames, const std::string& input, bool shots = true) {
    const std::string data = TempDir("message_text_data");
    Played p;
    WriteFile(data + "/input.txt", input);
    std::vector<std::string> args = {"--headless", "--frames", std::to_string(frames), "--data-dir", data,
                                     "--input", data + "/input.txt", "--trace", data + "/trace.txt"};
    if (shots) {
        p.shots = data + "/shots";
        args.insert(args.end(), {"--shots-every", "1:" + p.shots});
    }
    args.push_back(game);
    auto r = RunKove(args);
    EXPECT_EQ(r.status, 0) << r.err;
    p.trace = ReadTrace(data + "/trace.txt");
    return p;
}

DecodedImage Frame(const Played& p, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame%06d.png", n);
    DecodedImage img;
    std::string err;
    EXPECT_TRUE(DecodeImageFile(p.shots + name, &img, &err)) << err;
    return img;
}

int RowTop(int row) { return kTextY + row * kLine + kGlyphDrop; }
int CellLeft(int cell) { return kTextX + cell * kCell; }

bool IsInk(uint32_t px) {
    return (px >> 16 & 0xFF) >= kInk && (px >> 8 & 0xFF) >= kInk && (px & 0xFF) >= kInk;
}

// The leftmost and rightmost x of ink in text row `row` ({-1, -1} when
// there is none).
std::pair<int, int> InkSpan(const DecodedImage& img, int row) {
    std::pair<int, int> span{-1, -1};
    for (int y = RowTop(row); y < RowTop(row) + kLine && y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            if (!IsInk(img.pixels[size_t(y) * size_t(img.w) + size_t(x)])) continue;
            if (span.first < 0 || x < span.first) span.first = x;
            span.second = std::max(span.second, x);
        }
    return span;
}

// True when row `row` has ink between x0 (included) and x1.
bool InkIn(const DecodedImage& img, int row, int x0, int x1) {
    for (int y = RowTop(row); y < RowTop(row) + kLine; ++y)
        for (int x = x0; x < x1; ++x)
            if (IsInk(img.pixels[size_t(y) * size_t(img.w) + size_t(x)])) return true;
    return false;
}

// Ink in each of the glyph cells first..last of row 0.
void ExpectInkInCells(const DecodedImage& img, int first, int last) {
    for (int k = first; k <= last; ++k) EXPECT_TRUE(InkIn(img, 0, CellLeft(k), CellLeft(k + 1))) << "cell " << k;
}

// The largest red, green and blue over the first two text rows.
uint32_t MaxChannels(const DecodedImage& img) {
    uint32_t r = 0, g = 0, b = 0;
    for (int y = RowTop(0); y < RowTop(2); ++y)
        for (int x = 0; x < img.w; ++x) {
            const uint32_t px = img.pixels[size_t(y) * size_t(img.w) + size_t(x)];
            r = std::max(r, px >> 16 & 0xFF);
            g = std::max(g, px >> 8 & 0xFF);
            b = std::max(b, px & 0xFF);
        }
    return r << 16 | g << 8 | b;
}

bool Blank(const DecodedImage& img) { return MaxChannels(img) == 0; }

const std::string kTwenty = "あいうえおかきくけこさしすせそたちつてと";

TEST(E2EMessageText, RowsBreakAtTwentyCharactersWithHangingAndKeptPairs) {
    const std::string game = BuildGame("message_text_breaks", "[S 255]" + kTwenty + "な\n" +      // 21: one wraps
                                                                  "[S 255]" + kTwenty + "。\n" +  // 。 hangs
                                                                  "[S 255]あいうえおかきくけこさしすせそたちつてか、さ\n");
    const Played p = Play(game, 60, "30 click left 400 300\n45 click left 400 300\n");
    const std::vector<int> texts = p.FramesOf("TEXT");
    ASSERT_EQ(texts.size(), 3u);
    struct Case {
        int row;
        std::pair<int, int> inside;  // the ink lies within [first, second)
        bool none = false;
    };
    const std::vector<std::vector<Case>> cases = {
        // A full row of 20, the 21st alone at the start of the next.
        {{0, {CellLeft(0), CellLeft(20)}}, {1, {CellLeft(0), CellLeft(1)}}, {2, {}, true}},
        // "。" as the line's last hangs past the row's end; nothing wraps.
        {{0, {CellLeft(0), CellLeft(21)}}, {1, {}, true}},
        // か at the row's last cell goes down with the "、" after it.
        {{0, {CellLeft(0), CellLeft(19)}}, {1, {CellLeft(0), CellLeft(3)}}, {2, {}, true}},
    };
    for (size_t m = 0; m < cases.size(); ++m) {
        const DecodedImage img = Frame(p, texts[m] + 1);
        for (const Case& c : cases[m]) {
            const auto span = InkSpan(img, c.row);
            if (c.none) {
                EXPECT_EQ(span.first, -1) << "message " << m << " row " << c.row;
                continue;
            }
            EXPECT_GE(span.first, c.inside.first) << "message " << m << " row " << c.row;
            EXPECT_LT(span.first, c.inside.first + kCell) << "message " << m << " row " << c.row;
            EXPECT_LT(span.second, c.inside.second) << "message " << m << " row " << c.row;
            EXPECT_GE(span.second, c.inside.second - kCell) << "message " << m << " row " << c.row;
        }
    }
}

TEST(E2EMessageText, PageTypesOverFifteenFramesThenInstantAndColouredPages) {
    const std::string game = BuildGame("message_text_typing", "@CLS\n" + kTwenty + "\n" +
                                                                  "[S 255]あいうえお\n"
                                                                  "[C F00][S 255]あいうえお\n");
    const Played p = Play(game, 80, "50 click left 400 300\n65 click left 400 300\n");
    const std::vector<int> texts = p.FramesOf("TEXT");
    ASSERT_EQ(texts.size(), 3u);

    // Speed 180 after a page end: glyph k (from 1) waits 255 + 27k and
    // fades 53 a frame, so the last one is in after 795 / 53 = 15 frames.
    int first = texts[0];
    while (first < texts[1] && Blank(Frame(p, first))) ++first;
    EXPECT_EQ(first, texts[0]) << "the page starts showing in the frame its record runs";
    DecodedImage before = Frame(p, first - 1);
    EXPECT_TRUE(Blank(before));
    for (int f = first; f < first + 15; ++f) {
        DecodedImage now = Frame(p, f);
        EXPECT_NE(now.pixels, before.pixels) << "frame " << f << " still types";
        before = std::move(now);
    }
    EXPECT_EQ(Frame(p, first + 15).pixels, before.pixels) << "typed out after 15 frames";
    EXPECT_EQ(MaxChannels(before), 0xFFFFFFu);
    ExpectInkInCells(before, 0, 19);

    // Speed 255: complete in the frame its record runs.
    const DecodedImage instant = Frame(p, texts[1]);
    ExpectInkInCells(instant, 0, 4);
    EXPECT_EQ(Frame(p, texts[1] + 1).pixels, instant.pixels);

    // [C F00]: each digit × 16, red 240, the others none.
    EXPECT_EQ(MaxChannels(Frame(p, texts[2] + 1)), 0xF00000u);
}

TEST(E2EMessageText, InlineWaitResumesTheLineAndUnterminatedBracketIsSkipped) {
    const std::string game = BuildGame("message_text_wait", "[S 255]あいう[W 500]えお\n[S 255]あ[いう\n");
    const Played p = Play(game, 80, "70 click left 400 300\n");
    const std::vector<int> texts = p.FramesOf("TEXT");
    ASSERT_EQ(texts.size(), 2u);

    // The line stops at [W 500]; 500 ms of 16 ms frames later the rest of
    // it follows in the same row.
    const DecodedImage waiting = Frame(p, texts[0]);
    ExpectInkInCells(waiting, 0, 2);
    EXPECT_FALSE(InkIn(waiting, 0, CellLeft(3), 800));
    int resumed = texts[0];
    while (resumed < texts[1] && !InkIn(Frame(p, resumed), 0, CellLeft(3), CellLeft(4))) ++resumed;
    EXPECT_GE(resumed - texts[0], 32);
    EXPECT_LE(resumed - texts[0], 33);
    const DecodedImage whole = Frame(p, resumed);
    ExpectInkInCells(whole, 0, 4);
    EXPECT_FALSE(InkIn(whole, 0, CellLeft(5), 800));
    EXPECT_FALSE(InkIn(Frame(p, resumed - 1), 0, CellLeft(3), 800));

    // "[" with no "]" is dropped alone: あいう stand side by side.
    const DecodedImage bracket = Frame(p, texts[1] + 1);
    ExpectInkInCells(bracket, 0, 2);
    EXPECT_FALSE(InkIn(bracket, 0, CellLeft(3), 800));

    // Skipping (Ctrl held) does not wait: the whole line in one frame.
    const Played skipped = Play(game, 20, "0 keydown ctrl\n");
    const std::vector<int> skippedTexts = skipped.FramesOf("TEXT");
    ASSERT_FALSE(skippedTexts.empty());
    ExpectInkInCells(Frame(skipped, skippedTexts[0]), 0, 4);
}

TEST(E2EMessageText, IndentModeIndentsRowsButNotOpeningBrackets) {
    const std::string game = BuildGame("message_text_indent",
                                       "[S 255]「あいう」\n"
                                       "[S 255]あいう\n"
                                       "[S 255]あいう\\\n"
                                       "「えお」\n"
                                       "[S 255]" + kTwenty + "な\n",
                                       "text.indent_mode = 1\n");
    const Played p = Play(game, 60, "20 click left 400 300\n30 click left 400 300\n40 click left 400 300\n");
    const std::vector<int> texts = p.FramesOf("TEXT");
    ASSERT_EQ(texts.size(), 5u);
    struct Case {
        int text;  // which record's frame
        int row;
        int firstCell, lastCell;  // the ink starts in the first and ends in the last
    };
    const Case cases[] = {
        {0, 0, 0, 4},    // 「 keeps column 0
        {1, 0, 1, 3},    // indented one full-width cell
        {3, 0, 1, 3},    // the page's first line …
        {3, 1, 0, 3},    // … and its second, starting with 「
        {4, 0, 1, 19},   // 19 after the indent
        {4, 1, 1, 2},    // the rest, indented again
    };
    for (const Case& c : cases) {
        const auto span = InkSpan(Frame(p, texts[size_t(c.text)] + 1), c.row);
        EXPECT_EQ((span.first - kTextX) / kCell, c.firstCell) << "record " << c.text << " row " << c.row;
        EXPECT_EQ((span.second - kTextX) / kCell, c.lastCell) << "record " << c.text << " row " << c.row;
    }
}

TEST(E2EMessageText, AutoModeTurnsThePageAfterItsCharactersTime) {
    // In the game (S1), 60 idle frames, then a message and a mark after it.
    const std::string game = BuildGame("message_text_auto",
                                       "!S1=1\n"
                                       "!V20=0\n"
                                       "@LOOP V20<60\n"
                                       "{\n"
                                       "\t!V20=V20+1\n"
                                       "\t@STOP\n"
                                       "}\n"
                                       "[S 255]あいうえお\n"
                                       "!V1=1\n");
    auto markFrame = [](const Played& p) {
        bool afterText = false;
        for (const TraceRecord& t : p.trace) {
            if (t.command == "TEXT") afterText = true;
            if (afterText && t.command == "LET") return t.frame;
        }
        return -1;
    };
    // The key A turns auto mode on while the script idles. The line's 17
    // bytes wait (18 / 15 + 5) × (9 + 1) = 60 frames at the default auto
    // speed 127; the frame after that runs the next record.
    const Played automatic = Play(game, 300, "20 key a\n", false);
    const std::vector<int> texts = automatic.FramesOf("TEXT");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(markFrame(automatic) - texts[0], 61);
    // Without it the page waits for a click.
    const Played waiting = Play(game, 300, "", false);
    ASSERT_EQ(waiting.FramesOf("TEXT").size(), 1u);
    EXPECT_EQ(markFrame(waiting), -1);
}

}  // namespace
}  // namespace kove::e2e
