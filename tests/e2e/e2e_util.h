// Helpers for end-to-end tests: run the programs, compare frames with the
// golden pictures in tests/golden.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kove::e2e {

struct RunResult {
    int status = -1;
    std::string out;  // stdout
    std::string err;  // stderr
};

// Runs a program with arguments (no shell), in `cwd` when given; the
// environment gets KEY=VALUE pairs from `env` on top of the current one.
RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env = {}, const std::string& cwd = "");
RunResult RunKove(const std::vector<std::string>& args, const std::vector<std::string>& env = {});
RunResult RunKovetool(const std::vector<std::string>& args);

// A fresh empty folder for one test (under the build tree).
std::string TempDir(const std::string& name);

// Compares a PNG with tests/golden/NAME.png pixel for pixel. On a mismatch
// the actual frame and a difference picture are written next to the build
// copy (…/golden-out/NAME.actual.png, NAME.diff.png) and the message says
// where. With UPDATE_GOLDENS=1 in the environment the golden is rewritten.
// Returns an empty string on a match.
std::string CompareWithGolden(const std::string& actualPng, const std::string& goldenName);

// The input the sample game is played with (`make run` plays it too): a
// click at each message.
inline const std::string kSampleInput = std::string(KOVE_SOURCE_DIR) + "/demo/run.input";

// Builds the game of a folder that holds config.txt and scripts/ (with
// _DEF.S) into FOLDER/game with kovetool: the configuration, the compiled
// scripts, and a graphics archive of one unused 2×2 picture (a game needs
// one). Returns an empty string, or what failed.
std::string BuildScriptGame(const std::string& folder);

// One line of a `--trace` file: the frame a script record ran in, its
// source line and its command.
struct TraceRecord {
    int frame = 0;
    int line = 0;
    std::string command;
};
std::vector<TraceRecord> ReadTrace(const std::string& path);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// ---- Sound heard from outside ----
// Frame f of a headless run renders the sample frames
// [⌊3528f/5⌋, ⌊3528(f+1)/5⌋) of its `--audio-out` WAV, after the frame's
// script ran, so a sound a command starts in frame f begins at the first
// sample of block f.

// The first sample frame of block f.
inline int64_t BlockStart(int f) { return int64_t(3528) * f / 5; }
// The block in which sample frame i is rendered.
int BlockOf(int64_t i);

// A script line setting a player's setting: !Gn=value.
std::string SetG(int n, int value);
// A line of the state dump: Sn=value.
std::string SLine(int n, int value);
// A script that waits n frames (label `label`).
std::string WaitFrames(int n, const std::string& label);
// Whether `text` holds `line` as a whole line.
bool HasLine(const std::string& text, const std::string& line);
// How often `needle` occurs in `text`.
int Count(const std::string& text, const std::string& needle);
// The lines of a log other than notes on parts not built yet.
std::string Problems(const std::string& log);
// Little-endian numbers of `width` bytes at `at` in a file's bytes.
void Poke(std::string& bytes, size_t at, uint64_t value, int width);
uint64_t Peek(const std::string& bytes, size_t at, int width);

// The bytes of a 44.1 kHz 16-bit WAV file of interleaved samples.
std::string WavBytes(const std::vector<int16_t>& samples, int channels);

// One run of a game: its WAV (stereo, interleaved), trace, logs, state.
struct Played {
    RunResult result;
    std::vector<int16_t> wav;
    std::vector<TraceRecord> trace;
    std::string errLog, state;

    int64_t Frames() const { return int64_t(wav.size() / 2); }
    // The frame the n-th record of `command` ran in; -1 when none did.
    int FrameOf(const std::string& command, int n = 0) const;
    // The largest magnitude of either channel in sample frames [from, to).
    int Peak(int64_t from, int64_t to) const;
    int BlockPeak(int f) const { return Peak(BlockStart(f), BlockStart(f + 1)); }
    // The first sample frame in [from, to) where either channel is more
    // than 1 from `want` (left, right); empty when none is.
    std::string Mismatch(int64_t from, int64_t to, const std::function<std::pair<int, int>(int64_t)>& want) const;
    std::string MismatchMono(int64_t from, int64_t to, const std::function<int(int64_t)>& want) const;
};

// A small game in a temporary folder: a start script (the body, then an
// idle loop), one unused picture, every volume at 255; sound files are
// put under game/.
class SoundGameTest : public ::testing::Test {
protected:
    std::string root_, game_;

    void Build(const std::string& body, const std::string& moreConfig = "");
    // A file of the game folder (path relative to it, `/` separated).
    void Put(const std::string& path, const std::string& bytes) { WriteFile(game_ + "/" + path, bytes); }
    // kovetool in the game's source folder; the test fails when it does.
    void Tool(const std::vector<std::string>& args);
    // Plays the game headless for `frames` frames (with `input` events).
    Played Play(int frames, const std::string& input = "");
};

}  // namespace kove::e2e
