/*
 * Finds a game file by relative path, either as an entry of a folder archive or as a plain file
 * under the given folder, then reads it whole or opens it as a stream. LocateGameFile drives both
 * paths. It asks CandidateArchive for each leading folder's archive; each candidate is parsed once
 * into FolderArchiveCache, and LimitOpenFiles keeps the number of open archive files bounded. The
 * cache also remembers missing parent folders and queues refused archives in `refused`, which the
 * engine wrappers drain through ReportDamage after each read or open.
 */
#include "file/game_files.h"

#include <algorithm>
#include <cstring>

#include "debug/diagnostics.h"
#include "file/file_state.h"
#include "main/engine.h"
#include "platform/os.h"
#include "platform/sjis.h"

namespace kove {

namespace {

// Sets the message only when the caller asked for one, and returns false so callers can write
// `return Fail(...)`.
bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// Closes the least recently used archive files beyond the limit.
void LimitOpenFiles(FolderArchiveCache& cache) {
    std::vector<FolderArchiveCache::Slot*> open;
    for (auto& [name, slot] : cache.slots)
        if (slot.archive && slot.archive->file) open.push_back(&slot);
    if (open.size() <= kMaxOpenFolderArchives) return;
    std::sort(open.begin(), open.end(), [](auto* a, auto* b) { return a->lastUse < b->lastUse; });
    // Oldest use comes first: with 66 open and a limit of 64, the first two are closed. The slot
    // just stamped by CandidateArchive holds the newest clock value, so it is never among those
    // closed.
    for (size_t i = 0; i + kMaxOpenFolderArchives < open.size(); ++i) open[i]->archive->file.reset();
}

// The archive at a candidate path, parsed once; null when absent or refused.
std::shared_ptr<FolderArchive> CandidateArchive(FolderArchiveCache& cache, const FolderKey& key,
                                                const std::string& folder, const std::string& candidate) {
    // Folder and candidate are joined with a NUL and compared upper-cased, so "kv_cv" and "KV_CV"
    // share one slot.
    const std::string id = folder + '\0' + SjisUpperAscii(candidate);
    auto it = cache.slots.find(id);
    if (it == cache.slots.end()) {
        FolderArchiveCache::Slot slot;
        // A slot is stored even when the file is missing or refused, with a null archive. Later
        // lookups then skip the disk check, and a refused archive's error is queued once.
        if (auto path = ResolveGamePath(folder, candidate); path && FileExists(*path)) {
            std::string error;
            if (auto parsed = OpenFolderArchive(*path, key, &error))
                slot.archive = std::make_shared<FolderArchive>(*parsed);
            else
                cache.refused.push_back(error);
        }
        it = cache.slots.emplace(id, std::move(slot)).first;
    }
    FolderArchiveCache::Slot& slot = it->second;
    // Each lookup stamps a fresh clock value, which is the recency LimitOpenFiles sorts by.
    slot.lastUse = ++cache.clock;
    if (slot.archive && !slot.archive->file) {
        // Closed to stay under the limit: open it again, and parse it again
        // should it have changed meanwhile.
        auto file = std::make_shared<RandomAccessFile>();
        if (!file->Open(slot.archive->path)) {
            // If the archive cannot be reopened, the slot turns null and the candidate counts as
            // absent from then on.
            slot.archive.reset();
        } else if (file->Size() != slot.archive->fileSize) {
            std::string error;
            auto parsed = OpenFolderArchive(slot.archive->path, key, &error);
            slot.archive = parsed ? std::make_shared<FolderArchive>(std::move(*parsed)) : nullptr;
            if (!parsed) cache.refused.push_back(error);
        } else {
            slot.archive->file = std::move(file);
        }
    }
    LimitOpenFiles(cache);
    return slot.archive;
}

// Bytes of an archive entry or a plain file, read as they are wanted.
class FileRangeReader final : public KitSoundReader {
public:
    // start is the entry's offset in the file and keyPosition is where the key stream begins for
    // it, so deciphering follows the entry rather than the read buffer.
    FileRangeReader(std::shared_ptr<const RandomAccessFile> file, uint64_t start, uint64_t size, const FolderKey& key,
                    uint64_t keyPosition)
        : file_(std::move(file)), start_(start), size_(size), key_(key), keyPosition_(keyPosition) {}
    size_t Read(void* buffer, size_t bytes) override {
        // Reads are clamped to the bytes left in the range. At the end, or on a failed read, Read
        // returns 0 without moving pos_.
        const size_t n = size_t(std::min<uint64_t>(bytes, size_ - pos_));
        if (n == 0 || !file_->ReadAt(start_ + pos_, buffer, n)) return 0;
        // The key position advances with pos_, so any read size or Seek deciphers each byte the
        // same way.
        ApplyFolderKey(key_, keyPosition_ + pos_, static_cast<uint8_t*>(buffer), n);
        pos_ += n;
        return n;
    }
    bool Seek(int64_t position) override {
        // Seeking exactly to size_ is allowed and leaves the reader at end of stream.
        if (position < 0 || uint64_t(position) > size_) return false;
        pos_ = uint64_t(position);
        return true;
    }
    int64_t Tell() const override { return int64_t(pos_); }
    int64_t Size() const override { return int64_t(size_); }

private:
    std::shared_ptr<const RandomAccessFile> file_;
    uint64_t start_, size_, pos_ = 0;
    FolderKey key_;
    uint64_t keyPosition_;
};

// A decompressed entry.
class MemoryReader final : public KitSoundReader {
public:
    explicit MemoryReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    size_t Read(void* buffer, size_t bytes) override {
        // Seek caps pos_ at bytes_.size(), so this subtraction cannot wrap.
        const size_t n = std::min(bytes, bytes_.size() - pos_);
        if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    bool Seek(int64_t position) override {
        if (position < 0 || uint64_t(position) > bytes_.size()) return false;
        pos_ = size_t(position);
        return true;
    }
    int64_t Tell() const override { return int64_t(pos_); }
    int64_t Size() const override { return int64_t(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// Converts the Shift JIS path to UTF-8 for messages.
std::string Shown(std::string_view relative) { return SjisToUtf8(std::string(relative)); }

}  // namespace

bool LocateGameFile(FolderArchiveCache& cache, const FolderKey& key, const std::string& folder,
                    std::string_view relative, GameFileLocation* out, std::string* why) {
    const std::vector<std::string> parts = SplitGamePath(relative);
    // An empty first part means a leading separator, and a colon as second character means a drive
    // letter. The empty check runs first, so parts[0] is read only for a non-empty path.
    const bool refused = relative.empty() || parts[0].empty() || relative.find('\0') != std::string_view::npos ||
                         (relative.size() >= 2 && relative[1] == ':');
    if (refused) return Fail(why, Shown(relative) + ": not a path inside the game folder");
    std::string prefix;
    // Only folders before the last component are candidates. For "a/b/c", k=0 tries "a" plus the
    // extension, holding "b\c"; k=1 tries "a/b" plus the extension, holding "c".
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        if (parts[k] == "..") break;  // never climbs out of the folder
        prefix += (k ? "/" : "") + parts[k];
        // Empty and "." components stay in the prefix but are never tried as an archive name of
        // their own.
        if (parts[k].empty() || parts[k] == ".") continue;
        auto archive = CandidateArchive(cache, key, folder, prefix + kFolderArchiveExtension);
        if (!archive) continue;
        std::string inner;
        for (size_t j = k + 1; j < parts.size(); ++j) inner += (j > k + 1 ? "\\" : "") + parts[j];
        std::string problem;
        auto entry = FindFolderFile(*archive, inner, &problem);
        // Once an archive opens, a missing entry is a failure, and the plain file is not
        // consulted.
        if (!entry) return Fail(why, problem);
        out->archive = archive;
        out->entry = std::move(*entry);
        out->plainPath.clear();
        return true;
    }
    // The folders above the file, remembered when missing: a voice is
    // looked for in up to ten folders, most of which a game lacks.
    std::string parent = folder + '\0';
    // Folder "g" with "kv_cv\A001.ogg" gives "g", NUL, "KV_CV\". The file name is dropped, so all
    // files of one missing folder share an entry.
    for (size_t k = 0; k + 1 < parts.size(); ++k) parent += SjisUpperAscii(parts[k]) + '\\';
    if (parts.size() > 1 && cache.absentFolders.count(parent)) return Fail(why, Shown(relative) + ": not found");
    // A missing last component still resolves (mustExist false): no path
    // means a folder above the file is missing (or the path is refused).
    constexpr bool kFileMustExist = false;
    auto path = ResolveGamePath(folder, relative, kFileMustExist);
    // Only multi-part paths are cached, since a single part has no folder above it.
    if (!path && parts.size() > 1) cache.absentFolders.insert(parent);
    if (!path || !FileExists(*path)) return Fail(why, Shown(relative) + ": not found");
    out->archive = nullptr;
    out->plainPath = std::move(*path);
    return true;
}

bool ReadGameFile(FolderArchiveCache& cache, const FolderKey& key, const std::string& folder,
                  std::string_view relative, std::vector<uint8_t>* bytes, std::string* why) {
    GameFileLocation at;
    if (!LocateGameFile(cache, key, folder, relative, &at, why)) return false;
    if (at.archive) return ReadFolderEntry(*at.archive, at.entry, bytes, why);
    auto data = ReadWholeFile(at.plainPath);
    if (!data) return Fail(why, at.plainPath + ": cannot be read");
    *bytes = std::move(*data);
    return true;
}

std::unique_ptr<KitSoundReader> OpenGameStream(FolderArchiveCache& cache, const FolderKey& key,
                                               const std::string& folder, std::string_view relative,
                                               std::string* why) {
    GameFileLocation at;
    if (!LocateGameFile(cache, key, folder, relative, &at, why)) return nullptr;
    if (!at.archive) {
        auto file = std::make_shared<RandomAccessFile>();
        if (!file->Open(at.plainPath, why)) return nullptr;
        const uint64_t size = file->Size();
        // A plain file streams whole, with kPlainFolderKey applied from position 0.
        return std::make_unique<FileRangeReader>(std::move(file), 0, size, kPlainFolderKey, 0);
    }
    // A compressed entry cannot be read by range, so it is inflated into memory. The same happens
    // when no open file is attached.
    if (at.entry.compressed || !at.archive->file) {
        std::vector<uint8_t> bytes;
        if (!ReadFolderEntry(*at.archive, at.entry, &bytes, why)) return nullptr;
        return std::make_unique<MemoryReader>(std::move(bytes));
    }
    FolderDataRange range;
    if (!FolderEntryRange(*at.archive, at.entry, &range, why)) return nullptr;
    // The reader shares the archive's file, so a later reset by LimitOpenFiles drops only the
    // cache's reference, and the stream's file stays open.
    return std::make_unique<FileRangeReader>(at.archive->file, range.filePosition, range.size, at.archive->key,
                                             range.keyPosition);
}

// ---------------------------------------------------------------------------
// The engine

namespace {

std::string FolderOf(Engine& engine, const std::string& folder) {
    if (!folder.empty()) return folder;
    return engine.st.startup.startDirectory.empty() ? "." : engine.st.startup.startDirectory;
}

// Reports the archives the lookup left out as damaged, and a file that is
// there but could not be read (a damaged entry), so neither passes for a
// missing file.
void ReportDamage(Engine& engine, const std::string& folder, std::string_view relative, bool read,
                  const std::string& why) {
    FileState& f = engine.st.file;
    // Draining here reports each queued archive error once, on the next read or open through the
    // engine.
    for (const std::string& refused : f.folderArchives.refused) Report(engine, refused + "; the archive is left out");
    f.folderArchives.refused.clear();
    GameFileLocation at;
    // A failed read is looked up again: if the file is found, the failure was damage rather than
    // absence and the reason is reported. A missing file is not reported.
    if (!read && LocateGameFile(f.folderArchives, f.folderArchiveKey, FolderOf(engine, folder), relative, &at))
        Report(engine, why);
}

}  // namespace

bool ReadGameFile(Engine& engine, const std::string& folder, std::string_view relative, std::vector<uint8_t>* bytes,
                  std::string* why) {
    FileState& f = engine.st.file;
    std::string reason;
    const bool read =
        ReadGameFile(f.folderArchives, f.folderArchiveKey, FolderOf(engine, folder), relative, bytes, &reason);
    ReportDamage(engine, folder, relative, read, reason);
    if (why) *why = reason;
    return read;
}

std::unique_ptr<KitSoundReader> OpenGameStream(Engine& engine, const std::string& folder, std::string_view relative,
                                               std::string* why) {
    FileState& f = engine.st.file;
    std::string reason;
    auto reader = OpenGameStream(f.folderArchives, f.folderArchiveKey, FolderOf(engine, folder), relative, &reason);
    ReportDamage(engine, folder, relative, reader != nullptr, reason);
    if (why) *why = reason;
    return reader;
}

bool GameFileExists(Engine& engine, const std::string& folder, std::string_view relative) {
    FileState& f = engine.st.file;
    GameFileLocation at;
    if (!LocateGameFile(f.folderArchives, f.folderArchiveKey, FolderOf(engine, folder), relative, &at)) return false;
    FolderDataRange range;
    // A plain file counts once located, while an archive entry must also yield a data range.
    // Nothing is reported here, and `refused` stays queued.
    return !at.archive || FolderEntryRange(*at.archive, at.entry, &range);
}

}  // namespace kove
