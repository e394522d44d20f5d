// The list of kovetool commands: one line per command.
#include "tools/tool.h"

namespace kove {

const std::vector<ToolCommand>& ToolCommands() {
    static const std::vector<ToolCommand> commands = {
    };
    return commands;
}

}  // namespace kove
