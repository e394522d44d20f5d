// A headless engine running compiled scripts: sources (UTF-8) compiled in
// the test, packed into a script archive in a private folder, the
// interpreter installed and slot 0 loaded; frames run through the real
// frame step. The trace, the non-zero variables and the reported errors
// come back as text.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compile/compiled_script.h"
#include "compile/compiler.h"
#include "file/archive.h"
#include "main/engine.h"
#include "main/frame_loop.h"
#include "platform/kit.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "script/interpreter.h"
#include "script/trace.h"
#include "script/variables.h"

namespace kove::testing {

// Compiles UTF-8 source; fails the test on a compile error.
inline std::vector<uint8_t> CompileToFile(const std::string& utf8) {
    CompileResult r = CompileScriptSource(Utf8ToSjis(utf8), {}, {});
    for (auto& d : r.diagnostics) ADD_FAILURE() << "compile: line " << d.line + 1 << ": " << SjisToUtf8(d.message);
    auto file = WriteCompiledScript(r.script);
    EXPECT_TRUE(file);
    return file ? *file : std::vector<uint8_t>{};
}

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ScriptRig {
public:
    // Packs the scripts (name, UTF-8 source) into kv_scr.kov and loads `first` into slot 0.
    // `input` is a headless input script.
    explicit ScriptRig(std::initializer_list<std::pair<std::string, std::string>> sources,
                       const std::string& first = "_start", const std::string& input = "") {
        KitConfig c;
        c.headless = true;
        c.inputScriptText = input;
        c.inputScriptName = "test";
        std::string err;
        kit_ = KitCreate(c, &err);
        EXPECT_TRUE(kit_) << err;
        KitSetScreenMode(*kit_, 640, 480, 32, 60);
        KitInit(*kit_);
        EXPECT_TRUE(dir_.Create());
        e_ = std::make_unique<Engine>(*kit_);
        e_->dataDirectory = dir_.Path();
        e_->st.config.gameWidth = 640;
        e_->st.config.gameHeight = 480;
        std::vector<ArchiveInput> entries;
        for (auto& [name, source] : sources) {
            ArchiveInput in;
            in.name = name;
            in.data = CompileToFile(source);
            entries.push_back(std::move(in));
        }
        const std::string path = dir_.Path() + "/kv_scr.kov";
        EXPECT_TRUE(WriteArchive(path, ScriptArchiveLayout(false), entries, &err)) << err;
        auto archive = ReadArchiveIndex(path, ScriptArchiveFormat(), &err);
        EXPECT_TRUE(archive) << err;
        e_->st.file.archives.scripts[0] = std::move(archive);
        InstallInterpreter(*e_);
        EXPECT_TRUE(StartScriptTrace(*e_, TracePath(), &err)) << err;
        EXPECT_TRUE(LoadScriptIntoSlot(*e_, first, 0));
        e_->st.run.mainMode = kModeScript;
    }

    Engine& E() { return *e_; }
    ScriptState& Script() { return e_->st.script; }
    VariableBanks& Vars() { return e_->st.vars; }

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
    // Frames until the interpreter halts (at most `limit`).
    int RunToHalt(int limit = 100) {
        int n = 0;
        while (n < limit && e_->st.run.mainMode == kModeScript) {
            Frame();
            ++n;
        }
        return n;
    }

    std::string Trace() {
        StopScriptTrace(*e_);
        std::string t = ReadText(TracePath());
        std::string err;
        StartScriptTrace(*e_, TracePath(), &err);  // later frames start a fresh trace
        return t;
    }
    // The non-zero variables without the interpreter's own mirrors (S800,
    // S801, S802, S852), which follow the code layout.
    std::string Variables() const {
        std::istringstream in(DumpNonZeroVariables(e_->st.vars));
        std::string out, line;
        while (std::getline(in, line))
            if (!line.starts_with("S800=") && !line.starts_with("S801=") && !line.starts_with("S802=") &&
                !line.starts_with("S852="))
                out += line + "\n";
        return out;
    }
    // The reports written so far, one UTF-8 line each.
    std::string Errors() const { return ReadText(dir_.Path() + "/ERR_LOG.TXT"); }

private:
    std::string TracePath() const { return dir_.Path() + "/trace.txt"; }

    std::unique_ptr<Kit, void (*)(Kit*)> kit_{nullptr, nullptr};
    TempDirectory dir_;
    std::unique_ptr<Engine> e_;
};

}  // namespace kove::testing
