// The window backend: an SDL2 window with a renderer and one streaming
// texture the size of the back buffer. Presenting uploads the back buffer
// and lets SDL scale it into the window (linear filter, kept in shape with
// black bars); the menu strip is drawn above it in windowed mode. Events
// become the kit's input state: keys as set-1 key numbers, the mouse in
// back-buffer pixels, wheel notches, focus, close, dropped files and typed
// text.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit_internal.h"
#include "platform/sdl/menu_strip.h"
#include "platform/sdl/scancodes.h"

namespace kove {

// ---------------------------------------------------------------------------
// Geometry

ViewRect PictureRect(int clientW, int clientH, int stripH, int bbW, int bbH) {
    int areaW = clientW, areaH = clientH - std::max(stripH, 0);
    if (areaW <= 0 || areaH <= 0 || bbW <= 0 || bbH <= 0) return {0, std::max(stripH, 0), 0, 0};
    int64_t w, h;
    if (int64_t(areaW) * bbH <= int64_t(areaH) * bbW) {
        // Bars above and below (or none).
        w = areaW;
        h = (int64_t(areaW) * bbH * 2 + bbW) / (2 * int64_t(bbW));
    } else {
        // Bars left and right.
        h = areaH;
        w = (int64_t(areaH) * bbW * 2 + bbH) / (2 * int64_t(bbH));
    }
    w = std::clamp<int64_t>(w, 1, areaW);
    h = std::clamp<int64_t>(h, 1, areaH);
    return {static_cast<int>((areaW - w) / 2), static_cast<int>(stripH + (areaH - h) / 2),
            static_cast<int>(w), static_cast<int>(h)};
}

namespace {

// floor(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The buffer pixel under the centre of a window pixel.
int MapToBuffer(int offset, int pictureSize, int bufferSize) {
    if (pictureSize <= 0 || bufferSize <= 0) return 0;
    int64_t v = FloorDiv((int64_t(offset) * 2 + 1) * bufferSize, 2 * int64_t(pictureSize));
    return static_cast<int>(std::clamp<int64_t>(v, 0, bufferSize - 1));
}

// The window pixel under the centre of a buffer pixel.
int MapToWindow(int pixel, int pictureSize, int bufferSize) {
    if (bufferSize <= 0) return 0;
    return static_cast<int>((int64_t(pixel) * 2 + 1) * pictureSize / (2 * int64_t(bufferSize)));
}

}  // namespace

void WindowToBackBuffer(const ViewRect& picture, int bbW, int bbH, int wx, int wy, int* bx, int* by) {
    *bx = MapToBuffer(wx - picture.x, picture.w, bbW);
    *by = MapToBuffer(wy - picture.y, picture.h, bbH);
}

void BackBufferToWindow(const ViewRect& picture, int bbW, int bbH, int bx, int by, int* wx, int* wy) {
    *wx = picture.x + MapToWindow(bx, picture.w, bbW);
    *wy = picture.y + MapToWindow(by, picture.h, bbH);
}

void ClientSizeForScale(int bbW, int bbH, double scaleX, double scaleY, int stripH, int* w, int* h) {
    auto side = [](int size, double scale) {
        double v = std::round(size * scale);
        return static_cast<int>(std::clamp(v, 1.0, double(kMaxImageSide)));
    };
    *w = side(bbW, scaleX);
    *h = side(bbH, scaleY) + std::max(stripH, 0);
}

void ScaleForClientSize(int clientW, int clientH, int stripH, int bbW, int bbH, double* scaleX,
                        double* scaleY) {
    int areaH = std::max(clientH - std::max(stripH, 0), 1);
    *scaleX = bbW > 0 ? std::max(clientW, 1) / double(bbW) : 1.0;
    *scaleY = bbH > 0 ? areaH / double(bbH) : 1.0;
}

// ---------------------------------------------------------------------------
// Held-back releases

void PressLatch::PressButton(InputState& in, int bit) {
    in.buttons |= bit;
    buttonsPressedNow_ |= bit;
    buttonsReleaseLater_ &= ~bit;
}

void PressLatch::ReleaseButton(InputState& in, int bit) {
    if (buttonsPressedNow_ & bit) buttonsReleaseLater_ |= bit;
    else in.buttons &= ~bit;
}

void PressLatch::PressKey(InputState& in, int key) {
    if (key < 0 || key > 255) return;
    in.keys[key] = 1;
    keysPressedNow_[key] = true;
    keysReleaseLater_[key] = false;
}

void PressLatch::ReleaseKey(InputState& in, int key) {
    if (key < 0 || key > 255) return;
    if (keysPressedNow_[key]) keysReleaseLater_[key] = true;
    else in.keys[key] = 0;
}

void PressLatch::NextPump(InputState& in) {
    in.buttons &= ~buttonsReleaseLater_;
    buttonsPressedNow_ = buttonsReleaseLater_ = 0;
    for (int k = 0; k < 256; ++k)
        if (keysReleaseLater_[k]) in.keys[k] = 0;
    keysPressedNow_.fill(false);
    keysReleaseLater_.fill(false);
}

void PressLatch::ReleaseAll(InputState& in) {
    in.buttons = 0;
    in.keys.fill(0);
    buttonsPressedNow_ = buttonsReleaseLater_ = 0;
    keysPressedNow_.fill(false);
    keysReleaseLater_.fill(false);
}

// ---------------------------------------------------------------------------
// The backend

namespace {

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowDeleter>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererDeleter>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;

enum class Mode { Windowed, DesktopSized, FullScreen };

Mode ModeOf(const WindowSettings& w) {
    if (!w.windowed) return Mode::FullScreen;
    return w.desktopSized ? Mode::DesktopSized : Mode::Windowed;
}

// After a switch between windowed, desktop-sized and full screen, size
// events of the old mode keep arriving for a moment; they are not the user
// resizing the window.
constexpr uint64_t kModeSettleMs = 500;
// Frames that come this much faster than the display's refresh while vsync
// is claimed show that it does not actually wait.
constexpr int kFastFramesBeforeNoVsync = 30;
// Typed text kept for the game, in bytes.
constexpr size_t kTextInputKeep = 4096;

int ButtonBit(uint8_t button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return kKitMouseLeft;
    case SDL_BUTTON_RIGHT: return kKitMouseRight;
    case SDL_BUTTON_MIDDLE: return kKitMouseMiddle;
    default: return 0;
    }
}

// A streaming ARGB texture that is made again when the size changes.
bool EnsureTexture(SDL_Renderer* renderer, TexturePtr& texture, int* texW, int* texH, int w, int h) {
    if (texture && *texW == w && *texH == h) return true;
    texture.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h));
    *texW = texture ? w : 0;
    *texH = texture ? h : 0;
    if (texture) SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_NONE);
    return texture != nullptr;
}

class SdlBackend final : public Backend {
public:
    explicit SdlBackend(const KitConfig& config)
        : config_(config), strip_([this](const std::string& s) { return text_.Width(s); }) {}
    ~SdlBackend() override { Close(); }

    bool Init(Kit& kit, std::string* error) override;
    void Shutdown(Kit&) override { Close(); }
    bool Pump(Kit& kit) override;
    void Present(Kit& kit) override;
    uint32_t NowMs(Kit&) override { return static_cast<uint32_t>(SDL_GetTicks64()); }
    void WarpMouse(Kit& kit, int x, int y) override;
    void DesktopSize(int* w, int* h) override;
    int WorkAreaHeight() override;
    int RefreshHz() override;
    int Dpi() override;
    bool Headless() const override { return false; }

private:
    bool EnsureVideo();
    void Close();
    int DisplayIndex() const;
    int StripHeight() const { return stripShown_ ? kMenuStripHeight : 0; }
    bool StripWanted(const Kit& kit) const;

    void ApplyWindow(Kit& kit);
    void RequestClientSize(int w, int h);
    void OnSizeChanged(Kit& kit, int w, int h);

    void HandleEvent(Kit& kit, const SDL_Event& e);
    void OutputSize(int* w, int* h) const;
    void ToOutput(int wx, int wy, int* ox, int* oy) const;
    void MoveGameMouse(Kit& kit, int ox, int oy) const;

    void DrawMenu(Kit& kit, int outW);
    void Pace();

    KitConfig config_;
    bool videoUp_ = false;
    WindowPtr window_;
    RendererPtr renderer_;
    TexturePtr picture_;
    int pictureW_ = 0, pictureH_ = 0;
    bool shown_ = false;

    // The window settings last put into effect, and the sizes the backend
    // itself asked for (their size events are not user resizes).
    WindowSettings applied_;
    Mode mode_ = Mode::Windowed;
    int appliedBbW_ = 0, appliedBbH_ = 0;
    uint64_t modeChangedAt_ = 0;
    std::deque<std::pair<int, int>> requested_;

    // The menu strip.
    MenuText text_;
    MenuStrip strip_;
    bool stripShown_ = false;
    std::string stripDrawn_;  // what the strip textures show
    TexturePtr stripTexture_, dropTexture_;
    int stripTexW_ = 0, stripTexH_ = 0, dropTexW_ = 0, dropTexH_ = 0;
    std::vector<uint32_t> stripPixels_, dropPixels_;
    MenuRect dropBox_;

    PressLatch latch_;
    float wheelRest_ = 0.0f;

    // Pacing.
    bool vsyncClaimed_ = false;
    bool vsyncWorks_ = true;
    int refreshHz_ = 60;
    int fastFrames_ = 0;
    uint64_t lastPresent_ = 0;
    uint64_t nextDeadline_ = 0;
};

bool SdlBackend::EnsureVideo() {
    if (videoUp_) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // With no display SDL falls back to drivers that draw nowhere; a window
    // nobody can see is no window, unless such a driver was asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    bool invisible = driver && (SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0);
    if (invisible && !(asked && SDL_strcasecmp(asked, driver) == 0)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_SetError("no display found (is DISPLAY or WAYLAND_DISPLAY set?)");
        return false;
    }
    videoUp_ = true;
    return true;
}

void SdlBackend::Close() {
    stripTexture_.reset();
    dropTexture_.reset();
    picture_.reset();
    renderer_.reset();
    window_.reset();
    shown_ = false;
    if (videoUp_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        videoUp_ = false;
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
    }
}

int SdlBackend::DisplayIndex() const {
    int index = window_ ? SDL_GetWindowDisplayIndex(window_.get()) : 0;
    return index < 0 ? 0 : index;
}

bool SdlBackend::StripWanted(const Kit& kit) const {
    return ModeOf(kit.window) == Mode::Windowed && MenuHasTopItems(kit.menu);
}

bool SdlBackend::Init(Kit& kit, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + SDL_GetError();
        Close();
        return false;
    };
    if (!EnsureVideo())
        return fail("cannot open a display (run with --headless to play without a window)");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");

    stripShown_ = StripWanted(kit);
    int w = 0, h = 0;
    ClientSizeForScale(kit.backBuffer.w, kit.backBuffer.h, kit.window.scaleX, kit.window.scaleY,
                       StripHeight(), &w, &h);
    int x = kit.window.posX < 0 ? int(SDL_WINDOWPOS_CENTERED) : kit.window.posX;
    int y = kit.window.posY < 0 ? int(SDL_WINDOWPOS_CENTERED) : kit.window.posY;
    Uint32 flags = SDL_WINDOW_HIDDEN | (kit.window.resizable ? SDL_WINDOW_RESIZABLE : 0);
    window_.reset(SDL_CreateWindow(kit.window.caption.c_str(), x, y, w, h, flags));
    if (!window_) return fail("cannot create the window");

    Uint32 vsync = config_.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, vsync));
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) return fail("cannot create a renderer for the window");
    SDL_RendererInfo info{};
    vsyncClaimed_ = SDL_GetRendererInfo(renderer_.get(), &info) == 0 &&
                    (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    refreshHz_ = RefreshHz();

    applied_ = kit.window;
    mode_ = Mode::Windowed;
    appliedBbW_ = kit.backBuffer.w;
    appliedBbH_ = kit.backBuffer.h;
    requested_.assign(1, {w, h});
    // Full screen and the other settings are put into effect by the first
    // pump or present, before the window is shown.
    kit.window.dirty = true;
    kit.input.active = true;
    SDL_StartTextInput();
    return true;
}

// ---------------------------------------------------------------------------
// Window settings

void SdlBackend::RequestClientSize(int w, int h) {
    SDL_SetWindowSize(window_.get(), w, h);
    requested_.push_back({w, h});
    while (requested_.size() > 4) requested_.pop_front();
}

void SdlBackend::ApplyWindow(Kit& kit) {
    bool strip = StripWanted(kit);
    bool bbChanged = kit.backBuffer.w != appliedBbW_ || kit.backBuffer.h != appliedBbH_;
    if (!kit.window.dirty && strip == stripShown_ && !bbChanged) return;
    const WindowSettings& want = kit.window;
    SDL_Window* win = window_.get();
    stripShown_ = strip;

    if (want.caption != applied_.caption) SDL_SetWindowTitle(win, want.caption.c_str());
    if (want.showMouse != applied_.showMouse) SDL_ShowCursor(want.showMouse ? SDL_ENABLE : SDL_DISABLE);

    int cw = 0, ch = 0;
    ClientSizeForScale(kit.backBuffer.w, kit.backBuffer.h, want.scaleX, want.scaleY, StripHeight(), &cw,
                       &ch);
    auto place = [&](bool centre) {
        int display = DisplayIndex();
        int x = centre || want.posX < 0 ? int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)) : want.posX;
        int y = centre || want.posY < 0 ? int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)) : want.posY;
        SDL_SetWindowPosition(win, x, y);
    };

    Mode mode = ModeOf(want);
    bool coversDisplay = mode != Mode::Windowed && mode_ != Mode::Windowed;
    if (mode != mode_ && !coversDisplay) {
        modeChangedAt_ = SDL_GetTicks64();
        switch (mode) {
        case Mode::FullScreen:
        case Mode::DesktopSized:
            // Both cover the display with a borderless window at the
            // desktop's own resolution; the picture is scaled into it.
            // (Window managers honour this far more reliably than a plain
            // borderless window moved and sized to the display.)
            SDL_SetWindowFullscreen(win, SDL_WINDOW_FULLSCREEN_DESKTOP);
            break;
        case Mode::Windowed:
            SDL_SetWindowFullscreen(win, 0);
            SDL_SetWindowResizable(win, want.resizable ? SDL_TRUE : SDL_FALSE);
            RequestClientSize(cw, ch);
            place(true);
            break;
        }
        refreshHz_ = RefreshHz();
    } else if (mode == Mode::Windowed) {
        if (want.resizable != applied_.resizable)
            SDL_SetWindowResizable(win, want.resizable ? SDL_TRUE : SDL_FALSE);
        int nowW = 0, nowH = 0;
        SDL_GetWindowSize(win, &nowW, &nowH);
        if (nowW != cw || nowH != ch) RequestClientSize(cw, ch);
        if (want.posX != applied_.posX || want.posY != applied_.posY) place(false);
    }

    applied_ = want;
    mode_ = mode;
    appliedBbW_ = kit.backBuffer.w;
    appliedBbH_ = kit.backBuffer.h;
    kit.window.dirty = false;
}

void SdlBackend::OnSizeChanged(Kit& kit, int w, int h) {
    if (mode_ != Mode::Windowed || kit.window.dirty) return;
    if (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) return;
    if (SDL_GetTicks64() - modeChangedAt_ < kModeSettleMs) return;
    for (const auto& r : requested_)
        if (r.first == w && r.second == h) return;
    // The user (or the window manager) resized the window: the game is now
    // shown at a new scale, which the engine reads and may answer.
    double sx = 1.0, sy = 1.0;
    ScaleForClientSize(w, h, StripHeight(), kit.backBuffer.w, kit.backBuffer.h, &sx, &sy);
    kit.window.scaleX = applied_.scaleX = sx;
    kit.window.scaleY = applied_.scaleY = sy;
    requested_.assign(1, {w, h});
}

// ---------------------------------------------------------------------------
// Events

void SdlBackend::OutputSize(int* w, int* h) const {
    *w = *h = 0;
    if (renderer_) SDL_GetRendererOutputSize(renderer_.get(), w, h);
}

void SdlBackend::ToOutput(int wx, int wy, int* ox, int* oy) const {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(window_.get(), &ww, &wh);
    OutputSize(&ow, &oh);
    *ox = ww > 0 && ow > 0 ? static_cast<int>(int64_t(wx) * ow / ww) : wx;
    *oy = wh > 0 && oh > 0 ? static_cast<int>(int64_t(wy) * oh / wh) : wy;
}

void SdlBackend::MoveGameMouse(Kit& kit, int ox, int oy) const {
    int ow = 0, oh = 0;
    OutputSize(&ow, &oh);
    ViewRect picture = PictureRect(ow, oh, StripHeight(), kit.backBuffer.w, kit.backBuffer.h);
    WindowToBackBuffer(picture, kit.backBuffer.w, kit.backBuffer.h, ox, oy, &kit.input.mouseX,
                       &kit.input.mouseY);
}

void SdlBackend::HandleEvent(Kit& kit, const SDL_Event& e) {
    int outW = 0, outH = 0;
    OutputSize(&outW, &outH);
    switch (e.type) {
    case SDL_QUIT: kit.input.quit = true; break;
    case SDL_WINDOWEVENT:
        if (e.window.windowID != SDL_GetWindowID(window_.get())) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: kit.input.quit = true; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: kit.input.active = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Key releases that happen elsewhere never arrive.
            kit.input.active = false;
            latch_.ReleaseAll(kit.input);
            strip_.Close();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: OnSizeChanged(kit, e.window.data1, e.window.data2); break;
        case SDL_WINDOWEVENT_LEAVE:
            // The pointer left: no item stays highlighted under it.
            if (stripShown_) strip_.MouseMove(kit.menu, outW, -1, -1);
            break;
        default: break;
        }
        break;
    case SDL_KEYDOWN: {
        int key = KeyFromScancode(e.key.keysym.scancode);
        if (key == 0) break;
        if (stripShown_ && strip_.KeyDown(kit.menu, key)) break;
        if (!e.key.repeat) latch_.PressKey(kit.input, key);
        break;
    }
    case SDL_KEYUP: {
        int key = KeyFromScancode(e.key.keysym.scancode);
        if (key == 0) break;
        if (stripShown_) strip_.KeyUp(kit.menu, key);
        latch_.ReleaseKey(kit.input, key);
        break;
    }
    case SDL_MOUSEMOTION: {
        int x = 0, y = 0;
        ToOutput(e.motion.x, e.motion.y, &x, &y);
        if (stripShown_ && strip_.MouseMove(kit.menu, outW, x, y)) break;
        MoveGameMouse(kit, x, y);
        break;
    }
    case SDL_MOUSEBUTTONDOWN: {
        int x = 0, y = 0;
        ToOutput(e.button.x, e.button.y, &x, &y);
        if (stripShown_ && strip_.MouseDown(kit.menu, outW, x, y, e.button.button == SDL_BUTTON_LEFT)) break;
        MoveGameMouse(kit, x, y);
        if (int bit = ButtonBit(e.button.button)) latch_.PressButton(kit.input, bit);
        break;
    }
    case SDL_MOUSEBUTTONUP: {
        int x = 0, y = 0;
        ToOutput(e.button.x, e.button.y, &x, &y);
        bool menuTook =
            stripShown_ && strip_.MouseUp(kit.menu, outW, x, y, e.button.button == SDL_BUTTON_LEFT);
        if (!menuTook) MoveGameMouse(kit, x, y);
        // A release always reaches the game, or its button would stay held.
        if (int bit = ButtonBit(e.button.button)) latch_.ReleaseButton(kit.input, bit);
        break;
    }
    case SDL_MOUSEWHEEL: {
        int mx = 0, my = 0, x = 0, y = 0;
        SDL_GetMouseState(&mx, &my);
        ToOutput(mx, my, &x, &y);
        if (stripShown_ && (strip_.Active() || strip_.Covers(kit.menu, outW, x, y))) break;
        float notches = e.wheel.preciseY;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        // Smooth-scrolling devices send fractions; whole notches reach the game.
        wheelRest_ += notches;
        int whole = static_cast<int>(wheelRest_);
        wheelRest_ -= static_cast<float>(whole);
        kit.input.wheel += whole;
        break;
    }
    case SDL_DROPFILE:
        if (e.drop.file) {
            kit.input.drops.emplace_back(e.drop.file);
            SDL_free(e.drop.file);
        }
        break;
    case SDL_DROPTEXT: SDL_free(e.drop.file); break;
    case SDL_TEXTINPUT:
        if (!(stripShown_ && strip_.Active())) {
            std::string& text = kit.input.textInput;
            text += e.text.text;
            // Nobody may be taking the text: keep only the latest typing,
            // cut at a character boundary.
            if (text.size() > kTextInputKeep) {
                size_t cut = text.size() - kTextInputKeep;
                while (cut < text.size() && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) ++cut;
                text.erase(0, cut);
            }
        }
        break;
    case SDL_RENDER_DEVICE_RESET:
        // The textures went with the device; they are made again on the
        // next present. Our images live in memory and are unaffected.
        picture_.reset();
        stripTexture_.reset();
        dropTexture_.reset();
        stripDrawn_.clear();
        break;
    default: break;
    }
}

bool SdlBackend::Pump(Kit& kit) {
    if (!window_) return !kit.input.quit;
    latch_.NextPump(kit.input);
    strip_.Sync(kit.menu);
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(kit, e);
    ApplyWindow(kit);
    return !kit.input.quit;
}

void SdlBackend::WarpMouse(Kit& kit, int x, int y) {
    if (!window_) return;
    int ow = 0, oh = 0, ww = 0, wh = 0;
    OutputSize(&ow, &oh);
    SDL_GetWindowSize(window_.get(), &ww, &wh);
    ViewRect picture = PictureRect(ow, oh, StripHeight(), kit.backBuffer.w, kit.backBuffer.h);
    int ox = 0, oy = 0;
    BackBufferToWindow(picture, kit.backBuffer.w, kit.backBuffer.h, x, y, &ox, &oy);
    int wx = ow > 0 ? static_cast<int>(int64_t(ox) * ww / ow) : ox;
    int wy = oh > 0 ? static_cast<int>(int64_t(oy) * wh / oh) : oy;
    SDL_WarpMouseInWindow(window_.get(), wx, wy);
}

// ---------------------------------------------------------------------------
// Presenting

void SdlBackend::DrawMenu(Kit& kit, int outW) {
    MenuLayout layout = strip_.Layout(kit.menu, outW);
    // Draw the strip again only when something it shows changed.
    std::string state = std::to_string(outW) + ',' + std::to_string(strip_.Open()) + ',' +
                        std::to_string(strip_.Hot()) + ',' + std::to_string(strip_.DropHot());
    for (const auto& m : kit.menu) state += '\x1e' + m.parent + '\x1f' + m.name + (m.enabled ? "1" : "0");
    if (state != stripDrawn_ || !stripTexture_ || (layout.open >= 0 && !dropTexture_)) {
        stripDrawn_.clear();
        stripPixels_.assign(size_t(outW) * kMenuStripHeight, 0);
        MenuCanvas canvas{stripPixels_.data(), outW, kMenuStripHeight, outW};
        DrawMenuStrip(canvas, kit.menu, layout, strip_, text_);
        if (!EnsureTexture(renderer_.get(), stripTexture_, &stripTexW_, &stripTexH_, outW, kMenuStripHeight))
            return;
        SDL_UpdateTexture(stripTexture_.get(), nullptr, stripPixels_.data(), outW * 4);
        dropBox_ = layout.dropBox;
        if (layout.open >= 0 && dropBox_.w > 0 && dropBox_.h > 0) {
            dropPixels_.assign(size_t(dropBox_.w) * dropBox_.h, 0);
            MenuCanvas drop{dropPixels_.data(), dropBox_.w, dropBox_.h, dropBox_.w};
            DrawMenuDrop(drop, kit.menu, layout, strip_, text_);
            if (!EnsureTexture(renderer_.get(), dropTexture_, &dropTexW_, &dropTexH_, dropBox_.w, dropBox_.h))
                return;
            SDL_UpdateTexture(dropTexture_.get(), nullptr, dropPixels_.data(), dropBox_.w * 4);
        }
        stripDrawn_ = std::move(state);
    }
    SDL_Rect stripRect{0, 0, outW, kMenuStripHeight};
    SDL_RenderCopy(renderer_.get(), stripTexture_.get(), nullptr, &stripRect);
    if (layout.open >= 0 && dropTexture_) {
        SDL_Rect dropRect{dropBox_.x, dropBox_.y, dropBox_.w, dropBox_.h};
        SDL_RenderCopy(renderer_.get(), dropTexture_.get(), nullptr, &dropRect);
    }
}

void SdlBackend::Present(Kit& kit) {
    if (!window_ || !renderer_) {
        Pace();
        return;
    }
    ApplyWindow(kit);
    if (!shown_) {
        SDL_ShowWindow(window_.get());
        shown_ = true;
    }
    SDL_Renderer* r = renderer_.get();
    const Image& bb = kit.backBuffer;
    bool havePicture = bb.w > 0 && bb.h > 0 &&
                       EnsureTexture(r, picture_, &pictureW_, &pictureH_, bb.w, bb.h);
    if (havePicture) SDL_UpdateTexture(picture_.get(), nullptr, bb.data.data(), bb.pitch);

    int ow = 0, oh = 0;
    OutputSize(&ow, &oh);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    ViewRect picture = PictureRect(ow, oh, StripHeight(), bb.w, bb.h);
    if (havePicture && picture.w > 0 && picture.h > 0) {
        SDL_Rect dst{picture.x, picture.y, picture.w, picture.h};
        SDL_RenderCopy(r, picture_.get(), nullptr, &dst);
    }
    if (stripShown_ && ow > 0) DrawMenu(kit, ow);
    SDL_RenderPresent(r);
    Pace();
}

void SdlBackend::Pace() {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    uint64_t now = SDL_GetPerformanceCounter();
    bool useVsync = vsyncClaimed_ && vsyncWorks_ && window_ && refreshHz_ <= 61;
    if (useVsync) {
        // Presenting waited for the display; make sure that it really did.
        if (lastPresent_ != 0 && (now - lastPresent_) * refreshHz_ * 2 < freq) {
            if (++fastFrames_ >= kFastFramesBeforeNoVsync) vsyncWorks_ = false;
        } else {
            fastFrames_ = 0;
        }
        lastPresent_ = now;
        nextDeadline_ = 0;
        return;
    }
    // Without a usable vsync, or on displays faster than 60 Hz, hold the
    // loop at 60 frames a second: the engine counts time in 16 ms frames.
    const uint64_t period = freq / 60;
    if (nextDeadline_ == 0) nextDeadline_ = now;
    nextDeadline_ += period;
    if (now < nextDeadline_) {
        auto ms = static_cast<Uint32>((nextDeadline_ - now) * 1000 / freq);
        if (ms > 0) SDL_Delay(ms);
    } else if (now - nextDeadline_ > period) {
        // Far behind (a long frame): start counting again from now rather
        // than hurrying through frames.
        nextDeadline_ = now;
    }
    lastPresent_ = SDL_GetPerformanceCounter();
}

// ---------------------------------------------------------------------------
// Display facts

void SdlBackend::DesktopSize(int* w, int* h) {
    *w = config_.headlessDesktopWidth;
    *h = config_.headlessDesktopHeight;
    SDL_DisplayMode mode{};
    if (EnsureVideo() && SDL_GetDesktopDisplayMode(DisplayIndex(), &mode) == 0 && mode.w > 0 && mode.h > 0) {
        *w = mode.w;
        *h = mode.h;
    }
}

int SdlBackend::WorkAreaHeight() {
    SDL_Rect usable{0, 0, 0, 0};
    if (EnsureVideo() && SDL_GetDisplayUsableBounds(DisplayIndex(), &usable) == 0 && usable.h > 0)
        return usable.h;
    int w = 0, h = 0;
    DesktopSize(&w, &h);
    return h;
}

int SdlBackend::RefreshHz() {
    SDL_DisplayMode mode{};
    if (EnsureVideo() && SDL_GetCurrentDisplayMode(DisplayIndex(), &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 60;
}

// The logical resolution the games are laid out for. SDL reports the
// physical density of the panel, which would change the size of text the
// games size in points; every screen is treated as 96 dots per inch, the
// same as a headless run.
int SdlBackend::Dpi() { return 96; }

}  // namespace

std::unique_ptr<Backend> MakeSdlBackend(const KitConfig& config) {
    return std::make_unique<SdlBackend>(config);
}

}  // namespace kove
