#include "main/subsystems.h"

#include "file/archive_set.h"
#include "main/engine.h"
#include "script/interpreter.h"

namespace kove {

void InstallSubsystems(Engine& e) {
    auto& h = e.hooks;
    // Archives.
    h.scanArchives = [](Engine& en) { return ScanArchives(en); };
    h.shutdownSubsystems = [](Engine& en) { DeleteTemporaryFiles(en); };
    // The interpreter: script slots, the slice, jumps from dropped files.
    InstallInterpreter(e);
}

}  // namespace kove
