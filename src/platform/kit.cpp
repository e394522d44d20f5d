// Kit lifecycle, window settings, clock and input state. The backend (a
// window or headless) fills the input state and presents the back buffer;
// everything here is the same for both.
#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/kit_internal.h"
#include "platform/movie.h"

namespace kove {

// Keeps the state a game reaches through its kit handle: a backend chosen at creation, headless or
// windowed, pumps input into kit.input, presents kit.backBuffer and supplies the clock, while the
// window setters here only record values and mark window.dirty. A frame is read with
// KitProcessMessages and ended with KitFlip, which also advances movies, sound and the present
// hook. KitEnd runs from the handle's deleter. Menu items sit in a flat list linked by parent
// name, and a choice made with KitMenuChoose is reported once by KitMenuItemSelected.
std::unique_ptr<Kit, void (*)(Kit*)> KitCreate(const KitConfig& config, std::string* error) {
    // Stops sound, and shuts the backend down only if KitInit succeeded, before freeing the Kit.
    auto deleter = [](Kit* k) {
        if (k) {
            KitEnd(*k);
            delete k;
        }
    };
    std::unique_ptr<Kit, void (*)(Kit*)> kit(new Kit, deleter);
    kit->config = config;
    // Only the headless backend is given the error string; a windowed backend that fails leaves
    // *error as it was.
    if (config.headless) {
        kit->backend = MakeHeadlessBackend(config, error);
    } else {
        kit->backend = MakeSdlBackend(config);
    }
    // Returning a fresh null handle destroys `kit`, whose deleter runs KitEnd on a kit never
    // initialised, so only sound is stopped.
    if (!kit->backend) return {nullptr, deleter};
    // A back buffer exists from the start so drawing before KitInit is safe.
    MakeImage(kit->backBuffer, kit->window.width, kit->window.height, KitPixelFormat::XRGB);
    return kit;
}

int KitInit(Kit& kit) {
    // A second call returns 0 without touching the backend again.
    if (kit.initialised) return 0;
    if (!kit.backend) return -1;
    std::string error;
    if (!kit.backend->Init(kit, &error)) {
        // An Init failure without text keeps any earlier initError.
        if (!error.empty()) kit.initError = error;
        return -1;
    }
    // Headless, sound runs from the first frame (and --audio-out opens now).
    if (kit.backend->Headless() && !KitStartSound(kit, &error)) {
        kit.initError = error;
        // Needed here because `initialised` is still false, so KitEnd would not shut the backend
        // down.
        kit.backend->Shutdown(kit);
        return -1;
    }
    kit.initialised = true;
    kit.window.dirty = true;
    // Read what is already held (a key held while the game starts counts).
    kit.backend->Pump(kit);
    return 0;
}

const std::string& KitInitError(Kit& kit) { return kit.initError; }

void KitEnd(Kit& kit) {
    KitStopAllSound(kit);
    if (kit.initialised && kit.backend) kit.backend->Shutdown(kit);
    kit.initialised = false;
}

int KitProcessMessages(Kit& kit) {
    if (!kit.backend) return -1;
    // quit is never cleared in this file, so once Pump fails or a hook refuses, every later call
    // returns -1.
    if (!kit.backend->Pump(kit)) kit.input.quit = true;
    return kit.input.quit ? -1 : 0;
}

void KitFlip(Kit& kit) {
    if (kit.backend) kit.backend->Present(kit);
    MovieUpdateAll(kit);  // the frames due at the new clock reading
    // Post-increment: sound and the hook get the count before this present, so the first flip
    // reports frame 0.
    long long frame = static_cast<long long>(kit.framesPresented++);
    KitSoundAfterPresent(kit, frame);
    // A hook returning false only raises quit; the game sees it at its next KitProcessMessages.
    if (kit.presentHook && !kit.presentHook(frame)) kit.input.quit = true;
}

long long KitPresentedFrames(Kit& kit) { return static_cast<long long>(kit.framesPresented); }

void KitSetPresentHook(Kit& kit, std::function<bool(long long)> hook) {
    kit.presentHook = std::move(hook);
}


int KitSetScreenMode(Kit& kit, int w, int h, int bitsPerPixel, int) {
    // bitsPerPixel is only checked; the back buffer is 32-bit XRGB either way, and the last
    // argument is ignored.
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return -1;
    if (bitsPerPixel != 16 && bitsPerPixel != 32) return -1;
    // On failure the window size and dirty flag stay as they were.
    if (!MakeImage(kit.backBuffer, w, h, KitPixelFormat::XRGB)) return -1;
    // The back buffer starts opaque black.
    for (int y = 0; y < h; ++y) std::fill_n(kit.backBuffer.Row32(y), w, 0xFF000000u);
    kit.window.width = w;
    kit.window.height = h;
    kit.window.dirty = true;
    return 0;
}

int KitSetWindowed(Kit& kit, int windowed) {
    kit.window.windowed = windowed != 0;
    // Turning windowed on clears desktop sizing, and KitSetDesktopSized turns windowed on;
    // switching either off leaves the other unchanged.
    if (kit.window.windowed) kit.window.desktopSized = false;
    kit.window.dirty = true;
    return 0;
}

int KitSetDesktopSized(Kit& kit, int enable) {
    kit.window.desktopSized = enable != 0;
    if (kit.window.desktopSized) kit.window.windowed = true;
    kit.window.dirty = true;
    return 0;
}

void KitSetWindowResizable(Kit& kit, int enable, int fitToScreen) {
    kit.window.resizable = enable != 0;
    kit.window.fitToScreen = fitToScreen != 0;
    kit.window.dirty = true;
}

void KitSetWindowScale(Kit& kit, double x, double y) {
    // NaN, zero, negatives and infinities fail these tests; y falls back to x, so (2, NaN) gives 2
    // and 2.
    if (!(x > 0.0) || !std::isfinite(x)) x = 1.0;
    if (!(y > 0.0) || !std::isfinite(y)) y = x;
    kit.window.scaleX = x;
    kit.window.scaleY = y;
    kit.window.dirty = true;
}

void KitGetWindowScale(Kit& kit, double* x, double* y) {
    // Fullscreen reports 1 by 1 while keeping the stored scale for windowed mode.
    bool full = !kit.window.windowed;
    if (x) *x = full ? 1.0 : kit.window.scaleX;
    if (y) *y = full ? 1.0 : kit.window.scaleY;
}

void KitSetWindowCaption(Kit& kit, const std::string& utf8Caption) {
    kit.window.caption = utf8Caption;
    kit.window.dirty = true;
}


int KitSetWindowStyle(Kit& kit, int style) {
    // Styles 0 to 11 are accepted; anything else leaves the style unchanged.
    if (style < 0 || style > 11) return -1;
    kit.window.style = style;
    kit.window.dirty = true;
    return 0;
}

void KitSetWindowPosition(Kit& kit, int x, int y) {
    kit.window.posX = x;
    kit.window.posY = y;
    kit.window.dirty = true;
}

// Neither of these setters marks the window dirty.
void KitSetBackgroundRun(Kit& kit, int flag) { kit.window.backgroundRun = flag != 0; }
void KitSetArchiveExtension(Kit& kit, const std::string& ext) { kit.archiveExtension = ext; }
const std::string& KitArchiveExtension(Kit& kit) { return kit.archiveExtension; }

void KitShowMouse(Kit& kit, int show) {
    kit.window.showMouse = show != 0;
    kit.window.dirty = true;
}

int KitIsWindowActive(Kit& kit) { return kit.input.active ? 1 : 0; }
int KitIsHeadless(Kit& kit) { return kit.backend && kit.backend->Headless() ? 1 : 0; }

void KitDesktopSize(Kit& kit, int* w, int* h) {
    // The configured headless size is the fallback when there is no backend.
    int dw = kit.config.headlessDesktopWidth, dh = kit.config.headlessDesktopHeight;
    if (kit.backend) kit.backend->DesktopSize(&dw, &dh);
    if (w) *w = dw;
    if (h) *h = dh;
}

int KitWorkAreaHeight(Kit& kit) {
    return kit.backend ? kit.backend->WorkAreaHeight() : kit.config.headlessDesktopHeight;
}
// Without a backend these report 60 Hz and 96 dpi.
int KitDisplayRefreshHz(Kit& kit) { return kit.backend ? kit.backend->RefreshHz() : 60; }
int KitScreenDpi(Kit& kit) { return kit.backend ? kit.backend->Dpi() : 96; }

// ---------------------------------------------------------------------------
// Clock

int KitNowMs(Kit& kit) {
    uint32_t ms = kit.backend ? kit.backend->NowMs(kit) : 0;
    // Masked to 31 bits so the result is never negative; differences must go through KitMsDiff to
    // survive the wrap.
    return static_cast<int>(ms & 0x7FFFFFFFu);
}

int KitMsDiff(int later, int earlier) {
    // Differences on a 31-bit clock: take the low 31 bits of the difference
    // and read values of 2^30 and above as negative.
    uint32_t d = (static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier)) & 0x7FFFFFFFu;
    // Example: later 0, earlier 10 gives 0x7FFFFFF6, which is at least 2^30, so the result is -10;
    // later 5, earlier 0x7FFFFFFE gives 7 across the wrap.
    return d >= 0x40000000u ? static_cast<int>(d) - 0x80000000 : static_cast<int>(d);
}

void KitLocalDateTime(Kit& kit, KitDateTime* rec) {
    if (!rec) return;
    if (kit.backend && kit.backend->Headless()) {
        // Headless runs are reproducible: a fixed date, moving with the
        // virtual clock.
        int s = KitNowMs(kit) / 1000;
        *rec = KitDateTime{2000, 1, 1, (s / 3600) % 24, (s / 60) % 60, s % 60};
        return;
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    rec->year = tm.tm_year + 1900;
    rec->month = tm.tm_mon + 1;
    rec->day = tm.tm_mday;
    rec->hour = tm.tm_hour;
    rec->minute = tm.tm_min;
    rec->second = tm.tm_sec;
}

// ---------------------------------------------------------------------------
// Input

int KitKeyDown(Kit& kit, int keyCode) {
    // Codes outside 0 to 255 read as up, never past the key table.
    if (keyCode < 0 || keyCode > 255) return 0;
    return kit.input.keys[keyCode] ? 1 : 0;
}

void KitAllKeys(Kit& kit, uint8_t buf[256]) {
    for (int i = 0; i < 256; ++i) buf[i] = kit.input.keys[i] ? 1 : 0;
}

int KitMouseButtons(Kit& kit) { return kit.input.buttons; }

void KitMousePos(Kit& kit, int* x, int* y) {
    if (x) *x = kit.input.mouseX;
    if (y) *y = kit.input.mouseY;
}

void KitSetMousePos(Kit& kit, int x, int y) {
    kit.input.mouseX = x;
    kit.input.mouseY = y;
    if (kit.backend) kit.backend->WarpMouse(kit, x, y);
}

int KitWheelDelta(Kit& kit, int reset) {
    int d = kit.input.wheel;
    if (reset) kit.input.wheel = 0;
    return d;
}

int KitWaitKey(Kit& kit) {
    uint8_t before[256];
    KitAllKeys(kit, before);
    for (;;) {
        if (KitProcessMessages(kit) < 0) return -1;
        // Only a key newly down since the snapshot counts; code 0 is never returned.
        for (int i = 1; i < 256; ++i)
            if (kit.input.keys[i] && !before[i]) return i;
        // Re-snapshotting makes a key released and pressed again count as new.
        KitAllKeys(kit, before);
        // Headless with nothing left to feed, waiting could never end, so it returns -1; the
        // backend exists because KitProcessMessages succeeded.
        if (kit.backend->Headless() && !kit.backend->HasPendingInput(kit)) return -1;
        // Flipping each round keeps frames, movies and sound advancing while waiting.
        KitFlip(kit);
    }
}

int KitDropCount(Kit& kit) { return static_cast<int>(kit.input.drops.size()); }

int KitDropPop(Kit& kit, std::string* path) {
    if (kit.input.drops.empty()) return -1;
    // Paths come from the back, so the last one added is returned first.
    if (path) *path = kit.input.drops.back();
    kit.input.drops.pop_back();
    return 0;
}

void KitDropListClear(Kit& kit) { kit.input.drops.clear(); }

// ---------------------------------------------------------------------------
// Window menu

static MenuItem* FindMenuItem(Kit& kit, const std::string& name) {
    for (auto& m : kit.menu)
        if (m.name == name) return &m;
    return nullptr;
}

void KitMenuAddItem(Kit& kit, const std::string& parentName, const std::string& itemName) {
    // Names are unique across the whole menu, and a parent must already exist; an empty parent
    // means top level.
    if (itemName.empty() || FindMenuItem(kit, itemName)) return;
    if (!parentName.empty() && !FindMenuItem(kit, parentName)) return;
    kit.menu.push_back(MenuItem{parentName, itemName, true, false});
}

void KitMenuDeleteItem(Kit& kit, const std::string& itemName) {
    // Deleting an item deletes its children too.
    std::vector<std::string> doomed{itemName};
    for (size_t i = 0; i < doomed.size(); ++i)
        for (auto& m : kit.menu)
            if (m.parent == doomed[i]) doomed.push_back(m.name);
    std::erase_if(kit.menu, [&](const MenuItem& m) {
        return std::find(doomed.begin(), doomed.end(), m.name) != doomed.end();
    });
}

void KitMenuItemEnable(Kit& kit, const std::string& itemName, int enabled) {
    if (auto* m = FindMenuItem(kit, itemName)) m->enabled = enabled != 0;
}

int KitMenuItemSelected(Kit& kit, const std::string& itemName) {
    auto* m = FindMenuItem(kit, itemName);
    // Reading a choice clears it, so each choice is reported once.
    if (!m || !m->chosen) return 0;
    m->chosen = false;
    return 1;
}

void KitMenuReset(Kit& kit) { kit.menu.clear(); }
bool KitMenuHasItem(Kit& kit, const std::string& itemName) { return FindMenuItem(kit, itemName); }
bool KitMenuItemEnabled(Kit& kit, const std::string& itemName) {
    auto* m = FindMenuItem(kit, itemName);
    return m && m->enabled;
}

bool KitMenuChoose(Kit& kit, const std::string& itemName) {
    auto* m = FindMenuItem(kit, itemName);
    // Disabled or unknown items cannot be chosen.
    if (!m || !m->enabled) return false;
    m->chosen = true;
    return true;
}

}  // namespace kove
