// Subsystems and their life cycle. The engine holds one ordered list of
// subsystems (made by InstallSubsystems, main/subsystems.cpp). A subsystem
// is made when the engine is assembled: its constructor registers its
// commands, screens and services. After that the engine runs its steps at
// fixed points of the engine's life, always in the order of the list:
//
//   StartUp        once, in the start-up sequence (the list's order is the
//                  start-up order)
//   ResetGame      when a new game starts (ResetGameState)
//   RestoreImages  after every drawable image was freed (RestoreGraphics)
//   Animate        once per composed frame, before composition: what moves
//                  on its own (fades, typing, movies, shakes, icons, and
//                  the work a command started) advances here, so drawing
//                  only reads
//   SaveSystemData when the system data is written (at exit)
//   Shutdown       at exit, in reverse order
//
// Every step is empty unless the subsystem has work there; no subsystem
// wraps or replaces another one's step.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kove {

struct Engine;

// How a start-up step ended.
enum class StartUpResult {
    Go,    // started; the next subsystem starts
    Stop,  // start-up ends and the program ends normally (exit status 0)
    Fail,  // the game cannot run (exit status 1); the step said why
};

class Subsystem {
public:
    explicit Subsystem(std::string name) : name_(std::move(name)) {}
    virtual ~Subsystem() = default;
    Subsystem(const Subsystem&) = delete;
    Subsystem& operator=(const Subsystem&) = delete;

    const std::string& Name() const { return name_; }

    virtual StartUpResult StartUp(Engine&) { return StartUpResult::Go; }
    virtual void ResetGame(Engine&) {}
    // reenter: the current screen is shown again as well (not at start-up).
    virtual void RestoreImages(Engine&, bool /*reenter*/) {}
    virtual void Animate(Engine&) {}
    virtual void SaveSystemData(Engine&) {}
    virtual void Shutdown(Engine&) {}

private:
    std::string name_;
};

class SubsystemList {
public:
    // Makes a subsystem at the end of the list (its constructor takes the
    // engine and registers what the subsystem offers).
    template <typename T, typename... Args>
    T& Add(Engine& engine, Args&&... args) {
        auto owned = std::make_unique<T>(engine, std::forward<Args>(args)...);
        T& ref = *owned;
        items_.push_back(std::move(owned));
        return ref;
    }

    // In list order; stops at the first step that does not say Go.
    StartUpResult StartUp(Engine& engine);
    void ResetGame(Engine& engine);
    void RestoreImages(Engine& engine, bool reenter);
    void Animate(Engine& engine);
    void SaveSystemData(Engine& engine);
    // In reverse list order.
    void Shutdown(Engine& engine);

    std::vector<std::string> Names() const;
    bool empty() const { return items_.empty(); }

    // Work a subsystem started that the frames carry on (a slide, a scroll,
    // a movie, a window fade) holds the script until it ends. The owner
    // adds the question once, in its constructor; the interpreter asks
    // before every record.
    using ScriptHold = bool (*)(const Engine&);
    void AddScriptHold(ScriptHold held) { holds_.push_back(held); }
    bool ScriptHeld(const Engine& engine) const {
        for (ScriptHold held : holds_)
            if (held(engine)) return true;
        return false;
    }

private:
    std::vector<std::unique_ptr<Subsystem>> items_;
    std::vector<ScriptHold> holds_;
};

// Frees every drawable image and lets every subsystem (and, on re-entry,
// the open screens) make its own again from the pictures it keeps.
// reenter 0 at start-up; 1 when the current screen must be shown again.
void RestoreGraphics(Engine& engine, int reenter);

}  // namespace kove
