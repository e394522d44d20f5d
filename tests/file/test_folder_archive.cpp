/*
 * Tests the folder archive format and the game-file layer built on it. BuildFolderArchive turns a
 * tree of FolderNode into bytes, and ParseFolderArchive checks the header and tables under a
 * 12-byte key, returning a FolderArchive or an error that names the file. FindFolderFile resolves
 * a path to an entry, and ReadFolderEntry reads and decodes that entry, so damage inside one entry
 * fails only that read. GameFilesTest reads files through the engine by folder and relative path,
 * from a matching .kov archive when one parses and from the plain folder otherwise. Open archives
 * are kept in engine.st.file.folderArchives, with at most kMaxOpenFolderArchives files open.
 */
#include "file/folder_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "archive_test_util.h"
#include "file/file_state.h"
#include "file/game_files.h"
#include "main/engine.h"
#include "platform/kit_internal.h"

namespace kove {
namespace {

using testing::Bytes;
using testing::TempFolder;

FolderNode File(const std::string& name, Bytes data) {
    FolderNode n;
    n.name = name;
    n.data = std::move(data);
    return n;
}
FolderNode Dir(const std::string& name, std::vector<FolderNode> children) {
    FolderNode n;
    n.name = name;
    n.directory = true;
    n.children = std::move(children);
    return n;
}

// A phrase repeated to length n, with every byte raised by 0 to 2 in steps that change every 997
// bytes. The data compresses well without having one short period.
Bytes Repetitive(size_t n) {
    Bytes out;
    const std::string phrase = "the voice of the narrator, again and again; ";
    for (size_t i = 0; out.size() < n; ++i) out.push_back(uint8_t(phrase[i % phrase.size()] + (i / 997) % 3));
    return out;
}
// Bytes from a seeded mt19937, so the same seed always rebuilds the same bytes for comparison.
Bytes Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

Bytes Build(const FolderLayout& layout, const std::vector<FolderNode>& top) {
    Bytes out;
    std::string error;
    // A build failure is recorded, but whatever out holds is still returned.
    EXPECT_TRUE(BuildFolderArchive(layout, top, &out, &error)) << error;
    return out;
}

std::optional<FolderArchive> Parse(const Bytes& bytes, const FolderKey& key = kDefaultFolderKey,
                                   std::string* error = nullptr) {
    // Errors name "t.kov", and the damage tests look for that name in the message.
    return ParseFolderArchive(bytes, key, "t.kov", error);
}

// The content of a file in an archive, or "<missing>" / "<damaged>".
std::string Content(const FolderArchive& a, std::string_view path) {
    // Tells a path that resolves to nothing apart from an entry that fails to read or decode.
    auto e = FindFolderFile(a, path);
    if (!e) return "<missing>";
    Bytes data;
    if (!ReadFolderEntry(a, *e, &data)) return "<damaged>";
    return std::string(data.begin(), data.end());
}
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

const std::vector<FolderNode>& SampleTree() {
    // Built once and shared. Tests compare against freshly made Repetitive(5000) and Noise(3000,
    // 7), which match because both are deterministic.
    static const std::vector<FolderNode> tree = {
        File("A001.ogg", Repetitive(5000)),
        File("empty.bin", {}),
        Dir("Sub", {File("b.txt", Of("bee")), Dir("Deep", {File("noise.dat", Noise(3000, 7))})}),
    };
    return tree;
}

TEST(FolderArchive, RoundTripsEveryVersionCompressionAndKey) {
    const FolderKey other = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int version : {1, 2, 4, 5, 6}) {
        for (FolderCompression compression : {FolderCompression::Off, FolderCompression::On, FolderCompression::Auto}) {
            // Version 1 with On is skipped. Version 1 with Auto still runs and must come out
            // uncompressed.
            if (version == 1 && compression == FolderCompression::On) continue;
            for (bool scramble : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "v" << version << " compression " << int(compression)
                                                << " scramble " << scramble);
                FolderLayout layout;
                layout.version = version;
                layout.compression = compression;
                layout.scramble = scramble;
                layout.key = other;
                const Bytes bytes = Build(layout, SampleTree());
                // Unscrambled archives start with DX. With this key, scrambled ones do not.
                EXPECT_EQ(bytes[0] == 'D' && bytes[1] == 'X', !scramble);
                std::string error;
                auto a = Parse(bytes, other, &error);
                ASSERT_TRUE(a) << error;
                EXPECT_EQ(a->version, version);
                EXPECT_EQ(Content(*a, "A001.ogg"), Text(Repetitive(5000)));
                EXPECT_EQ(Content(*a, "empty.bin"), "");
                EXPECT_EQ(Content(*a, "Sub\\b.txt"), "bee");
                EXPECT_EQ(Content(*a, "sub/deep/NOISE.DAT"), Text(Noise(3000, 7)));
                // Compression as asked; auto keeps it only where it pays.
                const bool packed = version >= 2 && compression != FolderCompression::Off;
                EXPECT_EQ(FindFolderFile(*a, "A001.ogg")->compressed, packed);
                EXPECT_EQ(FindFolderFile(*a, "Sub\\Deep\\noise.dat")->compressed,
                          version >= 2 && compression == FolderCompression::On);
                // Scrambled archives do not read under the wrong key.
                EXPECT_EQ(Parse(bytes, kDefaultFolderKey).has_value(), !scramble);
            }
        }
    }
}

TEST(FolderArchive, EncoderRoundTripsAwkwardPayloads) {
    const Bytes longRun(20000, 0x41);
    Bytes everyByte;  // makes the escape byte occur in the data
    for (int r = 0; r < 40; ++r)
        for (int b = 0; b < 256; ++b) everyByte.push_back(uint8_t(b));
    Bytes farRepeat = Noise(70000, 3);  // a copy from more than 64 KiB back
    const Bytes head(farRepeat.begin(), farRepeat.begin() + 500);
    farRepeat.insert(farRepeat.end(), head.begin(), head.end());
    // Covers empty and one-byte input as well as the runs, escapes and far copies built above.
    for (const Bytes& data : {Bytes{}, Bytes{7}, longRun, everyByte, farRepeat, Repetitive(100000)}) {
        const Bytes block = EncodeFolderBlock(data.data(), data.size());
        Bytes back;
        std::string error;
        ASSERT_TRUE(DecodeFolderBlock(block.data(), block.size(), data.size(), &back, &error)) << error;
        EXPECT_EQ(back, data);
    }
    // 20000 identical bytes must shrink below 100, so long runs become long copies.
    EXPECT_LT(EncodeFolderBlock(longRun.data(), longRun.size()).size(), size_t(100));
}

// Compressed blocks written token by token: u32 raw size, u32 block size,
// the escape byte, tokens.
Bytes Block(uint32_t raw, uint8_t escape, const Bytes& tokens, int blockSizeDelta = 0) {
    // The 9-byte header: raw size, block size counting the header, then the escape byte.
    // blockSizeDelta makes the stated block size wrong on purpose.
    Bytes b(9);
    StoreU32(b.data(), raw);
    StoreU32(b.data() + 4, uint32_t(int(9 + tokens.size()) + blockSizeDelta));
    b[8] = escape;
    b.insert(b.end(), tokens.begin(), tokens.end());
    return b;
}

TEST(FolderArchive, DecoderReadsTokensAndRefusesDamage) {
    // escape 0xF0: "ab", a literal F0, then copies:
    //   c = 0x00 (length 4, distance 1 byte) coded as 0x00  -> distance 2
    //   c = 0xF8 (length 31+4, one byte) coded as 0xF9 (above the escape)
    //   c = 0x04 (extended: length 0+4+32*1, one byte)
    const Bytes good = Block(3 + 4 + 35 + 36, 0xF0,
                             {'a', 'b', 0xF0, 0xF0, 0xF0, 0x00, 0x01, 0xF0, 0xF9, 0x00, 0xF0, 0x04, 0x01, 0x02});
    Bytes out;
    std::string error;
    ASSERT_TRUE(DecodeFolderBlock(good.data(), good.size(), 78, &out, &error)) << error;
    // A distance byte d means d + 1 bytes back. expect[size - 2] repeats the byte two back for
    // distance byte 0x01, back() is distance 1, and size - 3 is distance 3, giving 3 + 4 + 35 + 36
    // = 78 bytes.
    std::string expect = "ab\xF0";
    for (int i = 0; i < 4; ++i) expect += expect[expect.size() - 2];
    for (int i = 0; i < 35; ++i) expect += expect.back();
    for (int i = 0; i < 36; ++i) expect += expect[expect.size() - 3];
    EXPECT_EQ(Text(out), expect);

    struct Case {
        const char* what;
        Bytes block;
        uint64_t expected;
    };
    // Each block must be refused with a non-empty error. expected is the raw size the entry
    // claims, passed as the third argument.
    const Case cases[] = {
        {"shorter than the header", Bytes(8, 0), 0},
        {"raw size differs from the entry", Block(2, 0xF0, {'a', 'b'}), 3},
        {"raw size over 256 MiB", Block((256u << 20) + 1, 0xF0, {}), (256u << 20) + 1},
        {"block size below its header", Block(2, 0xF0, {'a', 'b'}, -3), 2},
        {"block size past the data", Block(2, 0xF0, {'a', 'b'}, 1), 2},
        {"tokens end early", Block(3, 0xF0, {'a', 'b'}), 3},
        {"escape at the end", Block(3, 0xF0, {'a', 'b', 0xF0}), 3},
        {"length byte missing", Block(40, 0xF0, {'a', 0xF0, 0x04}), 40},
        {"distance cut short", Block(8, 0xF0, {'a', 0xF0, 0x01, 0x00}), 8},
        {"four-byte distance", Block(8, 0xF0, {'a', 0xF0, 0x03, 0, 0, 0, 0}), 8},
        {"distance before the start", Block(8, 0xF0, {'a', 0xF0, 0x00, 0x01}), 8},
        {"copy past the raw size", Block(4, 0xF0, {'a', 0xF0, 0x00, 0x00}), 4},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(DecodeFolderBlock(c.block.data(), c.block.size(), c.expected, &out, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // A raw size no stream of that block could reach is refused before the
    // output is made (here: 1 MiB from a single 8195-byte copy).
    const Bytes tiny = Block(1u << 20, 0xF0, {'a', 0xF0, 0x04, 0xFF, 0x00});
    EXPECT_FALSE(DecodeFolderBlock(tiny.data(), tiny.size(), 1u << 20, &out, &error));
    EXPECT_NE(error.find("beyond"), std::string::npos) << error;
}

TEST(FolderArchive, LookupRules) {
    const std::string leadLower = "\x83" "a";      // trail byte 'a' stays lower
    const std::string trailSlash = "\x95\x5C.txt";  // trail byte 0x5C is no separator
    const std::vector<FolderNode> top = {
        File("Top.txt", Of("top")),
        Dir("same", {File("inner.txt", Of("inner")), Dir("Down", {File("leaf", Of("leaf"))})}),
        File("same", Of("file named like the dir")),
        File(leadLower, Of("lead")),
        File(trailSlash, Of("trail")),
    };
    // Default layout. Paths are checked through Content, so a failed lookup shows as <missing>.
    auto a = Parse(Build({}, top));
    ASSERT_TRUE(a);
    // ASCII letters match in any case. Leading, doubled and . steps are ignored, and .. moves up
    // but fails above the root. A trailing separator or a directory in the last step finds
    // nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"TOP.TXT", "top"},
        {"top.txt", "top"},
        {"\\top.txt", "top"},
        {"./same//inner.txt", "inner"},
        {"same\\down\\..\\inner.txt", "inner"},
        {"same\\down\\..\\..\\top.txt", "top"},
        {"same\\..\\..\\top.txt", "<missing>"},  // ".." at the root
        {"..\\top.txt", "<missing>"},
        {"same", "file named like the dir"},  // the last step takes files only
        {"same\\down", "<missing>"},          // a directory is not a file
        {"top.txt\\x", "<missing>"},          // a file is not a directory
        {"same\\", "<missing>"},
        {leadLower, "lead"},
        {"\x83" "A", "<missing>"},
        {trailSlash, "trail"},
        {"\x95\x5C.TXT", "trail"},
        {"nothing", "<missing>"},
    };
    for (const auto& [path, expect] : cases) EXPECT_EQ(Content(*a, path), expect) << path;
}

// An archive written byte by byte from the layout, not by our builder:
// version 5, scrambled with its own key, one stored file and one
// compressed file in a folder.
TEST(FolderArchive, ReadsAnArchiveWrittenByHand) {
    const FolderKey key = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB};
    // Header, file entry and directory record sizes for version 5.
    const size_t headerSize = 28, entrySize = 44, dirSize = 16;
    Bytes stored = Of("HELLO");
    Bytes packed = Block(6, 0xFF, {'x', 'y', 0xFF, 0x00, 0x01});  // "xy" + copy 4 from 2 back
    // File data is XORed with the key starting at the index given by the raw size. HELLO has 5
    // bytes, so its first byte uses key[5], and the packed block starts at key[6].
    for (size_t i = 0; i < stored.size(); ++i) stored[i] ^= key[(stored.size() + i) % 12];
    for (size_t i = 0; i < packed.size(); ++i) packed[i] ^= key[(6 + i) % 12];
    // Names: root "" (4 + 4), "HI.TXT" (4 + 8), "D" (4 + 4), "Z.BIN" (4 + 8).
    Bytes names;
    auto name = [&](const std::string& n) {
        // Each name record is a u16 count of 4-byte units, a u16 byte sum, then the name padded
        // with zeros. units = (len + 4) / 4 always leaves at least one zero byte: HI.TXT has 6
        // bytes, giving 2 units and 8 bytes.
        const size_t at = names.size(), units = (n.size() + 4) / 4;
        names.resize(at + 4 + units * 4, 0);
        uint16_t sum = 0;
        for (char c : n) sum = uint16_t(sum + uint8_t(c));
        StoreU16(names.data() + at, uint16_t(units));
        StoreU16(names.data() + at + 2, sum);
        std::memcpy(names.data() + at + 4, n.data(), n.size());
        return uint32_t(at);
    };
    const uint32_t nRoot = name(""), nHi = name("HI.TXT"), nD = name("D"), nZ = name("Z.BIN");
    Bytes files(4 * entrySize, 0);
    // Entry fields: name offset at 0, attributes at 4, data at 32, raw size at 36, stored size at
    // 40. A stored size of 0xFFFFFFFF means the data is not compressed.
    auto entry = [&](int i, uint32_t nameOffset, uint32_t attributes, uint32_t data, uint32_t size, uint32_t packedSize) {
        uint8_t* p = files.data() + i * entrySize;
        StoreU32(p, nameOffset);
        StoreU32(p + 4, attributes);
        StoreU32(p + 32, data);
        StoreU32(p + 36, size);
        StoreU32(p + 40, packedSize);
    };
    // Attribute 0x10 marks directories and 0x20 files. A directory's data field is the offset of
    // its directory record, so entry 2 points at record 1 at offset 16.
    entry(0, nRoot, 0x10, 0, 0, 0xFFFFFFFF);
    entry(1, nHi, 0x20, 0, 5, 0xFFFFFFFF);
    entry(2, nD, 0x10, uint32_t(dirSize), 0, 0xFFFFFFFF);
    // Z.BIN's data follows the 5 bytes of HELLO, and its stored size is the length of the
    // compressed block.
    entry(3, nZ, 0x20, 5, 6, uint32_t(Block(6, 0, {'x', 'y', 0xFF, 0x00, 0x01}).size()));
    Bytes dirs(2 * dirSize, 0);
    // Record fields: own entry offset, parent record offset (0xFFFFFFFF for the root), entry
    // count, and first entry offset.
    auto dir = [&](int i, uint32_t own, uint32_t parent, uint32_t count, uint32_t first) {
        uint8_t* p = dirs.data() + i * dirSize;
        StoreU32(p, own);
        StoreU32(p + 4, parent);
        StoreU32(p + 8, count);
        StoreU32(p + 12, first);
    };
    dir(0, 0, 0xFFFFFFFF, 2, uint32_t(entrySize));
    // Record 1 belongs to entry 2 (D), has the root record as parent, and holds one entry starting
    // at entry 3.
    dir(1, uint32_t(2 * entrySize), 0, 1, uint32_t(3 * entrySize));
    Bytes table = testing::Concat({names, files, dirs});
    // The name, file and directory tables are scrambled together with the key, starting at index
    // 0.
    for (size_t i = 0; i < table.size(); ++i) table[i] ^= key[i % 12];
    Bytes header(headerSize, 0);
    header[0] = 'D';
    header[1] = 'X';
    StoreU16(header.data() + 2, 5);
    // Offset 4 holds the table size, 8 the data start and 12 the table start. Offsets 16 and 20
    // hold the file and directory tables relative to the table start.
    StoreU32(header.data() + 4, uint32_t(table.size()));
    StoreU32(header.data() + 8, uint32_t(headerSize));
    StoreU32(header.data() + 12, uint32_t(headerSize + stored.size() + packed.size()));
    StoreU32(header.data() + 16, uint32_t(names.size()));
    StoreU32(header.data() + 20, uint32_t(names.size() + files.size()));
    StoreU32(header.data() + 24, 932);
    // The header is scrambled from key index 0, like the table.
    for (size_t i = 0; i < header.size(); ++i) header[i] ^= key[i % 12];
    const Bytes bytes = testing::Concat({header, stored, packed, table});

    std::string error;
    auto a = Parse(bytes, key, &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(Content(*a, "hi.txt"), "HELLO");
    EXPECT_EQ(Content(*a, "d\\z.bin"), "xyxyxy");
    // Z.BIN lies only inside D, so it is not found at the root.
    EXPECT_EQ(Content(*a, "z.bin"), "<missing>");
}

// Where the fields of an unscrambled archive lie, to damage them.
struct Fields {
    int version;
    size_t w, tableStart, fileTable, dirTable, entrySize;
    explicit Fields(const Bytes& b) {
        version = LoadU16(b.data() + 2);
        // Version 6 widens the header and table fields from 4 to 8 bytes.
        w = version >= 6 ? 8 : 4;
        tableStart = LoadU32(b.data() + 8 + w);
        fileTable = tableStart + LoadU32(b.data() + 8 + 2 * w);
        dirTable = tableStart + LoadU32(b.data() + 8 + 3 * w);
        entrySize = FolderEntrySize(version);
    }
    size_t Entry(int i) const { return fileTable + size_t(i) * entrySize; }
    // An entry's data offset follows 2 * w + 24 bytes, and is followed by the raw size at +w and
    // the stored size at +2w. For version 5 that gives 32, 36 and 40, as in the hand-written
    // archive.
    size_t EntryData(int i) const { return Entry(i) + 2 * w + 24; }
};

TEST(FolderArchive, RefusesDamagedArchivesAndEntries) {
    // Versions 2 and 6 cover both field widths.
    for (int version : {2, 6}) {
        SCOPED_TRACE(version);
        FolderLayout layout;
        layout.version = version;
        layout.scramble = false;
        layout.compression = FolderCompression::On;
        const Bytes good = Build(layout, {File("a.txt", Repetitive(300)), Dir("d", {File("b", Of("bb"))})});
        const Fields f(good);
        const size_t w = f.w;
        // Returns a copy of b with v written little-endian over width bytes at `at`.
        auto put = [&](Bytes b, size_t at, uint64_t v, size_t width) {
            for (size_t i = 0; i < width; ++i) b[at + i] = uint8_t(v >> (8 * i));
            return b;
        };
        const uint64_t huge = 0x7FFFFFF0;
        struct Case {
            const char* what;
            Bytes bytes;
        };
        // Entries: 0 root, 1 a.txt, 2 d, 3 b. Directory records: 0 root, 1 d.
        const Case archiveCases[] = {
            {"cut inside the header", Bytes(good.begin(), good.begin() + 20)},
            {"no DX", put(good, 0, 'Q', 1)},
            {"version 0", put(good, 2, 0, 2)},
            {"version 7", put(good, 2, 7, 2)},
            {"table size past the end", put(good, 4, good.size(), 4)},
            {"table start past the end", put(good, 8 + w, huge, w)},
            {"file table after the directories", put(good, 8 + 2 * w, f.dirTable - f.tableStart + 1, w)},
            {"directories after the table", put(good, 8 + 3 * w, huge, w)},
            {"root entry count too large", put(good, f.dirTable + 2 * w, huge, w)},
            {"root entries off the grid", put(good, f.dirTable + 3 * w, 1, w)},
            {"root's own entry out of range", put(good, f.dirTable, huge, w)},
            {"parent out of range", put(good, f.dirTable + FolderDirectorySize(version) + w, huge, w)},
            {"name offset out of range", put(good, f.Entry(1), huge, w)},
            {"name longer than the name table", put(good, f.tableStart + 8, 0x7FFF, 2)},
            {"directory record out of range", put(good, f.EntryData(2), huge, w)},
        };
        for (const Case& c : archiveCases) {
            std::string error;
            EXPECT_FALSE(Parse(c.bytes, kDefaultFolderKey, &error)) << c.what;
            EXPECT_NE(error.find("t.kov"), std::string::npos) << c.what;
        }
        // Damage in one entry leaves the archive parsed: a.txt reads as <damaged> while d/b still
        // reads.
        const Case entryCases[] = {
            {"data offset past the end", put(good, f.EntryData(1), huge, w)},
            {"stored size past the end", put(good, f.EntryData(1) + 2 * w, huge, w)},
            {"entry size unlike the raw size", put(good, f.EntryData(1) + w, 299, w)},
            {"compressed data cut", put(good, f.EntryData(1) + 2 * w, 12, w)},
        };
        for (const Case& c : entryCases) {
            auto a = Parse(c.bytes);
            ASSERT_TRUE(a) << c.what;
            EXPECT_EQ(Content(*a, "a.txt"), "<damaged>") << c.what;
            EXPECT_EQ(Content(*a, "d/b"), "bb") << c.what;  // the others still read
        }
        // Any single damaged byte: refused or read, never a crash.
        for (size_t i = 0; i < good.size(); ++i) {
            Bytes bad = good;
            bad[i] ^= 0xA5;
            if (auto a = Parse(bad)) {
                Content(*a, "a.txt");
                Content(*a, "d/b");
            }
        }
    }
}

TEST(FolderArchive, KeyFromHex) {
    FolderKey key;
    // 24 hex digits in mixed case give the default key. Empty, short, long or non-hex strings are
    // refused.
    ASSERT_TRUE(ParseFolderKey("6b6f76652D666F6C64657273", &key));
    EXPECT_EQ(key, kDefaultFolderKey);
    for (const char* bad : {"", "6b6f76652d666f6c646572", "6b6f76652d666f6c6465727300", "6b6f76652d666f6c646572zz"})
        EXPECT_FALSE(ParseFolderKey(bad, &key)) << bad;
}

class GameFilesTest : public ::testing::Test {
protected:
    GameFilesTest() : engine(kit) { engine.st.startup.startDirectory = game.path(); }
    // Defaults to version 6 with Auto compression and the layout's default scrambling.
    void WriteArchive(const std::string& name, const std::vector<FolderNode>& top, int version = 6,
                      FolderCompression compression = FolderCompression::Auto) {
        FolderLayout layout;
        layout.version = version;
        layout.compression = compression;
        game.Write(name, Build(layout, top));
    }
    // An empty folder reads from the game folder set in the constructor. Any failure returns
    // "<fail>".
    std::string Read(std::string_view relative, const std::string& folder = "") {
        Bytes out;
        std::string why;
        if (!ReadGameFile(engine, folder, relative, &out, &why)) return "<fail>";
        return Text(out);
    }
    // Reads the whole stream in 7-byte pieces and checks the total against Size(), then seeks to 3
    // and rereads one byte.
    std::string Stream(std::string_view relative) {
        auto reader = OpenGameStream(engine, "", relative);
        if (!reader) return "<fail>";
        std::string all;
        char buf[7];  // small reads cross the key's period
        while (size_t n = reader->Read(buf, sizeof buf)) all.append(buf, n);
        EXPECT_EQ(int64_t(all.size()), reader->Size());
        if (reader->Size() > 3) {  // reads again after a seek
            EXPECT_TRUE(reader->Seek(3));
            EXPECT_EQ(reader->Read(buf, 1), 1u);
            EXPECT_EQ(buf[0], all[3]);
        }
        return all;
    }

    TempFolder game;
    Kit kit;
    Engine engine;
};

TEST_F(GameFilesTest, ArchiveWinsOverThePlainFolder) {
    // An upper-case KV_CV.KOV serves paths under kv_cv.
    WriteArchive("KV_CV.KOV", {File("A001.ogg", Of("from the archive")),
                               Dir("sub", {File("B.ogg", Repetitive(2000))})});
    game.SubFolder("kv_cv");
    game.Write("kv_cv/A001.ogg", Of("plain"));
    game.Write("kv_cv/only_plain.ogg", Of("plain only"));
    game.SubFolder("kv_se");
    game.Write("kv_se/x.wav", Of("effect"));

    EXPECT_EQ(Read("kv_cv\\a001.OGG"), "from the archive");
    EXPECT_EQ(Read("kv_cv/sub/b.ogg"), Text(Repetitive(2000)));
    EXPECT_EQ(Read("kv_cv\\only_plain.ogg"), "<fail>");  // no fallback once an archive exists
    EXPECT_EQ(Read("kv_se\\x.wav"), "effect");
    EXPECT_EQ(Read("kv_se\\y.wav"), "<fail>");
    EXPECT_TRUE(GameFileExists(engine, "", "kv_cv\\A001.ogg"));
    EXPECT_FALSE(GameFileExists(engine, "", "kv_cv\\only_plain.ogg"));
    // Refuses parent steps, rooted and absolute paths, drive-relative paths and the empty path,
    // even though kv_se\x.wav exists.
    for (const char* refused : {"../x", "..\\kv_se\\x.wav", "\\kv_se\\x.wav", "/etc/passwd", "C:kv_se\\x.wav", ""})
        EXPECT_EQ(Read(refused), "<fail>") << refused;
    // Streams: a stored entry (read through the key), a compressed one, a
    // plain file.
    EXPECT_EQ(Stream("kv_cv\\A001.ogg"), "from the archive");
    EXPECT_EQ(Stream("kv_cv\\sub\\B.ogg"), Text(Repetitive(2000)));
    EXPECT_EQ(Stream("kv_se\\x.wav"), "effect");
    EXPECT_EQ(Stream("kv_cv\\nothing.ogg"), "<fail>");
}

TEST_F(GameFilesTest, DeeperArchivesAndDamagedOnes) {
    game.SubFolder("voice");
    // An archive inside a subfolder serves voice\kv_cv paths.
    WriteArchive("voice/kv_cv.kov", {File("A.ogg", Of("deep"))}, 5);
    EXPECT_EQ(Read("voice\\kv_cv\\A.ogg"), "deep");
    // A bad header counts as no archive: the plain file is read.
    game.Write("kv_bad.kov", Of("not an archive at all, not even a header"));
    game.SubFolder("kv_bad");
    game.Write("kv_bad/a.txt", Of("plain"));
    EXPECT_EQ(Read("kv_bad\\a.txt"), "plain");
    // A damaged entry fails the open.
    FolderLayout layout;
    layout.scramble = false;
    Bytes bytes = Build(layout, {File("a.txt", Of("aaaa"))});
    const Fields f(bytes);
    // Entry 1's data offset is pointed far past the end, so opening a.txt fails rather than
    // falling back to a plain file.
    StoreU32(bytes.data() + f.EntryData(1), 0x7FFFFFF0);
    game.Write("kv_dmg.kov", bytes);
    EXPECT_EQ(Read("kv_dmg\\a.txt"), "<fail>");
    // Another folder than the game's.
    TempFolder other;
    other.SubFolder("kv_se");
    other.Write("kv_se/e.wav", Of("elsewhere"));
    // A folder other than the game's is searched when passed explicitly.
    EXPECT_EQ(Read("kv_se\\e.wav", other.path()), "elsewhere");
}

TEST_F(GameFilesTest, ManyArchivesStayReadableUnderTheDescriptorLimit) {
    // Six archives more than the open-file limit. Two full rounds of reads force closed archives
    // to be reopened.
    const int count = int(kMaxOpenFolderArchives) + 6;
    for (int i = 0; i < count; ++i) WriteArchive("kv_" + std::to_string(i) + ".kov", {File("f", Of(std::to_string(i)))});
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < count; ++i) EXPECT_EQ(Read("kv_" + std::to_string(i) + "\\f"), std::to_string(i));
    size_t open = 0;
    // Counts cache slots that still hold an open file, which must stay within the limit.
    for (const auto& [id, slot] : engine.st.file.folderArchives.slots) open += slot.archive && slot.archive->file;
    EXPECT_LE(open, kMaxOpenFolderArchives);
}

}  // namespace
}  // namespace kove
