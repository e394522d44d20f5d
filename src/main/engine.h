// The engine context: the process-wide state record and the kit it runs on.
// Code reaches both through an Engine& passed down; there is no global, so a
// test can build as many engines as it likes.
#pragma once

#include <functional>
#include <string>

#include "choice/choice_state.h"
#include "debug/debug_state.h"
#include "file/file_state.h"
#include "graph/graph_state.h"
#include "graph/transition_state.h"
#include "main/config.h"
#include "main/run_state.h"
#include "main/screen.h"
#include "main/services.h"
#include "main/subsystem.h"
#include "platform/kit.h"
#include "platform/os.h"
#include "script/script_state.h"
#include "save/save_state.h"
#include "script/variables.h"
#include "sound/sound_state.h"
#include "text/glyph_cache.h"
#include "text/message_state.h"
#include "window/window_state.h"

namespace kove {

// One record for the whole process, made of one struct per subsystem, each
// defined in its subsystem's header. Numbers start at 0, strings and lists
// empty; real values come from the configuration and the start-up.
struct EngineState {
    ConfigState config;
    RunState run;
    StartupState startup;
    DebugState debug;
    FileState file;
    VariableBanks vars;
    ScriptState script;
    GraphState graph;
    TransitionState transition;
    GlyphState glyphs;
    WindowState window;
    MessageState message;
    SaveState save;
    SoundState sound;
    ChoiceState choice;
};

// Work a front end adds to the frames (kove --watch); empty: none.
struct FrameHooks {
    // At the start of each frame of the frame loop (FrameKind::Game),
    // before its input, between the script's slices.
    std::function<void(Engine&)> beforeWork;
    // Over every composed frame, after everything else was drawn.
    std::function<void(Engine&)> drawOver;
};

struct Engine {
    explicit Engine(Kit& k) : kit(k) {}
    Kit& kit;
    EngineState st;
    // What subsystems ask of each other (stand-ins until their owners are
    // installed), the screens by overlay and mode, and the subsystems in
    // start-up order.
    Services services;
    Screens screens;
    SubsystemList subsystems;
    // Folder for settings, saves, logs and caches (--data-dir, else the
    // XDG data folder of the game).
    std::string dataDirectory;
    // The private temporary folder (movies and voices taken out of the
    // archives); removed with the engine.
    TempDirectory tempDirectory;
    FrameHooks frameHooks;
};

// The engine-state variable n of bank S, n a name from svar; every
// subsystem reads and writes the banks through these, never by index.
inline int32_t& SVar(Engine& e, int n) { return e.st.vars.S[static_cast<size_t>(n)]; }
inline int32_t SVar(const Engine& e, int n) { return e.st.vars.S[static_cast<size_t>(n)]; }
// The settings variable n of bank G, n a name from gvar.
inline int32_t& GVar(Engine& e, int n) { return e.st.vars.G[static_cast<size_t>(n)]; }
inline int32_t GVar(const Engine& e, int n) { return e.st.vars.G[static_cast<size_t>(n)]; }
// The integer configuration entry n, n a name from cfgval (0 for a string
// entry or an unknown one).
inline int ConfigValue(const Engine& e, int n) { return e.st.config.values.Int(n); }

}  // namespace kove
