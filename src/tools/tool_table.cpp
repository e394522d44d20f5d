// The list of kovetool commands: one line per command, those an author
// starts with first.
#include "tools/tool.h"
#include "tools/tool_commands.h"

namespace kove {

// The table is a function-local static, built once on the first call. The pointers FindCommand
// returns into it therefore stay valid for the rest of the run.
const std::vector<ToolCommand>& ToolCommands() {
    // This order is the order in which kovetool help lists the commands. Names must be unique
    // because FindCommand takes the first match, and each run function is declared in
    // tool_commands.h.
    static const std::vector<ToolCommand> commands = {
        {"new", "a new project folder that builds and plays at once", RunNewCommand},
        {"build", "a project folder into a playable game folder, remaking only what changed", RunBuildCommand},
        {"check", "check a project folder: every fault that can be known before running, by file and line",
         RunCheckCommand},
        {"text", "a project's texts to a PO file for translators, and translations back", RunTextCommand},
        {"config", "configuration file (_CONFIG.KOV) to text and back", RunConfigCommand},
        {"compile", "compile script sources (NAME.S) to compiled scripts (NAME.CMP)", RunCompileCommand},
        {"disasm", "list or check a compiled script", RunDisasmCommand},
        {"pack-scripts", "pack compiled scripts (*.CMP) into a script archive", RunPackScriptsCommand},
        {"archive", "list, extract and create resource and folder archives (*.kov)", RunArchiveCommand},
        {"image", "one packed picture to and from PNG", RunImageCommand},
        {"wady", "one music track (WADY) to and from WAV", RunWadyCommand},
    };
    return commands;
}

}  // namespace kove
