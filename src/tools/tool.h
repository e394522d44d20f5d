// kovetool's commands. Each command lives in its own file pair under
// src/tools and is listed once in tool_table.cpp.
#pragma once

#include <string>
#include <vector>

namespace kove {

struct ToolCommand {
    const char* name;     // "archive", "compile", ...
    const char* summary;  // one line for `kovetool help`
    // Runs with the arguments after the command name; returns the exit
    // status (0 ok, 1 the work failed, 2 bad arguments).
    int (*run)(const std::vector<std::string>& args);
};

const std::vector<ToolCommand>& ToolCommands();

// Runs kovetool with its whole argument list (without the program name).
int RunKovetool(const std::vector<std::string>& args);

}  // namespace kove
