#include "window/text_window.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "debug/diagnostics.h"
#include "graph/compose.h"
#include "graph/face.h"
#include "graph/framed_box.h"
#include "graph/image_cache.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "script/variables.h"

namespace kove {

namespace {

inline constexpr const char* kWindowPicture = "sys_tw";
inline constexpr const char* kWindowOverlayPicture = "sys_tw2";
inline constexpr const char* kFaceFramePicture = "sys_tw_face";
inline constexpr const char* kFramePartsPicture = "win_parts";
inline constexpr const char* kClickWaitPicture = "sys_clickw";
inline constexpr const char* kChoicePicture = "sys_sel";
inline constexpr const char* kChoiceHighlightedPicture = "sys_sel2";
// The framed box that stands in for a missing choice picture.
constexpr int kChoiceBoxWidth = 500, kChoiceBoxHeight = 40;

constexpr int kFullyShown = 0xFFFF;
// A fade of fewer frames switches at once.
constexpr int kShortestFade = 2;


// A drawable copy of an optional picture; none when the game has none.
KitGraphHandle OptionalGraph(Engine& e, const char* name) {
    OwnedSoftImage soft(e.kit, ReadPictureDirect(e, name));
    return soft ? KitCreateImageFromSoft(e.kit, soft.get()) : kKitNoGraph;
}

// Every colour of the picture replaced by the window colour of the
// settings; alpha kept.
void Recolour(Engine& e, KitSoftImageHandle soft) {
    const auto& G = e.st.vars.G;
    const uint32_t colour = uint32_t(G[gvar::kWindowRed] & 255) << 16 | uint32_t(G[gvar::kWindowGreen] & 255) << 8 |
                            uint32_t(G[gvar::kWindowBlue] & 255);
    int w = 0, h = 0;
    if (KitSoftImageSize(e.kit, soft, &w, &h) != 0) return;
    uint8_t* pixels = KitSoftImagePixels(e.kit, soft);
    const int pitch = KitSoftImagePitch(e.kit, soft);
    for (int y = 0; y < h; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(pixels + int64_t(y) * pitch);
        for (int x = 0; x < w; ++x) row[x] = (row[x] & 0xFF000000u) | colour;
    }
}

// No fade runs any more; a script waiting for one goes on.
void StopFade(Engine& e) {
    e.st.window.fade.running = 0;
    e.st.window.fadeHoldsScript = 0;
}

void StartFade(Engine& e, int frames, int target) {
    WindowFade& f = e.st.window.fade;
    // A script that waited for a fade that has ended waits no more.
    if (!f.running) e.st.window.fadeHoldsScript = 0;
    f.running = 1;
    f.framesLeft = frames;
    f.target = target;
    f.step = (target - f.alpha16) / frames;
}

// Fades the window in (shown 1) or out (0) over ms milliseconds, replacing
// any fade that runs. Nothing when the window is already so and no fade
// runs. A window fading out counts as hidden from the start, one fading in
// as shown from the end.
void FadeWindow(Engine& e, int ms, int shown) {
    auto& S = e.st.vars.S;
    WindowFade& f = e.st.window.fade;
    if (S[svar::kWindowShown] == shown && !f.running) return;
    StopFade(e);
    const int frames = ms / DisplayHz(e);
    const int target = shown ? kFullyShown : 0;
    if (!shown) S[svar::kWindowShown] = 0;
    if (frames < kShortestFade || e.st.run.SkipMode) {
        S[svar::kWindowShown] = shown;
        f.alpha16 = target;
        return;
    }
    StartFade(e, frames, target);
}

// The characters a row holds and the rows of a text area, from the text
// size, advance and line height, as the configuration works them out for
// its own layouts; a zero advance or line height keeps the value there.
void FitGrid(Engine& e) {
    auto& S = e.st.vars.S;
    const int advance = S[svar::kGlyphAdvance], lineHeight = S[svar::kLineHeight];
    if (advance > 0) S[svar::kCharactersPerLine] = S[svar::kWindowTextWidth] / advance - 1;
    if (lineHeight > 0) S[svar::kLinesPerWindow] = (S[svar::kWindowTextHeight] - 10) / lineHeight;
}

// The click-wait icon's strip, when the configuration gives it frames;
// each frame is the strip's width / frames wide.
void LoadClickWaitIcon(Engine& e) {
    WindowState& w = e.st.window;
    const int frames = ConfigValue(e, cfgval::kClickWaitFrames);
    w.clickWait.Reset(e.kit, frames > 0 ? ReadPictureDirect(e, kClickWaitPicture) : kKitNoSoftImage);
    w.clickFrameW = w.clickFrameH = 0;
    if (w.clickWait && KitSoftImageSize(e.kit, w.clickWait.get(), &w.clickFrameW, &w.clickFrameH) == 0)
        w.clickFrameW /= frames;
}

// The choice pictures, and their drawable copies.
void LoadChoicePictures(Engine& e) {
    WindowState& w = e.st.window;
    w.choiceBox.Reset(e.kit, ReadPictureDirect(e, kChoicePicture));
    if (!w.choiceBox) w.choiceBox.Reset(e.kit, BuildFramedBox(e, kChoiceBoxWidth, kChoiceBoxHeight));
    w.choiceBoxHighlighted.Reset(e.kit, ReadPictureDirect(e, kChoiceHighlightedPicture));
}

void RestoreChoicePictures(Engine& e) {
    WindowState& w = e.st.window;
    w.choiceBoxGraph.Reset(e.kit, DrawableCopy(e, w.choiceBox));
    w.choiceBoxHighlightedGraph.Reset(e.kit, DrawableCopy(e, w.choiceBoxHighlighted));
}

}  // namespace

KitGraphHandle DrawableCopy(Engine& e, const OwnedSoftImage& soft) {
    return soft ? KitCreateImageFromSoft(e.kit, soft.get()) : kKitNoGraph;
}

WindowPictures WindowPicturesOf(const Engine& e) {
    const WindowState& w = e.st.window;
    WindowPictures p;
    p.window = w.graph.get();
    p.windowSoft = w.picture.get();
    p.windowOverlay = w.overlay.get();
    p.faceFrame = w.faceFrame.get();
    p.namePlate = w.namePlateGraph.get();
    p.nameText = w.nameTextGraph.get();
    p.nameShown = w.nameShown;
    p.plateStyle = w.plateStyle;
    p.nameTextX = w.nameTextX;
    p.nameTextY = w.nameTextY;
    p.clickWait = w.clickWaitGraph.get();
    p.clickFrameW = w.clickFrameW;
    p.clickFrameH = w.clickFrameH;
    p.textEndX = w.textEndX;
    p.textEndY = w.textEndY;
    p.panic = w.panic.get();
    return p;
}

void SetTextEnd(Engine& e, int x, int y) {
    e.st.window.textEndX = x;
    e.st.window.textEndY = y;
}

bool SetWindowType(Engine& e, int type) {
    if (type < kWindowNormal || type > kWindowCustom) return false;
    auto& S = e.st.vars.S;
    if (S[svar::kWindowType] == type) return true;
    S[svar::kWindowType] = type;
    switch (type) {
        case kWindowNormal:
            S[svar::kWindowX] = ConfigValue(e, cfgval::kWindowX);
            S[svar::kWindowY] = ConfigValue(e, cfgval::kWindowY);
            S[svar::kWindowTextX] = ConfigValue(e, cfgval::kWindowTextX);
            S[svar::kWindowTextY] = ConfigValue(e, cfgval::kWindowTextY);
            S[svar::kWindowTextWidth] = ConfigValue(e, cfgval::kWindowTextWidth);
            S[svar::kWindowTextHeight] = ConfigValue(e, cfgval::kWindowTextHeight);
            S[svar::kCharactersPerLine] = ConfigValue(e, cfgval::kWindowColumns);
            S[svar::kLinesPerWindow] = ConfigValue(e, cfgval::kWindowRows);
            S[svar::kGlyphAdvance] = ConfigValue(e, cfgval::kWindowAdvance);
            S[svar::kLineHeight] = ConfigValue(e, cfgval::kWindowLineHeight);
            S[svar::kNamePlateX] = ConfigValue(e, cfgval::kNamePlateX);
            S[svar::kNamePlateY] = ConfigValue(e, cfgval::kNamePlateY);
            e.st.window.overlay.Reset(e.kit, OptionalGraph(e, kWindowOverlayPicture));
            e.st.window.faceFrame.Reset(e.kit, OptionalGraph(e, kFaceFramePicture));
            LoadWindowImage(e, true);
            break;
        case kWindowTextOnly:
            S[svar::kWindowX] = S[svar::kWindowY] = 0;
            S[svar::kWindowTextX] = ConfigValue(e, cfgval::kFullScreenTextX);
            S[svar::kWindowTextY] = ConfigValue(e, cfgval::kFullScreenTextY);
            S[svar::kWindowTextWidth] = ConfigValue(e, cfgval::kFullScreenTextWidth);
            S[svar::kWindowTextHeight] = ConfigValue(e, cfgval::kFullScreenTextHeight);
            S[svar::kCharactersPerLine] = ConfigValue(e, cfgval::kFullScreenColumns);
            S[svar::kLinesPerWindow] = ConfigValue(e, cfgval::kFullScreenRows);
            S[svar::kGlyphAdvance] = ConfigValue(e, cfgval::kFullScreenAdvance);
            S[svar::kLineHeight] = ConfigValue(e, cfgval::kFullScreenLineHeight);
            break;
        case kWindowCustom:
            // The custom window's text area comes from CHG_TW; its grid is
            // the normal window's, worked out for that area when the
            // configuration works grids out.
            S[svar::kGlyphAdvance] = ConfigValue(e, cfgval::kWindowAdvance);
            S[svar::kLineHeight] = ConfigValue(e, cfgval::kWindowLineHeight);
            S[svar::kCharactersPerLine] = ConfigValue(e, cfgval::kWindowColumns);
            S[svar::kLinesPerWindow] = ConfigValue(e, cfgval::kWindowRows);
            if (ConfigValue(e, cfgval::kAutoGrid) == 1) FitGrid(e);
            LoadWindowImage(e, true);
            break;
    }
    // A face that indents the text keeps doing so in the new area.
    FitTextBesideFace(e);
    return true;
}

void LoadWindowImage(Engine& e, bool rebuildGraph) {
    WindowState& w = e.st.window;
    const int type = SVar(e, svar::kWindowType);
    if (type != kWindowNormal && type != kWindowCustom) return;
    const std::string name = type == kWindowNormal ? kWindowPicture : w.customName;
    w.picture.Reset(e.kit, name.empty() ? kKitNoSoftImage : ReadPictureDirect(e, name));
    // A game may do without the normal window's picture; the picture a
    // script named for its own window should be there.
    if (!w.picture && type == kWindowCustom && !name.empty())
        ReportName(e, "GRA:", name, "がない", "the window picture {} is missing: no window picture is drawn");
    if (w.picture && GVar(e, gvar::kWindowColourOverride) != 0) Recolour(e, w.picture.get());
    w.width = ConfigValue(e, cfgval::kWindowWidth);
    w.height = ConfigValue(e, cfgval::kWindowHeight);
    if (w.picture) KitSoftImageSize(e.kit, w.picture.get(), &w.width, &w.height);
    if (rebuildGraph)
        w.graph.Reset(e.kit, DrawableCopy(e, w.picture));
}

void SetCustomWindowPicture(Engine& e, const std::string& name) { e.st.window.customName = name; }

void StepWindowFade(Engine& e) {
    WindowFade& fade = e.st.window.fade;
    fade.fadedThisFrame = fade.running != 0;
    if (!fade.running) return;
    fade.alpha16 = std::clamp(fade.alpha16 + fade.step, 0, kFullyShown);
    if (--fade.framesLeft > 0) return;
    fade.alpha16 = std::clamp(fade.target, 0, kFullyShown);
    fade.running = 0;
    if (fade.target == kFullyShown) SVar(e, svar::kWindowShown) = 1;
    // A script waiting for the fade (WIN_OPEN, WIN_CLOSE) goes on: the fade
    // no longer runs (WindowFadeHoldsScript).
}

WindowGroupAlphas WindowGroupAlphasOf(const Engine& e) {
    const WindowFade& fade = e.st.window.fade;
    WindowGroupAlphas a;
    const int opacity = std::clamp(e.st.vars.G[gvar::kWindowOpacity], 0, 255);
    a.window = a.plate = opacity;
    if (fade.fadedThisFrame) {
        a.window = int(int64_t(fade.alpha16) * opacity >> 16);
        a.text = fade.alpha16 >> 8;
    }
    a.drawn = e.st.vars.S[svar::kWindowShown] == 1 || fade.fadedThisFrame;
    return a;
}

namespace {

// The strip's frame for the icon's counters.
int ShownFrame(const ClickWaitAnimation& c, int frames, bool pingPong) {
    if (frames <= 0) return 0;
    if (!pingPong || c.frame < frames) return c.frame;
    return 2 * frames - c.frame - 2;
}

}  // namespace

int StepClickWait(Engine& e, int frames, int ticksPerFrame, bool pingPong) {
    ClickWaitAnimation& c = e.st.window.clickWaitAnimation;
    if (frames <= 0) {
        c.frame = c.tick = 0;
        return 0;
    }
    if (++c.tick >= ticksPerFrame) {
        ++c.frame;
        c.tick = 0;
    }
    int period = pingPong ? std::max(1, 2 * frames - 2) : frames;
    if (c.frame >= period || c.frame < 0) c.frame = 0;
    return ShownFrame(c, frames, pingPong);
}

int ClickWaitFrameShown(const Engine& e) {
    return ShownFrame(e.st.window.clickWaitAnimation, ConfigValue(e, cfgval::kClickWaitFrames),
                      ConfigValue(e, cfgval::kClickWaitPingPong) != 0);
}

void TextWindow::Animate(Engine& e) {
    if (!ComposesWindowGroup(e)) {
        e.st.window.fade.fadedThisFrame = false;
        return;
    }
    StepWindowFade(e);
    if (WindowGroupAlphasOf(e).drawn) StepQuickButtonGrowth(e);
    if (ClickWaitIconShown(e))
        StepClickWait(e, ConfigValue(e, cfgval::kClickWaitFrames), ConfigValue(e, cfgval::kClickWaitTicks),
                      ConfigValue(e, cfgval::kClickWaitPingPong) != 0);
}

void FadeWindowIn(Engine& e, int ms) { FadeWindow(e, ms, 1); }
void FadeWindowOut(Engine& e, int ms) { FadeWindow(e, ms, 0); }

void SetWindowShown(Engine& e, int shown) {
    StopFade(e);
    SVar(e, svar::kWindowShown) = shown;
    e.st.window.fade.alpha16 = shown == 1 ? kFullyShown : 0;
}

KitSoftImageHandle BuildFramedBox(Engine& e, int w, int h) {
    return BuildFramedBox(e.kit, e.st.window.frameParts.get(), w, h);
}

TextWindow::TextWindow(Engine& e) : Subsystem("text window") {
    e.subsystems.AddScriptHold(WindowFadeHoldsScript);
    RegisterWindowCommands(e);
    RegisterQuickBar(e);
}

void LoadWindowImages(Engine& e) {
    WindowState& w = e.st.window;
    w.frameParts.Reset(e.kit, ReadPictureDirect(e, kFramePartsPicture));
    if (!w.frameParts) w.frameParts.Reset(e.kit, MakeFramedBoxFallback(e.kit));
    LoadNamePlate(e);
    LoadClickWaitIcon(e);
    w.clickWaitGraph.Reset(e.kit, DrawableCopy(e, w.clickWait));
    LoadChoicePictures(e);
    RestoreChoicePictures(e);
    LoadQuickButtons(e, false);
    ReadQuickButtonSettings(e);
    SVar(e, svar::kWindowType) = -1;
    SetWindowType(e, kWindowNormal);
    e.services.text->EndMessage(e);
}

StartUpResult TextWindow::StartUp(Engine& e) {
    LoadWindowImages(e);
    return StartUpResult::Go;
}

void TextWindow::ResetGame(Engine& e) {
    // A new game starts with the window hidden and no fade left running.
    SetWindowShown(e, 0);
    // Bank S was cleared, the window's geometry with it.
    SVar(e, svar::kWindowType) = -1;
    SetWindowType(e, kWindowNormal);
}

void TextWindow::RestoreImages(Engine& e, bool) {
    WindowState& w = e.st.window;
    w.graph.Reset(e.kit, DrawableCopy(e, w.picture));
    w.clickWaitGraph.Reset(e.kit, DrawableCopy(e, w.clickWait));
    if (w.overlay) w.overlay.Reset(e.kit, OptionalGraph(e, kWindowOverlayPicture));
    if (w.faceFrame) w.faceFrame.Reset(e.kit, OptionalGraph(e, kFaceFramePicture));
    RestoreNamePlate(e);
    RestoreChoicePictures(e);
    LoadQuickButtons(e, true);
}

bool WindowFadeHoldsScript(const Engine& e) { return e.st.window.fadeHoldsScript && e.st.window.fade.running; }

}  // namespace kove
