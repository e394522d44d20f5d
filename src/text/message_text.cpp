#include "text/message_text.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "compile/list_field.h"
#include "debug/diagnostics.h"
#include "graph/background.h"
#include "graph/compose.h"
#include "graph/face.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/sjis.h"
#include "script/interpreter.h"
#include "text/glyph_cache.h"
#include "window/text_window.h"

namespace kove {

namespace {

// Glyph rows stand this far below their row's top.
constexpr int kGlyphRowOffset = 12;
constexpr int kInstantSpeed = 255;
// The typing speeds without a text-speed slider.
constexpr int kNormalSpeed = 180;
// Each glyph's step while it appears sets the page's step (a glyph in its
// last part of appearing no longer does).
constexpr int kStepTakeOver = 200;
// Ruby: the size and rise when the configuration gives 0; each ruby glyph
// appears at this step, and the glyphs of a ruby text stand this many
// pixels apart per byte.
constexpr int kDefaultRubySize = 10;
constexpr int kDefaultRubyRise = 7;
constexpr int kRubyStep = 10;
constexpr int kRubyPixelsPerByte = 5;
// Glyph items a page may hold: its text glyphs and as many ruby glyphs.
constexpr size_t kMaxPageGlyphItems = 2 * size_t(kMaxMessageGlyphs);
// A colour digit the inline C leaves out.
constexpr int kMissingDigit = 255;

MessageState& M(Engine& e) { return e.st.message; }
const MessageState& M(const Engine& e) { return e.st.message; }

bool ShowsAtOnce(const Engine& e, int speed) { return speed >= kInstantSpeed || e.st.run.SkipMode != 0; }

// A glyph picture's drawable copy; none for none.
KitGraphHandle GraphOf(Engine& e, const OwnedSoftImage& soft) {
    return soft ? KitCreateImageFromSoft(e.kit, soft.get()) : kKitNoGraph;
}

// The next glyph's fade after delay; the glyph's own step.
void StartAppearing(Engine& e, MessageGlyph& g, int speed) {
    MessageState& m = M(e);
    speed = std::clamp(speed, 0, kInstantSpeed);
    if (speed >= kInstantSpeed) {
        g.step = kInstantSpeed;
    } else {
        g.step = speed / 4 + 8;
        m.delay += (kInstantSpeed - speed) / 3 + 2;
    }
    g.fade = m.delay;
    if (g.fade > kGlyphFullyShown) e.st.run.textTyping = 1;
    // Ruby glyphs written before this glyph appear with it.
    for (size_t k = m.glyphs.size() - m.rubyWaiting; k < m.glyphs.size(); ++k) m.glyphs[k].fade = g.fade;
    m.rubyWaiting = 0;
}

void ReportOverLimit(Engine& e) {
    MessageState& m = M(e);
    if (m.overLimitReported) return;
    m.overLimitReported = true;
    Report(e, "メッセージの文字数が多すぎます",
           "more than " + std::to_string(kMaxMessageGlyphs) +
               " characters in one message: the rest is laid out but not shown; end the message earlier");
}

// A text glyph at a layout position.
void AddGlyph(Engine& e, const PlacedGlyph& placed) {
    MessageState& m = M(e);
    if (m.glyphs.size() >= kMaxPageGlyphItems) {
        ReportOverLimit(e);
        return;
    }
    // Skipping, and a stored page laid out again, show everything at once,
    // whatever speed the page asked for.
    int speed = m.speedOverride != 0 ? m.speedOverride : m.typingSpeed;
    if (e.st.run.SkipMode || m.relayout) speed = kInstantSpeed;
    MessageGlyph g;
    g.x = int(int64_t(placed.column) * SVar(e, svar::kGlyphAdvance) / 2 + e.st.graph.face.textIndent);
    g.y = int(int64_t(placed.row) * SVar(e, svar::kLineHeight) + kGlyphRowOffset);
    g.colour = m.colour;
    g.effect = m.effectOverride;
    g.width = e.st.startup.glyphCellWidth;
    g.height = e.st.startup.glyphCellHeight;
    g.hiragana = HiraganaNumber(placed.code);
    if (g.hiragana == 0 || !e.st.glyphs.hiraganaGraphs[size_t(g.hiragana - 1)]) {
        g.hiragana = 0;
        g.soft.Reset(e.kit, MakeGlyphPicture(e, placed.code));
        g.graph.Reset(e.kit, GraphOf(e, g.soft));
    }
    StartAppearing(e, g, speed);
    m.glyphs.push_back(std::move(g));
}

// [~text]: the ruby glyphs above the current column.
void AddRuby(Engine& e, std::string_view text) {
    MessageState& m = M(e);
    const auto& cfg = e.st.config;
    const int size = cfg.rubySize > 0 ? cfg.rubySize : kDefaultRubySize;
    const int rise = cfg.rubyRise > 0 ? cfg.rubyRise : kDefaultRubyRise;
    const GlyphCell cell = SizedGlyphCell(size);
    int column = m.layout.column;
    if (m.layout.indentMode && column == 0) column = kIndentCells;
    const int64_t baseX = int64_t(column) * SVar(e, svar::kGlyphAdvance) / 2 + e.st.graph.face.textIndent;
    const int64_t y = int64_t(m.layout.row) * SVar(e, svar::kLineHeight) - rise + kGlyphRowOffset;
    const uint32_t colour = uint32_t(SVar(e, svar::TextColour(0)));
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t at = pos;
        const int code = SjisNextChar(text, &pos);
        if (code == ' ' || code == kFullWidthSpace) continue;
        if (m.glyphs.size() >= kMaxPageGlyphItems) {
            ReportOverLimit(e);
            return;
        }
        MessageGlyph g;
        g.x = int(std::clamp<int64_t>(baseX + int64_t(kRubyPixelsPerByte) * int64_t(at), INT32_MIN / 2, INT32_MAX / 2));
        g.y = int(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
        g.colour = colour;
        g.effect = m.effectOverride;
        g.width = cell.width;
        g.height = cell.height;
        g.step = kRubyStep;
        g.fade = kGlyphInvisible;
        g.soft.Reset(e.kit, KitCreateSoftImageARGB(e.kit, cell.width, cell.height));
        if (g.soft) {
            KitFillSoftImage(e.kit, g.soft.get(), 0, 0, 0, 0);
            DrawSizedTextToImage(e, text.substr(at, pos - at), 0, 0, g.soft.get(), colour, size, size);
            g.graph.Reset(e.kit, GraphOf(e, g.soft));
        }
        m.glyphs.push_back(std::move(g));
        ++m.rubyWaiting;
    }
}

// [C rgb]: three hexadecimal digits, each × 16; a missing or bad one 255
// (ColourDigit gives the channel, already × 16).
uint32_t ColourArgument(std::string_view arg) {
    int channel[3];
    for (size_t k = 0; k < 3; ++k) channel[k] = k < arg.size() ? ColourDigit(arg[k]) : kMissingDigit;
    return 0xFF000000u | uint32_t(channel[0]) << 16 | uint32_t(channel[1]) << 8 | uint32_t(channel[2]);
}

bool VoicePlaying(Engine& e) { return e.services.sound->VoicePlaying(e); }
bool EffectPlaying(Engine& e) { return e.services.sound->EffectPlaying(e); }

// [U], [U CV], [U SE]: true when layout stops (a wait began, or the
// argument names nothing to wait for).
bool WaitForSound(Engine& e, std::string_view arg) {
    auto& r = e.st.run;
    if (r.SkipMode) return true;
    if (arg.empty()) {
        if (!VoicePlaying(e) && !EffectPlaying(e)) return false;
        r.waitKind = kWaitVoiceAndEffect;
        return true;
    }
    if (arg == "CV") {
        if (!VoicePlaying(e)) return false;
        r.waitKind = kWaitVoice;
        return true;
    }
    if (arg == "SE") {
        if (!EffectPlaying(e)) return false;
        r.waitKind = kWaitEffect;
        return true;
    }
    return true;
}

// One inline command (the text between "[" and "]"); true when layout
// stops after it.
bool RunInlineCommand(Engine& e, std::string_view text) {
    MessageState& m = M(e);
    auto& r = e.st.run;
    if (text.empty()) return false;
    if (text.front() == '~') {
        AddRuby(e, text.substr(1));
        return false;
    }
    if (text == "=") {
        if (m.relayout) return false;
        r.waitKind = kWaitClick;
        AutoWait(e, kClickWaitCharacters);
        return true;
    }
    const std::string upper = SjisUpperAscii(text);
    const size_t space = upper.find(' ');
    const std::string_view word = std::string_view(upper).substr(0, space);
    const std::string arg = space == std::string::npos ? std::string() : upper.substr(space + 1);
    if (word == "S") {
        m.speedOverride = ParseNumber(arg);
        return false;
    }
    if (word == "E") {
        m.effectOverride = ParseNumber(arg);
        return false;
    }
    if (word == "C") {
        m.colour = ColourArgument(arg);
        return false;
    }
    // Everything else belongs to the moment the page is first shown.
    if (m.relayout) return false;
    if (word == "U") return WaitForSound(e, arg);
    if (word == "SEOFF") {
        e.services.sound->StopEffects(e);
        return false;
    }
    if (word == "CV") {
        if (!r.SkipMode) e.services.sound->PlayVoice(e, arg);
        return false;
    }
    if (word == "SE") {
        if (!r.SkipMode) e.services.sound->PlayEffect(e, arg);
        return false;
    }
    if (word == "BG") {
        if (!r.SkipMode) ShowBackground(e, arg, 4);
        return false;
    }
    if (word == "FACE") {
        SetFace(e, arg, 4);
        return false;
    }
    if (word == "W") {
        if (r.SkipMode) return false;
        r.waitTimerMs = std::max(0, ParseNumber(arg));
        return true;
    }
    return false;
}

// What layout tells the page.
class PageSink final : public MessageLayoutSink {
public:
    PageSink(Engine& e, size_t lineLength) : e_(e), lineLength_(lineLength) {}
    void Glyph(const PlacedGlyph& g) override {
        if (g.fate == GlyphFate::kKept) AddGlyph(e_, g);
        else if (g.fate == GlyphFate::kOverLimit) ReportOverLimit(e_);
    }
    bool Command(std::string_view text) override { return RunInlineCommand(e_, text); }
    void LineEnd(int row) override {
        MessageState& m = M(e_);
        const int characters = int(std::min<size_t>(lineLength_, INT32_MAX / 2)) + 1;
        if (!m.relayout) {
            if (ConfigValue(e_, cfgval::kTextEndMode) != 0) m.waitTotal += characters;
            else AutoWait(e_, characters);
        }
        // Where the click-wait icon of the text-only and custom windows
        // goes: the start of the row after the text, in window coordinates.
        SetTextEnd(e_, SVar(e_, svar::kWindowTextX),
                   int(std::clamp<int64_t>(int64_t(SVar(e_, svar::kWindowTextY)) +
                                               int64_t(row) * SVar(e_, svar::kLineHeight) + kGlyphRowOffset,
                                           INT32_MIN / 2, INT32_MAX / 2)));
    }

private:
    Engine& e_;
    size_t lineLength_;
};

// Lays out the page's last line from its cursor; true when it stopped
// inside the line.
bool LayOutLastLine(Engine& e) {
    MessageState& m = M(e);
    m.layout.indentMode = ConfigValue(e, cfgval::kIndentMode) == 1;
    m.layout.charsPerLine = SVar(e, svar::kCharactersPerLine);
    const std::string& line = m.pageLines.back();
    PageSink sink(e, line.size());
    const bool stopped = LayOutMessageLine(&m.layout, line, sink);
    // Ruby with no glyph after it appears now.
    for (size_t k = m.glyphs.size() - m.rubyWaiting; k < m.glyphs.size(); ++k) m.glyphs[k].fade = m.delay;
    m.rubyWaiting = 0;
    return stopped;
}

// The largest fade a glyph of the page still has (0 when none appears).
int LatestFade(const MessageState& m) {
    int latest = 0;
    for (const MessageGlyph& g : m.glyphs) latest = std::max(latest, g.fade);
    return latest;
}

// The text between "[" and "]" from `from`, walking whole characters:
// the position of "]" (npos when none). A command never spans lines: the
// page's lines were laid out one by one.
size_t FindClose(std::string_view text, size_t from) {
    while (from < text.size()) {
        const size_t len = SjisCharLength(text, from);
        if (len == 1 && text[from] == '\n') break;
        if (len == 1 && text[from] == ']') return from;
        from += len;
    }
    return std::string_view::npos;
}

// Removes the inline commands of a backlog text; the names of "[cv …]"
// (any case) are appended to *voices.
std::string StripCommands(std::string_view text, std::string* voices) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t len = SjisCharLength(text, pos);
        if (len == 1 && text[pos] == '[') {
            const size_t close = FindClose(text, pos + 1);
            if (close != std::string_view::npos) {
                const std::string_view inner = text.substr(pos + 1, close - pos - 1);
                if (inner.size() >= 3 && SjisUpperAscii(inner.substr(0, 3)) == "CV ") {
                    if (!voices->empty()) *voices += ',';
                    *voices += inner.substr(3);
                }
                pos = close + 1;
                continue;
            }
            ++pos;  // an unterminated "[" goes alone
            continue;
        }
        out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

void RecordPage(Engine& e) {
    MessageState& m = M(e);
    if (m.pageLines.empty()) return;
    std::string joined = m.pageLines.front();
    for (size_t k = 1; k < m.pageLines.size(); ++k)
        if (!m.pageLines[k].empty()) joined += "\n" + m.pageLines[k];
    std::string inlineVoices;
    std::string text = StripCommands(joined, &inlineVoices);
    for (size_t at; (at = text.find("\n\n")) != std::string::npos;) text.erase(at, 1);
    if (!inlineVoices.empty()) {
        if (!m.pageVoices.empty()) m.pageVoices += ',';
        m.pageVoices += inlineVoices;
    }
    if (text.empty()) return;
    BacklogPage page;
    page.text = std::move(text);
    const auto& g = e.st.graph;
    page.background = g.background.name;
    if (SVar(e, svar::kZoomState) != kZoomNone) {
        page.background += "," + std::to_string(SVar(e, svar::kZoomFactor)) + "," +
                           std::to_string(SVar(e, svar::kZoomTargetX)) + "," + std::to_string(SVar(e, svar::kZoomTargetY));
    }
    // Character mode records no sprite list, as no list at all.
    if (g.spriteCount > 0) {
        const int count = std::min<int>(g.spriteCount, int(g.sprites.size()));
        for (int k = 0; k < count; ++k) page.sprites += g.sprites[size_t(k)].name + ",";
        page.sprites += std::to_string(g.spriteLine);
    }
    std::string voices = m.pageVoice;
    if (!m.pageVoices.empty()) {
        if (!voices.empty()) voices += ',';
        voices += m.pageVoices;
    }
    page.voices = e.st.window.speakerName + "," + voices;
    m.backlog.push_back(std::move(page));
    if (m.backlog.size() > kBacklogCapacity)
        m.backlog.erase(m.backlog.begin(), m.backlog.begin() + kBacklogTrim);
}

// Frees the glyphs and starts the layout again; the next page's first
// glyph waits `delay`.
void ClearGlyphs(Engine& e, int delay) {
    MessageState& m = M(e);
    m.glyphs.clear();
    m.rubyWaiting = 0;
    m.delay = delay;
    m.step = 0;
    ResetMessageLayout(&m.layout);
    m.speedOverride = 0;
    m.effectOverride = 0;
    m.overLimitReported = false;
}

// Draws one glyph with its effect at (x, y).
void DrawGlyph(Kit& kit, const MessageGlyph& g, KitGraphHandle graph, int effect, int x, int y, int fade) {
    const int cw = g.width, ch = g.height;
    switch (effect) {
    case kEffectDefault: KitDrawImage(kit, x, y, graph, 1); return;
    case kEffectRise: {
        const int a = fade * ch / 255;
        if (ch - a > 0) KitDrawImageRect(kit, x, y + a, 0, 0, cw, ch - a, graph, 1, 0);
        return;
    }
    case kEffectSlideIn: {
        const int b = fade * cw / 255;
        if (cw - b > 0) KitDrawImageRect(kit, x, y, b, 0, cw - b, ch, graph, 1, 0);
        return;
    }
    case kEffectGrow: {
        const int hw = cw * (255 - fade) / 255 / 2, hh = ch * (255 - fade) / 255 / 2;
        const int cx = x + cw / 2, cy = y + ch / 2;
        KitDrawImageStretched(kit, cx - hw, cy - hh, cx + hw, cy + hh, graph, 1);
        return;
    }
    case kEffectShrinkFrom2: case kEffectShrinkFrom3: case kEffectShrinkFrom4: {
        const int k = effect - kEffectGrow;
        const int hw = (fade * k + 255) * cw / 255 / 2, hh = (fade * k + 255) * ch / 255 / 2;
        const int cx = x + cw / 2, cy = y + ch / 2;
        KitDrawImageStretched(kit, cx - hw, cy - hh, cx + hw, cy + hh, graph, 1);
        return;
    }
    default: return;
    }
}

}  // namespace

bool ShowMessageLine(Engine& e, const std::string& line, uint32_t colour) {
    MessageState& m = M(e);
    m.pendingLine = line;
    m.pendingColour = colour;
    ProcessMessageLine(e);
    return !MessageLayoutPending(e);
}

bool MessageLayoutPending(const Engine& e) {
    const MessageState& m = M(e);
    return !m.pendingLine.empty() || (!m.pageLines.empty() && MessageLinePending(m.layout, m.pageLines.back()));
}

void ProcessMessageLine(Engine& e) {
    MessageState& m = M(e);
    auto& r = e.st.run;
    if (OverlayOpen(e)) return;
    const int forcedAuto = SVar(e, svar::kClicksBlocked);
    if (forcedAuto != 0 && !r.autoMode) r.autoMode = r.autoCountdown = forcedAuto;
    if (!m.pendingLine.empty()) {
        m.pageLines.push_back(std::move(m.pendingLine));
        m.pendingLine.clear();
        BeginMessageLine(&m.layout);
        m.colour = m.pendingColour;
        r.textTyping = 1;
        if (NamePlateStateOf(e) == kPlateUntilNextMessage) {
            SetNamePlateState(e, kPlateHidden);
            e.st.window.speakerName.clear();
        }
        // The text shows in a shown window: at once when it types at once,
        // and a hidden window comes back at once.
        if (m.typingSpeed >= kInstantSpeed || SVar(e, svar::kWindowShown) != 1) SetWindowShown(e, 1);
    }
    if (m.pageLines.empty()) {
        r.textTyping = 0;
        return;
    }
    // Glyphs laid out after a wait follow what is still appearing, not the
    // delay the page had when the wait began.
    if (!m.glyphs.empty()) m.delay = std::min(m.delay, LatestFade(m));
    LayOutLastLine(e);
    if (!m.glyphs.empty()) m.step = m.glyphs.front().step;
}

void ShowRestOfMessage(Engine& e) {
    if (!e.st.run.textTyping) return;
    for (MessageGlyph& g : M(e).glyphs) g.fade = kGlyphFullyShown;
    // Nothing appears any more, whether or not the window is drawn.
    e.st.run.textTyping = 0;
}

void EndMessage(Engine& e) {
    MessageState& m = M(e);
    ClearGlyphs(e, ShowsAtOnce(e, m.typingSpeed) ? 0 : kInstantSpeed);
    if (SVar(e, svar::kPlayContext) != kNotInGame) RecordPage(e);
    m.pageLines.clear();
    m.pendingLine.clear();
    m.pageVoices.clear();
    m.pageVoice.clear();
    e.st.window.speakerName.clear();
    e.st.run.textTyping = 0;
    // The plate goes at once in the style without a plate picture; with
    // one it stays until the next message starts.
    const WindowPictures plate = WindowPicturesOf(e);
    if (plate.nameShown == kPlateShown)
        SetNamePlateState(e, plate.plateStyle == 1 ? kPlateHidden : kPlateUntilNextMessage);
}

void RelayoutPage(Engine& e, uint32_t colour, const std::vector<std::string>& lines) {
    MessageState& m = M(e);
    ClearGlyphs(e, 0);
    m.pageLines.clear();
    m.pendingLine.clear();
    m.relayout = true;
    const int speed = m.typingSpeed;
    m.typingSpeed = kInstantSpeed;
    const int rows = SVar(e, svar::kLinesPerWindow);
    for (const std::string& line : lines) {
        if (m.layout.row >= rows) break;
        m.pageLines.push_back(line);
        m.colour = colour;
        BeginMessageLine(&m.layout);
        // Every stop inside the line is over at once (AddGlyph shows the
        // glyphs at once whatever [S] asks).
        while (LayOutLastLine(e)) m.speedOverride = 0;
        m.speedOverride = 0;
    }
    // Whatever stopped layout is done: the page is complete.
    if (!m.pageLines.empty()) m.layout.cursor = m.pageLines.back().size();
    m.typingSpeed = speed;
    m.relayout = false;
    m.step = m.glyphs.empty() ? 0 : m.glyphs.front().step;
    e.st.run.textTyping = 0;
}

void AutoWait(Engine& e, int n) {
    auto& r = e.st.run;
    if (r.autoMode) r.autoCountdown = (std::max(0, n) / 15 + 5) * (r.autoMode + 1);
}

void StepMessageTyping(Engine& e) {
    MessageState& m = M(e);
    auto& r = e.st.run;
    // Asked to finish (auto mode turned off while typing): shown now.
    if (r.textTyping == 2)
        for (MessageGlyph& g : m.glyphs) g.fade = kGlyphFullyShown;
    bool appearing = false;
    for (MessageGlyph& g : m.glyphs) {
        g.fade -= m.step;
        if (g.fade <= kGlyphFullyShown) {
            g.fade = kGlyphFullyShown;
        } else {
            appearing = true;
            if (g.fade < kGlyphInvisible && g.fade > kStepTakeOver) m.step = g.step;
        }
    }
    if (!appearing) r.textTyping = 0;
}

void DrawMessageGlyphs(Engine& e, int alpha) {
    const MessageState& m = M(e);
    const auto& r = e.st.run;
    Kit& kit = e.kit;
    const int ox = r.originX + SVar(e, svar::kWindowX) + SVar(e, svar::kWindowTextX);
    const int oy = r.originY + SVar(e, svar::kWindowY) + SVar(e, svar::kWindowTextY);
    const int defaultEffect = SVar(e, svar::kDefaultGlyphEffect);
    alpha = std::clamp(alpha, 0, 255);
    uint32_t brightness = 0xFFFFFFFFu;
    for (const MessageGlyph& g : m.glyphs) {
        const int fade = std::min(g.fade, 255);
        const int opacity = alpha * (255 - fade) / 255;
        if (opacity <= 0) continue;
        const KitGraphHandle graph =
            g.hiragana ? e.st.glyphs.hiraganaGraphs[size_t(g.hiragana - 1)].get() : g.graph.get();
        if (graph == kKitNoGraph) continue;
        if (g.colour != brightness) {
            brightness = g.colour;
            KitSetBrightness(kit, int(g.colour >> 16 & 0xFF), int(g.colour >> 8 & 0xFF), int(g.colour & 0xFF));
        }
        KitSetBlendMode(kit, BlendMode::Alpha, opacity);
        DrawGlyph(kit, g, graph, g.effect != kEffectDefault ? g.effect : defaultEffect, ox + g.x, oy + g.y, fade);
    }
    KitSetBrightness(kit, 255, 255, 255);
}

void RecomputeTypingSpeed(Engine& e) {
    MessageState& m = M(e);
    const auto& G = e.st.vars.G;
    if (m.speedSlider) {
        const int setting = G[gvar::kTextSpeed];
        const bool stepped = !m.speedSteps.empty();
        m.typingSpeed = stepped ? m.speedSteps[size_t(std::clamp<int>(setting, 0, int(m.speedSteps.size()) - 1))]
                                : setting;
    } else {
        m.typingSpeed = G[gvar::kInstantText] == 1 ? kInstantSpeed : kNormalSpeed;
    }
    m.typingSpeed = std::clamp(m.typingSpeed, 0, kInstantSpeed);
}

void ResetBacklog(Engine& e) { M(e).backlog.clear(); }

void NoteVoiceStarted(Engine& e, const std::string& name) { M(e).pageVoice = name; }

}  // namespace kove
