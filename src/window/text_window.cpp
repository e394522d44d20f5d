#include "window/text_window.h"

#include <cstdint>
#include <string>

#include "debug/diagnostics.h"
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
    e.st.graph.fade.running = 0;
    e.st.script.windowFadeHold = 0;
}

void StartFade(Engine& e, int frames, int target) {
    WindowFade& f = e.st.graph.fade;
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
    WindowFade& f = e.st.graph.fade;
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
    WindowPictures& p = e.st.graph.window;
    const int frames = ConfigValue(e, cfgval::kClickWaitFrames);
    w.clickWait.Reset(e.kit, frames > 0 ? ReadPictureDirect(e, kClickWaitPicture) : kKitNoSoftImage);
    p.clickFrameW = p.clickFrameH = 0;
    if (w.clickWait && KitSoftImageSize(e.kit, w.clickWait.get(), &p.clickFrameW, &p.clickFrameH) == 0)
        p.clickFrameW /= frames;
}

// The text service's window part; the message text's operations report
// that it is not built yet.
class WindowText final : public TextService {
public:
    void EndMessage(Engine& e) override { MessageTextNotBuilt(e); }
    void ShowRestOfMessage(Engine& e) override { MessageTextNotBuilt(e); }
    void ResetWindowFlags(Engine& e) override { MessageTextNotBuilt(e); }
    void DrawGlyphs(Engine& e, int) override { MessageTextNotBuilt(e); }
    void ShowWindow(Engine& e, int ms) override { FadeWindowIn(e, ms); }
    void ClearSpeakerName(Engine& e) override { SetNamePlateState(e, kPlateHidden); }
    void RefreshQuickButtons(Engine& e) override { QuickButtonHover(e); }
    void PressQuickButton(Engine& e, int n) override { QuickButtonAction(e, n); }
    void DrawQuickButtons(Engine& e) override { kove::DrawQuickButtons(e, 0); }

private:
    static void MessageTextNotBuilt(Engine& e) { ReportNotBuilt(e, "message text"); }
};

}  // namespace

namespace {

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

void PublishWindowPictures(Engine& e) {
    WindowState& w = e.st.window;
    WindowPictures& p = e.st.graph.window;
    p.window = w.graph.get();
    p.windowSoft = w.picture.get();
    p.windowOverlay = w.overlay.get();
    p.faceFrame = w.faceFrame.get();
    p.namePlate = w.namePlateGraph.get();
    p.namePlateSoft = w.namePlate.get();
    p.nameText = w.nameTextGraph.get();
    p.nameTextSoft = w.nameText.get();
    p.clickWait = w.clickWaitGraph.get();
}

TextService& WindowTextService() {
    static WindowText service;
    return service;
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
    PublishWindowPictures(e);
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
    PublishWindowPictures(e);
}

void SetCustomWindowPicture(Engine& e, const std::string& name) { e.st.window.customName = name; }

void FadeWindowIn(Engine& e, int ms) { FadeWindow(e, ms, 1); }
void FadeWindowOut(Engine& e, int ms) { FadeWindow(e, ms, 0); }

void SetWindowShown(Engine& e, int shown) {
    StopFade(e);
    SVar(e, svar::kWindowShown) = shown;
    e.st.graph.fade.alpha16 = shown == 1 ? kFullyShown : 0;
}

KitSoftImageHandle BuildFramedBox(Engine& e, int w, int h) {
    return BuildFramedBox(e.kit, e.st.window.frameParts.get(), w, h);
}

TextWindow::TextWindow(Engine& e) : Subsystem("text window") {
    RegisterWindowCommands(e);
    RegisterQuickBar(e);
    e.services.text = &WindowTextService();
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
    PublishWindowPictures(e);
    RestoreNamePlate(e);
    RestoreChoicePictures(e);
    LoadQuickButtons(e, true);
}

}  // namespace kove
