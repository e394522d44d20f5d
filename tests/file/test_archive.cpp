/*
 * Covers the resource archive index: archives of each family are built in memory, parsed back, and
 * looked up by name, with case folded for ASCII only and with entry types. It also covers the
 * header checks each family makes, and the split between damage that refuses the whole index and
 * damage that drops one entry. Entry makes the inputs, Build packs them and Parse reads them under
 * the name test.kov, which every error message starts with. Later tests read archives from disk,
 * fill script slots from compiled script entries, scramble by entry offset and pack compiled
 * script files into a script archive.
 */
#include "file/archive.h"

#include <gtest/gtest.h>

#include <random>

#include "archive_test_util.h"
#include "file/script_slot.h"

namespace kove {
namespace {

using testing::Bytes;
using testing::CompiledScriptBytes;
using testing::ScriptSource;
using testing::TempFolder;

// Names go in as written; parsing upper-cases them, so tests may pass any case here.
ArchiveInput Entry(const std::string& name, Bytes data, int32_t readBase = 0, uint8_t type = 0) {
    ArchiveInput in;
    in.name = name;
    in.data = std::move(data);
    in.readBase = readBase;
    in.type = type;
    return in;
}

Bytes Build(const ArchiveLayout& layout, const std::vector<ArchiveInput>& entries) {
    Bytes out;
    std::string error;
    EXPECT_TRUE(BuildArchive(layout, entries, &out, &error)) << error;
    return out;
}

// The fixed file name is what every error and damaged-entry message is expected to begin with.
std::optional<ResourceArchive> Parse(const Bytes& bytes, const ArchiveFormat& format, std::string* error = nullptr) {
    return ParseArchiveIndex(bytes.data(), bytes.size(), "test.kov", format, error);
}

TEST(Archive, IndexRoundTripsEveryFamily) {
    struct Case {
        const char* what;
        ArchiveLayout layout;
        ArchiveFormat format;
    } cases[] = {
        {"scripts", ScriptArchiveLayout(false), ScriptArchiveFormat()},
        {"graphics", GraphicsArchiveLayout(), GraphicsArchiveFormat()},
        {"append", AppendArchiveLayout(), AppendArchiveFormat()},
        {"jpeg", JpegArchiveLayout(), JpegArchiveFormat()},
        {"music", MusicArchiveLayout(), UncheckedArchiveFormat()},
        {"movies", MovieArchiveLayout(), UncheckedArchiveFormat()},
    };
    // Each family gets the same three entries, covering a negative read base, one past 16 bits
    // (70000) and an empty entry.
    for (const Case& c : cases) {
        Bytes bytes = Build(c.layout, {Entry("bg01", {1, 2, 3}, 7, 1), Entry("Longer_Name", {4, 5}, -1, 2),
                                       Entry("e", {}, 70000, 0)});
        std::string error;
        auto a = Parse(bytes, c.format, &error);
        ASSERT_TRUE(a) << c.what << ": " << error;
        ASSERT_EQ(a->EntryCount(), 3) << c.what;
        // Stored names come back upper-cased.
        EXPECT_EQ(a->names, (std::vector<std::string>{"BG01", "LONGER_NAME", "E"})) << c.what;
        EXPECT_EQ(a->sizes, (std::vector<uint32_t>{3, 2, 0})) << c.what;
        // Data follows the header and index in entry order, so offsets run dataStart, +3, +5; the
        // empty last entry still gets its offset at +5.
        const uint32_t dataStart = uint32_t(kArchiveHeaderSize + 3 * a->entrySize);
        EXPECT_EQ(a->offsets, (std::vector<uint32_t>{dataStart, dataStart + 3, dataStart + 5})) << c.what;
        EXPECT_EQ(bytes[a->offsets[1]], 4) << c.what;
        // Read bases and types are checked only for formats that carry them.
        if (c.format.hasReadBase) {
            EXPECT_EQ(a->readBases, (std::vector<int32_t>{7, -1, 70000})) << c.what;
        }
        if (c.format.hasType) {
            EXPECT_EQ(a->types, (std::vector<uint8_t>{1, 2, 0})) << c.what;
        }
        // Lookup ignores case and gives -1 for a name that is absent.
        EXPECT_EQ(FindEntry(*a, "longer_NAME"), 1) << c.what;
        EXPECT_EQ(FindEntry(*a, "missing"), -1) << c.what;
    }
}

TEST(Archive, NamesCompareWithoutAsciiCaseOnly) {
    // 0x83 0x61 is a double-byte character whose trail byte is 'a': it
    // stays as it is when the name is upper-cased.
    const std::string sjis = "\x83\x61" "bc";
    auto a = Parse(Build(GraphicsArchiveLayout(), {Entry(sjis, {1}), Entry("abc", {2})}), GraphicsArchiveFormat());
    ASSERT_TRUE(a);
    // Only the ASCII bytes after the double-byte character are upper-cased.
    EXPECT_EQ(a->names[0], "\x83\x61" "BC");
    EXPECT_EQ(FindEntry(*a, "\x83\x61" "Bc"), 0);
    // Changing the trail byte from 'a' to 'A' misses, so the trail byte is compared exactly.
    EXPECT_EQ(FindEntry(*a, "\x83\x41" "BC"), -1);
    // "ABC" finds the plain entry, not the first one, whose last two bytes are also "BC".
    EXPECT_EQ(FindEntry(*a, "ABC"), 1);
}

TEST(Archive, FirstEntryOfANameWinsAndTypesSeparateEntries) {
    // Duplicates are kept only because the layout allows them.
    ArchiveLayout layout = AppendArchiveLayout();
    layout.allowDuplicates = true;
    auto a = Parse(Build(layout, {Entry("PIC", {1}, 0, 1), Entry("pic", {2}, 0, 1), Entry("PIC", {3}, 0, 0),
                                  Entry("PIC", {4}, 0, 2), Entry("X", {5}, 0, 7)}),
                   AppendArchiveFormat());
    ASSERT_TRUE(a);
    // Without a type the first entry of the name wins, so the second "pic" (also type 1) is never
    // reached. Types 1, 0 and 2 are found as kEntryPackedImage, kEntryScript and kEntryVoice.
    EXPECT_EQ(FindEntry(*a, "pic"), 0);
    EXPECT_EQ(FindEntry(*a, "pic", kEntryPackedImage), 0);
    EXPECT_EQ(FindEntry(*a, "pic", kEntryScript), 2);
    EXPECT_EQ(FindEntry(*a, "pic", kEntryVoice), 3);
    // X exists, but only with type 7, so asking for a script finds nothing.
    EXPECT_EQ(FindEntry(*a, "x", kEntryScript), -1);
    // Many colliding names still find the first of each.
    std::vector<ArchiveInput> many;
    // N0..N999 each appear three times, and the first copy of Ni sits at index i.
    for (int i = 0; i < 3000; ++i) many.push_back(Entry("N" + std::to_string(i % 1000), {uint8_t(i)}));
    layout = GraphicsArchiveLayout();
    layout.allowDuplicates = true;
    auto b = Parse(Build(layout, many), GraphicsArchiveFormat());
    ASSERT_TRUE(b);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(FindEntry(*b, "n" + std::to_string(i)), i);
}

TEST(Archive, HeaderChecksByFamily) {
    const Bytes script = Build(ScriptArchiveLayout(false), {Entry("A", {1})});
    // Byte 0 is the signature and byte 2 the family letter; the script format takes N or E there.
    auto with = [&](size_t at, uint8_t value) {
        Bytes b = script;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        ArchiveFormat format;
        bool ok;
    } cases[] = {
        {"script archive N", script, ScriptArchiveFormat(), true},
        {"script archive E", with(2, 'E'), ScriptArchiveFormat(), true},
        {"script archive with letter X", with(2, 'X'), ScriptArchiveFormat(), false},
        {"script archive read as graphics", script, GraphicsArchiveFormat(), false},
        {"wrong signature", with(0, 'k'), ScriptArchiveFormat(), false},
        {"graphics letter not checked", with(2, 'X'), ArchiveFormat{kKindScripts, false, true, false}, true},
        {"music: no header check", with(0, 'Z'), ArchiveFormat{0, false, true, false}, true},
        {"shorter than a header", Bytes(script.begin(), script.begin() + 15), UncheckedArchiveFormat(), false},
    };
    // The hand-built formats in the last cases turn off the letter check or the whole header
    // check.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(bool(Parse(c.bytes, c.format, &error)), c.ok) << c.what << ": " << error;
    }
}

// Archive bytes with some damage done, and what reading them must say.
struct DamageCase {
    const char* what;
    Bytes bytes;
    const char* problem;
};
template <typename F>
Bytes Damaged(Bytes bytes, F damage) {
    damage(bytes);
    return bytes;
}

// An archive whose header or index as a whole cannot be read is refused.
TEST(Archive, RefusesIndexesThatDoNotFit) {
    // The index starts at byte 16; bytes 4-5 hold the entry size and bytes 6-7 the entry count.
    const Bytes good = Build(AppendArchiveLayout(), {Entry("ONE", {1, 2, 3}, 0, 1), Entry("TWO", {4}, 0, 1)});
    // An entry size of 13 is too small for the fields. Count 500 or entry size 0xFFFF runs the
    // index past the file. The last case cuts the file 3 bytes into the second entry.
    const DamageCase cases[] = {
        {"entry size below its fields", Damaged(good, [](Bytes& b) { StoreU16(b.data() + 4, 13); }), "cannot hold"},
        {"count past the end of the file", Damaged(good, [](Bytes& b) { StoreU16(b.data() + 6, 500); }),
         "index passes"},
        {"entry size past the end of the file", Damaged(good, [](Bytes& b) { StoreU16(b.data() + 4, 0xFFFF); }),
         "index passes"},
        {"index cut short", Bytes(good.begin(), good.begin() + 16 + LoadU16(good.data() + 4) + 3), "index passes"},
    };
    for (const DamageCase& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.bytes, AppendArchiveFormat(), &error)) << c.what;
        EXPECT_NE(error.find(c.problem), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.rfind("test.kov: ", 0), 0u) << error;
    }
}

// A damaged entry of an index that fits is left out and named once; the
// other entries stay usable.
TEST(Archive, LeavesOutDamagedEntriesOnly) {
    const Bytes good = Build(AppendArchiveLayout(), {Entry("UNUSED", {1, 2, 3}, 0, 1), Entry("START", {4}, 0, 0)});
    // e is the stored entry size. In entry 0 the size sits at e-8 and the offset at e-4, and the
    // first e-13 bytes hold the name.
    const uint32_t e = LoadU16(good.data() + 4);
    // Offset, size and wrap damage all give this same message.
    const char* pastTheEnd = "test.kov: entry UNUSED (index entry 0) passes the end of the file; the entry is left out";
    // An offset equal to the file size starts past the end. In the wrap case 0xFFFFFFF0 + 0x20
    // would be 0x10 in 32 bits, and the entry must still be left out.
    const DamageCase cases[] = {
        {"name without a terminator",
         Damaged(good, [&](Bytes& b) { std::fill(b.begin() + 16, b.begin() + 16 + (e - 13), uint8_t('A')); }),
         "test.kov: index entry 0 has a name without a terminator; the entry is left out"},
        {"offset past the end",
         Damaged(good, [&](Bytes& b) { StoreU32(b.data() + 16 + e - 4, uint32_t(good.size())); }), pastTheEnd},
        {"size past the end", Damaged(good, [&](Bytes& b) { StoreU32(b.data() + 16 + e - 8, 0x7FFFFFFFu); }),
         pastTheEnd},
        {"offset plus size wraps 32 bits", Damaged(good,
                                                   [&](Bytes& b) {
                                                       StoreU32(b.data() + 16 + e - 4, 0xFFFFFFF0u);
                                                       StoreU32(b.data() + 16 + e - 8, 0x20);
                                                   }),
         pastTheEnd},
    };
    for (const DamageCase& c : cases) {
        std::string error;
        auto a = Parse(c.bytes, AppendArchiveFormat(), &error);
        // One damaged entry does not refuse the archive; its message goes to damagedEntries,
        // exactly once.
        ASSERT_TRUE(a) << c.what << ": " << error;
        EXPECT_EQ(a->damagedEntries, std::vector<std::string>{c.problem}) << c.what;
        // The kept entry moves up to index 0, and its offset still points at its own data byte, 4.
        ASSERT_EQ(a->names, std::vector<std::string>{"START"}) << c.what;
        EXPECT_EQ(a->types, std::vector<uint8_t>{kEntryScript}) << c.what;
        EXPECT_EQ(FindEntry(*a, "start", kEntryScript), 0) << c.what;
        EXPECT_EQ(FindEntry(*a, "unused"), -1) << c.what;
        EXPECT_EQ(c.bytes[a->offsets[0]], 4) << c.what;
    }
    // A first entry of a name that is damaged does not hide a later one.
    ArchiveLayout layout = GraphicsArchiveLayout();
    layout.allowDuplicates = true;
    Bytes twins = Build(layout, {Entry("PIC", {1}), Entry("PIC", {2})});
    // Sets the first PIC's size to 1000, past the end, so lookup falls through to the second PIC
    // and its byte 2.
    StoreU32(twins.data() + 16 + LoadU16(twins.data() + 4) - 8, 1000);
    auto a = Parse(twins, GraphicsArchiveFormat());
    ASSERT_TRUE(a);
    ASSERT_EQ(FindEntry(*a, "pic"), 0);
    EXPECT_EQ(twins[a->offsets[0]], 2);
    // Random damage never crashes and never yields an entry outside the file.
    std::mt19937 rng(5);
    for (int k = 0; k < 2000; ++k) {
        Bytes b = good;
        for (int n = 0; n < 3; ++n) b[rng() % b.size()] = uint8_t(rng());
        if (auto a = Parse(b, AppendArchiveFormat())) {
            // Kept plus damaged entries always equal the count stored in the damaged bytes, and
            // each kept entry must end inside the file, summed in 64 bits.
            EXPECT_EQ(a->EntryCount() + a->damagedEntries.size(), LoadU16(b.data() + 6));
            for (int i = 0; i < a->EntryCount(); ++i)
                EXPECT_LE(uint64_t(a->offsets[size_t(i)]) + a->sizes[size_t(i)], b.size());
        }
    }
}

TEST(Archive, ReadsEntriesFromTheFile) {
    TempFolder dir;
    Bytes big(100000);
    // A 100000-byte pattern of i*31 shows that long data is read back whole.
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31);
    std::string path = dir.File("kv_gra.kov");
    std::string error;
    ASSERT_TRUE(WriteArchive(path, GraphicsArchiveLayout(), {Entry("SMALL", {9, 8}), Entry("BIG", big)}, &error)) << error;
    auto a = ReadArchiveIndex(path, GraphicsArchiveFormat(), &error);
    ASSERT_TRUE(a) << error;
    Bytes data;
    ASSERT_TRUE(ReadEntry(*a, FindEntry(*a, "big"), &data, &error)) << error;
    EXPECT_EQ(data, big);
    // Index 2 is past the two entries and -1 is what a failed lookup returns; both reads fail.
    EXPECT_FALSE(ReadEntry(*a, 2, &data, &error));
    EXPECT_FALSE(ReadEntry(*a, -1, &data, &error));
    // A copy shares the open file.
    ResourceArchive copy = *a;
    ASSERT_TRUE(ReadEntry(copy, 0, &data, &error));
    EXPECT_EQ(data, (Bytes{9, 8}));

    // The copy lands in a file made with CreateExclusive and shows only after Commit.
    OutputFile out;
    ASSERT_TRUE(out.CreateExclusive(dir.File("big.bin"), &error)) << error;
    ASSERT_TRUE(CopyEntryTo(*a, 1, out, &error)) << error;
    ASSERT_TRUE(out.Commit(&error)) << error;
    EXPECT_EQ(testing::ReadFile(dir.File("big.bin")), big);

    EXPECT_FALSE(ReadArchiveIndex(dir.File("missing.kov"), GraphicsArchiveFormat(), &error));
    EXPECT_NE(error.find("missing.kov"), std::string::npos);
    // A file cut inside the last entry's data: that entry is left out, the
    // other is read. Cut inside the index: the archive is refused.
    testing::Bytes whole = testing::ReadFile(path);
    // Dropping the last byte damages BIG only, because its data lies last in the file.
    std::string cut = dir.Write("cut.kov", Bytes(whole.begin(), whole.end() - 1));
    auto shortened = ReadArchiveIndex(cut, GraphicsArchiveFormat(), &error);
    ASSERT_TRUE(shortened) << error;
    EXPECT_EQ(shortened->damagedEntries.size(), 1u);
    EXPECT_EQ(FindEntry(*shortened, "big"), -1);
    ASSERT_TRUE(ReadEntry(*shortened, FindEntry(*shortened, "small"), &data, &error)) << error;
    EXPECT_EQ(data, (Bytes{9, 8}));
    // At 20 bytes the file ends inside the index, so the whole archive is refused.
    TempFolder::Overwrite(cut, Bytes(whole.begin(), whole.begin() + 20));
    EXPECT_FALSE(ReadArchiveIndex(cut, GraphicsArchiveFormat(), &error));
    EXPECT_NE(error.find("the index passes the end of the file"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------
// Compiled scripts

ScriptSource SampleScript() {
    ScriptSource s;
    // Builds an entry with a 32-byte body (8 code, 4 label offset, 10 string and 10 label name
    // bytes), 48 bytes with the header.
    s.code = {0x00, 0x00, 0x01, 0x1F, 0x00, 0x00, 0x00, 0x00};  // one record, then the end byte
    s.labelOffsets = {0, 4};
    s.strings = {"HELLO", "", "\x82\xa0"};
    s.labelNames = {"START", "END"};
    s.lines = 12;
    return s;
}

TEST(CompiledScript, FillsTheSlot) {
    Bytes entry = CompiledScriptBytes(SampleScript());
    ScriptSlot slot;
    // Pre-filling the slot with 0x55 shows that everything past codeLength is zeroed, up to the
    // slot's last byte.
    slot.code.assign(kScriptCodeSize, 0x55);  // left from an earlier script
    std::string error;
    ASSERT_TRUE(FillScriptSlot(entry.data(), entry.size(), "sample", slot, &error)) << error;
    EXPECT_EQ(slot.code.size(), kScriptCodeSize);
    EXPECT_EQ(slot.codeLength, 8u);
    EXPECT_EQ(Bytes(slot.code.begin(), slot.code.begin() + 8), SampleScript().code);
    EXPECT_EQ(slot.code[8], 0);
    EXPECT_EQ(slot.code[kScriptCodeSize - 1], 0);
    EXPECT_EQ(slot.labelOffsets[0], 0);
    EXPECT_EQ(slot.labelOffsets[1], 4);
    // Label slots past the two given read 0.
    EXPECT_EQ(slot.labelOffsets[2], 0);
    EXPECT_EQ(slot.strings, SampleScript().strings);
    EXPECT_EQ(slot.labelNames, SampleScript().labelNames);
}

TEST(CompiledScript, RefusesEntriesThatDoNotFitASlot) {
    // Each case starts from the sample script and breaks one thing.
    auto make = [](auto f) {
        ScriptSource s = SampleScript();
        f(s);
        return CompiledScriptBytes(s);
    };
    struct Case {
        const char* what;
        Bytes entry;
    } cases[] = {
        {"code over 60000 bytes", make([](ScriptSource& s) { s.code.resize(60001); })},
        {"257 labels", make([](ScriptSource& s) {
             // 257 labels is one more than a slot accepts, as 60001 is one code byte over the
             // limit.
             s.labelOffsets.assign(257, 0);
             s.labelNames.assign(257, "L");
         })},
        {"label past the code", make([](ScriptSource& s) { s.labelOffsets[1] = 9; })},
        {"strings past the entry", [&] {
             Bytes b = CompiledScriptBytes(SampleScript());
             // Dropping the final terminator and fixing the body size leaves the last label name
             // unterminated.
             b.pop_back();  // the last terminator
             StoreU32(b.data(), uint32_t(b.size() - 16));
             return b;
         }()},
        {"more strings than stored", [&] {
             Bytes b = CompiledScriptBytes(SampleScript());
             StoreU16(b.data() + 8, 40);
             return b;
         }()},
        {"body longer than the entry", [&] {
             Bytes b = CompiledScriptBytes(SampleScript());
             // Storing the whole entry size as the body size claims 16 bytes more than exist.
             StoreU32(b.data(), uint32_t(b.size()));
             return b;
         }()},
        {"code longer than the body", [&] {
             Bytes b = CompiledScriptBytes(SampleScript());
             StoreU32(b.data() + 4, 50000);
             return b;
         }()},
        {"shorter than its header", Bytes(10)},
    };
    for (const Case& c : cases) {
        ScriptSlot slot;
        // The unchanged "KEEP" shows a refused entry leaves the slot's strings as they were.
        slot.strings = {"KEEP"};
        std::string error;
        EXPECT_FALSE(FillScriptSlot(c.entry.data(), c.entry.size(), "bad", slot, &error)) << c.what;
        // Every error starts with the entry name given to FillScriptSlot.
        EXPECT_EQ(error.rfind("bad: ", 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(slot.strings, std::vector<std::string>{"KEEP"}) << c.what;
    }
}

TEST(CompiledScript, ScramblingIsKeyedByTheEntryOffset) {
    const std::string key(kDefaultScrambleKey);
    // A key must pass IsValidScrambleKey; both a short key and a lowercase key fail.
    ASSERT_TRUE(IsValidScrambleKey(key));
    EXPECT_FALSE(IsValidScrambleKey("SHORT"));
    EXPECT_FALSE(IsValidScrambleKey("lowercase!"));
    Bytes plain = CompiledScriptBytes(SampleScript());
    Bytes stored = plain;
    ScrambleScriptEntry(stored.data(), stored.size(), key);
    // The 16-byte header is stored as is; only the body is scrambled.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 16), Bytes(plain.begin(), plain.begin() + 16));
    // The byte at entry offset 16 uses key character 6, at 23 character 3.
    EXPECT_EQ(stored[16], uint8_t(plain[16] - key[6]));
    EXPECT_EQ(stored[23], uint8_t(plain[23] - key[3]));
    // Unscrambling adds the same characters back and restores the entry exactly.
    UnscrambleScriptEntry(stored.data(), stored.size(), key);
    EXPECT_EQ(stored, plain);
}

TEST(CompiledScript, PackScriptArchive) {
    TempFolder dir;
    ScriptSource a = SampleScript(), b = SampleScript();
    b.strings = {"OTHER"};
    b.lines = 30;
    std::string first = dir.Write("_start.CMP", CompiledScriptBytes(a));
    std::string second = dir.Write("scene01.cmp", CompiledScriptBytes(b));
    // Packs the same two files into a plain archive and into a scrambled one.
    for (bool scramble : {false, true}) {
        std::string out = dir.File(scramble ? "kv_scr_e.kov" : "kv_scr.kov");
        std::string error;
        ASSERT_TRUE(PackScriptArchive({first, second}, out, scramble, std::string(kDefaultScrambleKey), &error)) << error;
        auto archive = ReadArchiveIndex(out, ScriptArchiveFormat(), &error);
        ASSERT_TRUE(archive) << error;
        EXPECT_EQ(archive->scrambled, scramble);
        // Names come from the file names with the extension dropped and upper-cased, whatever the
        // extension's case.
        EXPECT_EQ(archive->names, (std::vector<std::string>{"_START", "SCENE01"}));
        // The second entry's read base is the first script's 12 lines.
        EXPECT_EQ(archive->readBases, (std::vector<int32_t>{0, 12}));
        EXPECT_EQ(archive->entrySize, 7u + 13u);  // longest name + 13
        Bytes data;
        ASSERT_TRUE(ReadEntry(*archive, 1, &data, &error));
        // Scrambled data differs from the compiled bytes until it is unscrambled.
        EXPECT_EQ(data == CompiledScriptBytes(b), !scramble);
        if (scramble) UnscrambleScriptEntry(data.data(), data.size(), kDefaultScrambleKey);
        EXPECT_EQ(data, CompiledScriptBytes(b));
    }
    std::string error;
    std::string broken = dir.Write("broken.CMP", Bytes(20, 0xFF));
    // A file that is not a compiled script is named in the error.
    EXPECT_FALSE(PackScriptArchive({first, broken}, dir.File("x.kov"), false, std::string(kDefaultScrambleKey), &error));
    EXPECT_NE(error.find("broken.CMP"), std::string::npos) << error;
    // The same file given twice is refused, as is a key that fails the check.
    EXPECT_FALSE(PackScriptArchive({first, first}, dir.File("x.kov"), false, std::string(kDefaultScrambleKey), &error));
    EXPECT_FALSE(PackScriptArchive({first}, dir.File("x.kov"), true, "BADKEY", &error));
    // None of the failed packs leaves an output file behind.
    EXPECT_FALSE(FileExists(dir.File("x.kov")));
}

}  // namespace
}  // namespace kove
