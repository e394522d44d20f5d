/*
 * Reads and writes the "DX" folder archive: a header, then entry data, then a table block of name
 * records, file entries and directory records, all XORed with a repeating key. Parsing tries the
 * given key and then the plain key on the header, reads and unscrambles the table, and walks each
 * directory reachable from the root once. After that walk, lookups can index the table without
 * further checks, and a map from (directory record, kind, upper-cased name) to entry offset is
 * filled. FindFolderFile walks a path through that map, and ReadFolderEntry reads, unscrambles
 * and, when compressed, decodes an entry's bytes. BuildFolderArchive goes the other way: it
 * flattens a node tree breadth first and encodes with the same token format.
 */
#include "file/folder_archive.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <set>

#include "file/byte_reader.h"
#include "platform/os.h"
#include "platform/sjis.h"

namespace kove {

namespace {

// Header sizes from version 1, from version 4 (adds the code page) and from version 6 (eight-byte
// fields); the largest is also the buffer the parse reads the header into.
constexpr size_t kHeaderSizeV1 = 24;
constexpr size_t kHeaderSizeV4 = 28;
constexpr size_t kHeaderSizeV6 = 48;
// File entries hold name offset, attributes, three 8-byte times, data offset and size (40 bytes at
// four per field); version 2 adds the packed size (44), and version 6 widens every field to eight
// bytes (64).
constexpr size_t kEntrySizeV1 = 40;
constexpr size_t kEntrySizeV2 = 44;
constexpr size_t kEntrySizeV6 = 64;
// A directory record is four fields: its own entry, its parent, its entry count and its first
// entry, each four or eight bytes wide.
constexpr size_t kDirectorySizeNarrow = 16;
constexpr size_t kDirectorySizeWide = 32;
constexpr int kFirstCodePageVersion = 4;
constexpr int kFirstWideVersion = 6;
constexpr int kFirstCompressedVersion = 2;
constexpr int kFirstBlockKeyVersion = 5;  // table and data keyed from their own start
constexpr uint32_t kShiftJisCodePage = 932;
// A name record is a u16 length in four-byte units, a u16 checksum, then the name zero-padded to
// that length.
constexpr size_t kNameRecordHeader = 4;
constexpr size_t kChecksumOffset = 2;  // in a name record, after its u16 length
constexpr size_t kNameUnit = 4;
constexpr size_t kTimeFields = 3;
constexpr size_t kTimeSize = 8;
// Compressed tokens.
constexpr unsigned kMinMatch = 4;
// In a copy token's code byte, bits 3..7 are the low part of length - 4, bit 2 says a length byte
// follows with the high part, and bits 0..1 are the distance width minus one.
constexpr unsigned kLengthLowBits = 5;
constexpr unsigned kLengthLowMask = (1u << kLengthLowBits) - 1;
constexpr unsigned kLengthShift = 3;
constexpr unsigned kLengthExtendedFlag = 4;
constexpr unsigned kWidthMask = 3;
constexpr unsigned kMaxDistanceBytes = 3;
// The longest copy is 31 + 255 * 32 + 4 = 8195 bytes.
constexpr unsigned kMaxMatch = kLengthLowMask + 255u * (1u << kLengthLowBits) + kMinMatch;
constexpr unsigned kLongestCopyToken = 4;  // escape, code, length byte, one distance byte
// Distances are stored minus one in at most three bytes, so a copy reaches at most 2^24 bytes
// back.
constexpr uint64_t kMaxDistance = uint64_t(1) << (8 * kMaxDistanceBytes);
constexpr int kHashBits = 16;
constexpr int kMaxChain = 32;

// Sets *error when one is given and returns false, so callers can return the call directly.
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The offset is tested before the subtraction so it cannot wrap; a zero-size read at the very end
// succeeds.
bool ReadFromBytes(const std::vector<uint8_t>& bytes, uint64_t offset, void* dst, size_t size) {
    if (offset > bytes.size() || bytes.size() - offset < size) return false;
    if (size) std::memcpy(dst, bytes.data() + offset, size);
    return true;
}

bool Wide(int version) { return version >= kFirstWideVersion; }
size_t FieldWidth(int version) { return Wide(version) ? 8 : 4; }
// The all-ones value of the field width marks a missing parent or an uncompressed entry, so no
// stored value may equal it.
uint64_t NoneValue(int version) { return Wide(version) ? ~uint64_t(0) : uint64_t(0xFFFFFFFFu); }

uint64_t LoadField(const uint8_t* p, size_t width) {
    // The table's two widths as one load each on a little-endian machine
    // (lookups read several fields of every entry they pass).
    if constexpr (std::endian::native == std::endian::little) {
        if (width == sizeof(uint32_t)) {
            uint32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        if (width == sizeof(uint64_t)) {
            uint64_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
    }
    // Widths other than four and eight (the 1- to 3-byte copy distances), and big-endian hosts,
    // take this byte loop.
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}
void StoreField(uint8_t* p, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Offsets are bytes within their regions: parent in the directory region, ownEntry and firstEntry
// in the file table, with count entries laid out one after another.
struct DirectoryRecord {
    uint64_t ownEntry, parent, count, firstEntry;
};

const uint8_t* TableAt(const FolderArchive& a, uint64_t offset) { return a.table.data() + offset; }

// record is a byte offset in the directory region; nothing is checked here, so it must be one the
// parse reached.
DirectoryRecord ReadDirectory(const FolderArchive& a, uint64_t record) {
    const size_t w = FieldWidth(a.version);
    const uint8_t* p = TableAt(a, a.directoryTableOffset + record);
    return {LoadField(p, w), LoadField(p + w, w), LoadField(p + 2 * w, w), LoadField(p + 3 * w, w)};
}

// The stored name of a name record (validated by the parse).
std::string_view StoredName(const FolderArchive& a, uint64_t nameOffset, uint16_t* checksum) {
    // The offset must point at a checked name record; strnlen drops the zero padding, and a name
    // filling all its units is cut at units * 4 bytes.
    const uint8_t* p = TableAt(a, nameOffset);
    const size_t units = LoadU16(p);
    *checksum = LoadU16(p + kChecksumOffset);
    const char* name = reinterpret_cast<const char*>(p + kNameRecordHeader);
    return std::string_view(name, strnlen(name, units * kNameUnit));
}

// entryOffset is relative to the file table, and the times are skipped. Before version 2, or when
// the packed-size field holds the none value, the data are stored as they are and storedSize
// equals size.
FolderEntry ReadEntryAt(const FolderArchive& a, uint64_t entryOffset) {
    const size_t w = FieldWidth(a.version);
    const uint8_t* p = TableAt(a, a.fileTableOffset + entryOffset);
    FolderEntry e;
    e.entryOffset = entryOffset;
    uint16_t checksum;
    e.name = std::string(StoredName(a, LoadField(p, w), &checksum));
    e.directory = (LoadField(p + w, w) & kFolderAttributeDirectory) != 0;
    const uint8_t* q = p + 2 * w + kTimeFields * kTimeSize;
    e.dataOffset = LoadField(q, w);
    e.size = LoadField(q + w, w);
    e.storedSize = e.size;
    if (a.version >= kFirstCompressedVersion && !e.directory) {
        const uint64_t packed = LoadField(q + 2 * w, w);
        if (packed != NoneValue(a.version)) {
            e.compressed = true;
            e.storedSize = packed;
        }
    }
    return e;
}

// A record offset inside its region and on the grid of its records.
bool OnGrid(uint64_t offset, uint64_t recordSize, uint64_t regionSize) {
    // Testing offset <= regionSize before subtracting keeps hostile 64-bit values from wrapping.
    // Example: records of 16 bytes in a 40-byte region may start at 0 or 16, not at 32.
    return offset % recordSize == 0 && offset <= regionSize && regionSize - offset >= recordSize;
}

// The key of FolderArchive::lookup: the directory record, whether the
// entry is a directory, the stored name.
std::string LookupKey(uint64_t record, bool directory, std::string_view name) {
    // The record goes in native byte order, as in the key FindFolderFile builds; the 'D' or 'F'
    // byte keeps a file and a folder of the same name apart.
    std::string key(sizeof record + 1, '\0');
    std::memcpy(key.data(), &record, sizeof record);
    key[sizeof record] = directory ? 'D' : 'F';
    key += name;
    return key;
}

// Checks every directory reachable from the root through directory
// entries and parent links, its entries and their names, so that lookups
// need no further checks, and fills the archive's lookup table.
bool CheckTables(FolderArchive& a, std::string* problem) {
    const uint64_t entrySize = FolderEntrySize(a.version), dirSize = FolderDirectorySize(a.version);
    // Regions follow from the header offsets: names before fileTableOffset, entries up to
    // directoryTableOffset, directory records to the end of the block.
    const uint64_t fileRegion = a.directoryTableOffset - a.fileTableOffset;
    const uint64_t dirRegion = a.table.size() - a.directoryTableOffset;
    const uint64_t none = NoneValue(a.version);
    const size_t w = FieldWidth(a.version);
    if (!OnGrid(0, dirSize, dirRegion)) return Fail(problem, "no root directory record");
    // seen queues each record once, so cycles through parent links or shared subdirectories end
    // the walk instead of looping.
    std::set<uint64_t> seen = {0};
    std::deque<uint64_t> pending = {0};
    while (!pending.empty()) {
        const uint64_t r = pending.front();
        pending.pop_front();
        const DirectoryRecord d = ReadDirectory(a, r);
        if (!OnGrid(d.ownEntry, entrySize, fileRegion)) return Fail(problem, "a directory's own entry is out of range");
        if (d.parent != none) {
            if (!OnGrid(d.parent, dirSize, dirRegion)) return Fail(problem, "a directory's parent is out of range");
            if (seen.insert(d.parent).second) pending.push_back(d.parent);  // ".." goes there
        }
        // The count is bounded first so that count * entrySize cannot overflow in the last test.
        if (d.count > fileRegion / entrySize || d.firstEntry % entrySize != 0 || d.firstEntry > fileRegion ||
            fileRegion - d.firstEntry < d.count * entrySize)
            return Fail(problem, "a directory's entries run out of the file table");
        for (uint64_t k = 0; k < d.count; ++k) {
            const uint8_t* p = TableAt(a, a.fileTableOffset + d.firstEntry + k * entrySize);
            const uint64_t nameOffset = LoadField(p, w);
            // Name offsets are relative to the table start and must leave room for the four-byte
            // record header before the file table begins.
            if (nameOffset > a.fileTableOffset || a.fileTableOffset - nameOffset < kNameRecordHeader)
                return Fail(problem, "a name lies outside the name table");
            const uint64_t units = LoadU16(TableAt(a, nameOffset));
            if (a.fileTableOffset - nameOffset - kNameRecordHeader < units * kNameUnit)
                return Fail(problem, "a name runs out of the name table");
            const bool directory = (LoadField(p + w, w) & kFolderAttributeDirectory) != 0;
            uint16_t checksum;
            const std::string_view name = StoredName(a, nameOffset, &checksum);
            // A name whose checksum is wrong is never found; of equal names
            // the first in the table is.
            if (checksum == FolderNameChecksum(name))
                a.lookup.emplace(LookupKey(r, directory, name), d.firstEntry + k * entrySize);
            if (!directory) continue;
            // A directory entry's data-offset field holds the byte offset of its directory record.
            const uint64_t sub = LoadField(p + 2 * w + kTimeFields * kTimeSize, w);
            if (!OnGrid(sub, dirSize, dirRegion)) return Fail(problem, "a directory entry's record is out of range");
            if (seen.insert(sub).second) pending.push_back(sub);
        }
    }
    return true;
}

}  // namespace

bool ParseFolderKey(std::string_view hex, FolderKey* out) {
    // Each key byte takes two hex digits in either case; on a wrong length or a bad digit *out is
    // left unchanged.
    if (hex.size() != 2 * kFolderKeySize) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    FolderKey key{};
    for (size_t i = 0; i < kFolderKeySize; ++i) {
        const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        key[i] = uint8_t(hi * 16 + lo);
    }
    *out = key;
    return true;
}

size_t FolderHeaderSize(int version) {
    return version >= kFirstWideVersion ? kHeaderSizeV6 : version >= kFirstCodePageVersion ? kHeaderSizeV4
                                                                                              : kHeaderSizeV1;
}
size_t FolderEntrySize(int version) {
    return version >= kFirstWideVersion ? kEntrySizeV6 : version >= kFirstCompressedVersion ? kEntrySizeV2
                                                                                               : kEntrySizeV1;
}
size_t FolderDirectorySize(int version) { return Wide(version) ? kDirectorySizeWide : kDirectorySizeNarrow; }

void ApplyFolderKey(const FolderKey& key, uint64_t p, uint8_t* data, size_t size) {
    // The key laid out from position p over 48 bytes (four keys, three
    // 16-byte vectors), so that whole spans XOR with no index arithmetic
    // and the compiler can use vectors.
    constexpr size_t kSpan = 4 * kFolderKeySize;
    // Byte p of a stream takes key[p % kFolderKeySize], so a span unscrambled from its own
    // position gives the same bytes as one scrambled as part of a larger whole.
    const size_t k = size_t(p % kFolderKeySize);
    uint8_t pattern[kSpan];
    for (size_t i = 0; i < kSpan; ++i) pattern[i] = key[(k + i) % kFolderKeySize];
    size_t i = 0;
    for (; i + kSpan <= size; i += kSpan)
        for (size_t j = 0; j < kSpan; ++j) data[i + j] ^= pattern[j];
    // The tail starts at a multiple of kSpan, so restarting the pattern at 0 keeps it in phase.
    for (size_t j = 0; i < size; ++i, ++j) data[i] ^= pattern[j];
}

std::optional<FolderArchive> ParseFolderArchive(uint64_t fileSize, const FolderReadAt& read, const FolderKey& key,
                                                const std::string& path, std::string* error) {
    auto refuse = [&](const std::string& problem) -> std::optional<FolderArchive> {
        Fail(error, path + ": " + problem);
        return std::nullopt;
    };
    // Up to the largest header size is read, fewer for a small file, and every version's fields
    // come from this one buffer.
    uint8_t raw[kHeaderSizeV6] = {};
    const size_t got = size_t(std::min<uint64_t>(fileSize, sizeof raw));
    if (got < kHeaderSizeV1 || !read(0, raw, got)) return refuse("shorter than a folder archive header");
    FolderArchive a;
    uint8_t h[kHeaderSizeV6];
    bool found = false;
    // The first key that yields "DX" at the start becomes the archive's key for the table and for
    // every entry.
    for (const FolderKey& k : {key, kPlainFolderKey}) {
        // Each attempt starts from a fresh copy because the XOR works in place.
        std::memcpy(h, raw, sizeof h);
        ApplyFolderKey(k, 0, h, got);
        if (h[0] == 'D' && h[1] == 'X') {
            a.key = k;
            found = true;
            break;
        }
    }
    if (!found) return refuse("not a folder archive (no \"DX\" under the key or unscrambled)");
    a.version = LoadU16(h + 2);
    if (a.version < kFolderMinVersion || a.version > kFolderMaxVersion)
        return refuse("folder archive version " + std::to_string(a.version) + " is not read");
    // Only now is the version known, so the bytes read are checked again against that version's
    // header size.
    if (got < FolderHeaderSize(a.version)) return refuse("shorter than its header");
    const size_t w = FieldWidth(a.version);
    const uint64_t tableSize = LoadU32(h + 4);
    a.dataStart = LoadField(h + 8, w);
    a.tableStart = LoadField(h + 8 + w, w);
    a.fileTableOffset = LoadField(h + 8 + 2 * w, w);
    a.directoryTableOffset = LoadField(h + 8 + 3 * w, w);
    a.fileSize = fileSize;
    a.path = path;
    // The whole table block is read into memory, so its size is capped before anything is
    // allocated.
    if (tableSize > kFolderMaxTableSize) return refuse("table block too large");
    if (a.tableStart > fileSize || fileSize - a.tableStart < tableSize) return refuse("table block past the end");
    // Regions must run names, files, directories in that order; CheckTables relies on both of its
    // region subtractions being non-negative.
    if (a.fileTableOffset > a.directoryTableOffset || a.directoryTableOffset > tableSize)
        return refuse("table regions out of order");
    a.table.resize(size_t(tableSize));
    if (!read(a.tableStart, a.table.data(), a.table.size())) return refuse("table block cannot be read");
    // From version 5 the table is keyed from its own start, earlier from its position in the file.
    ApplyFolderKey(a.key, a.version >= kFirstBlockKeyVersion ? 0 : a.tableStart, a.table.data(), a.table.size());
    std::string problem;
    if (!CheckTables(a, &problem)) return refuse(problem);
    return a;
}

std::optional<FolderArchive> ParseFolderArchive(std::vector<uint8_t> bytes, const FolderKey& key,
                                                const std::string& path, std::string* error) {
    // The bytes are shared with the archive so later reads through ReadFolderArchiveBytes still
    // find them; the lambda's reference captures are used only during the parse.
    auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    auto read = [&](uint64_t offset, void* dst, size_t size) { return ReadFromBytes(*shared, offset, dst, size); };
    auto a = ParseFolderArchive(shared->size(), read, key, path, error);
    if (a) a->bytes = shared;
    return a;
}

std::optional<FolderArchive> OpenFolderArchive(const std::string& path, const FolderKey& key, std::string* error) {
    // The open file is kept in the archive for later entry reads.
    auto file = std::make_shared<RandomAccessFile>();
    if (!file->Open(path, error)) return std::nullopt;
    auto read = [&](uint64_t offset, void* dst, size_t size) { return file->ReadAt(offset, dst, size); };
    auto a = ParseFolderArchive(file->Size(), read, key, path, error);
    if (a) a->file = std::move(file);
    return a;
}

bool ReadFolderArchiveBytes(const FolderArchive& a, uint64_t offset, void* dst, size_t size) {
    // A file-backed archive reads from its file, a memory-backed one from its bytes; with neither,
    // every read fails.
    if (a.file) return a.file->ReadAt(offset, dst, size);
    return a.bytes && ReadFromBytes(*a.bytes, offset, dst, size);
}

// Components are upper-cased with SjisUpperAscii, and BuildFolderArchive stores names through this
// same function, so lookups ignore ASCII case.
std::string FolderLookupName(std::string_view component) { return SjisUpperAscii(component); }

// The sum of the name's bytes modulo 65536; for "AB" it is 65 + 66 = 131.
uint16_t FolderNameChecksum(std::string_view storedName) {
    uint16_t sum = 0;
    for (char c : storedName) sum = uint16_t(sum + uint8_t(c));
    return sum;
}

// recordOffset must be a record the parse reached, because nothing is checked here.
std::vector<FolderEntry> FolderDirectoryEntries(const FolderArchive& a, uint64_t recordOffset) {
    const DirectoryRecord d = ReadDirectory(a, recordOffset);
    std::vector<FolderEntry> out;
    out.reserve(size_t(d.count));
    for (uint64_t k = 0; k < d.count; ++k) out.push_back(ReadEntryAt(a, d.firstEntry + k * FolderEntrySize(a.version)));
    return out;
}

std::optional<FolderEntry> FindFolderFile(const FolderArchive& a, std::string_view path, std::string* error) {
    auto missing = [&](const std::string& why) -> std::optional<FolderEntry> {
        Fail(error, a.path + ": " + why);
        return std::nullopt;
    };
    const std::vector<std::string> parts = SplitGamePath(path);
    const size_t w = FieldWidth(a.version);
    uint64_t record = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        // Empty and "." parts stay in the current folder, so "a//b" and "a/./b" name "a/b"; but a
        // path must end in a name.
        if (part.empty() || part == ".") {
            if (last) return missing("no file named in \"" + std::string(path) + "\"");
            continue;
        }
        // ".." moves to the parent record; it fails at the root and when it is the last part.
        if (part == "..") {
            const uint64_t parent = ReadDirectory(a, record).parent;
            if (parent == NoneValue(a.version) || last) return missing("\"" + std::string(path) + "\" leaves the archive");
            record = parent;
            continue;
        }
        // Every part but the last must be a folder and the last must be a file, so a path that
        // names a folder is not found.
        const auto found = a.lookup.find(LookupKey(record, !last, FolderLookupName(part)));
        if (found == a.lookup.end()) return missing("no entry \"" + std::string(path) + "\"");
        if (last) return ReadEntryAt(a, found->second);
        // Descends into the record held in the entry's data-offset field, which CheckTables has
        // checked.
        record = LoadField(TableAt(a, a.fileTableOffset + found->second) + 2 * w + kTimeFields * kTimeSize, w);
    }
    return missing("no file named in \"" + std::string(path) + "\"");
}

bool FolderEntryRange(const FolderArchive& a, const FolderEntry& e, FolderDataRange* out, std::string* error) {
    const std::string shown = a.path + ": " + e.name;
    if (e.directory) return Fail(error, shown + " is a directory");
    // Data offsets are relative to dataStart; each test subtracts from fileSize before comparing,
    // so no sum can wrap.
    if (e.dataOffset > a.fileSize || a.dataStart > a.fileSize - e.dataOffset)
        return Fail(error, shown + ": data offset past the end");
    const uint64_t pos = a.dataStart + e.dataOffset;
    if (e.storedSize > a.fileSize - pos) return Fail(error, shown + ": data past the end");
    out->filePosition = pos;
    out->size = e.storedSize;
    // From version 5 an entry's key phase is its unpacked size, earlier its position in the file;
    // BuildFolderArchive scrambles the same way.
    out->keyPosition = a.version >= kFirstBlockKeyVersion ? e.size : pos;
    return true;
}

bool ReadFolderEntry(const FolderArchive& a, const FolderEntry& e, std::vector<uint8_t>* out, std::string* error) {
    FolderDataRange range;
    if (!FolderEntryRange(a, e, &range, error)) return false;
    const std::string shown = a.path + ": " + e.name;
    // Compressed entries are decoded whole in memory, so both sizes are capped before the read
    // allocates.
    if (e.compressed && (range.size > kFolderMaxRawSize || e.size > kFolderMaxRawSize))
        return Fail(error, shown + ": compressed entry over 256 MiB");
    std::vector<uint8_t> stored(size_t(range.size));
    if (!ReadFolderArchiveBytes(a, range.filePosition, stored.data(), stored.size()))
        return Fail(error, shown + ": cannot be read");
    // The stored stream is unscrambled as a whole before any token is decoded.
    ApplyFolderKey(a.key, range.keyPosition, stored.data(), stored.size());
    if (!e.compressed) {
        *out = std::move(stored);
        return true;
    }
    std::string why;
    if (!DecodeFolderBlock(stored.data(), stored.size(), e.size, out, &why)) return Fail(error, shown + ": " + why);
    return true;
}

bool DecodeFolderBlock(const uint8_t* block, size_t size, uint64_t expectedSize, std::vector<uint8_t>* out,
                       std::string* error) {
    // The block header is a u32 raw size, a u32 block size (header included) and the escape byte
    // at offset 8; tokens run up to the block size, and bytes past it are ignored.
    if (size < kFolderCompressedHeaderSize) return Fail(error, "compressed block shorter than its header");
    const uint64_t raw = LoadU32(block), blockSize = LoadU32(block + 4);
    const uint8_t escape = block[8];
    if (raw > kFolderMaxRawSize) return Fail(error, "raw size over 256 MiB");
    if (raw != expectedSize) return Fail(error, "raw size differs from the entry's size");
    if (blockSize < kFolderCompressedHeaderSize || blockSize > size)
        return Fail(error, "block size out of range");
    // The most a token gives per byte it takes is a longest copy from four
    // bytes; a raw size no token stream of this block can reach is refused
    // before anything is allocated for it.
    constexpr uint64_t kMostPerTokenByte = kMaxMatch / kLongestCopyToken + 1;
    // That is 8195 / 4 + 1 = 2049 bytes per token byte, so 100 token bytes may claim at most
    // 204900 raw bytes.
    if (raw > (blockSize - kFolderCompressedHeaderSize) * kMostPerTokenByte)
        return Fail(error, "raw size beyond what the block can hold");
    out->assign(size_t(raw), 0);
    uint8_t* dst = out->data();
    const uint8_t* const end = block + blockSize;
    const uint8_t* p = block + kFolderCompressedHeaderSize;
    size_t o = 0;
    const auto truncated = [&] { return Fail(error, "compressed data cut short"); };
    // Decoding stops once the raw size is filled; a stream that ends first is refused.
    while (o < raw) {
        if (p == end) return truncated();
        const uint8_t b = *p++;
        if (b != escape) {
            dst[o++] = b;
            continue;
        }
        if (p == end) return truncated();
        const uint8_t coded = *p++;
        if (coded == escape) {
            dst[o++] = escape;
            continue;
        }
        // The encoder adds one to codes at or above the escape, so a coded byte never equals the
        // escape. Example: escape 0x10 and coded 0x2A give c = 0x29, which means length 5 + 4 = 9,
        // no length byte and width 2.
        const unsigned c = coded > escape ? coded - 1u : coded;
        size_t length = (c >> kLengthShift) + kMinMatch;
        if (c & kLengthExtendedFlag) {
            if (p == end) return truncated();
            // The length byte adds 32 per step: length = low part + 4 + byte * 32.
            length += size_t(*p++) << kLengthLowBits;
        }
        const unsigned width = (c & kWidthMask) + 1;
        // Width bits of 3 would mean a four-byte distance, which is refused.
        if (width > kMaxDistanceBytes) return Fail(error, "four-byte distance");
        if (size_t(end - p) < width) return truncated();
        const size_t distance = size_t(LoadField(p, width)) + 1;
        p += width;
        // The distance is at least 1, so a copy reads only bytes already written.
        if (distance > o) return Fail(error, "copy reaches before the start");
        if (length > raw - o) return Fail(error, "copy passes the raw size");
        const uint8_t* src = dst + o - distance;
        // Overlapping copies run byte by byte so that repeated bytes spread; distance 1 with
        // length 5 repeats the last byte five times. memcpy is used only when source and
        // destination do not overlap.
        if (distance >= length) {
            std::memcpy(dst + o, src, length);
        } else {
            for (size_t i = 0; i < length; ++i) dst[o + i] = src[i];
        }
        o += length;
    }
    return true;
}

// The escape is the least frequent byte value (the lowest such value on ties), since an escaped
// literal costs two bytes. Matches come from chains of earlier positions that share a hash of
// their next four bytes.
std::vector<uint8_t> EncodeFolderBlock(const uint8_t* data, size_t size) {
    std::array<size_t, 256> counts{};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    const uint8_t escape = uint8_t(std::min_element(counts.begin(), counts.end()) - counts.begin());
    std::vector<uint8_t> out(kFolderCompressedHeaderSize);
    StoreU32(out.data(), uint32_t(size));
    out[8] = escape;
    auto literal = [&](uint8_t b) {
        out.push_back(b);
        if (b == escape) out.push_back(b);
    };
    constexpr size_t kHashSize = size_t(1) << kHashBits;
    constexpr size_t kNone = ~size_t(0);
    std::vector<size_t> head(kHashSize, kNone), prev(size, kNone);
    // A multiplicative hash of the four bytes at i that keeps the top 16 bits; each caller makes
    // sure four bytes remain.
    auto hashAt = [&](size_t i) { return (LoadU32(data + i) * 2654435761u) >> (32 - kHashBits); };
    auto insert = [&](size_t i) {
        // Positions within three bytes of the end have no four-byte hash and never enter the
        // chains.
        if (i + kMinMatch > size) return;
        const size_t h = hashAt(i);
        prev[i] = head[h];
        head[h] = i;
    };
    size_t i = 0;
    while (i < size) {
        size_t bestLength = 0, bestDistance = 0;
        if (i + kMinMatch <= size) {
            // A match may run past the current position; the decoder's byte-by-byte copy
            // reproduces this.
            const size_t limit = std::min<size_t>(kMaxMatch, size - i);
            size_t cand = head[hashAt(i)];
            for (int chain = 0; cand != kNone && chain < kMaxChain; ++chain, cand = prev[cand]) {
                // Chains run from the nearest position to the farthest, so once one candidate is
                // too far, all later ones are too.
                if (i - cand > kMaxDistance) break;
                size_t n = 0;
                while (n < limit && data[cand + n] == data[i + n]) ++n;
                if (n > bestLength) {
                    bestLength = n;
                    bestDistance = i - cand;
                    if (n == limit) break;
                }
            }
        }
        // The width is the fewest bytes that hold distance - 1; these values count only when a
        // match is taken.
        const uint64_t d = bestDistance - 1;
        const unsigned width = d < (1u << 8) ? 1 : d < (1u << 16) ? 2 : 3;
        const size_t extended = bestLength - kMinMatch > kLengthLowMask ? 1 : 0;
        // A match is taken only when it is longer than its token (escape, code, optional length
        // byte, distance bytes). Length 5 at distance 300 costs 2 + 0 + 2 = 4 bytes and is taken;
        // length 4 at that distance is not.
        if (bestLength < kMinMatch || bestLength <= 2 + extended + width) {
            literal(data[i]);
            insert(i++);
            continue;
        }
        const size_t extra = bestLength - kMinMatch;
        // The largest c is (31 << 3) | 4 | 2 = 254, so adding one when c reaches the escape still
        // fits in a byte.
        const unsigned c = unsigned((extra & kLengthLowMask) << kLengthShift) |
                           (extended ? kLengthExtendedFlag : 0) | (width - 1);
        out.push_back(escape);
        out.push_back(uint8_t(c >= escape ? c + 1 : c));
        if (extended) out.push_back(uint8_t(extra >> kLengthLowBits));
        for (unsigned k = 0; k < width; ++k) out.push_back(uint8_t(d >> (8 * k)));
        // Every position of a match enters the chains, so later matches can start inside it.
        for (size_t k = 0; k < bestLength; ++k) insert(i + k);
        i += bestLength;
    }
    // The block size, header included, is known only at the end.
    StoreU32(out.data() + 4, uint32_t(out.size()));
    return out;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// One entry of the archive being built, in file-table order.
struct FlatEntry {
    std::string name;  // upper-cased
    const FolderNode* node = nullptr;  // null for the root
    uint64_t nameOffset = 0;
    uint64_t directoryRecord = 0;  // directories
    uint64_t dataOffset = 0, size = 0, storedSize = 0;
    bool compressed = false;
    std::vector<uint8_t> stored;  // files: the bytes as they go in
};

// Indices into the entry and directory arrays, turned into byte offsets when they are written.
struct FlatDirectory {
    size_t ownEntry = 0;
    uint64_t parent = 0;  // record index, or none
    const std::vector<FolderNode>* children = nullptr;
    size_t firstEntry = 0;
};

// Duplicates are found per folder after upper-casing, and folders get a trailing "/": a file and a
// folder may share a name, as lookups keep them apart, but files "a" and "A" clash.
bool CheckNames(const std::vector<FolderNode>& nodes, std::string* error) {
    std::set<std::string> seen;
    for (const FolderNode& n : nodes) {
        const std::string upper = FolderLookupName(n.name);
        // A name that SplitGamePath would cut into several parts, or one with a zero byte, could
        // not be found again through FindFolderFile.
        if (n.name.empty() || n.name == "." || n.name == ".." || SplitGamePath(n.name).size() != 1 ||
            n.name.find('\0') != std::string::npos)
            return Fail(error, "\"" + n.name + "\" cannot name an archive entry");
        if (!seen.insert(upper + (n.directory ? "/" : "")).second)
            return Fail(error, "\"" + n.name + "\" is in its folder twice");
        if (n.directory && !CheckNames(n.children, error)) return false;
    }
    return true;
}

// The all-ones value is reserved for none, so every stored value must stay below it.
bool Fits(uint64_t v, int version) { return v < NoneValue(version); }

}  // namespace

bool BuildFolderArchive(const FolderLayout& layout, const std::vector<FolderNode>& top, std::vector<uint8_t>* out,
                        std::string* error) {
    const int version = layout.version;
    if (version < kFolderMinVersion || version > kFolderMaxVersion)
        return Fail(error, "folder archive versions are 1 to 6");
    if (layout.compression == FolderCompression::On && version < kFirstCompressedVersion)
        return Fail(error, "version 1 has no compressed entries");
    if (!CheckNames(top, error)) return false;

    // Entries and directories breadth first: the root entry, then each
    // directory's entries together.
    std::vector<FlatEntry> entries(1);
    std::vector<FlatDirectory> dirs(1);
    dirs[0].parent = NoneValue(version);
    dirs[0].children = &top;
    // dirs grows inside the loop as subfolders turn up, so each folder's children are numbered
    // after those of all earlier folders, in the contiguous runs that directory records need. For
    // top [A/, b] the entries are root, A, b, then A's children.
    for (size_t d = 0; d < dirs.size(); ++d) {
        dirs[d].firstEntry = entries.size();
        for (const FolderNode& n : *dirs[d].children) {
            FlatEntry e;
            e.name = FolderLookupName(n.name);
            e.node = &n;
            if (n.directory) {
                e.directoryRecord = dirs.size();
                dirs.push_back({entries.size(), d, &n.children, 0});
            }
            entries.push_back(std::move(e));
        }
    }

    const size_t w = FieldWidth(version), entrySize = FolderEntrySize(version), dirSize = FolderDirectorySize(version);
    const uint64_t dataStart = FolderHeaderSize(version);
    uint64_t dataSize = 0;
    for (FlatEntry& e : entries) {
        // The root and the folders carry no data.
        if (!e.node || e.node->directory) continue;
        std::vector<uint8_t> data = e.node->data;
        // A source path, when set, replaces the in-memory data.
        if (!e.node->sourcePath.empty()) {
            auto read = ReadWholeFile(e.node->sourcePath);
            if (!read) return Fail(error, e.node->sourcePath + ": cannot be read");
            data = std::move(*read);
        }
        e.size = data.size();
        // Anything but Off allows compression; On forces it even when the block grows, and
        // otherwise a block is kept only when it is smaller.
        const bool mayCompress = version >= kFirstCompressedVersion && layout.compression != FolderCompression::Off &&
                                 e.size <= kFolderMaxRawSize;
        if (layout.compression == FolderCompression::On && !mayCompress)
            return Fail(error, e.node->name + ": over 256 MiB, too large to compress");
        if (mayCompress) {
            std::vector<uint8_t> packed = EncodeFolderBlock(data.data(), data.size());
            if (layout.compression == FolderCompression::On || packed.size() < data.size()) {
                e.compressed = true;
                data = std::move(packed);
            }
        }
        e.storedSize = data.size();
        // Data offsets are relative to dataStart and follow entry order.
        e.dataOffset = dataSize;
        dataSize += data.size();
        e.stored = std::move(data);
        // Fits also catches a running data total that would reach the none value.
        if (!Fits(e.size, version) || !Fits(dataSize, version))
            return Fail(error, e.node->name + ": too large for folder archive version " + std::to_string(version));
    }

    // The table block: names, file table, directory records.
    std::vector<uint8_t> table;
    for (FlatEntry& e : entries) {
        e.nameOffset = table.size();
        // (size + 4) / 4 units always leave at least one zero after the name: 3 characters take
        // one unit, 4 take two, and the root's empty name takes one unit of zeros.
        const size_t units = (e.name.size() + kNameUnit) / kNameUnit;
        const size_t at = table.size();
        table.resize(at + kNameRecordHeader + units * kNameUnit, 0);
        StoreU16(table.data() + at, uint16_t(units));
        StoreU16(table.data() + at + 2, FolderNameChecksum(e.name));
        std::memcpy(table.data() + at + kNameRecordHeader, e.name.data(), e.name.size());
    }
    const uint64_t fileTableOffset = table.size();
    for (const FlatEntry& e : entries) {
        const size_t at = table.size();
        table.resize(at + entrySize, 0);
        uint8_t* p = table.data() + at;
        // The root entry has no node and is a folder pointing at record 0.
        const bool directory = !e.node || e.node->directory;
        StoreField(p, e.nameOffset, w);
        StoreField(p + w, directory ? kFolderAttributeDirectory : 0, w);
        uint8_t* q = p + 2 * w + kTimeFields * kTimeSize;
        // A folder entry stores its record's byte offset where a file stores its data offset; its
        // size and times stay zero.
        StoreField(q, directory ? e.directoryRecord * dirSize : e.dataOffset, w);
        StoreField(q + w, e.size, w);
        if (version >= kFirstCompressedVersion) StoreField(q + 2 * w, e.compressed ? e.storedSize : NoneValue(version), w);
    }
    const uint64_t directoryTableOffset = table.size();
    for (size_t d = 0; d < dirs.size(); ++d) {
        const size_t at = table.size();
        table.resize(at + dirSize, 0);
        uint8_t* p = table.data() + at;
        // Parents and first entries are written as byte offsets within their regions, as the parse
        // reads them.
        const uint64_t parent = d == 0 ? NoneValue(version) : dirs[d].parent * dirSize;
        StoreField(p, dirs[d].ownEntry * entrySize, w);
        StoreField(p + w, parent, w);
        StoreField(p + 2 * w, dirs[d].children->size(), w);
        StoreField(p + 3 * w, dirs[d].firstEntry * entrySize, w);
    }
    // The table follows the data, so its start must also fit the field width.
    const uint64_t tableStart = dataStart + dataSize;
    if (table.size() > kFolderMaxTableSize || !Fits(tableStart, version))
        return Fail(error, "too many entries for a folder archive");

    const FolderKey key = layout.scramble ? layout.key : kPlainFolderKey;
    std::vector<uint8_t>& bytes = *out;
    bytes.assign(size_t(dataStart), 0);
    bytes[0] = 'D';
    bytes[1] = 'X';
    StoreU16(bytes.data() + 2, uint16_t(version));
    StoreU32(bytes.data() + 4, uint32_t(table.size()));
    StoreField(bytes.data() + 8, dataStart, w);
    StoreField(bytes.data() + 8 + w, tableStart, w);
    StoreField(bytes.data() + 8 + 2 * w, fileTableOffset, w);
    StoreField(bytes.data() + 8 + 3 * w, directoryTableOffset, w);
    if (version >= kFirstCodePageVersion) StoreU32(bytes.data() + 8 + 4 * w, kShiftJisCodePage);
    // The header is keyed from position 0, the phase the parse tries.
    ApplyFolderKey(key, 0, bytes.data(), bytes.size());
    for (FlatEntry& e : entries) {
        // Empty files add no bytes, and their data offset still equals the running total.
        if (e.stored.empty()) continue;
        const uint64_t pos = bytes.size();
        // The key phase matches FolderEntryRange: the raw size from version 5, else the position
        // in the file.
        ApplyFolderKey(key, version >= kFirstBlockKeyVersion ? e.size : pos, e.stored.data(), e.stored.size());
        bytes.insert(bytes.end(), e.stored.begin(), e.stored.end());
    }
    ApplyFolderKey(key, version >= kFirstBlockKeyVersion ? 0 : tableStart, table.data(), table.size());
    bytes.insert(bytes.end(), table.begin(), table.end());
    return true;
}

}  // namespace kove
