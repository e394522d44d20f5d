// Game files that may sit in a folder archive: a path such as
// "kv_cv\A001.ogg" names the file A001.ogg of the folder archive
// kv_cv.kov when that archive exists (and only there), else the plain
// file kv_cv/A001.ogg of the game folder. Components are separated by '\'
// or '/', and names match without regard to ASCII letter case.
//
// The folder given is trusted (the game folder, or the configured folder
// of effects on another drive); the relative path comes from scripts and
// archives and never leaves it: absolute paths, drive letters, ".." that
// climbs out and NUL bytes are refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file/folder_archive.h"
#include "platform/kit_sound.h"

namespace kove {

struct Engine;

// At most this many archive files stay open in the cache; the least
// recently used is closed (and opened again when next needed). Streams
// keep their own file open while they play.
constexpr size_t kMaxOpenFolderArchives = 64;

// The folder archives one engine has looked for: parsed indexes by
// candidate path, and candidates that were absent or refused (null).
// Archives refused since the engine last reported them wait in `refused`
// (the archive's path and why), so each damaged archive is reported once.
struct FolderArchiveCache {
    struct Slot {
        std::shared_ptr<FolderArchive> archive;
        uint64_t lastUse = 0;
    };
    std::map<std::string, Slot> slots;  // folder, NUL, upper-cased candidate
    // Folders of plain files found missing (folder, NUL, upper-cased
    // path): like absent archives, looked for once.
    std::set<std::string> absentFolders;
    uint64_t clock = 0;
    std::vector<std::string> refused;
};

// Where a game file lies: an entry of a folder archive, or a plain file.
struct GameFileLocation {
    std::shared_ptr<const FolderArchive> archive;  // null: the plain file
    FolderEntry entry;
    std::string plainPath;
};

// The lookup behind the engine functions below. For "a\b\c" the
// candidates are a.kov (holding "b\c") and then a\b.kov (holding "c");
// the first archive that opens is the only place looked in. A candidate
// that is missing, or whose header or table is refused, counts as absent;
// with no archive the plain file is taken (ResolveGamePath).
bool LocateGameFile(FolderArchiveCache& cache, const FolderKey& key, const std::string& folder,
                    std::string_view relative, GameFileLocation* out, std::string* why = nullptr);
bool ReadGameFile(FolderArchiveCache& cache, const FolderKey& key, const std::string& folder,
                  std::string_view relative, std::vector<uint8_t>* bytes, std::string* why = nullptr);
std::unique_ptr<KitSoundReader> OpenGameStream(FolderArchiveCache& cache, const FolderKey& key,
                                               const std::string& folder, std::string_view relative,
                                               std::string* why = nullptr);

// ---------------------------------------------------------------------------
// The same on the engine: st.file's cache and key; an empty folder is the
// game folder (st.startup.startDirectory, "." when empty).

// The whole file. False (the reason in *why) when it is not there, the
// path is refused, or the archive or its entry is damaged. Damage is
// reported: an archive left out for it once, a file found but not read
// each time it is asked for.
bool ReadGameFile(Engine& engine, const std::string& folder, std::string_view relative,
                  std::vector<uint8_t>* bytes, std::string* why = nullptr);
// The file as a stream (long music); null (the reason in *why) as above.
std::unique_ptr<KitSoundReader> OpenGameStream(Engine& engine, const std::string& folder,
                                               std::string_view relative, std::string* why = nullptr);
// Whether ReadGameFile would find the file.
bool GameFileExists(Engine& engine, const std::string& folder, std::string_view relative);

}  // namespace kove
