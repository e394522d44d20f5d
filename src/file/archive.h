// Resource archives: one file holding many named entries.
//
// Layout: a 16-byte header ("KV", a kind letter, a kind digit, the entry
// size and the entry count, 8 reserved bytes), then the index (count ×
// entry size bytes), then the entries' data. An index entry holds the
// zero-terminated name at its start and, at its end, by family: the entry
// type (E−13, append archives), the read base (E−12, script and append
// archives), the data size (E−8) and the data offset (E−4), little-endian.
//
// Compiled scripts in archives whose kind letter is "E" are scrambled:
// every byte from entry offset 16 on is stored minus key[offset mod 10].
//
// Nothing in an archive is trusted. ReadArchiveIndex refuses an archive
// whose header fails its family's check or whose index does not fit the
// file (entry size too small for its fields, count × size past the end).
// Within an index that fits, an entry whose name lacks its terminator or
// whose data lies outside the file is refused alone: it is left out of the
// archive's entries and named in damagedEntries, and every other entry
// stays usable. FillScriptSlot refuses compiled scripts that would not fit
// a script slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

namespace kove {

struct ScriptSlot;

constexpr size_t kArchiveHeaderSize = 16;

// Kind digits of the header.
constexpr char kKindScripts = '0';
constexpr char kKindGraphics = '1';
constexpr char kKindAppend = '2';
constexpr char kKindJpeg = '8';
// Music and movie archives are read without a header check; our writer
// marks them with these digits.
constexpr char kKindMusic = '5';
constexpr char kKindMovies = '6';

// Entry types of append archives.
constexpr int kEntryScript = 0;
constexpr int kEntryPackedImage = 1;
constexpr int kEntryVoice = 2;

// The key that scrambles compiled scripts: ten upper-case ASCII letters,
// the same for the engine and the packer. FileState::scrambleKey starts as
// this and can be replaced (kovetool takes --key).
inline constexpr std::string_view kDefaultScrambleKey = "KOVEMIRAGE";
bool IsValidScrambleKey(std::string_view key);
// Adds (unscramble) or subtracts (scramble) key[p mod 10] to every byte at
// entry offset p >= 16.
void UnscrambleScriptEntry(uint8_t* entry, size_t size, std::string_view key);
void ScrambleScriptEntry(uint8_t* entry, size_t size, std::string_view key);

// What the header check and the index of a family look like.
struct ArchiveFormat {
    char digit = 0;             // required kind digit; 0 = no header check
    bool scriptLetter = false;  // the kind letter must be "E" or "N"
    bool hasReadBase = false;
    bool hasType = false;
};
ArchiveFormat ScriptArchiveFormat();
ArchiveFormat GraphicsArchiveFormat();
ArchiveFormat AppendArchiveFormat();
ArchiveFormat JpegArchiveFormat();
ArchiveFormat UncheckedArchiveFormat();  // music and movies

// One opened archive: its index and an open file to read entries from.
// Copies share the file.
struct ResourceArchive {
    std::string path;
    char kindDigit = 0;
    bool scrambled = false;  // script archive with kind letter "E"
    bool hasReadBase = false;
    bool hasType = false;
    uint32_t entrySize = 0;
    // Parallel arrays, one element per entry in index order. Names are
    // upper-cased (ASCII letters only).
    std::vector<std::string> names;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> sizes;
    std::vector<int32_t> readBases;  // empty unless hasReadBase
    std::vector<uint8_t> types;      // empty unless hasType

    // Hash index over (name, type): slots hold entry index + 1, 0 empty.
    std::vector<uint32_t> hashSlots;
    std::vector<uint32_t> nameHashes;
    std::shared_ptr<const RandomAccessFile> file;
    // Index entries that were refused and left out of the arrays above,
    // one "<path>: <problem>" each, in index order.
    std::vector<std::string> damagedEntries;

    int EntryCount() const { return int(names.size()); }
};

// Hash of an upper-cased name, as the index stores it.
uint32_t ArchiveNameHash(std::string_view upperName);

// Opens `path`, checks the header for the family and reads the index; the
// file stays open for ReadEntry. nullopt when the file is missing or
// refused (with "<path>: <problem>" in *error). Damaged entries of an
// index that fits do not refuse the archive: see damagedEntries.
std::optional<ResourceArchive> ReadArchiveIndex(const std::string& path, const ArchiveFormat& format,
                                                std::string* error = nullptr);
// The same over bytes in memory (tests, fuzzing); the archive has no file.
std::optional<ResourceArchive> ParseArchiveIndex(const uint8_t* data, size_t size, const std::string& path,
                                                 const ArchiveFormat& format, std::string* error = nullptr);

// The first entry in index order whose name equals `name` (ASCII letters
// compared without case) and, when type >= 0, whose type is `type`; -1
// when there is none. A hash lookup: no scan of the index.
int FindEntry(const ResourceArchive& archive, std::string_view name, int type = -1);
// The same for a name already upper-cased, with its ArchiveNameHash.
int FindEntryUpper(const ResourceArchive& archive, std::string_view upperName, uint32_t hash, int type = -1);

// Reads an entry's data; false (with a message) when the read fails.
bool ReadEntry(const ResourceArchive& archive, int index, std::vector<uint8_t>* out,
               std::string* error = nullptr);
// Copies an entry to `out` in chunks of at most 16 MiB.
bool CopyEntryTo(const ResourceArchive& archive, int index, OutputFile& out, std::string* error = nullptr);

// ---------------------------------------------------------------------------
// Compiled scripts

constexpr size_t kScriptCodeSize = 60000;
constexpr size_t kScriptLabelCount = 256;

// The 16-byte header of a compiled script.
struct CompiledScriptHeader {
    uint32_t bodyLength = 0;
    uint32_t codeLength = 0;
    uint16_t stringCount = 0;
    uint16_t labelCount = 0;
    uint16_t lineCount = 0;
};
bool ReadCompiledScriptHeader(const uint8_t* data, size_t size, CompiledScriptHeader* out);

// Fills a slot from an (unscrambled) compiled-script entry: code, label
// offsets, strings and label names. Refuses code over 60000 bytes, more
// than 256 labels, label offsets past the code and tables that run past
// the entry; the slot is unchanged then. `name` (UTF-8) starts every
// message.
bool FillScriptSlot(const uint8_t* entry, size_t size, const std::string& name, ScriptSlot& slot,
                    std::string* error);

// ---------------------------------------------------------------------------
// Writing archives (the tools and the tests)

struct ArchiveInput {
    std::string name;  // stored upper-cased
    std::vector<uint8_t> data;
    std::string sourcePath;  // when set, the data is copied from this file instead
    int32_t readBase = 0;
    uint8_t type = 0;
};

struct ArchiveLayout {
    char digit = kKindGraphics;
    char letter = 'N';  // "E" scrambles compiled scripts (script archives)
    bool hasReadBase = false;
    bool hasType = false;
    std::string key = std::string(kDefaultScrambleKey);
    // Tests only: let two entries share a name (the reader takes the first).
    bool allowDuplicates = false;
};
ArchiveLayout ScriptArchiveLayout(bool scramble);
ArchiveLayout GraphicsArchiveLayout();
ArchiveLayout AppendArchiveLayout();
ArchiveLayout JpegArchiveLayout();
ArchiveLayout MusicArchiveLayout();
ArchiveLayout MovieArchiveLayout();

// The whole archive in memory.
bool BuildArchive(const ArchiveLayout& layout, const std::vector<ArchiveInput>& entries,
                  std::vector<uint8_t>* out, std::string* error);
// Writes an archive file (through a temporary file renamed into place).
bool WriteArchive(const std::string& path, const ArchiveLayout& layout, const std::vector<ArchiveInput>& entries,
                  std::string* error);

// The entry name a file gets in an archive: its name without folder and
// extension, converted to Shift-JIS.
std::string EntryNameForFile(const std::string& path);
// Reads a compiled script file as an entry named after the file, checked
// as the engine will load it; *lineCount gets its source line count.
bool ReadCompiledScriptFile(const std::string& path, ArchiveInput* out, uint16_t* lineCount, std::string* error);

// Packs compiled script files (*.CMP) into a script archive, in the order
// given: each entry is named after its file (upper-cased, without the
// extension) and its read base is the sum of the source line counts of the
// scripts before it. Scrambled with `key` when `scramble`.
bool PackScriptArchive(const std::vector<std::string>& compiledFiles, const std::string& outPath, bool scramble,
                       const std::string& key, std::string* error);

}  // namespace kove
