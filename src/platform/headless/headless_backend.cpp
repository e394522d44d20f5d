// The headless backend: no window, no sound device (sound renders on the
// virtual clock; see kit_sound.h). A virtual clock moves
// 16 ms for each presented frame and input comes only from the input
// script, so the same inputs always give the same frames.
#include <algorithm>

#include "platform/headless/input_script.h"
#include "platform/kit_internal.h"

namespace kove {

namespace {

// Holds the parsed events sorted by frame and applies them in order as frames are presented. next_
// is the index of the first event not yet applied.
class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(std::vector<InputEvent> events) : events_(std::move(events)) {}

    bool Init(Kit&, std::string*) override { return true; }
    void Shutdown(Kit&) override {}

    bool Pump(Kit& kit) override {
        // Applies every remaining event scheduled at or before the number of frames presented so
        // far. Frame-0 events arrive at the first Pump, and events for frames already passed
        // arrive together. Returns false once a Close event has set quit.
        auto frame = static_cast<long long>(kit.framesPresented);
        while (next_ < events_.size() && events_[next_].frame <= frame) Apply(kit, events_[next_++]);
        return !kit.input.quit;
    }

    // Time moves only here: after three presents NowMs reads 48, however long the frames really
    // took.
    void Present(Kit&) override { clockMs_ += 16; }
    uint32_t NowMs(Kit&) override { return clockMs_; }
    void WarpMouse(Kit&, int, int) override {}
    void DesktopSize(int* w, int* h) override {
        *w = desktopW_;
        *h = desktopH_;
    }
    int WorkAreaHeight() override { return desktopH_ - 40; }
    int RefreshHz() override { return 60; }
    int Dpi() override { return 96; }
    bool Headless() const override { return true; }
    // True while any script event remains, even one scheduled for a later frame.
    bool HasPendingInput(Kit&) override { return next_ < events_.size(); }

    void SetDesktop(int w, int h) {
        desktopW_ = w;
        desktopH_ = h;
    }

private:
    static void Apply(Kit& kit, const InputEvent& e) {
        auto& in = kit.input;
        auto clampPos = [&] {
            // Positions are clamped to the back buffer. With an empty buffer the upper bound is
            // max(0, -1) = 0, so both coordinates become 0.
            in.mouseX = std::clamp(e.x, 0, std::max(0, kit.backBuffer.w - 1));
            in.mouseY = std::clamp(e.y, 0, std::max(0, kit.backBuffer.h - 1));
        };
        switch (e.kind) {
        case InputEvent::Kind::Move: clampPos(); break;
        case InputEvent::Kind::Press:
            clampPos();
            // Buttons are bit flags: a press sets the event's bit and a release clears only that
            // bit, so other held buttons stay down.
            in.buttons |= e.button;
            break;
        case InputEvent::Kind::Release:
            clampPos();
            in.buttons &= ~e.button;
            break;
        case InputEvent::Kind::KeyDown: in.keys[e.key] = 1; break;
        case InputEvent::Kind::KeyUp: in.keys[e.key] = 0; break;
        case InputEvent::Kind::Wheel: in.wheel += e.wheel; break;
        case InputEvent::Kind::Menu: KitMenuChoose(kit, e.text); break;
        case InputEvent::Kind::Drop: in.drops.push_back(e.text); break;
        case InputEvent::Kind::Text: in.textInput += e.text; break;
        case InputEvent::Kind::Close: in.quit = true; break;
        case InputEvent::Kind::Focus:
            in.active = e.focused;
            // As with a window: releases made elsewhere never arrive.
            if (!e.focused) {
                in.keys.fill(0);
                in.buttons = 0;
            }
            break;
        }
    }

    std::vector<InputEvent> events_;
    size_t next_ = 0;
    uint32_t clockMs_ = 0;
    int desktopW_ = 1920, desktopH_ = 1080;
};

}  // namespace

// Empty script text gives a backend with no events rather than an error. A parse error returns
// null, with the parser's message in *error.
std::unique_ptr<Backend> MakeHeadlessBackend(const KitConfig& config, std::string* error) {
    std::vector<InputEvent> events;
    if (!config.inputScriptText.empty() &&
        !ParseInputScript(config.inputScriptText, config.inputScriptName, &events, error))
        return nullptr;
    auto b = std::make_unique<HeadlessBackend>(std::move(events));
    b->SetDesktop(config.headlessDesktopWidth, config.headlessDesktopHeight);
    return b;
}

}  // namespace kove
