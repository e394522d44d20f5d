// The list of the engine's subsystems.
#pragma once

namespace kove {

struct Engine;

// Makes every subsystem that exists, in start-up order, into the engine's
// subsystem list; each registers its commands, screens and services.
// Nothing is started.
void InstallSubsystems(Engine& e);

}  // namespace kove
