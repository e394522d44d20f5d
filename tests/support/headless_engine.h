// The engine most tests run on: a headless kit (optionally with a
// scripted input), an engine with every subsystem installed (nothing
// started) and fake services for the subsystems a test does not run, and
// a private data folder for the error log. Frames run through the real
// frame step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "main/engine.h"
#include "main/frame_loop.h"
#include "main/subsystems.h"
#include "platform/kit.h"
#include "platform/os.h"
#include "tests/support/fake_services.h"

namespace kove::testing {

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class HeadlessEngine {
public:
    struct Options {
        int width = 640, height = 480;
        std::string input;  // a headless input script
        // Recording fakes for every screen; false keeps the engine's own
        // screens and stand-ins.
        bool fakeScreens = true;
    };

    HeadlessEngine() : HeadlessEngine(Options{}) {}
    explicit HeadlessEngine(const Options& o) {
        KitConfig c;
        c.headless = true;
        c.inputScriptText = o.input;
        c.inputScriptName = "test";
        std::string err;
        kit_ = KitCreate(c, &err);
        EXPECT_TRUE(kit_) << err;
        KitSetScreenMode(*kit_, o.width, o.height, 32, 60);
        KitInit(*kit_);
        EXPECT_TRUE(dir_.Create());
        e_ = std::make_unique<Engine>(*kit_);
        e_->dataDirectory = dir_.Path();
        e_->st.config.gameWidth = o.width;
        e_->st.config.gameHeight = o.height;
        InstallSubsystems(*e_);
        fakes.Install(*e_, o.fakeScreens);
    }
    ~HeadlessEngine() {
        e_.reset();
        if (kit_) KitEnd(*kit_);
    }

    Engine& E() { return *e_; }
    const Engine& E() const { return *e_; }
    Kit& K() { return *kit_; }
    RunState& R() { return e_->st.run; }
    const std::string& DataDir() const { return dir_.Path(); }

    // One frame of the frame loop: the window's events, the frame's work,
    // presenting.
    void Frame() {
        KitProcessMessages(*kit_);
        e_->st.run.frameStartMs = KitNowMs(*kit_);
        FrameStep(*e_);
        KitFlip(*kit_);
        ++e_->st.run.frameCounter;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }

    // A pixel (0xAARRGGBB) of the frame last composed.
    uint32_t Pixel(int x, int y) {
        KitPixelsView v = KitBackBufferView(K());
        uint32_t px;
        std::memcpy(&px, v.pixels + size_t(y) * size_t(v.pitch) + size_t(x) * 4, 4);
        return px;
    }

    // The reports written so far, one UTF-8 line each.
    std::string Errors() const { return ReadText(dir_.Path() + "/ERR_LOG.TXT"); }

    FakeServices fakes;

private:
    std::unique_ptr<Kit, void (*)(Kit*)> kit_{nullptr, nullptr};
    TempDirectory dir_;
    std::unique_ptr<Engine> e_;
};

}  // namespace kove::testing
