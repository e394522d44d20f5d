// The window backend's geometry: where the back buffer goes in the window
// (kept in its shape, black bars around it, below the menu strip when one
// is shown), how window points map to back-buffer pixels and back, and how
// the window scale relates to the window size. Pure arithmetic, so it can
// be tested without a display; the backend itself is MakeSdlBackend in
// kit_internal.h.
#pragma once

#include <array>

#include "platform/kit_internal.h"

namespace kove {

struct ViewRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const ViewRect&) const = default;
};

// The largest rectangle of the back buffer's shape (bbW × bbH) that fits in
// a window client area of clientW × clientH below a strip of stripH pixels,
// centred in the space left. Empty (w or h 0) when nothing fits.
ViewRect PictureRect(int clientW, int clientH, int stripH, int bbW, int bbH);

// A window point to the back-buffer pixel under it, clamped to the back
// buffer (points on the bars or outside the window give the nearest edge
// pixel).
void WindowToBackBuffer(const ViewRect& picture, int bbW, int bbH, int wx, int wy, int* bx, int* by);
// A back-buffer pixel to the window point at its centre (the inverse of
// WindowToBackBuffer).
void BackBufferToWindow(const ViewRect& picture, int bbW, int bbH, int bx, int by, int* wx, int* wy);

// Window client size for a back buffer shown at a scale, plus the strip.
void ClientSizeForScale(int bbW, int bbH, double scaleX, double scaleY, int stripH, int* w, int* h);
// The scale a client size shows the back buffer at (the inverse of
// ClientSizeForScale).
void ScaleForClientSize(int clientW, int clientH, int stripH, int bbW, int bbH, double* scaleX,
                        double* scaleY);

// Mouse buttons and keys as the game sees them. The game reads the state
// once a frame, so a press and its release that arrive in the same pump (a
// touchpad tap, a very quick key) would never be seen: such a release is
// held back to the next pump.
class PressLatch {
public:
    void PressButton(InputState& in, int bit);
    void ReleaseButton(InputState& in, int bit);
    void PressKey(InputState& in, int key);  // key 0..255
    void ReleaseKey(InputState& in, int key);
    // Starts a new pump: the held-back releases take effect.
    void NextPump(InputState& in);
    // Everything up at once (the window lost the focus).
    void ReleaseAll(InputState& in);

private:
    int buttonsPressedNow_ = 0, buttonsReleaseLater_ = 0;
    std::array<bool, 256> keysPressedNow_{}, keysReleaseLater_{};
};

}  // namespace kove
