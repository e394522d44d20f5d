// Folder archives (kv_cv.kov, kv_se.kov, kv_ogm.kov, ...): one file that
// stands for a folder of the game, with nested folders and files that are
// stored or compressed, all scrambled with a 12-byte key. Little-endian.
//
// Header at offset 0:
//   "DX", u16 version (1..6), u32 tableSize, then dataStart, tableStart,
//   fileTableOffset, directoryTableOffset: u32 each up to version 5, u64
//   each in version 6. Versions 4 and 5 add u32 codePage (28 bytes in
//   all, 24 for versions 1-3); version 6 adds u32 codePage and u32 flags
//   (48 bytes).
// Table block: tableSize bytes at tableStart, three regions in this order:
//   names        [0, fileTableOffset)
//   file table   [fileTableOffset, directoryTableOffset)
//   directories  [directoryTableOffset, tableSize)
//   Name record: u16 length in 4-byte units, u16 checksum (16-bit sum of
//   the name's bytes), the upper-cased name zero-padded to the units
//   (units = (length + 4) / 4, so at least one zero follows the name).
//   File entry, 40 bytes (v1), 44 (v2-5), 64 (v6):
//     v1-5: u32 nameOffset (in the table block), u32 attributes (0x10 =
//           directory), three 8-byte times (creation, access, write), u32
//           dataOffset (from dataStart; a directory: its record's offset in
//           the directory table), u32 size, from v2 u32 compressedSize
//           (0xFFFFFFFF = stored).
//     v6:   u64 nameOffset, u64 attributes, three 8-byte times, u64
//           dataOffset, u64 size, u64 compressedSize (all ones = stored).
//   Directory record, 16 bytes (u32 fields) or 32 in v6 (u64 fields): the
//   directory's own entry (offset in the file table), its parent record
//   (offset in the directory table; all ones for the root), the entry
//   count, the first entry (offset in the file table). Record 0 is the
//   root; a directory's entries are consecutive in the file table.
// Compressed data: u32 rawSize, u32 blockSize (with this 9-byte header),
//   u8 escape, then tokens: a byte other than escape is itself; escape
//   escape is the escape byte; escape c' is a copy with c = c' - 1 when
//   c' > escape, else c' (c = 255 cannot be written): length = (c >> 3) +
//   4, plus 32 × the next byte when c & 4; then the distance - 1 in
//   (c & 3) + 1 bytes. Width code 3 (four bytes) is refused: our writer
//   never needs it and three bytes reach 16 MiB back.
// Scrambling: every byte b at key position p is stored as b ^ key[p mod
//   12]. The header's p is its file position. The table block's p is its
//   file position in v1-4 and its offset in the block in v5-6. Entry data
//   (stored or compressed) has its file position in v1-4 and, in v5-6,
//   the entry's size plus the offset within the stored bytes.
//   An archive is read with the configured key; when the header then does
//   not start with "DX" it is read once more with the all-zero key (an
//   archive that is not scrambled).
//
// Nothing is trusted. ParseFolderArchive refuses (the whole archive): a
// header that is short, not "DX" under either key, or of version 0 or
// above 6; a table block outside the file or over kFolderMaxTableSize;
// regions out of order; any directory record reachable from the root
// (through directory entries and parent links) whose entries, own entry or parent lie outside their tables or off
// their record grid; a name record of such an entry that runs out of the
// name region; a directory entry whose record offset is off the grid.
// ReadFolderEntry refuses (that entry alone): data outside the file,
// compressed data with a raw size over kFolderMaxRawSize, unequal to
// the entry's size or more than its tokens could make (2049 bytes per
// byte), a block size below its header or above the stored size, and any token that is cut short, reaches before the start of the
// output or past the raw size, or ends before the raw size is reached.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_io.h"

namespace kove {

constexpr size_t kFolderKeySize = 12;
using FolderKey = std::array<uint8_t, kFolderKeySize>;

// The default key: the 12 ASCII bytes of "kove-folders". FileState's
// folderArchiveKey starts as this; kovetool takes --key HEX24.
inline constexpr FolderKey kDefaultFolderKey = {'k', 'o', 'v', 'e', '-', 'f', 'o', 'l', 'd', 'e', 'r', 's'};
// The key tried second: all zeros, so archives that are not scrambled read.
inline constexpr FolderKey kPlainFolderKey = {};
// 24 hex digits to a key; false when it is anything else.
bool ParseFolderKey(std::string_view hex, FolderKey* out);

constexpr uint16_t kFolderMinVersion = 1;
constexpr uint16_t kFolderMaxVersion = 6;
constexpr uint32_t kFolderAttributeDirectory = 0x10;
constexpr size_t kFolderCompressedHeaderSize = 9;
constexpr uint64_t kFolderMaxRawSize = uint64_t(256) << 20;
constexpr uint64_t kFolderMaxTableSize = uint64_t(256) << 20;
constexpr char kFolderArchiveExtension[] = ".kov";

// Sizes that follow from the version.
size_t FolderHeaderSize(int version);
size_t FolderEntrySize(int version);
size_t FolderDirectorySize(int version);

// One entry of the file table.
struct FolderEntry {
    uint64_t entryOffset = 0;  // in the file table
    std::string name;          // upper-cased, as stored
    bool directory = false;
    uint64_t dataOffset = 0;  // from dataStart (a directory: its record offset)
    uint64_t size = 0;        // raw size
    bool compressed = false;
    uint64_t storedSize = 0;  // bytes in the archive
};

// An archive's header and its unscrambled table block. Where the entry
// data comes from: the open file, or bytes in memory (tests, fuzzing).
struct FolderArchive {
    std::string path;
    int version = 0;
    FolderKey key{};  // the key that read the header
    uint64_t dataStart = 0, tableStart = 0, fileTableOffset = 0, directoryTableOffset = 0;
    uint64_t fileSize = 0;
    std::vector<uint8_t> table;
    // Every entry of every directory record the parse reached, by record,
    // kind and stored name (see FolderLookupKey): the file-table offset of
    // the first such entry whose name checksum is right. A lookup is one
    // search per path component, however many entries a folder holds.
    std::unordered_map<std::string, uint64_t> lookup;
    std::shared_ptr<const RandomAccessFile> file;
    std::shared_ptr<const std::vector<uint8_t>> bytes;
};

// Reads `size` bytes at `offset` of the archive file; false past its end.
using FolderReadAt = std::function<bool(uint64_t offset, void* dst, size_t size)>;

// Reads the header and table block through `read`, trying `key` and then
// the all-zero key. nullopt with "<path>: <problem>" in *error when
// refused.
std::optional<FolderArchive> ParseFolderArchive(uint64_t fileSize, const FolderReadAt& read, const FolderKey& key,
                                                const std::string& path, std::string* error = nullptr);
// The same over bytes in memory; the archive keeps a copy.
std::optional<FolderArchive> ParseFolderArchive(std::vector<uint8_t> bytes, const FolderKey& key,
                                                const std::string& path, std::string* error = nullptr);
// Opens the file; it stays open in the archive.
std::optional<FolderArchive> OpenFolderArchive(const std::string& path, const FolderKey& key,
                                               std::string* error = nullptr);

// The name as the file table stores it: ASCII a-z upper-cased, the trail
// byte of a double-byte character kept as it is.
std::string FolderLookupName(std::string_view component);
uint16_t FolderNameChecksum(std::string_view storedName);

// Finds the file at `path` inside the archive: components separated by
// '\' or '/'; "." and empty components stay, ".." goes to the parent (and
// fails at the root); a leading separator starts at the root, as does
// every path. A component before the last matches directory entries only,
// the last one file entries only; the first match in the table wins.
// nullopt (why in *error) when there is none.
std::optional<FolderEntry> FindFolderFile(const FolderArchive& archive, std::string_view path,
                                          std::string* error = nullptr);

// The entries of a directory record (0: the root), in table order.
std::vector<FolderEntry> FolderDirectoryEntries(const FolderArchive& archive, uint64_t recordOffset);

// Where an entry's stored bytes lie in the file and the key position of
// their first byte; false when they lie outside the file.
struct FolderDataRange {
    uint64_t filePosition = 0;
    uint64_t size = 0;
    uint64_t keyPosition = 0;
};
bool FolderEntryRange(const FolderArchive& archive, const FolderEntry& entry, FolderDataRange* out,
                      std::string* error = nullptr);
// XORs bytes with the key from key position p on.
void ApplyFolderKey(const FolderKey& key, uint64_t p, uint8_t* data, size_t size);
// Reads `size` bytes at `offset` of the archive (file or memory).
bool ReadFolderArchiveBytes(const FolderArchive& archive, uint64_t offset, void* dst, size_t size);

// An entry's content, unscrambled and decompressed.
bool ReadFolderEntry(const FolderArchive& archive, const FolderEntry& entry, std::vector<uint8_t>* out,
                     std::string* error = nullptr);

// Decodes one compressed block (unscrambled); its raw size must be
// `expectedSize`.
bool DecodeFolderBlock(const uint8_t* block, size_t size, uint64_t expectedSize, std::vector<uint8_t>* out,
                       std::string* error = nullptr);
// Encodes bytes as one compressed block (greedy matching).
std::vector<uint8_t> EncodeFolderBlock(const uint8_t* data, size_t size);

// ---------------------------------------------------------------------------
// Writing folder archives (the tools and the tests)

struct FolderNode {
    std::string name;  // Shift-JIS; stored upper-cased
    bool directory = false;
    std::vector<uint8_t> data;
    std::string sourcePath;  // when set, the data is read from this file
    std::vector<FolderNode> children;
};

enum class FolderCompression { Auto, On, Off };

struct FolderLayout {
    int version = kFolderMaxVersion;
    FolderCompression compression = FolderCompression::Auto;
    bool scramble = true;
    FolderKey key = kDefaultFolderKey;
};

// The whole archive with the given top-level files and folders. Refuses a
// version outside 1..6, compression On with version 1 (no compressed size
// there), names that are empty, ".", "..", hold a separator, or repeat in
// a folder, and sizes the version cannot hold.
bool BuildFolderArchive(const FolderLayout& layout, const std::vector<FolderNode>& top, std::vector<uint8_t>* out,
                        std::string* error);

}  // namespace kove
