// The message text on a headless engine: the backlog record a page leaves,
// a stored page laid out again, typing and showing the rest at once, the
// inline colour, the read marks and the auto-advance wait. Glyph pictures
// come from a cache of plain grey cells; sounds go to a recording fake.
#include "text/message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main/engine.h"
#include "platform/sjis.h"
#include "tests/support/headless_engine.h"
#include "text/glyph_cache.h"
#include "text/message_state.h"
#include "window/text_window.h"

namespace kove::testing {
namespace {

constexpr uint32_t kInk = 0xFFFFFFFF;

// Sound calls as "PlayVoice NAME", "PlayEffect NAME", "StopEffects".
class RecordingSound final : public SoundService {
public:
    std::vector<std::string> log;
    bool voicePlaying = false, effectPlaying = false;
    void Step(Engine&) override {}
    bool VoicePlaying(Engine&) override { return voicePlaying; }
    bool EffectPlaying(Engine&) override { return effectPlaying; }
    void StopVoice(Engine&) override { log.push_back("StopVoice"); }
    void PlayVoice(Engine&, const std::string& name) override { log.push_back("PlayVoice " + name); }
    void PlayEffect(Engine&, const std::string& name) override { log.push_back("PlayEffect " + name); }
    void StopEffects(Engine&) override { log.push_back("StopEffects"); }
};

// A game in play with a window of 3 rows of 20 characters, glyphs of the
// size-24 cell and the pre-drawn hiragana, at once-typing speed.
class MessageRig : public HeadlessEngine {
public:
    MessageRig() {
        Engine& e = E();
        e.services.sound = &sound;
        const GlyphCell cell = CacheGlyphCell(24);
        e.st.startup.glyphCellWidth = cell.width;
        e.st.startup.glyphCellHeight = cell.height;
        e.st.startup.glyphCache.assign(size_t(kGlyphSlots) * cell.SlotBytes(), 0x80);
        PrepareHiragana(e, HiraganaMode::Start);
        S(svar::kPlayContext) = kInGame;
        S(svar::kCharactersPerLine) = 20;
        S(svar::kLinesPerWindow) = 3;
        S(svar::kGlyphAdvance) = 36;
        S(svar::kLineHeight) = 36;
        M().typingSpeed = 255;
    }

    int32_t& S(int n) { return E().st.vars.S[size_t(n)]; }
    MessageState& M() { return E().st.message; }

    // Text records as the interpreter runs them: each line laid out to its
    // end, every wait it meets over at once.
    void Show(const std::vector<std::string>& utf8Lines) {
        for (const std::string& line : utf8Lines) {
            ShowMessageLine(E(), Utf8ToSjis(line), kInk);
            while (MessageLayoutPending(E())) {
                R().waitKind = kWaitNone;
                R().waitTimerMs = 0;
                ProcessMessageLine(E());
            }
        }
    }
    const BacklogPage& LastPage() { return M().backlog.back(); }
    std::vector<int> Fades() {
        std::vector<int> out;
        for (const MessageGlyph& g : M().glyphs) out.push_back(g.fade);
        return out;
    }

    RecordingSound sound;
};

TEST(MessageText, BacklogRecordsTheTextWithoutCommandsAndTheVoices) {
    struct Case {
        std::vector<std::string> lines;
        std::string text, voices;
    };
    const Case cases[] = {
        {{"あいう", "えお"}, "あいう\nえお", "SPK,"},
        // Every [cv] in any case, in order; their names as written.
        {{"[cv V001]あ[CV V002]い", "う[Cv v003]"}, "あい\nう", "SPK,V001,V002,v003"},
        // A line of commands alone leaves no empty line behind.
        {{"あ", "[cv V001]", "い"}, "あ\nい", "SPK,V001"},
        {{"[C F80]あ[S 100]い[E 2]う[SPR X][W 10][=]え", "[SEOFF]お"}, "あいうえ\nお", "SPK,"},
        // An unclosed "[" goes alone: it cannot take the next line.
        {{"あ[", "い[SEOFF]う"}, "あ\nいう", "SPK,"},
        // The trail byte of ー is "[" and that of ‐ is "]": text, not brackets.
        {{"ラー[C F80]メン"}, "ラーメン", "SPK,"},
        {{"あ[SPR ‐]い"}, "あい", "SPK,"},
    };
    MessageRig rig;
    Engine& e = rig.E();
    for (const Case& c : cases) {
        SetSpeakerName(e, "SPK", kInk);
        rig.Show(c.lines);
        EndMessage(e);
        EXPECT_EQ(SjisToUtf8(rig.LastPage().text), c.text) << c.lines[0];
        EXPECT_EQ(rig.LastPage().voices, c.voices) << c.lines[0];
    }
    EXPECT_EQ(rig.M().backlog.size(), std::size(cases));

    // The voice the CV command started during the page comes first; an
    // empty speaker name leaves the page without a speaker.
    SetSpeakerName(e, "SPK", kInk);
    SetSpeakerName(e, "", kInk);
    NoteVoiceStarted(e, "V000");
    rig.Show({"[cv V001]あ"});
    EndMessage(e);
    EXPECT_EQ(rig.LastPage().voices, ",V000,V001");

    // A stored page's empty lines are skipped too.
    RelayoutPage(e, kInk, {Utf8ToSjis("あ"), "", Utf8ToSjis("い")});
    EndMessage(e);
    EXPECT_EQ(SjisToUtf8(rig.LastPage().text), "あ\nい");

    // No page without text, nor outside a game.
    const size_t pages = rig.M().backlog.size();
    rig.Show({"[cv V001][W 10]"});
    EndMessage(e);
    rig.S(svar::kPlayContext) = kNotInGame;
    rig.Show({"あ"});
    EndMessage(e);
    EXPECT_EQ(rig.M().backlog.size(), pages);
}

TEST(MessageText, BacklogRecordsTheSceneAndKeepsTheLatestPages) {
    MessageRig rig;
    Engine& e = rig.E();
    auto& g = e.st.graph;
    g.background.name = "BG01";
    g.spriteCount = 3;
    g.sprites[0].name = "A", g.sprites[1].name = "B", g.sprites[2].name = "#C";
    g.spriteLine = 42;
    rig.Show({"あ"});
    EndMessage(e);
    EXPECT_EQ(rig.LastPage().background, "BG01");
    EXPECT_EQ(rig.LastPage().sprites, "A,B,#C,42");

    rig.S(svar::kZoomState) = kZoomShown;
    rig.S(svar::kZoomFactor) = 1500 * 256, rig.S(svar::kZoomTargetX) = 320 * 256, rig.S(svar::kZoomTargetY) = -256;
    g.spriteCount = -1;  // character mode
    rig.Show({"い"});
    EndMessage(e);
    EXPECT_EQ(rig.LastPage().background, "BG01,384000,81920,-256");
    EXPECT_EQ(rig.LastPage().sprites, "");

    // One page over the capacity drops the oldest pages at once.
    ResetBacklog(e);
    for (size_t k = 0; k <= kBacklogCapacity; ++k) {
        rig.Show({std::to_string(k)});
        EndMessage(e);
    }
    ASSERT_EQ(rig.M().backlog.size(), kBacklogCapacity + 1 - kBacklogTrim);
    EXPECT_EQ(rig.M().backlog.front().text, std::to_string(kBacklogTrim));
    EXPECT_EQ(rig.M().backlog.back().text, std::to_string(kBacklogCapacity));
}

// A stored page comes back complete: its waits, sounds, background and
// face belong to the moment it was first shown; layout commands still run.
TEST(MessageText, RelayoutRunsOnlyLayoutCommandsDownToTheLastRow) {
    MessageRig rig;
    Engine& e = rig.E();
    rig.sound.voicePlaying = rig.sound.effectPlaying = true;
    e.st.graph.background.name = "ORIG";
    rig.M().typingSpeed = 180;
    std::vector<std::string> lines;
    for (const char* utf8 : {"[W 500]あいう[=]えお[U]か", "[BG X]かき[CV X]く[SE Y][SEOFF][U CV][FACE Z]け",
                             "こ[S 10]さ[E 2][C F80]し", "すせ"})
        lines.push_back(Utf8ToSjis(utf8));
    RelayoutPage(e, kInk, lines);

    EXPECT_FALSE(MessageLayoutPending(e));
    EXPECT_EQ(rig.Fades(), std::vector<int>(13, 0)) << "three rows, every glyph shown";
    EXPECT_EQ(rig.M().glyphs.back().effect, 2);
    EXPECT_EQ(rig.M().glyphs.back().colour, 0xFFF08000u);
    EXPECT_EQ(rig.R().waitKind, kWaitNone);
    EXPECT_EQ(rig.R().waitTimerMs, 0);
    EXPECT_EQ(rig.R().textTyping, 0);
    EXPECT_EQ(rig.sound.log, std::vector<std::string>{});
    EXPECT_EQ(e.st.graph.background.name, "ORIG");
    EXPECT_EQ(e.st.graph.face.name, "");
    EXPECT_EQ(rig.M().typingSpeed, 180);
}

// Glyph k of a page after an instant one starts at fade d(k + 1), d =
// (255 − v) / 3 + 2, and every frame takes v / 4 + 8 off: the page is
// shown, and stops typing, on the frame its last glyph gets to 0.
TEST(MessageText, TypingShowsThePageAfterItsLastGlyphsFade) {
    const std::string page = "吾輩は猫である。名前";  // 10 glyphs
    for (int speed : {0, 100, 180, 254, 255}) {
        MessageRig rig;
        Engine& e = rig.E();
        rig.M().typingSpeed = speed;
        rig.Show({page});
        const int step = speed == 255 ? 255 : speed / 4 + 8;
        const int delay = speed == 255 ? 0 : (255 - speed) / 3 + 2;
        std::vector<int> fades;
        for (int k = 0; k < 10; ++k) fades.push_back(delay * (k + 1));
        ASSERT_EQ(rig.Fades(), fades) << speed;
        const int frames = std::max(1, (10 * delay + step - 1) / step);
        for (int f = 1; f < frames; ++f) StepMessageTyping(e);
        EXPECT_EQ(rig.R().textTyping, 1) << speed;
        StepMessageTyping(e);
        EXPECT_EQ(rig.R().textTyping, 0) << speed;
        EXPECT_EQ(rig.Fades(), std::vector<int>(10, 0)) << speed;
    }

    // After a typed page the next one waits a full appearance first; the
    // rest shown at once ends the typing without a frame drawn (a hidden
    // window must not hold the message).
    MessageRig rig;
    Engine& e = rig.E();
    rig.M().typingSpeed = 180;
    rig.Show({"あいう"});
    EndMessage(e);
    rig.Show({"えお"});
    EXPECT_EQ(rig.Fades(), (std::vector<int>{255 + 27, 255 + 54}));
    ShowRestOfMessage(e);
    EXPECT_EQ(rig.Fades(), (std::vector<int>{0, 0}));
    EXPECT_EQ(rig.R().textTyping, 0);
}

TEST(MessageText, InlineColourTakesSixteenTimesEachDigit) {
    struct Case {
        const char* command;
        uint32_t colour;
    };
    const Case cases[] = {
        {"[C F80]", 0xFFF08000}, {"[c f80]", 0xFFF08000}, {"[C 0A1]", 0xFF00A010},
        {"[C F8]", 0xFFF080FF},  {"[C F]", 0xFFF0FFFF},   {"[C]", 0xFFFFFFFF},
        {"[C G8Z]", 0xFFFF80FF},
    };
    MessageRig rig;
    for (const Case& c : cases) {
        rig.Show({std::string("あ") + c.command + "い"});
        ASSERT_EQ(rig.M().glyphs.size(), 2u);
        EXPECT_EQ(rig.M().glyphs[0].colour, kInk) << c.command;
        EXPECT_EQ(rig.M().glyphs[1].colour, c.colour) << c.command;
        EndMessage(rig.E());
    }
}

TEST(MessageText, MarkLineReadSetsTheReadStateSkippingAndColour) {
    constexpr uint32_t kNormal = 0xFF111111, kRead = 0xFF222222;
    constexpr int kLine = 5;
    struct Case {
        int ctrlSkip, base;
        bool readBefore;
        int skipCoverage, skipRequested, readColour, markAll;
        // Expected: S809, the skip state (SkipMode and S8, from 1), the
        // colour, the line's mark afterwards and, where the read number is
        // looked up, whether the quick buttons were refreshed (S809 was 0;
        // -1: not checked).
        int read, skip;
        uint32_t colour;
        bool readAfter;
        int refreshed;
    };
    const Case cases[] = {
        // Holding the skip key: never counted read, marked.
        {1, 100, true, kSkipAsRequested, 0, 1, 0, /**/ 0, 1, kNormal, true, -1},
        // Read text: skipping goes on, or follows the request in coverage 1.
        {0, 100, true, kSkipReadOnly, 0, 1, 0, /**/ 1, 1, kRead, true, 1},
        {0, 100, true, kSkipReadOnly, 0, 0, 0, /**/ 1, 1, kNormal, true, 1},
        {0, 100, true, kSkipAsRequested, 0, 1, 0, /**/ 1, 0, kRead, true, 1},
        {0, 100, true, kSkipAsRequested, 1, 1, 0, /**/ 1, 1, kRead, true, 1},
        {0, 100, true, kSkipUnreadToo, 0, 1, 0, /**/ 1, 1, kRead, true, 1},
        // Unread text stops skipping unless skipping covers it.
        {0, 100, false, kSkipReadOnly, 1, 1, 0, /**/ 0, 0, kNormal, true, 0},
        {0, 100, false, kSkipAsRequested, 1, 1, 0, /**/ 0, 0, kNormal, true, 0},
        {0, 100, false, kSkipUnreadToo, 0, 1, 0, /**/ 0, 1, kNormal, true, 0},
        // A script that marks everything read.
        {0, 100, false, kSkipReadOnly, 0, 1, 1, /**/ 1, 1, kRead, true, 1},
        // No read numbers: always read, nothing marked.
        {0, -1, false, kSkipReadOnly, 0, 1, 0, /**/ 1, 1, kRead, false, -1},
    };
    for (const Case& c : cases) {
        MessageRig rig;
        Engine& e = rig.E();
        auto& r = rig.R();
        auto& G = e.st.vars.G;
        e.st.script.runningSlot = 0;
        e.st.script.currentLine[0] = kLine;
        e.st.file.readBase = c.base;
        const int64_t mark = kLine + c.base;
        if (c.readBefore) e.st.save.readFlags.Set(mark);
        rig.S(svar::TextColour(0)) = int32_t(kNormal);
        rig.S(svar::TextColour(1)) = int32_t(kRead);
        rig.S(svar::kMarkAllRead) = c.markAll;
        rig.S(svar::kMessageRead) = 0;
        rig.S(svar::kSkipping) = r.SkipMode = 1;
        r.ctrlSkip = c.ctrlSkip;
        r.skipRequested = c.skipRequested;
        G[gvar::kSkipMode] = c.skipCoverage;
        G[gvar::kReadTextColour] = c.readColour;

        const uint32_t colour = MarkLineRead(e);
        const std::string at = "case ctrl " + std::to_string(c.ctrlSkip) + " base " + std::to_string(c.base) +
                               " read " + std::to_string(c.readBefore) + " G65 " + std::to_string(c.skipCoverage) +
                               " requested " + std::to_string(c.skipRequested);
        EXPECT_EQ(rig.S(svar::kMessageRead), c.read) << at;
        EXPECT_EQ(r.SkipMode, c.skip) << at;
        EXPECT_EQ(rig.S(svar::kSkipping), c.skip) << at;
        EXPECT_EQ(colour, c.colour) << at;
        EXPECT_EQ(e.st.save.readFlags.Test(mark), c.readAfter) << at;
        if (c.refreshed >= 0) {
            EXPECT_EQ(rig.fakes.Count("RefreshQuickButtons"), c.refreshed) << at;
        }
    }
}

TEST(MessageText, AutoWaitCountsFramesByCharactersAndAutoSpeed) {
    struct Case {
        int autoMode, characters, countdown;
    };
    const Case cases[] = {
        {0, 30, 77}, {1, 0, 10}, {1, 14, 10}, {1, 15, 12}, {1, -5, 10}, {2, 100, 33},
    };
    MessageRig rig;
    for (const Case& c : cases) {
        rig.R().autoMode = c.autoMode;
        rig.R().autoCountdown = 77;
        AutoWait(rig.E(), c.characters);
        EXPECT_EQ(rig.R().autoCountdown, c.countdown) << c.autoMode << " " << c.characters;
    }
}

}  // namespace
}  // namespace kove::testing
