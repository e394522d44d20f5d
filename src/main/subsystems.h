// Setting up the subsystems: each fills its entries of the hook table.
#pragma once

namespace kove {

struct Engine;

// Installs every subsystem that exists into the engine's hook table.
void InstallSubsystems(Engine& e);

}  // namespace kove
