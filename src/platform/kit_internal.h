// The kit's own state, seen only by src/platform. Everything above the
// platform layer uses kit.h.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/font.h"
#include "platform/kit.h"

namespace kove {

// One surface: a soft image, a graph image or the back buffer.
// 32-bit pixels are 0xAARRGGBB (bytes B, G, R, A); Pal8 rows are padded to 4
// bytes and `palette` holds 0xAARRGGBB entries.
struct Image {
    int w = 0, h = 0;
    int pitch = 0;  // bytes per row
    KitPixelFormat format = KitPixelFormat::ARGB;
    std::vector<uint8_t> data;
    std::array<uint32_t, 256> palette{};
    bool isRule = false;  // made by KitCreateRuleImageFromSoft: brightness in the low byte

    uint32_t* Row32(int y) { return reinterpret_cast<uint32_t*>(data.data() + size_t(y) * pitch); }
    const uint32_t* Row32(int y) const {
        return reinterpret_cast<const uint32_t*>(data.data() + size_t(y) * pitch);
    }
    uint8_t* Row8(int y) { return data.data() + size_t(y) * pitch; }
    const uint8_t* Row8(int y) const { return data.data() + size_t(y) * pitch; }
};

// Makes an image of the given size and format, zero-filled. False (and an
// empty image) when the size is not positive or the pixels would exceed
// the kit's limit.
bool MakeImage(Image& img, int w, int h, KitPixelFormat format);
constexpr int kMaxImageSide = 16384;

// Images by handle, of one kind (KitGraphHandle or KitSoftImageHandle).
// Handles count up from 1 and are never reused; this is where a number
// becomes a handle.
template <typename Handle>
struct ImageTable {
    std::map<Handle, std::unique_ptr<Image>> images;
    int next = 1;
    Handle Add(std::unique_ptr<Image> img) {
        const Handle h{next++};
        images[h] = std::move(img);
        return h;
    }
    Image* Get(Handle h) {
        auto it = images.find(h);
        return it == images.end() ? nullptr : it->second.get();
    }
    void Remove(Handle h) { images.erase(h); }
};

struct DrawState {
    KitGraphHandle target = kKitBackBuffer;
    BlendMode blendMode = BlendMode::None;
    int opacity = 255;
    int brightR = 255, brightG = 255, brightB = 255;
    int filterMode = 0;  // 0 nearest, 1 bilinear
};

struct MenuItem {
    std::string parent;
    std::string name;
    bool enabled = true;
    bool chosen = false;
};

struct InputState {
    std::array<uint8_t, 256> keys{};
    int buttons = 0;
    int mouseX = 0, mouseY = 0;  // back-buffer pixels
    int wheel = 0;
    bool active = true;
    bool quit = false;
    std::deque<std::string> drops;
    std::string textInput;  // UTF-8 text typed since it was last taken
};

struct WindowSettings {
    int width = 640, height = 480;  // back buffer
    bool windowed = true;
    bool desktopSized = false;
    bool resizable = true;
    bool fitToScreen = true;
    double scaleX = 1.0, scaleY = 1.0;
    std::string caption;
    int style = 0;
    int posX = -1, posY = -1;  // -1: centred
    bool showMouse = true;
    bool backgroundRun = true;
    bool dirty = true;  // changed since the backend last applied it
};

struct Kit;
struct MovieSet;  // movie.cpp
struct SoundSet;  // sound_set.h

// A backend: a window (SDL) or none (headless). It owns the presentation
// of the back buffer and the source of events and time.
class Backend {
public:
    virtual ~Backend() = default;
    virtual bool Init(Kit& kit, std::string* error) = 0;
    virtual void Shutdown(Kit& kit) = 0;
    // Reads pending events into kit.input; applies window settings when
    // they are dirty. Returns false once a close was requested.
    virtual bool Pump(Kit& kit) = 0;
    // Shows the back buffer and waits for the next frame.
    virtual void Present(Kit& kit) = 0;
    virtual uint32_t NowMs(Kit& kit) = 0;  // monotonic milliseconds
    virtual void WarpMouse(Kit& kit, int x, int y) = 0;
    virtual void DesktopSize(int* w, int* h) = 0;
    virtual int WorkAreaHeight() = 0;
    virtual int RefreshHz() = 0;
    virtual int Dpi() = 0;
    virtual bool Headless() const = 0;
    // Headless: whether scripted input remains (a window always has more).
    virtual bool HasPendingInput(Kit&) { return true; }
};

// Marks a window-menu item chosen (the backends call it when the user, or
// the input script, picks an item). False for unknown or disabled items.
bool KitMenuChoose(Kit& kit, const std::string& itemName);

// Sound hooks for the kit's lifecycle (kit_sound.cpp). KitStartSound makes
// the mixer and its sink now (headless: the --audio-out file too);
// KitSoundAfterPresent hands the sink each presented frame; KitStopAllSound
// closes the device and finishes the audio file.
bool KitStartSound(Kit& kit, std::string* error);
void KitSoundAfterPresent(Kit& kit, long long frame);
void KitStopAllSound(Kit& kit);

std::unique_ptr<Backend> MakeSdlBackend(const KitConfig& config);
// Parses the input script; null and *error on a bad line.
std::unique_ptr<Backend> MakeHeadlessBackend(const KitConfig& config, std::string* error);

struct Kit {
    KitConfig config;
    std::unique_ptr<Backend> backend;
    bool initialised = false;
    std::string initError;  // why KitInit failed

    Image backBuffer;
    ImageTable<KitSoftImageHandle> soft;
    ImageTable<KitGraphHandle> graph;
    DrawState draw;
    InputState input;
    WindowSettings window;
    std::vector<MenuItem> menu;
    std::string archiveExtension;
    uint64_t framesPresented = 0;
    // Open movies by graph handle (made on first use; see movie.h).
    std::shared_ptr<MovieSet> movies;
    // The mixer and its sink (made on first use; see sound_set.h).
    std::shared_ptr<SoundSet> sound;
    std::function<bool(long long)> presentHook;

    // The default font (opened on first use).
    std::unique_ptr<FontFace> defaultFont;
    int defaultFontSize = 16;
    bool defaultFontFailed = false;

    // The surface draws go to: the back buffer or a graph image (null if
    // the target handle was deleted).
    Image* Target();
};

}  // namespace kove
