// Helpers for end-to-end tests: run the programs, compare frames with the
// golden pictures in tests/golden.
#pragma once

#include <string>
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

}  // namespace kove::e2e
