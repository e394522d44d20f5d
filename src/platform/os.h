// Operating-system services: the single-instance lock, the private
// temporary folder, finding game files whatever the case of their names,
// the per-game data folder, and small whole-file helpers.
//
// Paths are byte strings as the file system stores them (UTF-8 on our
// systems). Names that come from the game (archives, scripts) are
// Shift-JIS; ResolveGamePath converts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kove {

// ---------------------------------------------------------------------------
// Single instance: an exclusive flock on a lock file. The lock belongs to
// the open file, so a second InstanceLock on the same file fails even in
// the same process. The file stays; only the lock goes on release.

enum class LockResult { Acquired, HeldElsewhere, Error };

class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Creates the file (and its folder) when missing and takes the lock
    // without waiting. Acquiring again first releases the lock held.
    LockResult Acquire(const std::string& lockPath);
    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};

// Where the lock of the running player lives: $XDG_RUNTIME_DIR/kove-exec.lock
// when that folder exists, else kove-exec.lock in the kove data folder
// ($XDG_DATA_HOME/kove, default ~/.local/share/kove).
std::string DefaultInstanceLockPath();

// ---------------------------------------------------------------------------
// The private temporary folder: mode 0700, removed with everything in it
// when the object is destroyed.

class TempDirectory {
public:
    TempDirectory() = default;
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // Makes a new folder "kove-XXXXXX" in parent (empty: $TMPDIR, else
    // /tmp). False on failure. A folder made before is removed first.
    bool Create(const std::string& parent = "");
    // The folder, without a trailing slash; empty when none.
    const std::string& Path() const { return path_; }
    // Removes the folder and its contents now.
    void Remove();

private:
    std::string path_;
};

// ---------------------------------------------------------------------------
// Game files

// Splits a game path into its components at '\' and '/', walking by
// character so that a trail byte 0x5C ('\') never splits a double-byte
// character. An empty path gives one empty component.
std::vector<std::string> SplitGamePath(std::string_view name);

// Finds a file of the game: name is a relative path (Shift-JIS, as the
// game stores it) whose components are separated by '\' or '/'; each
// component is matched against the folder's entries with ASCII letters
// compared case-insensitively (an exact match wins). Names that are
// absolute, carry a drive letter, a ".." component or a NUL byte are
// refused: they
// come from archives and scripts. With mustExist false, a missing last
// component is kept (converted to UTF-8) so that the path can be created;
// the folders leading to it must still exist. nullopt when refused or not
// found.
std::optional<std::string> ResolveGamePath(const std::string& gameDir, std::string_view name,
                                           bool mustExist = true);

// A file name made from arbitrary text (a registry key, a game name) that
// stays inside its folder: separators, control characters, '%' and the
// characters Windows forbids are %-escaped, and so are dots that would
// form "." or ".." or start the name. Different texts give different
// names; an empty text gives "_"; very long texts are shortened with a hash.
std::string SafeFileName(std::string_view utf8);

// The folder for saves, logs and caches: overrideDir when given
// (--data-dir), else $XDG_DATA_HOME/kove/<game> (default
// ~/.local/share/kove/<game>, the game name made safe with SafeFileName).
// Not created here: the player makes it once the game has started.
std::string ResolveDataDirectory(const std::string& overrideDir, const std::string& gameNameUtf8);

// $XDG_CONFIG_HOME/kove (default ~/.config/kove); not created here.
std::string ConfigBaseDirectory();
// $XDG_DATA_HOME/kove (default ~/.local/share/kove); not created here.
std::string DataBaseDirectory();

// ---------------------------------------------------------------------------
// Files

// dir + "/" + name (no second slash; name alone when dir is empty).
std::string JoinPath(const std::string& dir, const std::string& name);
// Lower-cased extension of the file name with its dot ("" when none).
std::string FileExtension(const std::string& path);
bool FileExists(const std::string& path);  // a regular file (after links)
bool DirectoryExists(const std::string& path);
bool IsWritableDirectory(const std::string& path);
std::optional<uint64_t> FileSize(const std::string& path);
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);
bool ReadWholeFile(const std::string& path, std::string* out);
// Writes to a temporary file in the same folder, flushes it to disk and
// renames it over path, so that readers see the old or the new contents,
// never a part. False on failure (path is then unchanged).
bool WriteFileAtomic(const std::string& path, const void* data, size_t size);
bool WriteFileAtomic(const std::string& path, std::string_view data);
// Makes a folder and its parents (mode 0700 for the ones made).
bool MakeDirectories(const std::string& path);
bool RemoveFile(const std::string& path);

// What a file looked like when last seen: its modification time and size.
struct FileStamp {
    int64_t modifiedNs = 0;  // nanoseconds since the epoch
    uint64_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
// Files by their path relative to the folder they were found under ('/'
// between parts).
using FileStamps = std::map<std::string, FileStamp>;
// Every regular file under dir with its stamp. Names starting with '.'
// (hidden files and folders: editor swap files, .git, a build's work
// folder) and the top-level folders named in skipTopLevel are left out;
// links to folders are not followed. A file that goes away during the walk
// is left out; an unreadable folder gives nothing for its part.
FileStamps StampFilesUnder(const std::string& dir, const std::vector<std::string>& skipTopLevel);

// The running program's own path (/proc/self/exe) and its folder; empty
// when unknown.
std::string ExecutablePath();
std::string ExecutableDirectory();

}  // namespace kove
