// Running another program and collecting what it prints (used by the
// end-to-end tests and by tools that drive the player).
#pragma once

#include <string>
#include <vector>

namespace kove {

struct ProcessResult {
    int status = -1;  // exit status; 128 + signal when killed; -1 if it could not run
    std::string out, err;
};

// Runs `program` with `args` (no shell), with KEY=VALUE pairs of `env`
// added to the current environment, in `cwd` when not empty. Standard
// input is empty.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {}, const std::string& cwd = "");

// Starts `program` with exactly one argument and does not wait for it
// (opening a web page or a document with the desktop's handler): no shell,
// PATH searched when the name has no '/', standard input, output and error
// on /dev/null, in a session of its own so that it outlives the engine.
// No child is left to reap. False (with *error set) when the program
// cannot be found or started.
bool StartDetached(const std::string& program, const std::string& argument, std::string* error);

int CurrentProcessId();

}  // namespace kove
