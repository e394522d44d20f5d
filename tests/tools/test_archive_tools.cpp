// kovetool archive, image and pack-scripts, run in-process.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "../file/archive_test_util.h"
#include "file/archive.h"
#include "platform/image_codec.h"
#include "tool_test_util.h"

namespace kove {
namespace {

using testing::Bytes;
using testing::LzTokens;
using testing::lastError;
using testing::TempFolder;
using testing::Tool;
using testing::ToolOutput;

// Decodes a picture file and returns its pixels. A failed decode is reported as a non-fatal test
// failure carrying the decoder's message. When w and h are given, they receive the picture's size.
std::vector<uint32_t> PngPixels(const std::string& path, int* w = nullptr, int* h = nullptr) {
    DecodedImage img;
    std::string error;
    EXPECT_TRUE(DecodeImageFile(path, &img, &error)) << error;
    if (w) *w = img.w;
    if (h) *h = img.h;
    return img.pixels;
}

// A graphics archive written byte by byte from the layout, with pictures
// packed token by token, extracts to PNGs with exactly those pixels.
TEST(ArchiveTool, ExtractsAHandMadeArchive) {
    TempFolder dir;
    // Picture A, 2 × 2: a red pixel repeated by a short match, then a
    // medium match for the second row (LZ only).
    Bytes a = LzTokens().Literals({0x00, 0x00, 0xFF, 0xFF}).Short(4, 4).Medium(8, 8).bytes();
    // Picture B, 3 × 1 with run-length and delta stages: run of three
    // pixels 01 01 01 01, deltas turn them into 1, 2, 3 per byte.
    Bytes rle = {0xE0, 0x02, 0x01, 0x01, 0x01, 0x01};
    // The run-length stream is not compressed further: it goes into the LZ stage as plain
    // literals.
    Bytes b = LzTokens().Literals(rle).bytes();
    Bytes entryA = testing::PackedEntry(2, 2, 0, a);
    // Picture B's entry also carries the flags byte 0xC0 and the length of the run-length stream
    // (6 bytes).
    Bytes entryB = testing::PackedEntry(3, 1, 0xC0, b, uint32_t(rle.size()));

    // Each index record is 12 bytes. The name sits zero-padded in the first 4, then come the entry
    // size and its offset.
    const uint32_t e = 4 + 8;  // name area of 4 bytes, then size and offset
    // This is the 16-byte header. The record size e sits at byte 4, the entry count 2 at byte 6,
    // and the rest is zero.
    Bytes file = {'K', 'V', 'N', '1', uint8_t(e), 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Appends one index record. The size goes at e - 8 (byte 4 of the record) and the offset at e
    // - 4 (byte 8), so names longer than 4 bytes would overrun into the size.
    auto index = [&](const char* name, const Bytes& entry, uint32_t offset) {
        Bytes rec(e, 0);
        std::memcpy(rec.data(), name, std::strlen(name));
        StoreU32(rec.data() + e - 8, uint32_t(entry.size()));
        StoreU32(rec.data() + e - 4, offset);
        file.insert(file.end(), rec.begin(), rec.end());
    };
    // The first entry's data follows the header and both records: 16 + 2 × 12 = 40.
    const uint32_t start = 16 + 2 * e;
    index("a", entryA, start);
    // B's data sits right after A's, at 40 + entryA.size().
    index("bb", entryB, start + uint32_t(entryA.size()));
    file.insert(file.end(), entryA.begin(), entryA.end());
    file.insert(file.end(), entryB.begin(), entryB.end());
    std::string archive = dir.Write("kv_gra.kov", file);

    ASSERT_EQ(Tool({"archive", "extract", archive, "-o", dir.File("out")}), 0) << lastError;
    int w, h;
    // Names come out upper-cased, so index name "a" becomes A.png. All four pixels are the red
    // one, from the two matches copying the first pixel.
    EXPECT_EQ(PngPixels(dir.File("out/A.png"), &w, &h), std::vector<uint32_t>(4, 0xFFFF0000u));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // The deltas accumulate byte by byte, turning the run of 01 bytes into 1, 2 and 3.
    EXPECT_EQ(PngPixels(dir.File("out/BB.png")), (std::vector<uint32_t>{0x01010101u, 0x02020202u, 0x03030303u}));

    int status;
    std::string list = ToolOutput({"archive", "list", archive}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(list.find("A "), std::string::npos) << list;
    // The listing shows each entry's offset, so A's offset of 40 must appear.
    EXPECT_NE(list.find(std::to_string(start)), std::string::npos) << list;
}

TEST(ArchiveTool, CreateListExtractEveryKind) {
    TempFolder dir;
    // Every pixel has its top bit set, so no pixel is fully transparent. The x and y terms make
    // neighbouring pixels differ.
    testing::Picture pic = testing::MakePicture(7, 5, [](int x, int y) { return uint32_t(x * 0x1020304 + y * 77) | 0x80000000u; });
    std::string error;
    ASSERT_TRUE(EncodePng(dir.File("bg01.png"), pic.w, pic.h, pic.pixels.data(), size_t(pic.w), true, &error)) << error;
    testing::ScriptSource src;
    src.code = {0, 0, 1, 3, 0};
    src.strings = {"TEXT"};
    src.lines = 40;
    const Bytes script = testing::CompiledScriptBytes(src);
    dir.Write("_start.CMP", script);
    dir.Write("scene.CMP", script);
    dir.Write("v001.ogg", Bytes{'O', 'g', 'g', 'S', 1, 2});
    dir.Write("op.mpg", Bytes(5000, 7));

    // Append archive: a picture (type 1), a script (type 0), a voice (type 2).
    ASSERT_EQ(Tool({"archive", "create", "--kind", "append", "-o", dir.File("kv_apnd1.kov"), "--read-base", "1000",
                    dir.File("bg01.png"), dir.File("_start.CMP"), dir.File("v001.ogg"), dir.File("scene.CMP")}),
              0)
        << lastError;
    // The archive is read back with the append format, independently of the tool.
    auto a = ReadArchiveIndex(dir.File("kv_apnd1.kov"), AppendArchiveFormat(), &error);
    ASSERT_TRUE(a) << error;
    // Names are upper-cased and lose their extensions. The order of the command line is kept.
    EXPECT_EQ(a->names, (std::vector<std::string>{"BG01", "_START", "V001", "SCENE"}));
    // The type follows the extension: PNG is 1, CMP is 0 and OGG is 2.
    EXPECT_EQ(a->types, (std::vector<uint8_t>{1, 0, 2, 0}));
    // Only script entries take read bases. The first starts at --read-base.
    EXPECT_EQ(a->readBases[1], 1000);
    // The second script's read base is the first one's plus the first script's 40 lines: 1000 + 40
    // = 1040.
    EXPECT_EQ(a->readBases[3], 1040);
    ASSERT_EQ(Tool({"archive", "extract", dir.File("kv_apnd1.kov"), "-o", dir.File("x")}), 0) << lastError;
    // The picture survives the round trip pixel for pixel.
    EXPECT_EQ(PngPixels(dir.File("x/BG01.png")), pic.pixels);
    EXPECT_EQ(testing::ReadFile(dir.File("x/_START.CMP")), script);
    EXPECT_EQ(testing::ReadFile(dir.File("x/V001.ogg")), (Bytes{'O', 'g', 'g', 'S', 1, 2}));

    // Scrambled script archive: extracted scripts are plain again.
    ASSERT_EQ(Tool({"archive", "create", "--kind", "scripts", "--scramble", "-o", dir.File("kv_scr.kov"),
                    dir.File("_start.CMP")}),
              0)
        << lastError;
    auto s = ReadArchiveIndex(dir.File("kv_scr.kov"), ScriptArchiveFormat(), &error);
    ASSERT_TRUE(s && s->scrambled) << error;
    // The trailing name "_start" selects the _START entry alone, matching regardless of case.
    ASSERT_EQ(Tool({"archive", "extract", dir.File("kv_scr.kov"), "-o", dir.File("s"), "_start"}), 0) << lastError;
    EXPECT_EQ(testing::ReadFile(dir.File("s/_START.CMP")), script);

    // Movies, listed and extracted by the archive's name.
    ASSERT_EQ(Tool({"archive", "create", "--kind", "movies", "-o", dir.File("kv_anim.kov"), dir.File("op.mpg")}), 0) << lastError;
    ASSERT_EQ(Tool({"archive", "extract", dir.File("kv_anim.kov"), "-o", dir.File("m")}), 0) << lastError;
    // Movie entries come back as .mpg files with upper-case names and their bytes unchanged.
    EXPECT_EQ(testing::ReadFile(dir.File("m/OP.mpg")), Bytes(5000, 7));

    // Refusals: a PNG in the JPEG archive, an unknown file in an append
    // archive, a missing input.
    EXPECT_EQ(Tool({"archive", "create", "--kind", "jpeg", "-o", dir.File("kv_jpg.kov"), dir.File("bg01.png")}), 1);
    // The .mpg file has no type in an append archive, so creation is refused.
    EXPECT_EQ(Tool({"archive", "create", "--kind", "append", "-o", dir.File("x.kov"), dir.File("op.mpg")}), 1);
    // A missing input file makes creation fail with status 1.
    EXPECT_EQ(Tool({"archive", "create", "--kind", "graphics", "-o", dir.File("x.kov"), dir.File("none.png")}), 1);
    EXPECT_FALSE(FileExists(dir.File("kv_jpg.kov")));
    // Refused creations leave no output file behind.
    EXPECT_FALSE(FileExists(dir.File("x.kov")));
}

// An entry whose name climbs out with ".." must still land inside the output folder when
// extracted.
TEST(ArchiveTool, EntryNamesCannotLeaveTheOutputFolder) {
    TempFolder dir;
    ArchiveInput in;
    in.name = "../../ESCAPE";
    in.data = {1};
    std::string error;
    ASSERT_TRUE(WriteArchive(dir.File("kv_bgm.kov"), MusicArchiveLayout(), {in}, &error)) << error;
    std::string out = dir.SubFolder("deep/out");
    ASSERT_EQ(Tool({"archive", "extract", dir.File("kv_bgm.kov"), "-o", out}), 0) << lastError;
    // Music entries are extracted with a .wady extension. Neither parent folder may receive the
    // file.
    EXPECT_FALSE(FileExists(dir.File("ESCAPE.wady")));
    EXPECT_FALSE(FileExists(dir.File("deep/ESCAPE.wady")));
    int files = 0;
    // Counts regular files directly in out. Exactly one means the entry was written there under
    // some cleaned name.
    for (auto& f : std::filesystem::directory_iterator(out)) files += f.is_regular_file();
    EXPECT_EQ(files, 1);
}

// A damaged index entry is named on stderr and skipped; the healthy
// entries are listed and extracted, and the status says something is wrong.
TEST(ArchiveTool, DamagedEntryIsNamedAndSkipped) {
    TempFolder dir;
    std::vector<ArchiveInput> entries(2);
    entries[0].name = "START";
    entries[0].data = {1, 2};
    entries[1].name = "UNUSED";
    entries[1].data = {3};
    entries[1].type = kEntryPackedImage;
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(BuildArchive(AppendArchiveLayout(), entries, &bytes, &error)) << error;
    // Overwrites the size field of the second index record with 1000, past the file's end. The
    // header's 16-bit record size at byte 4 gives each record's length, and the size field sits 8
    // bytes before the end of the second record.
    StoreU32(bytes.data() + kArchiveHeaderSize + 2 * size_t(LoadU16(bytes.data() + 4)) - 8, 1000);
    const std::string archive = dir.Write("kv_apnd1.kov", bytes);
    const std::string damaged = archive + ": entry UNUSED (index entry 1) passes the end of the file; the entry is left out\n";

    int status;
    std::string list = ToolOutput({"archive", "list", archive}, &status);
    // The healthy entries are still printed, but the status is 1.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(lastError, damaged);
    // The listing starts with the healthy entry START.
    EXPECT_EQ(list.rfind("START ", 0), 0u) << list;
    EXPECT_EQ(list.find("UNUSED"), std::string::npos) << list;
    EXPECT_EQ(Tool({"archive", "extract", archive, "-o", dir.File("out")}), 1);
    EXPECT_EQ(lastError, damaged);
    // Extraction fails with status 1 but still writes the healthy script, with the .CMP extension.
    EXPECT_EQ(testing::ReadFile(dir.File("out/START.CMP")), (Bytes{1, 2}));
}

TEST(ArchiveTool, ImageEncodeDecode) {
    TempFolder dir;
    // The left 20 columns are a single opaque colour, and the rest vary pixel by pixel with a zero
    // top byte. Both run-length and literal stretches are therefore present.
    testing::Picture pic = testing::MakePicture(33, 9, [](int x, int y) { return x < 20 ? 0xFF00FF00u : uint32_t(y * 999 + x); });
    std::string error;
    ASSERT_TRUE(EncodePng(dir.File("in.png"), pic.w, pic.h, pic.pixels.data(), size_t(pic.w), true, &error));
    for (const char* rle : {"on", "off", "auto"}) {
        // Every --rle mode is tried, each with delta encoding on.
        ASSERT_EQ(Tool({"image", "encode", dir.File("in.png"), dir.File("p.bin"), "--rle", rle, "--delta", "on"}), 0) << lastError;
        Bytes packed = testing::ReadFile(dir.File("p.bin"));
        // The packed file must be larger than 16 bytes, so byte 2 of its header can be checked.
        ASSERT_GT(packed.size(), 16u);
        // Byte 2 of the packed header carries the delta flag.
        EXPECT_TRUE(packed[2] & kPackedFlagDelta);
        ASSERT_EQ(Tool({"image", "decode", dir.File("p.bin"), dir.File("out.png")}), 0) << lastError;
        EXPECT_EQ(PngPixels(dir.File("out.png")), pic.pixels) << rle;
    }
    // Not packed pictures: a PNG (which encode would pack), and junk.
    EXPECT_EQ(Tool({"image", "decode", dir.File("in.png"), dir.File("bad.png")}), 1);
    // A PNG is recognised as such, and the message points to image encode.
    EXPECT_NE(lastError.find(dir.File("in.png") + ": not a packed picture: it is a PNG picture; 'kovetool image encode"),
              std::string::npos)
        << lastError;
    dir.Write("junk.bin", Bytes(40, 'x'));
    EXPECT_EQ(Tool({"image", "decode", dir.File("junk.bin"), dir.File("bad.png")}), 1);
    EXPECT_NE(lastError.find(dir.File("junk.bin") + ": not a packed picture: "), std::string::npos) << lastError;
    // Junk gets no such hint.
    EXPECT_EQ(lastError.find("image encode"), std::string::npos) << lastError;
    // Neither failed decode writes an output file.
    EXPECT_FALSE(FileExists(dir.File("bad.png")));
    // An unknown option value is a usage error with status 2, unlike a bad input file, which gives
    // 1.
    EXPECT_EQ(Tool({"image", "encode", dir.File("in.png"), dir.File("p.bin"), "--rle", "maybe"}), 2);
}

TEST(ArchiveTool, PackScripts) {
    TempFolder dir;
    testing::ScriptSource src;
    src.code = {0, 0, 1, 3, 0};
    src.lines = 10;
    std::string scripts = dir.SubFolder("scr");
    dir.Write("scr/b.CMP", testing::CompiledScriptBytes(src));
    src.lines = 3;
    dir.Write("scr/a.CMP", testing::CompiledScriptBytes(src));
    // A file without the .CMP extension is left out of the archive.
    dir.Write("scr/notes.txt", {1, 2, 3});
    ASSERT_EQ(Tool({"pack-scripts", scripts, "-o", dir.File("kv_scr.kov"), "--scramble"}), 0) << lastError;
    std::string error;
    auto a = ReadArchiveIndex(dir.File("kv_scr.kov"), ScriptArchiveFormat(), &error);
    ASSERT_TRUE(a) << error;
    EXPECT_TRUE(a->scrambled);
    // Names are sorted even though b.CMP was written first.
    EXPECT_EQ(a->names, (std::vector<std::string>{"A", "B"}));
    // Read bases accumulate line counts in name order: A starts at 0, and B starts after A's 3
    // lines.
    EXPECT_EQ(a->readBases, (std::vector<int32_t>{0, 3}));
    // An empty folder gives status 1.
    EXPECT_EQ(Tool({"pack-scripts", dir.SubFolder("empty"), "-o", dir.File("x.kov")}), 1);
    // A malformed key is a usage error with status 2.
    EXPECT_EQ(Tool({"pack-scripts", scripts, "-o", dir.File("x.kov"), "--key", "short"}), 2);
}

// Help exits 0, and missing or unknown arguments exit 2. A file that cannot be opened exits 1.
TEST(ArchiveTool, ArgumentsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"archive", "--help"}, 0},
        {{"image", "--help"}, 0},
        {{"pack-scripts", "--help"}, 0},
        {{"archive"}, 2},
        {{"archive", "frob"}, 2},
        {{"archive", "list"}, 2},
        {{"archive", "extract", "x.kov"}, 2},
        {{"archive", "create", "-o", "x.kov"}, 2},
        {{"archive", "create", "--kind", "pictures", "-o", "x.kov"}, 2},
        {{"archive", "create", "--kind", "graphics", "--scramble", "-o", "x.kov"}, 2},
        {{"archive", "list", "--bogus", "x"}, 2},
        {{"archive", "list", "/nonexistent/kv_gra.kov"}, 1},
        {{"image", "encode", "a.png"}, 2},
        {{"pack-scripts"}, 2},
    };
    for (const Case& c : cases) {
        int status;
        ToolOutput(c.args, &status);
        // On failure, the message names the first two arguments of the case.
        EXPECT_EQ(status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
}

}  // namespace
}  // namespace kove
