// The list of kovetool commands: one line per command.
#include "tools/tool.h"
#include "tools/tool_commands.h"

namespace kove {

const std::vector<ToolCommand>& ToolCommands() {
    static const std::vector<ToolCommand> commands = {
        {"config", "configuration file (_CONFIG.KOV) to text and back", RunConfigCommand},
    };
    return commands;
}

}  // namespace kove
