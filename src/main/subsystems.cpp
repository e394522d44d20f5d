#include "main/subsystems.h"

#include "file/archive_set.h"
#include "graph/background.h"
#include "graph/image_cache.h"
#include "graph/transition.h"
#include "main/engine.h"
#include "script/interpreter.h"

namespace kove {

void InstallSubsystems(Engine& e) {
    auto& h = e.hooks;
    // Archives.
    h.scanArchives = [](Engine& en) { return ScanArchives(en); };
    h.scriptExists = [](Engine& en, const std::string& name) {
        return bool(FindScriptEntry(en.st.file.archives, name));
    };
    h.shutdownSubsystems = [](Engine& en) { DeleteTemporaryFiles(en); };
    // The interpreter: script slots, the slice, jumps from dropped files.
    InstallInterpreter(e);
    // Screen transitions and their commands.
    InstallTransitions(e);
    // Pictures, rule sets and the frame composition.
    InstallGraphics(e);
    // Backgrounds, overlay, zoom, scrolling pictures and movies.
    InstallBackgrounds(e);
}

}  // namespace kove
