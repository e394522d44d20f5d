/*
 * Builds each frame in the back buffer, choosing one path in a fixed order: a scrolling picture
 * alone, the full-screen movie, the panic picture, a screen that replaces the story, or the story
 * scene. The story scene stacks the background (chosen by the zoom state), the overlay layer at
 * the place its S variable names, object layers keyed 1 to 3, sprites, the window group and the
 * click-wait icon, then the screens laid over the game, the system menu, panels and the
 * transition. Every path except the scroll ends with the letterbox bars. The Composes… predicates
 * follow the same branch order, so callers can tell what this frame will show.
 */
#include "graph/compose.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "graph/background.h"
#include "graph/image_cache.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/sjis.h"
#include "window/text_window.h"

namespace kove {

namespace {

// A drawing problem with a picture is reported once per scene, not once
// per frame: the scene's pictures are drawn again every frame.
void ReportDrawing(Engine& e, const char* what, const std::string& name, std::string_view english) {
    // The key joins the label and the name, so a retry and a draw error for the same picture are
    // each reported once.
    if (!e.st.graph.drawingReported.insert(std::string(what) + name).second) return;
    ReportName(e, what, name, "", english);
}


// Window, letterbox and movie positions use the plain origin; scene layers use the shaken one.
struct Frame {
    int ox = 0, oy = 0;  // origin
    int sx = 0, sy = 0;  // origin + shake
};

// Draws a placed display-cache entry at (x, y) with transparency. When the
// entry was emptied or now holds another picture, or the draw fails, the
// picture is acquired again by name once ("描画リトライ:" is reported) and
// the placement updated. A picture that could not be loaded (no entry) is
// skipped. False when nothing could be drawn.
bool DrawPlaced(Engine& e, DisplayCache& cache, PlacedImage& placed, int x, int y, int refreshAge,
                int (*acquire)(Engine&, const std::string&)) {
    // A negative index means the picture was never loaded, so it is skipped without a retry.
    if (placed.index < 0) return false;
    if (const DisplayEntry* entry = ResolvePlaced(cache, placed)) {
        // Each frame a picture is drawn, its entry's age is set back to refreshAge; 0 leaves the
        // age as it is.
        if (refreshAge > 0) cache.entries[size_t(placed.index)].age = refreshAge;
        if (KitDrawImage(e.kit, x, y, entry->graph.get(), 1) == 0) return true;
    }
    // Without a name the picture cannot be acquired again.
    if (placed.name.empty()) return false;
    ReportDrawing(e, "描画リトライ:", placed.name, "the picture {} was lost and is read again");
    // The placement now points at the new entry, so later frames draw it without another retry.
    SetPlaced(cache, acquire(e, placed.name), &placed);
    const DisplayEntry* entry = ResolvePlaced(cache, placed);
    return entry && KitDrawImage(e.kit, x, y, entry->graph.get(), 1) == 0;
}

void DrawBackground(Engine& e, const Frame& f) {
    Kit& kit = e.kit;
    auto& g = e.st.graph;
    const auto& S = e.st.vars.S;
    int W = e.st.config.gameWidth, H = e.st.config.gameHeight;
    BackgroundLayer& bg = g.background;
    // Unzoomed states draw the plain picture and its parts; zoomed states stretch the zoom copy;
    // the movie state stretches the movie image.
    switch (S[svar::kZoomState]) {
        case kZoomNone:
        case kZoomAskedFor:
            // Blend flag 0 draws without alpha; a failed draw is reported only when the background
            // has a name.
            if (KitDrawImage(kit, f.sx, f.sy, bg.graph.get(), 0) != 0 && !bg.name.empty())
                ReportDrawing(e, "描画エラー:", bg.name, "cannot draw the background {}");
            for (PlacedImage& part : bg.parts)
                DrawPlaced(e, g.backgroundParts, part, At(f.sx, part.x), At(f.sy, part.y), 0, AcquireBackgroundPart);
            break;
        case kZoomShown:
        case kZoomEnding: {
            // The S values are taken >> 8, so the low 8 bits are dropped. The factor is per mille.
            // Example: W 800, centre x 400, factor 2000, width 800 gives x1 = 400 − 400·2 = −400
            // and x2 = 400 + 400·2 = 1200, so the chosen point lands at the screen centre.
            int64_t cx = S[svar::kZoomCentreX] >> 8, cy = S[svar::kZoomCentreY] >> 8, z = S[svar::kZoomFactor] >> 8;
            int64_t hw = W / 2, hh = H / 2;
            int64_t x1 = hw - cx * z / 1000, y1 = hh - cy * z / 1000;
            int64_t x2 = hw + (int64_t(S[svar::kZoomWidth]) - cx) * z / 1000;
            int64_t y2 = hh + (int64_t(S[svar::kZoomHeight]) - cy) * z / 1000;
            // The sums are 64-bit and are clamped to drawable positions after the shake is added.
            KitDrawImageStretched(kit, ClampPosition(x1 + f.sx), ClampPosition(y1 + f.sy), ClampPosition(x2 + f.sx),
                                  ClampPosition(y2 + f.sy), bg.zoomGraph.get(), 0);
            break;
        }
        case kZoomMovie:
            // The movie ignores the shake and fills the game area.
            KitDrawImageStretched(kit, f.ox, f.oy, f.ox + W, f.oy + H, bg.movieGraph.get(), 0);
            break;
        default:
            break;
    }
}

// True when the background is drawn opaque over every pixel of the frame
// (unzoomed, drawn without its alpha, at least as large as the frame from
// where it stands): clearing the frame first would be wasted work.
bool BackgroundHidesFrame(Engine& e, const Frame& f) {
    const int zoom = e.st.vars.S[svar::kZoomState];
    // A zoomed or movie background is stretched and may leave part of the frame uncovered.
    if (zoom != kZoomNone && zoom != kZoomAskedFor) return false;
    int w = 0, h = 0;
    // With no image, or a failed size query, the frame is cleared.
    if (KitImageSize(e.kit, e.st.graph.background.graph.get(), &w, &h) != 0) return false;
    const KitPixelsView frame = KitBackBufferView(e.kit);
    // Example: frame width 800, sx −5 and picture width 810 give 805 ≥ 800, so the width is
    // covered. The sum is 64-bit to stay clear of overflow.
    return f.sx <= 0 && f.sy <= 0 && int64_t(f.sx) + w >= frame.w && int64_t(f.sy) + h >= frame.h;
}

void DrawOverlayLayer(Engine& e, const Frame& f) { KitDrawImage(e.kit, f.sx, f.sy, e.st.graph.overlay.graph.get(), 1); }

void DrawSprites(Engine& e, const Frame& f) {
    Kit& kit = e.kit;
    auto& g = e.st.graph;
    auto& S = e.st.vars.S;
    // A positive count draws list sprites, −1 draws character slots, and any other value draws no
    // sprites.
    if (g.spriteCount > 0) {
        int count = std::min(g.spriteCount, kListSprites);
        for (int n = 0; n < count; ++n) {
            // The nth sprite drawn is the one SpriteDrawOrder picks for this count and order
            // variable, so later ones land on top.
            int j = SpriteDrawOrder(count, S[svar::kSpriteOrder], n);
            ListSprite& sp = g.sprites[size_t(j)];
            if (sp.lines == 0) continue;
            // Opacity and offsets are S values stored × 256.
            KitSetBlendMode(kit, BlendMode::Alpha, S[size_t(svar::SpriteOpacity(j))] / 256);
            int x = ClampPosition(int64_t(f.sx) + sp.drawX + S[size_t(svar::SpriteX(j))] / 256);
            int y = ClampPosition(int64_t(f.sy) + sp.drawY + S[size_t(svar::SpriteY(j))] / 256);
            // A sprite whose body cannot be drawn has none of its parts drawn; parts are placed
            // relative to the body.
            if (!DrawPlaced(e, g.spriteImages, sp.body, x, y, 4, AcquireSpriteImage)) continue;
            for (PlacedImage& part : sp.parts)
                DrawPlaced(e, g.partImages, part, ClampPosition(int64_t(x) + part.x), ClampPosition(int64_t(y) + part.y), 8,
                           AcquirePartImage);
        }
    } else if (g.spriteCount == -1) {
        for (CharacterSlot& slot : g.characters) {
            const DisplayEntry* entry = ResolvePlaced(g.spriteImages, slot.body);
            // This is the same one-time reacquire as DrawPlaced, but only for a lost entry, not
            // for a failed draw.
            if (!entry) {
                if (slot.body.index < 0 || slot.body.name.empty()) continue;
                ReportDrawing(e, "描画リトライ:", slot.body.name, "the picture {} was lost and is read again");
                SetPlaced(g.spriteImages, AcquireSpriteImage(e, slot.body.name), &slot.body);
                if (!(entry = ResolvePlaced(g.spriteImages, slot.body))) continue;
            }
            g.spriteImages.entries[size_t(slot.body.index)].age = 4;
            KitSetBlendMode(kit, BlendMode::Alpha, slot.alpha);
            // zoom is a percentage; 0 draws unscaled at drawX/drawY.
            if (slot.zoom == 0) {
                KitDrawImage(kit, ClampPosition(int64_t(f.sx) + slot.drawX), ClampPosition(int64_t(f.sy) + slot.drawY),
                             entry->graph.get(), 1);
            } else {
                // Example: a 200×400 picture at zoom 150 becomes 300×600 with x1 = centreX − 150,
                // so it stays centred on centreX/centreY.
                int64_t w = int64_t(entry->width) * slot.zoom / 100, h = int64_t(entry->height) * slot.zoom / 100;
                int64_t x1 = int64_t(slot.centreX) - w / 2, y1 = int64_t(slot.centreY) - h / 2;
                KitDrawImageStretched(kit, ClampPosition(x1 + f.sx), ClampPosition(y1 + f.sy), ClampPosition(x1 + w + f.sx),
                                      ClampPosition(y1 + h + f.sy), entry->graph.get(), 1);
            }
        }
    }
    // Full opacity is restored so the layers drawn next are not faded.
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
}

// The window group at the opacities the window's fade gives this frame.
void DrawWindowGroup(Engine& e, const Frame& f) {
    Kit& kit = e.kit;
    auto& g = e.st.graph;
    const auto& S = e.st.vars.S;
    const WindowGroupAlphas alphas = WindowGroupAlphasOf(e);
    // When the fade leaves nothing to draw, the whole group is skipped.
    if (!alphas.drawn) return;
    const int windowAlpha = alphas.window, textAlpha = alphas.text;
    const WindowPictures w = WindowPicturesOf(e);
    int mode = S[svar::kWindowType];
    // The window sits at the unshaken origin, while the face below is shaken.
    int wx = At(f.ox, S[svar::kWindowX]), wy = At(f.oy, S[svar::kWindowY]);
    // The window picture.
    KitSetBlendMode(kit, BlendMode::Alpha, windowAlpha);
    // The text-only type draws no window picture, face frame or window overlay.
    if (mode != kWindowTextOnly) KitDrawImage(kit, wx, wy, w.window, 1);
    // The page's glyphs.
    KitSetBlendMode(kit, BlendMode::Alpha, textAlpha);
    e.services.text->DrawGlyphs(e, textAlpha);
    // Set again after the glyphs so the face draws at the text alpha whatever blend state the
    // glyph drawing leaves.
    KitSetBlendMode(kit, BlendMode::Alpha, textAlpha);
    // The face, its part and its frame.
    const FaceLayer& face = g.face;
    if (face.shown) {
        KitDrawImage(kit, At(f.sx, face.x), At(f.sy, face.y), face.graph.get(), 1);
        KitDrawImage(kit, At(f.sx, face.x, face.partX), At(f.sy, face.y, face.partY), face.partGraph.get(), 1);
        if (mode != kWindowTextOnly) KitDrawImage(kit, wx, wy, w.faceFrame, 1);
    }
    // The window overlay.
    if (windowAlpha != 0 && mode != kWindowTextOnly) KitDrawImage(kit, wx, wy, w.windowOverlay, 1);
    // The name plate and the speaker's name.
    if (w.nameShown) {
        // Style 0 places a plate at the window plus the plate offsets and puts the name relative
        // to the plate; other styles put the name relative to the window with no plate.
        if (w.plateStyle == 0) {
            int px = At(wx, S[svar::kNamePlateX]), py = At(wy, S[svar::kNamePlateY]);
            KitSetBlendMode(kit, BlendMode::Alpha, alphas.plate);
            KitDrawImage(kit, px, py, w.namePlate, 1);
            KitSetBlendMode(kit, BlendMode::Alpha, textAlpha);
            KitDrawImage(kit, At(px, w.nameTextX), At(py, w.nameTextY), w.nameText, 1);
        } else {
            KitSetBlendMode(kit, BlendMode::Alpha, textAlpha);
            KitDrawImage(kit, At(wx, w.nameTextX), At(wy, w.nameTextY), w.nameText, 1);
        }
    }
    // The quick buttons.
    KitSetBlendMode(kit, BlendMode::Alpha, textAlpha);
    e.services.text->DrawQuickButtons(e);
}

void DrawClickWaitIcon(Engine& e, const Frame& f) {
    // The icon shows only with no overlay open, the story shown, a wait pending, skip off and text
    // not typing.
    if (!ClickWaitIconShown(e)) return;
    const auto& cfg = e.st.config.values;
    const WindowPictures w = WindowPicturesOf(e);
    int frames = cfg.Int(cfgval::kClickWaitFrames);
    int shown = ClickWaitFrameShown(e);
    // No configured frame count, a zero frame size or no picture draws nothing.
    if (frames <= 0 || w.clickFrameW <= 0 || w.clickFrameH <= 0 || w.clickWait == kKitNoGraph) return;
    auto& S = e.st.vars.S;
    int x, y;
    // The normal window uses the configured icon position; other types follow the end of the text.
    if (S[svar::kWindowType] == kWindowNormal) {
        x = At(f.ox, S[svar::kWindowX], cfg.Int(cfgval::kClickWaitX));
        y = At(f.oy, S[svar::kWindowY], cfg.Int(cfgval::kClickWaitY));
    } else {
        // The end of the text, moved by the custom window's icon offset.
        x = At(f.ox, S[svar::kWindowX], w.textEndX, S[svar::kClickWaitX]);
        y = At(f.oy, S[svar::kWindowY], w.textEndY, S[svar::kClickWaitY]);
    }
    // The frames lie side by side: frame 3 of width 32 starts at x 96. A start beyond int range
    // draws nothing.
    int64_t srcX = int64_t(shown) * w.clickFrameW;
    if (srcX > std::numeric_limits<int>::max()) return;
    KitDrawImageRect(e.kit, x, y, int(srcX), 0, w.clickFrameW, w.clickFrameH, w.clickWait, 1, 0);
}

void DrawLetterbox(Engine& e, const Frame& f) {
    Kit& kit = e.kit;
    KitPixelsView view = KitBackBufferView(kit);
    int cw = view.w, ch = view.h;
    // Bit 1 draws side bars and bit 2 top and bottom bars, each as wide as the origin offset.
    int bits = e.st.graph.letterbox;
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    if (bits & 1) {
        KitDrawBox(kit, 0, 0, f.ox, ch, 0, 1);
        KitDrawBox(kit, cw - f.ox, 0, cw, ch, 0, 1);
    }
    if (bits & 2) {
        // The top band is left open while a screen that opens the top band is shown; the bottom
        // band is always drawn.
        if (!AnyOpenWith(e, &ScreenRoute::opensTopBand)) KitDrawBox(kit, 0, 0, cw, f.oy, 0, 1);
        KitDrawBox(kit, 0, ch - f.oy, cw, ch, 0, 1);
    }
}

}  // namespace

int SpriteDrawOrder(int count, int order, int n) {
    // Indexed by [count − 1][order][n]; each row lists the sprite indices from first drawn
    // (bottom) to last drawn (top).
    static constexpr int kOrders[5][5][5] = {
        {{0}, {0}, {0}, {0}, {0}},
        {{0, 1}, {1, 0}, {0, 1}, {1, 0}, {0, 1}},
        {{0, 2, 1}, {2, 1, 0}, {0, 1, 2}, {2, 1, 0}, {0, 1, 2}},
        {{0, 3, 1, 2}, {0, 3, 2, 1}, {0, 3, 1, 2}, {3, 2, 1, 0}, {0, 1, 2, 3}},
        {{0, 4, 1, 3, 2}, {0, 4, 3, 2, 1}, {0, 4, 1, 2, 3}, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4}},
    };
    // Out-of-range input keeps the plain order. Example: count 3, order 1, n 0 gives 2, so the
    // third sprite is drawn first.
    if (count < 1 || count > 5 || order < 0 || order > 4 || n < 0 || n >= count) return n;
    return kOrders[count - 1][order][n];
}

void DrawObjectLayer(Engine& e, int key) {
    auto& S = e.st.vars.S;
    auto& g = e.st.graph;
    // Takes the shaken origin from run state, since this is called without a Frame.
    int sx = e.st.run.originX + g.shake.x, sy = e.st.run.originY + g.shake.y;
    for (int n = 0; n < kObjectLayers; ++n) {
        // ComposeFrame uses key 1 under the sprites, 2 over them and 3 over the window group;
        // objects with another key or no image are skipped.
        if (S[size_t(svar::ObjectKey(n))] != key || !g.objects[size_t(n)].graph) continue;
        // Unlike sprite opacity, this S value is passed directly as the alpha.
        KitSetBlendMode(e.kit, BlendMode::Alpha, S[size_t(svar::ObjectOpacity(n))]);
        KitDrawImage(e.kit, ClampPosition(int64_t(sx) + S[size_t(svar::ObjectX(n))]),
                     ClampPosition(int64_t(sy) + S[size_t(svar::ObjectY(n))]), g.objects[size_t(n)].graph.get(), 1);
    }
    KitSetBlendMode(e.kit, BlendMode::Alpha, 255);
}

namespace {

// How the topmost screen laid over the game is drawn (Story: none is open).
DrawRoute OverlayDraw(const Engine& e) { return OverlayOpen(e) ? RouteOf(TopOverlay(e)).draw : DrawRoute::Story; }

}  // namespace

bool ComposesStoryScene(const Engine& e) {
    const auto& g = e.st.graph;
    // A scroll or a movie holding the frame takes the whole frame.
    if (g.scroll.picture != kKitNoGraph || g.movie.holdsFrame) return false;
    if (OverlayDraw(e) == DrawRoute::Panic) return false;
    const DrawRoute mode = ModeRow(e).draw;
    return mode == DrawRoute::Story || mode == DrawRoute::StoryAndOwn;
}

// The window group is drawn only for the story scene, and never when the topmost overlay's route
// is NoWindow.
bool ComposesWindowGroup(const Engine& e) { return ComposesStoryScene(e) && OverlayDraw(e) != DrawRoute::NoWindow; }

// This matches where ComposeFrame reaches subScreens: Replaces, or a story route whose topmost
// overlay is not InWindow.
bool ComposesTransition(const Engine& e) {
    const auto& g = e.st.graph;
    if (g.scroll.picture != kKitNoGraph || g.movie.holdsFrame) return false;
    const DrawRoute overlay = OverlayDraw(e);
    if (overlay == DrawRoute::Panic) return false;
    switch (ModeRow(e).draw) {
    case DrawRoute::Replaces: return true;
    case DrawRoute::Story:
    case DrawRoute::StoryAndOwn: return overlay != DrawRoute::InWindow;
    default: return false;
    }
}

bool ClickWaitIconShown(const Engine& e) {
    const auto& run = e.st.run;
    return !OverlayOpen(e) && StoryShown(e) && run.waitKind != kWaitNone && !run.SkipMode && !run.textTyping;
}

void ComposeFrame(Engine& e) {
    Kit& kit = e.kit;
    auto& g = e.st.graph;
    auto& run = e.st.run;
    auto& S = e.st.vars.S;
    int W = e.st.config.gameWidth, H = e.st.config.gameHeight;
    // The screen in place of the story, and how the topmost screen laid
    // over the game is drawn.
    const ScreenRoute& mode = ModeRow(e);
    const ScreenId modeScreen = ModeScreen(e);
    const DrawRoute overlay = OverlayDraw(e);
    Frame f;
    f.ox = run.originX;
    f.oy = run.originY;
    KitSetDrawTarget(kit, kKitBackBuffer);
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    // A scrolling picture is the whole frame while it passes.
    if (g.scroll.picture != kKitNoGraph) {
        KitClearDrawTarget(kit);
        KitDrawImage(kit, ClampPosition(int64_t(f.ox) + g.scroll.x), ClampPosition(int64_t(f.oy) + g.scroll.y),
                     g.scroll.picture, 0);
        return;
    }
    auto subScreens = [&] {
        // The screens laid over the game from the bottom up, the menus, the
        // panels, the transition overlay.
        const ScreenStack stack = run.screens;
        // OverWindow and NoWindow screens come first, then the system menu, then panels, so panels
        // sit above the menu.
        for (int i = 1; i < stack.Depth(); ++i) {
            const DrawRoute draw = RouteOf(stack.At(i)).draw;
            if (draw == DrawRoute::OverWindow || draw == DrawRoute::NoWindow) e.screens.Of(stack.At(i)).Draw(e);
        }
        e.services.system->DrawSystemMenu(e);
        for (int i = 1; i < stack.Depth(); ++i)
            if (RouteOf(stack.At(i)).draw == DrawRoute::Panel) e.screens.Of(stack.At(i)).Draw(e);
        DrawTransition(e);
    };
    auto finish = [&] {
        // The letterbox comes last so its bars cover anything drawn into the border.
        DrawLetterbox(e, f);
        KitSetBlendMode(kit, BlendMode::Alpha, 255);
    };
    // The full-screen movie, over the game screen inside the letterbox.
    if (g.movie.holdsFrame) {
        KitClearDrawTarget(kit);
        // When the movie's picture is not shown, the frame is only cleared.
        if (g.movie.pictureShown) KitDrawImageStretched(kit, f.ox, f.oy, f.ox + W, f.oy + H, g.movie.graph.get(), 0);
        return finish();
    }
    // The panic picture.
    if (overlay == DrawRoute::Panic) {
        KitClearDrawTarget(kit);
        KitDrawImage(kit, f.ox, f.oy, WindowPicturesOf(e).panic, 0);
        return finish();
    }
    // Screens that replace the story screen.
    if (mode.draw == DrawRoute::Replaces || mode.draw == DrawRoute::ReplacesAlone) {
        KitClearDrawTarget(kit);
        e.screens.Of(modeScreen).Draw(e);
        // Replaces keeps the sub screens and transition on top; ReplacesAlone draws its screen
        // only.
        if (mode.draw == DrawRoute::Replaces) subScreens();
        return finish();
    }
    // Only the scene layers take the shake.
    f.sx = f.ox + g.shake.x;
    f.sy = f.oy + g.shake.y;
    // The scene: background, overlay and object layers around the sprites.
    if (!BackgroundHidesFrame(e, f)) KitClearDrawTarget(kit);
    DrawBackground(e, f);
    if (S[svar::kOverlayPlace] == kOverlayAboveBackground) DrawOverlayLayer(e, f);
    DrawObjectLayer(e, 1);
    DrawSprites(e, f);
    KitSetBlendMode(kit, BlendMode::Alpha, 255);
    if (S[svar::kOverlayPlace] == kOverlayAboveSprites) DrawOverlayLayer(e, f);
    DrawObjectLayer(e, 2);
    // The window group and what is drawn above it.
    if (overlay != DrawRoute::NoWindow) {
        DrawWindowGroup(e, f);
        KitSetBlendMode(kit, BlendMode::Alpha, 255);
        DrawClickWaitIcon(e, f);
        DrawObjectLayer(e, 3);
        if (S[svar::kOverlayPlace] == kOverlayAboveWindow) DrawOverlayLayer(e, f);
        // An InWindow overlay ends the frame here: no own screen, sub screens or transition are
        // drawn.
        if (overlay == DrawRoute::InWindow) return finish();
        if (mode.draw == DrawRoute::StoryAndOwn) e.screens.Of(modeScreen).Draw(e);
    }
    subScreens();
    finish();
}

}  // namespace kove
