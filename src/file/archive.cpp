/*
 * Reads and writes resource archives: a 16-byte header ("KV", a kind letter, a kind digit, the
 * index entry size and the entry count), then fixed-size index entries whose name is
 * zero-terminated at the front and whose fields sit at the entry's end. On reading, CheckHeader
 * validates the header and ParseIndex turns it into parallel vectors (names, offsets, sizes,
 * optional read bases and types) plus an open-addressing hash table. FindEntry and FindEntryUpper
 * search that table, and ReadEntry and CopyEntryTo pull entry data through the archive's shared
 * file. On writing, EmitArchive lays out the header and index, then streams every entry to a sink;
 * BuildArchive collects it in memory and WriteArchive writes it to a file. PackScriptArchive
 * checks compiled scripts with FillScriptSlot before packing them, optionally scrambled with a
 * ten-letter key.
 */
#include "file/archive.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <unordered_set>

#include "file/byte_reader.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "file/script_slot.h"

namespace kove {

namespace {

// Stores "source: problem" when error is given and always returns false, so callers can write
// return Fail(...).
bool Fail(std::string* error, const std::string& source, const std::string& problem) {
    if (error) *error = source + ": " + problem;
    return false;
}

// Upper bound of the buffer CopyEntryTo reads through (16 MiB), so a large entry never needs a
// buffer of its own size.
constexpr size_t kCopyChunk = size_t(16) << 20;

// Size (4) and offset (4) are always present; a read base adds 4 and a type adds 1. Example: an
// append archive has 8 + 4 + 1 = 13, which is why its type byte sits at entrySize - 13.
int FieldBytes(bool hasReadBase, bool hasType) { return 8 + (hasReadBase ? 4 : 0) + (hasType ? 1 : 0); }

// Printable form of a Shift-JIS entry name for messages.
std::string Shown(const std::string& name) { return SjisToUtf8(name); }

// The capacity is a power of two, at least 8 and at least twice the entry count (5 names give 16),
// so the table is at most half full. A probe therefore always reaches an empty slot, and hash &
// mask can stand in for a modulo.
void BuildHashIndex(ResourceArchive& a) {
    const size_t n = a.names.size();
    size_t cap = 8;
    while (cap < n * 2) cap <<= 1;
    // A slot holds an entry index plus one; 0 marks an empty slot.
    a.hashSlots.assign(cap, 0);
    a.nameHashes.resize(n);
    const size_t mask = cap - 1;
    for (size_t i = 0; i < n; ++i) {
        // Each hash is cached in nameHashes so that lookups compare hashes before comparing
        // strings.
        const uint32_t h = ArchiveNameHash(a.names[i]);
        a.nameHashes[i] = h;
        size_t s = h & mask;
        bool duplicate = false;
        // Linear probing keeps entries of one name in index order along
        // their chain, so a lookup meets the first of them first. An
        // entry whose name (and type) an earlier one has is unreachable
        // and is left out.
        while (a.hashSlots[s] != 0) {
            const uint32_t e = a.hashSlots[s] - 1;
            // Entry e is always earlier than i, because slots are filled in index order.
            if (a.nameHashes[e] == h && a.names[e] == a.names[i] && (!a.hasType || a.types[e] == a.types[i])) {
                duplicate = true;
                break;
            }
            s = (s + 1) & mask;
        }
        // A duplicate stays in names, offsets and sizes (EntryCount still counts it), but no slot
        // leads to it.
        if (!duplicate) a.hashSlots[s] = uint32_t(i + 1);
    }
}

// Checks the 16-byte header for the family and that the index it
// announces fits in the file.
bool CheckHeader(const uint8_t* bytes, uint64_t fileSize, const std::string& path, const ArchiveFormat& format,
                 std::string* error) {
    // Also guards the reads of bytes[0..7] below.
    if (fileSize < kArchiveHeaderSize) return Fail(error, path, "shorter than an archive header");
    // Digit 0 (UncheckedArchiveFormat) skips the magic and kind checks; the index geometry is
    // still checked.
    if (format.digit != 0) {
        if (bytes[0] != 'K' || bytes[1] != 'V' || bytes[3] != uint8_t(format.digit))
            return Fail(error, path, std::string("not an archive of kind ") + format.digit);
        // 'E' marks a scrambled script archive and 'N' a plain one.
        if (format.scriptLetter && bytes[2] != 'E' && bytes[2] != 'N')
            return Fail(error, path, "script archive with an unknown kind letter");
    }
    const uint32_t entrySize = LoadU16(bytes + 4);
    const uint32_t count = LoadU16(bytes + 6);
    const int fields = FieldBytes(format.hasReadBase, format.hasType);
    // An entry needs its fields plus at least one byte for the name's terminator.
    if (entrySize < uint32_t(fields) + 1)
        return Fail(error, path, "index entries of " + std::to_string(entrySize) + " bytes cannot hold their fields");
    // The 64-bit sum cannot overflow: at most 16 + 65535 × 65535.
    if (kArchiveHeaderSize + uint64_t(count) * entrySize > fileSize)
        return Fail(error, path, "the index passes the end of the file");
    return true;
}

// Reads the index from `bytes` (header and index, already checked with
// CheckHeader against fileSize).
ResourceArchive ParseIndex(const uint8_t* bytes, uint64_t fileSize, const std::string& path,
                           const ArchiveFormat& format) {
    // Valid only after CheckHeader has passed on these same bytes.
    const uint32_t entrySize = LoadU16(bytes + 4);
    const uint32_t count = LoadU16(bytes + 6);
    const int fields = FieldBytes(format.hasReadBase, format.hasType);
    ResourceArchive a;
    a.path = path;
    a.kindDigit = char(bytes[3]);
    // Only a script-family format reads the letter; for the others bytes[2] is ignored.
    a.scrambled = format.scriptLetter && bytes[2] == 'E';
    a.hasReadBase = format.hasReadBase;
    a.hasType = format.hasType;
    a.entrySize = entrySize;
    a.names.reserve(count);
    a.offsets.reserve(count);
    a.sizes.reserve(count);
    if (a.hasReadBase) a.readBases.reserve(count);
    if (a.hasType) a.types.reserve(count);
    // The name must end with a zero byte inside this area, before the fields.
    const size_t nameArea = entrySize - uint32_t(fields);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = bytes + kArchiveHeaderSize + size_t(i) * entrySize;
        // The index itself fits the file (CheckHeader), so one damaged
        // entry does not make the others unreadable: it is left out and
        // named, and the rest of the archive stays usable.
        const void* nul = std::memchr(e, 0, nameArea);
        if (!nul) {
            a.damagedEntries.push_back(path + ": index entry " + std::to_string(i) +
                                       " has a name without a terminator; the entry is left out");
            continue;
        }
        std::string name(reinterpret_cast<const char*>(e), size_t(static_cast<const uint8_t*>(nul) - e));
        // Fields are read backwards from the entry's end: offset in the last 4 bytes, size before
        // it, read base before that, and the type byte before that.
        const uint32_t size = LoadU32(e + entrySize - 8);
        const uint32_t offset = LoadU32(e + entrySize - 4);
        // The sum is done in 64 bits so that a huge offset plus a size cannot wrap past the 32-bit
        // range and slip through the check.
        if (uint64_t(offset) + size > fileSize) {
            a.damagedEntries.push_back(path + ": entry " + Shown(name) + " (index entry " + std::to_string(i) +
                                       ") passes the end of the file; the entry is left out");
            continue;
        }
        // Names are upper-cased (ASCII only) so that FindEntry, which upper-cases its query,
        // matches them regardless of case.
        a.names.push_back(SjisUpperAscii(name));
        a.offsets.push_back(offset);
        a.sizes.push_back(size);
        if (a.hasReadBase) a.readBases.push_back(int32_t(LoadU32(e + entrySize - 12)));
        if (a.hasType) a.types.push_back(e[entrySize - 13]);
    }
    // Runs once all kept entries are in, so hash slots refer to positions in the kept vectors and
    // not to raw index positions.
    BuildHashIndex(a);
    return a;
}

}  // namespace

// ---------------------------------------------------------------------------

bool IsValidScrambleKey(std::string_view key) {
    // Ten capital letters A-Z; EmitArchive refuses to scramble with any other key.
    return key.size() == 10 && std::all_of(key.begin(), key.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Adds key[p % 10] to each byte from position 16 on, leaving the compiled script's 16-byte header
// readable. The key position comes from the absolute offset, so byte 16 uses key[6]. Byte
// arithmetic wraps, which makes this the exact inverse of ScrambleScriptEntry. A key of any length
// other than 10 changes nothing.
void UnscrambleScriptEntry(uint8_t* entry, size_t size, std::string_view key) {
    if (key.size() != 10) return;
    for (size_t p = 16; p < size; ++p) entry[p] = uint8_t(entry[p] + uint8_t(key[p % 10]));
}

void ScrambleScriptEntry(uint8_t* entry, size_t size, std::string_view key) {
    if (key.size() != 10) return;
    for (size_t p = 16; p < size; ++p) entry[p] = uint8_t(entry[p] - uint8_t(key[p % 10]));
}

// These mirror the writers' layouts below: scripts carry a read base, append archives carry a read
// base and a type.
ArchiveFormat ScriptArchiveFormat() { return {kKindScripts, true, true, false}; }
ArchiveFormat GraphicsArchiveFormat() { return {kKindGraphics, false, false, false}; }
ArchiveFormat AppendArchiveFormat() { return {kKindAppend, false, true, true}; }
ArchiveFormat JpegArchiveFormat() { return {kKindJpeg, false, false, false}; }
// Digit 0 tells CheckHeader not to check the magic bytes or the kind.
ArchiveFormat UncheckedArchiveFormat() { return {0, false, false, false}; }

// 32-bit FNV-1a. Callers pass names that are already upper-cased, so it agrees with the hashes
// BuildHashIndex stored.
uint32_t ArchiveNameHash(std::string_view upperName) {
    uint32_t h = 2166136261u;
    for (unsigned char c : upperName) h = (h ^ c) * 16777619u;
    return h;
}

// Works on an archive held wholly in memory. The result has no file, so ReadEntry and CopyEntryTo
// report it as not open.
std::optional<ResourceArchive> ParseArchiveIndex(const uint8_t* data, size_t size, const std::string& path,
                                                 const ArchiveFormat& format, std::string* error) {
    if (size < kArchiveHeaderSize) {
        Fail(error, path, "shorter than an archive header");
        return std::nullopt;
    }
    if (!CheckHeader(data, size, path, format, error)) return std::nullopt;
    return ParseIndex(data, size, path, format);
}

// Reads only the header and index, not the entry data; the file stays open in the result for later
// entry reads.
std::optional<ResourceArchive> ReadArchiveIndex(const std::string& path, const ArchiveFormat& format,
                                                std::string* error) {
    auto file = std::make_shared<RandomAccessFile>();
    if (!file->Open(path, error)) return std::nullopt;
    uint8_t header[kArchiveHeaderSize];
    if (file->Size() < kArchiveHeaderSize || !file->ReadAt(0, header, sizeof header)) {
        Fail(error, path, "shorter than an archive header");
        return std::nullopt;
    }
    if (!CheckHeader(header, file->Size(), path, format, error)) return std::nullopt;
    // The size comes from the checked header; for example, an entry size of 29 and a count of 100
    // give 16 + 2900 = 2916 bytes.
    std::vector<uint8_t> bytes(kArchiveHeaderSize + size_t(LoadU16(header + 4)) * LoadU16(header + 6));
    if (!file->ReadAt(0, bytes.data(), bytes.size())) {
        Fail(error, path, "cannot read the index");
        return std::nullopt;
    }
    // The header is read again with the index: the file may have changed.
    if (!CheckHeader(bytes.data(), file->Size(), path, format, error) ||
        std::memcmp(bytes.data(), header, kArchiveHeaderSize) != 0) {
        Fail(error, path, "changed while it was read");
        return std::nullopt;
    }
    // The shared file pointer lets copies of the archive read entries from the same open file.
    ResourceArchive archive = ParseIndex(bytes.data(), file->Size(), path, format);
    archive.file = std::move(file);
    return archive;
}

// The probe ends at the first empty slot, and BuildHashIndex's half-full table guarantees one
// exists. A negative type, or an archive without types, matches any type; in that case the
// earliest indexed entry of the name wins.
int FindEntryUpper(const ResourceArchive& a, std::string_view upperName, uint32_t hash, int type) {
    if (a.hashSlots.empty()) return -1;
    const size_t mask = a.hashSlots.size() - 1;
    const bool checkType = type >= 0 && a.hasType;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        const uint32_t slot = a.hashSlots[s];
        if (slot == 0) return -1;
        const uint32_t e = slot - 1;
        if (a.nameHashes[e] == hash && a.names[e] == upperName && (!checkType || a.types[e] == type)) return int(e);
    }
}

// Upper-cases the query in the same way ParseIndex upper-cased the stored names.
int FindEntry(const ResourceArchive& a, std::string_view name, int type) {
    std::string upper = SjisUpperAscii(name);
    return FindEntryUpper(a, upper, ArchiveNameHash(upper), type);
}

// Reads the whole entry into out. On a failed read, out is left empty.
bool ReadEntry(const ResourceArchive& a, int index, std::vector<uint8_t>* out, std::string* error) {
    if (index < 0 || index >= a.EntryCount()) return Fail(error, a.path, "no entry " + std::to_string(index));
    if (!a.file) return Fail(error, a.path, "archive is not open");
    out->resize(a.sizes[size_t(index)]);
    if (!a.file->ReadAt(a.offsets[size_t(index)], out->data(), out->size())) {
        out->clear();
        return Fail(error, a.path, "cannot read entry " + Shown(a.names[size_t(index)]));
    }
    return true;
}

// Copies in chunks of at most kCopyChunk. A zero-size entry allocates nothing, skips the loop and
// succeeds.
bool CopyEntryTo(const ResourceArchive& a, int index, OutputFile& out, std::string* error) {
    if (index < 0 || index >= a.EntryCount()) return Fail(error, a.path, "no entry " + std::to_string(index));
    if (!a.file) return Fail(error, a.path, "archive is not open");
    uint64_t offset = a.offsets[size_t(index)];
    uint64_t left = a.sizes[size_t(index)];
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(left, kCopyChunk)));
    while (left > 0) {
        const size_t n = size_t(std::min<uint64_t>(left, buf.size()));
        if (!a.file->ReadAt(offset, buf.data(), n))
            return Fail(error, a.path, "cannot read entry " + Shown(a.names[size_t(index)]));
        if (!out.Write(buf.data(), n, error)) return false;
        offset += n;
        left -= n;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Compiled scripts

bool ReadCompiledScriptHeader(const uint8_t* data, size_t size, CompiledScriptHeader* out) {
    // Header layout: body length at 0, code length at 4, and string, label and line counts at 8,
    // 10 and 12.
    if (size < 16) return false;
    out->bodyLength = LoadU32(data);
    out->codeLength = LoadU32(data + 4);
    out->stringCount = LoadU16(data + 8);
    out->labelCount = LoadU16(data + 10);
    out->lineCount = LoadU16(data + 12);
    return true;
}

// Every check runs before the slot is touched, so a failure leaves the slot as it was.
bool FillScriptSlot(const uint8_t* entry, size_t size, const std::string& name, ScriptSlot& slot,
                    std::string* error) {
    const std::string& shown = name;
    CompiledScriptHeader h;
    if (!ReadCompiledScriptHeader(entry, size, &h)) return Fail(error, shown, "compiled script is shorter than its header");
    // The body follows the 16-byte header; any bytes after the body are ignored.
    if (uint64_t(h.bodyLength) + 16 > size) return Fail(error, shown, "compiled script is shorter than its header says");
    if (h.codeLength > kScriptCodeSize)
        return Fail(error, shown, "code of " + std::to_string(h.codeLength) + " bytes does not fit a script slot (60000)");
    if (h.labelCount > kScriptLabelCount)
        return Fail(error, shown, std::to_string(h.labelCount) + " labels do not fit a script slot (256)");
    // The reader is bounded to header plus body, so the tables can never be read from bytes past
    // the body.
    ByteReader r(entry, size_t(h.bodyLength) + 16);
    const uint8_t* code;
    if (!r.Seek(16) || !r.Bytes(h.codeLength, &code)) return Fail(error, shown, "code passes the end of the script");
    std::array<int, kScriptLabelCount> offsets{};
    for (size_t k = 0; k < h.labelCount; ++k) {
        uint16_t off;
        if (!r.U16(&off)) return Fail(error, shown, "label table passes the end of the script");
        // An offset equal to codeLength is allowed: a label at the very end of the code.
        if (off > h.codeLength) return Fail(error, shown, "label " + std::to_string(k) + " points past the code");
        offsets[k] = off;
    }
    std::vector<std::string> strings(h.stringCount), labels(h.labelCount);
    for (auto& s : strings)
        if (!r.CString(&s)) return Fail(error, shown, "string table passes the end of the script");
    for (auto& s : labels)
        if (!r.CString(&s)) return Fail(error, shown, "label names pass the end of the script");

    // The slot's code buffer is always kScriptCodeSize bytes, zero-filled past codeLength.
    if (slot.code.size() != kScriptCodeSize) slot.code.assign(kScriptCodeSize, 0);
    std::memcpy(slot.code.data(), code, h.codeLength);
    std::memset(slot.code.data() + h.codeLength, 0, kScriptCodeSize - h.codeLength);
    slot.codeLength = h.codeLength;
    slot.labelOffsets = offsets;
    slot.strings = std::move(strings);
    slot.labelNames = std::move(labels);
    return true;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

ArchiveLayout Layout(char digit, char letter, bool hasReadBase, bool hasType) {
    ArchiveLayout l;
    l.digit = digit;
    l.letter = letter;
    l.hasReadBase = hasReadBase;
    l.hasType = hasType;
    return l;
}

}  // namespace

// 'E' is the letter that makes EmitArchive scramble the entries and ParseIndex mark the archive as
// scrambled.
ArchiveLayout ScriptArchiveLayout(bool scramble) { return Layout(kKindScripts, scramble ? 'E' : 'N', true, false); }
ArchiveLayout GraphicsArchiveLayout() { return Layout(kKindGraphics, 'N', false, false); }
ArchiveLayout AppendArchiveLayout() { return Layout(kKindAppend, 'N', true, true); }
ArchiveLayout JpegArchiveLayout() { return Layout(kKindJpeg, 'N', false, false); }
ArchiveLayout MusicArchiveLayout() { return Layout(kKindMusic, 'N', false, false); }
ArchiveLayout MovieArchiveLayout() { return Layout(kKindMovies, 'N', false, false); }

namespace {

using Sink = std::function<bool(const uint8_t*, size_t)>;

// Lays out header and index for the entries, then sends the header, the
// index and every entry's data to the sink in file order.
bool EmitArchive(const ArchiveLayout& layout, const std::vector<ArchiveInput>& entries, const Sink& sink,
                 const std::string& target, std::string* error) {
    // Scrambling happens only for the script kind with letter 'E'; the key is checked before
    // anything is emitted.
    const bool scramble = layout.letter == 'E' && layout.digit == kKindScripts;
    if (scramble && !IsValidScrambleKey(layout.key))
        return Fail(error, target, "the scramble key must be ten letters A-Z");
    // The entry count is stored in 16 bits.
    if (entries.size() > 0xFFFF) return Fail(error, target, "too many entries (at most 65535)");
    std::vector<std::string> names;
    std::vector<uint64_t> sizes;
    std::unordered_set<std::string> seen;
    size_t longest = 0;
    for (auto& in : entries) {
        std::string name = SjisUpperAscii(in.name);
        if (name.empty() || name.find('\0') != std::string::npos)
            return Fail(error, target, "entry name '" + Shown(in.name) + "' is empty or holds a zero byte");
        // Only the first entry of a name (and type) can ever be found.
        std::string key = layout.hasType ? name + '\0' + char(in.type) : name;
        // With allowDuplicates a repeated name is written anyway; on reading, BuildHashIndex then
        // hides every copy after the first.
        if (!seen.insert(key).second && !layout.allowDuplicates)
            return Fail(error, target, "two entries are named " + Shown(name));
        longest = std::max(longest, name.size());
        names.push_back(std::move(name));
        // File entries are sized now and read only when emitted; the check further down catches a
        // file that changed in between.
        if (!in.sourcePath.empty()) {
            auto size = FileSize(in.sourcePath);
            if (!size) return Fail(error, in.sourcePath, "cannot read the file");
            sizes.push_back(*size);
        } else {
            sizes.push_back(in.data.size());
        }
    }
    // Every index entry is as wide as the longest name plus its terminator plus the fields;
    // shorter names are padded with the zero fill of head. For example, a longest name of 12 in a
    // script layout gives 12 + 1 + 12 = 25.
    const uint64_t entrySize = longest + 1 + uint64_t(FieldBytes(layout.hasReadBase, layout.hasType));
    if (entrySize > 0xFFFF) return Fail(error, target, "entry names are too long");
    // Data starts right after the index, and entries follow one another in input order.
    uint64_t offset = kArchiveHeaderSize + entrySize * entries.size();
    std::vector<uint8_t> head(size_t(offset), 0);
    head[0] = 'K';
    head[1] = 'V';
    head[2] = uint8_t(layout.letter);
    head[3] = uint8_t(layout.digit);
    StoreU16(head.data() + 4, uint16_t(entrySize));
    StoreU16(head.data() + 6, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        // Size and offset fields are 32-bit, so every entry must start and end below 4 GiB.
        if (sizes[i] > 0xFFFFFFFFu || offset > 0xFFFFFFFFu || offset + sizes[i] > 0xFFFFFFFFu)
            return Fail(error, target, "archive would pass 4 GiB");
        uint8_t* e = head.data() + kArchiveHeaderSize + i * entrySize;
        std::memcpy(e, names[i].data(), names[i].size());
        if (layout.hasType) e[entrySize - 13] = entries[i].type;
        if (layout.hasReadBase) StoreU32(e + entrySize - 12, uint32_t(entries[i].readBase));
        StoreU32(e + entrySize - 8, uint32_t(sizes[i]));
        StoreU32(e + entrySize - 4, uint32_t(offset));
        offset += sizes[i];
    }
    // Header and index go to the sink as one block, before any entry data.
    if (!sink(head.data(), head.size())) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ArchiveInput& in = entries[i];
        // In-memory data that needs no scrambling is sent as it is, without a copy.
        if (in.sourcePath.empty() && !scramble) {
            if (!sink(in.data.data(), in.data.size())) return false;
            continue;
        }
        std::vector<uint8_t> copy;
        if (in.sourcePath.empty()) {
            copy = in.data;
        } else {
            auto data = ReadWholeFile(in.sourcePath);
            if (!data) return Fail(error, in.sourcePath, "cannot read the file");
            copy = std::move(*data);
        }
        // The length must match the size already written into the index.
        if (copy.size() != sizes[i]) return Fail(error, in.sourcePath, "the file changed while it was packed");
        if (scramble) ScrambleScriptEntry(copy.data(), copy.size(), layout.key);
        if (!sink(copy.data(), copy.size())) return false;
    }
    return true;
}

}  // namespace

// The target name "archive" appears in error messages in place of a path.
bool BuildArchive(const ArchiveLayout& layout, const std::vector<ArchiveInput>& entries, std::vector<uint8_t>* out,
                  std::string* error) {
    out->clear();
    return EmitArchive(
        layout, entries,
        [&](const uint8_t* p, size_t n) {
            out->insert(out->end(), p, p + n);
            return true;
        },
        "archive", error);
}

// The file is committed only after every byte has been emitted without error.
bool WriteArchive(const std::string& path, const ArchiveLayout& layout, const std::vector<ArchiveInput>& entries,
                  std::string* error) {
    OutputFile file;
    if (!file.CreateReplacing(path, error)) return false;
    if (!EmitArchive(layout, entries, [&](const uint8_t* p, size_t n) { return file.Write(p, n, error); }, path,
                     error))
        return false;
    return file.Commit(error);
}

// Drops the directory up to the last '/' and the extension from the last '.'; a leading dot is
// kept. For example, "dir/MAIN.KSC" becomes "MAIN". The result is converted to Shift-JIS.
std::string EntryNameForFile(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos && dot > 0) base.erase(dot);
    return Utf8ToSjis(base);
}

// Loads the script into a scratch slot first, so that only a script the engine can load is packed.
bool ReadCompiledScriptFile(const std::string& path, ArchiveInput* out, uint16_t* lineCount, std::string* error) {
    auto data = ReadWholeFile(path);
    if (!data) return Fail(error, path, "cannot read the file");
    CompiledScriptHeader h;
    if (!ReadCompiledScriptHeader(data->data(), data->size(), &h))
        return Fail(error, path, "not a compiled script (shorter than its header)");
    // The engine must be able to load what is packed.
    ScriptSlot scratch;
    std::string problem;
    if (!FillScriptSlot(data->data(), data->size(), path, scratch, &problem)) {
        if (error) *error = problem;
        return false;
    }
    out->name = EntryNameForFile(path);
    // Keeps only the header and body; bodyLength + 16 ≤ size was already checked by
    // FillScriptSlot.
    out->data.assign(data->begin(), data->begin() + ptrdiff_t(h.bodyLength + 16));
    out->sourcePath.clear();
    *lineCount = h.lineCount;
    return true;
}

// Each script's read base is the sum of the line counts of the scripts before it. For example,
// counts of 120 and 45 give bases 0, 120 and 165.
bool PackScriptArchive(const std::vector<std::string>& compiledFiles, const std::string& outPath, bool scramble,
                       const std::string& key, std::string* error) {
    std::vector<ArchiveInput> entries;
    int64_t readBase = 0;
    for (const std::string& path : compiledFiles) {
        ArchiveInput in;
        uint16_t lines = 0;
        if (!ReadCompiledScriptFile(path, &in, &lines, error)) return false;
        in.readBase = int32_t(readBase);
        readBase += lines;
        if (readBase > std::numeric_limits<int32_t>::max()) return Fail(error, outPath, "too many source lines");
        entries.push_back(std::move(in));
    }
    ArchiveLayout layout = ScriptArchiveLayout(scramble);
    layout.key = key;
    return WriteArchive(outPath, layout, entries, error);
}

}  // namespace kove
