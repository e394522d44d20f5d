// The run functions of the kovetool commands, one per command file; the
// table in tool_table.cpp lists them. Each takes the arguments after the
// command name and returns the exit status (0 ok, 1 failed, 2 bad
// arguments).
#pragma once

#include <string>
#include <vector>

namespace kove {

int RunConfigCommand(const std::vector<std::string>& args);  // config_tool.cpp
int RunCompileCommand(const std::vector<std::string>& args);  // compile_tool.cpp
int RunDisasmCommand(const std::vector<std::string>& args);   // disasm_tool.cpp
int RunCheckCommand(const std::vector<std::string>& args);    // check_tool.cpp

int RunArchiveCommand(const std::vector<std::string>& args);      // archive_tool.cpp
int RunImageCommand(const std::vector<std::string>& args);        // image_tool.cpp
int RunPackScriptsCommand(const std::vector<std::string>& args);  // pack_scripts_tool.cpp
int RunWadyCommand(const std::vector<std::string>& args);         // wady_tool.cpp
int RunTextCommand(const std::vector<std::string>& args);         // text_tool.cpp

int RunNewCommand(const std::vector<std::string>& args);    // new_tool.cpp
int RunBuildCommand(const std::vector<std::string>& args);  // build_tool.cpp

}  // namespace kove
