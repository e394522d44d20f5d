// Fields of the engine state owned by the resource archives.
#pragma once

#include <cstdint>
#include <string>

#include "file/archive.h"
#include "file/archive_set.h"
#include "file/folder_archive.h"
#include "file/game_files.h"

namespace kove {

struct FileState {
    ArchiveSet archives;
    // The key of scrambled script archives (ten letters A-Z).
    std::string scrambleKey = std::string(kDefaultScrambleKey);
    // Read base of the script in slot 0: its record with source line n has
    // the global read number readBase + n; negative means always read.
    int32_t readBase = 0;
    // The last movie and voice copied out of the archives; empty when none.
    std::string movieTempFile;
    std::string voiceTempFile;
    // The key of folder archives (kv_cv.kov ...) and what was found of them.
    FolderKey folderArchiveKey = kDefaultFolderKey;
    FolderArchiveCache folderArchives;
};

}  // namespace kove
