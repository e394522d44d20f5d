// The kit: everything the engine asks of the operating system.
//
// Windows, input, the clock, CPU images ("soft images"), images that are
// drawn ("graph images"), drawing with blend modes and rule images, image
// files, and the window menu. Both kinds of image are our own BGRA surfaces
// in memory; every draw is one of our own pixel kernels, so a window and a
// headless run produce the same pixels.
//
// Every operation takes the Kit it works on as its first argument; there is
// no hidden global, so a test can make as many kits as it likes.
//
// Images are named by handles of two kinds, one for graph images and one
// for soft images. Each kind is its own type: neither converts to the
// other nor from a plain number, so a soft image cannot be passed where a
// graph is wanted and a number cannot be passed where either is wanted.
// Each kind has a "none" value (kKitNoGraph, kKitNoSoftImage), the graph
// kind also names the back buffer as a draw target (kKitBackBuffer), and a
// handle is never reused while the process lives. Handles are ordered (they
// can key a std::map); KitHandleNumber gives the number behind one (-1 for
// none, -2 for the back buffer), and they print as that number. State that
// frees an image itself holds it in an OwnedGraph or OwnedSoftImage
// (platform/owned_image.h).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace kove {

struct Kit;

enum class KitGraphHandle : int {};
enum class KitSoftImageHandle : int {};

inline constexpr KitGraphHandle kKitNoGraph{-1};
inline constexpr KitSoftImageHandle kKitNoSoftImage{-1};
// Render target meaning "the back buffer" for KitSetDrawTarget.
inline constexpr KitGraphHandle kKitBackBuffer{-2};

constexpr int KitHandleNumber(KitGraphHandle graph) { return static_cast<int>(graph); }
constexpr int KitHandleNumber(KitSoftImageHandle soft) { return static_cast<int>(soft); }
std::ostream& operator<<(std::ostream& out, KitGraphHandle graph);
std::ostream& operator<<(std::ostream& out, KitSoftImageHandle soft);

static_assert(!std::is_same_v<KitGraphHandle, KitSoftImageHandle>);
static_assert(!std::is_convertible_v<KitGraphHandle, KitSoftImageHandle> &&
              !std::is_convertible_v<KitSoftImageHandle, KitGraphHandle>);
static_assert(!std::is_convertible_v<int, KitGraphHandle> &&
              !std::is_convertible_v<int, KitSoftImageHandle>);
static_assert(!std::is_convertible_v<KitGraphHandle, int> &&
              !std::is_convertible_v<KitSoftImageHandle, int>);

// ---------------------------------------------------------------------------
// Creating a kit

struct KitConfig {
    bool headless = false;        // no window, virtual clock, scripted input
    std::string inputScriptText;  // headless: the input script (already read)
    std::string inputScriptName;  // its file name, for error messages
    bool vsync = true;
    // Headless desktop and work-area size (the window backend asks the
    // display instead).
    int headlessDesktopWidth = 1920;
    int headlessDesktopHeight = 1080;
    // Headless: a WAV file that gets every sample the mixer renders.
    std::string audioOutPath;
};

// Makes a kit with the backend the config asks for. Nothing is opened until
// KitInit. On a bad input script the error (naming the line) goes to *error
// and the result is null.
std::unique_ptr<Kit, void (*)(Kit*)> KitCreate(const KitConfig& config, std::string* error);

// ---------------------------------------------------------------------------
// Lifecycle and window (settings made before KitInit take effect at init)

int KitInit(Kit& kit);  // -1 on failure
const std::string& KitInitError(Kit& kit);  // why KitInit failed
void KitEnd(Kit& kit);
// Pumps window events into the input state; -1 once a close was requested.
int KitProcessMessages(Kit& kit);
// Presents the back buffer; paced by vsync in a window and by the virtual
// clock (16 ms a frame) headless.
void KitFlip(Kit& kit);
// Frames presented so far, which is also the number of the frame being
// made (from 0). Every frame number the player shows or takes — traces,
// screenshots, --frames, input scripts — is this one.
long long KitPresentedFrames(Kit& kit);

// Back-buffer size; bits per pixel 16 or 32 (both give 32-bit pixels here).
// 0 on success, -1 for sizes the kit refuses (0, negative, over 16384).
int KitSetScreenMode(Kit& kit, int w, int h, int bitsPerPixel, int refreshHz);
int KitSetWindowed(Kit& kit, int windowed);  // 1 windowed, 0 full screen
// Desktop-sized borderless window (the "maximised" screen mode).
int KitSetDesktopSized(Kit& kit, int enable);
void KitSetWindowResizable(Kit& kit, int enable, int fitToScreen);
void KitSetWindowScale(Kit& kit, double x, double y);
void KitGetWindowScale(Kit& kit, double* x, double* y);
void KitSetWindowCaption(Kit& kit, const std::string& utf8Caption);
int KitSetWindowStyle(Kit& kit, int style);  // 0..11, -1 out of range
void KitSetWindowPosition(Kit& kit, int x, int y);
void KitSetBackgroundRun(Kit& kit, int flag);
void KitSetArchiveExtension(Kit& kit, const std::string& ext);
const std::string& KitArchiveExtension(Kit& kit);
void KitShowMouse(Kit& kit, int show);
int KitIsWindowActive(Kit& kit);
int KitIsHeadless(Kit& kit);
// Size of the primary screen and the height of its work area.
void KitDesktopSize(Kit& kit, int* w, int* h);
int KitWorkAreaHeight(Kit& kit);
int KitDisplayRefreshHz(Kit& kit);
int KitScreenDpi(Kit& kit);

// ---------------------------------------------------------------------------
// Clock

// Milliseconds since an arbitrary origin, masked to 31 bits.
int KitNowMs(Kit& kit);
// later - earlier on the 31-bit clock, correct across the wrap (result in
// -2^30 .. 2^30-1).
int KitMsDiff(int later, int earlier);

struct KitDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
void KitLocalDateTime(Kit& kit, KitDateTime* rec);

// ---------------------------------------------------------------------------
// Input. Keys are set-1 scan codes, extended keys + 128:
// Esc 1, Enter 28, left Ctrl 29, right Ctrl 157, left Shift 42, right
// Shift 54, Space 57, Up 200, Page Up 201, Left 203, Right 205, Down 208,
// Page Down 209, ...

namespace key {
constexpr int Esc = 1, Backspace = 14, W = 17, R = 19, Enter = 28, LCtrl = 29, A = 30, S = 31;
constexpr int L = 38, LShift = 42, RShift = 54, Space = 57;
constexpr int F1 = 59, RCtrl = 157, NumEnter = 156, Home = 199, Up = 200, PageUp = 201;
constexpr int Left = 203, Right = 205, End = 207, Down = 208, PageDown = 209, Delete = 211;
}  // namespace key

int KitKeyDown(Kit& kit, int keyCode);
void KitAllKeys(Kit& kit, uint8_t buf[256]);
// The buttons held, one bit each.
constexpr int kKitMouseLeft = 1, kKitMouseRight = 2, kKitMouseMiddle = 4;
int KitMouseButtons(Kit& kit);  // kKitMouse… bits
void KitMousePos(Kit& kit, int* x, int* y);  // back-buffer pixels
void KitSetMousePos(Kit& kit, int x, int y);
int KitWheelDelta(Kit& kit, int reset);  // notches, positive away from the user
int KitWaitKey(Kit& kit);  // blocks until a key or close; the key code, -1 on close

// Files dropped on the window.
int KitDropCount(Kit& kit);
int KitDropPop(Kit& kit, std::string* path);  // 0 ok, -1 none
void KitDropListClear(Kit& kit);

// Window menu: items by name (UTF-8 text). A null/empty parent adds a top
// level item.
void KitMenuAddItem(Kit& kit, const std::string& parentName, const std::string& itemName);
void KitMenuDeleteItem(Kit& kit, const std::string& itemName);
void KitMenuItemEnable(Kit& kit, const std::string& itemName, int enabled);
int KitMenuItemSelected(Kit& kit, const std::string& itemName);  // 1 once after chosen
void KitMenuReset(Kit& kit);
bool KitMenuHasItem(Kit& kit, const std::string& itemName);
bool KitMenuItemEnabled(Kit& kit, const std::string& itemName);

// ---------------------------------------------------------------------------
// Soft images (CPU images). 32-bit pixels are bytes B, G, R, A in memory
// order (0xAARRGGBB as a uint32_t), rows top first, no padding; 8-bit
// palette images have rows padded to 4 bytes. Operations given
// kKitNoSoftImage, or a handle already deleted, do nothing (or fail).

enum class KitPixelFormat { ARGB, XRGB, Pal8 };

KitSoftImageHandle KitCreateSoftImageARGB(Kit& kit, int w, int h);
KitSoftImageHandle KitCreateSoftImageXRGB(Kit& kit, int w, int h);
KitSoftImageHandle KitCreateSoftImagePal8(Kit& kit, int w, int h);
void KitDeleteSoftImage(Kit& kit, KitSoftImageHandle soft);
int KitSoftImageSize(Kit& kit, KitSoftImageHandle soft, int* w, int* h);  // -1 bad handle
uint8_t* KitSoftImagePixels(Kit& kit, KitSoftImageHandle soft);  // null for a bad handle
int KitSoftImagePitch(Kit& kit, KitSoftImageHandle soft);  // bytes per row
KitPixelFormat KitSoftImageFormat(Kit& kit, KitSoftImageHandle soft);
void KitFillSoftImage(Kit& kit, KitSoftImageHandle soft, int r, int g, int b, int a);
void KitBlitSoftImage(Kit& kit, int srcX, int srcY, int w, int h, KitSoftImageHandle src, int dstX,
                      int dstY, KitSoftImageHandle dst);
void KitSetSoftImagePalette(Kit& kit, KitSoftImageHandle soft, int index, int r, int g, int b,
                            int a);
// Loads a BMP, JPEG or PNG file into a new ARGB soft image;
// kKitNoSoftImage on failure (reported through *error when given).
KitSoftImageHandle KitLoadSoftImageFile(Kit& kit, const std::string& path,
                                        std::string* error = nullptr);
KitSoftImageHandle KitLoadSoftImageMemory(Kit& kit, const uint8_t* data, size_t size,
                                          std::string* error = nullptr);
// Writes a soft image as PNG; false on failure.
bool KitSaveSoftImagePng(Kit& kit, KitSoftImageHandle soft, const std::string& path);

// ---------------------------------------------------------------------------
// Graph images (images that are drawn) and drawing. Operations that make
// a graph give kKitNoGraph on failure; deleting kKitNoGraph or a handle
// already deleted does nothing.

KitGraphHandle KitCreateImageFromSoft(Kit& kit, KitSoftImageHandle soft);
KitGraphHandle KitCreateRuleImageFromSoft(Kit& kit, KitSoftImageHandle soft);
KitGraphHandle KitCreateEmptyImage(Kit& kit, int w, int h, int flag);
KitGraphHandle KitLoadImageFile(Kit& kit, const std::string& path, int flag);
void KitDeleteImage(Kit& kit, KitGraphHandle graph, int flag);
void KitDeleteAllImages(Kit& kit, int flag);
int KitImageSize(Kit& kit, KitGraphHandle graph, int* w, int* h);  // -1 bad handle

void KitSetDrawTarget(Kit& kit, KitGraphHandle graph);  // kKitBackBuffer = back buffer
void KitClearDrawTarget(Kit& kit);  // opaque black (transparent for graph targets)
// How a draw treats the opacity: None ignores it (the source's own alpha
// still counts where a draw asks for transparency); Alpha multiplies it
// into the source alpha.
enum class BlendMode { None = 0, Alpha = 1 };
void KitSetBlendMode(Kit& kit, BlendMode mode, int opacity);  // opacity 0..255 (clamped)
void KitSetBrightness(Kit& kit, int r, int g, int b);
void KitSetFilterMode(Kit& kit, int mode);  // 0 nearest, 1 bilinear

int KitDrawImage(Kit& kit, int x, int y, KitGraphHandle graph, int useTransparency);
int KitDrawImageRect(Kit& kit, int x, int y, int srcX, int srcY, int w, int h, KitGraphHandle graph,
                     int useTransparency, int mirror);
int KitDrawImageStretched(Kit& kit, int x1, int y1, int x2, int y2, KitGraphHandle graph,
                          int useTransparency);
int KitDrawBox(Kit& kit, int x1, int y1, int x2, int y2, uint32_t colour, int filled);
int KitDrawImageThroughRule(Kit& kit, int x, int y, KitGraphHandle graph, int useTransparency,
                            KitGraphHandle ruleGraph, int borderParam, int borderRange);
int KitGrabScreen(Kit& kit, int x1, int y1, int x2, int y2, KitGraphHandle graph);

// ---------------------------------------------------------------------------
// Movies. A movie opens as a graph image whose pixels are its current frame
// (opaque); it is drawn like any image and freed with KitDeleteImage.
// Frames follow the kit clock (KitNowMs): a playing movie shows the last
// frame whose time has come, updated at every KitFlip and by the calls
// below, so a headless run sees the same frame at the same virtual time.
// Frames that fell behind are decoded but never converted. The sound track
// is not decoded yet; the volume is kept for the mixer.

// Opens a movie file (MPEG-1/2 program streams and whatever else FFmpeg
// reads) showing its first frame, paused; kKitNoGraph (with the reason
// in *error) when it cannot be opened or its first frame cannot be
// decoded, or its frames exceed 16384 a side. KitLoadImageFile opens
// movie file names (IsMoviePath) through this.
KitGraphHandle KitOpenMovie(Kit& kit, const std::string& path, std::string* error = nullptr);
// Starts (or resumes) playing from the current position. playType 3 (the
// loop bit 2 set) restarts at the end by itself; other values play once.
// -1 for a graph that is not a movie.
int KitPlayMovieToImage(Kit& kit, KitGraphHandle graph, int playType, int flag);
int KitPauseMovie(Kit& kit, KitGraphHandle graph, int flag);  // holds the frame
// Moves to timeMs from the start (0 = the first frame) and keeps playing
// or paused as before; -1 for a graph that is not a movie.
int KitSeekMovie(Kit& kit, KitGraphHandle graph, int timeMs);
int KitMovieState(Kit& kit, KitGraphHandle graph);  // 1 playing, 0 paused/ended, -1 not a movie
int KitMovieTellMs(Kit& kit, KitGraphHandle graph);  // position, -1 not a movie
// Sound volume 0..10000 (clamped); -1 for a graph that is not a movie.
int KitSetMovieVolume(Kit& kit, int volume, KitGraphHandle graph);
int KitMovieVolume(Kit& kit, KitGraphHandle graph);
// Plays a movie over the back buffer, running its own frames through
// KitProcessMessages and KitFlip, until it ends, the window closes or
// (flag 0: cancellable) a key or mouse button is newly pressed. The frame
// is stretched to the back buffer's size times `scale` (clamped to
// 0.01..1) at the origin; the draw state is restored afterwards. 0 when it
// played, -1 (with *error) when it could not be opened. eachFrame, when
// given, runs before every frame is presented (the caller's per-frame
// work that must not stall meanwhile, such as sound fades). The movie's
// sound plays at `volume` (KitSetMovieVolume's scale, 10000 full).
int KitPlayMovieFullscreen(Kit& kit, const std::string& path, double scale, int flag,
                           std::string* error = nullptr, const std::function<void()>& eachFrame = {},
                           int volume = 10000);

// ---------------------------------------------------------------------------
// The kit's default font (the installed gothic face), for notices and
// labels. Text is Shift-JIS.

void KitSetFontSize(Kit& kit, int size);  // -1 = 16
int KitStringWidth(Kit& kit, const std::string& text, int byteLength, int flag);
// Draws with the current blend mode; colours are 0x00RRGGBB; an edge colour
// of 0 draws no edge.
void KitDrawString(Kit& kit, int x, int y, const std::string& text, uint32_t colour,
                   uint32_t edgeColour);

// Called after every presented frame with its number (from 0); returning
// false asks the process to end (KitProcessMessages then reports a close).
void KitSetPresentHook(Kit& kit, std::function<bool(long long frame)> hook);

// The back buffer as a soft-image-like view, for screenshots and tests.
struct KitPixelsView {
    int w = 0, h = 0, pitch = 0;  // pitch in bytes
    const uint8_t* pixels = nullptr;
};
KitPixelsView KitBackBufferView(Kit& kit);
KitPixelsView KitImageView(Kit& kit, KitGraphHandle graph);
bool KitSaveBackBufferPng(Kit& kit, const std::string& path);

}  // namespace kove
