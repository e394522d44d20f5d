/*
 * Tests the archive set: scanning the game folder and an alternate folder for numbered archives,
 * refusing bad headers and damaged entries, the order in which pictures and scripts are searched,
 * music track lookup, and copying movies and voices into the engine's temporary folder. The
 * fixture writes archives into a temporary game folder and then scans them. Some tests use the
 * set-level calls on a bare ArchiveSet with ScanSettings. Others use the engine-level overloads,
 * which also count reports in engine.st.debug.reportCount. Every test rescans after writing
 * archives and before it looks anything up.
 */
#include "file/archive_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "archive_test_util.h"
#include "file/file_state.h"
#include "main/engine.h"
#include "platform/kit_internal.h"
#include "file/script_slot.h"

namespace kove {
namespace {

using testing::Bytes;
using testing::TempFolder;

// Builds one archive input. type picks the entry kind in append archives (kEntryScript,
// kEntryPackedImage, kEntryVoice), and readBase is the per-entry value that script loading hands
// back to the engine.
ArchiveInput Entry(const std::string& name, Bytes data, uint8_t type = 0, int32_t readBase = 0) {
    ArchiveInput in;
    in.name = name;
    in.data = std::move(data);
    in.type = type;
    in.readBase = readBase;
    return in;
}

// A 3x2 picture of a single colour, so FirstPixel tells which archive a picture came from by its
// colour.
Bytes Solid(uint32_t colour) {
    return testing::EncodePicture(testing::MakePicture(3, 2, [&](int, int) { return colour; }));
}

// A compiled script whose first string is the marker, which ScriptMarker reads back to tell which
// archive supplied the script.
Bytes Script(const std::string& marker, uint16_t lines = 5) {
    testing::ScriptSource s;
    s.code = {0, 0, 0};
    s.strings = {marker};
    s.lines = lines;
    return testing::CompiledScriptBytes(s);
}

class ArchiveSetTest : public ::testing::Test {
protected:
    // The engine finds its archives through startDirectory, so it is pointed at the same folder
    // that Scan passes as gameDirectory.
    ArchiveSetTest() : engine(kit) { engine.st.startup.startDirectory = game.path(); }

    void Write(const std::string& file, const ArchiveLayout& layout, const std::vector<ArchiveInput>& entries,
               const std::string& folder = "") {
        std::string error;
        // An empty folder means the game folder. A write failure is recorded as a fatal failure
        // carrying the writer's message.
        ASSERT_TRUE(WriteArchive((folder.empty() ? game.path() : folder) + "/" + file, layout, entries, &error)) << error;
    }
    // The two archives a game needs.
    void Required() {
        // A scan fails without both of these, as StartNeedsTheFirstScriptAndGraphicsArchives
        // shows. The script archive is written unscrambled and holds _start.
        Write("kv_scr.kov", ScriptArchiveLayout(false), {Entry("_start", Script("START"))});
        Write("kv_gra.kov", GraphicsArchiveLayout(), {Entry("base", Solid(0xFF000001))});
    }
    // Scans into the fixture's set, not the engine. It returns false when a required archive is
    // missing, and refused collects one message per refused archive or entry.
    bool Scan(std::vector<std::string>* refused = nullptr) {
        std::string error;
        ScanSettings s;
        s.gameDirectory = game.path();
        s.alternateDataDirectory = alternate;
        return ScanArchives(set, s, refused, &error);
    }
    // The first pixel of a picture by name; 0 when it cannot be loaded.
    uint32_t FirstPixel(const std::string& name) {
        DecodedImage img;
        std::string error;
        if (LoadImagePixels(set, name, &img, &error) != LoadResult::Loaded) return 0;
        return img.pixels.at(0);
    }
    std::string ScriptMarker(const std::string& name) {
        ScriptSlot slot;
        std::string error;
        int32_t readBase = 0;
        // A failed load yields "", so a test can expect a missing script by comparing with "".
        if (LoadCompiledScript(set, name, kDefaultScrambleKey, slot, &readBase, &error) != LoadResult::Loaded) return "";
        return slot.strings.at(0);
    }

    TempFolder game;
    std::string alternate;
    ArchiveSet set;
    Kit kit;
    Engine engine;
};

TEST_F(ArchiveSetTest, StartNeedsTheFirstScriptAndGraphicsArchives) {
    EXPECT_FALSE(Scan());
    Write("kv_scr.kov", ScriptArchiveLayout(false), {Entry("_start", Script("A"))});
    EXPECT_FALSE(Scan());
    // A graphics archive with a bad header is refused, named, and counts
    // as missing.
    game.Write("kv_gra.kov", Bytes(32, 0));
    // 32 zero bytes are no valid header, so the scan yields exactly one refusal message, and that
    // message contains the file name.
    std::vector<std::string> refused;
    EXPECT_FALSE(Scan(&refused));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("kv_gra.kov"), std::string::npos);
    // A well-formed graphics archive with no entries is enough to start.
    Write("kv_gra.kov", GraphicsArchiveLayout(), {});
    EXPECT_TRUE(Scan());
    // The engine overload finds the same folder through startDirectory.
    EXPECT_TRUE(ScanArchives(engine));
    // Names are found whatever their case on disk.
    std::filesystem::rename(game.File("kv_gra.kov"), game.File("KV_GRA.KOV"));
    EXPECT_TRUE(Scan());
}

TEST_F(ArchiveSetTest, AlternateDataDirectory) {
    TempFolder cd;
    // alternate becomes ScanSettings.alternateDataDirectory. Here the only script archive lies
    // there.
    alternate = cd.path();
    Write("kv_scr.kov", ScriptArchiveLayout(false), {Entry("_start", Script("FROM CD"))}, cd.path());
    Write("kv_gra.kov", GraphicsArchiveLayout(), {});
    // kv_se2 exists only in the alternate folder, so its prefix carries that folder's path.
    Write("kv_se2.kov", GraphicsArchiveLayout(), {}, cd.path());
    Write("kv_se3.kov", GraphicsArchiveLayout(), {}, cd.path());
    // kv_se3 exists in both folders; the game folder's copy gives the bare name as its prefix.
    Write("kv_se3.kov", GraphicsArchiveLayout(), {});
    ASSERT_TRUE(Scan());
    EXPECT_EQ(ScriptMarker("_START"), "FROM CD");
    // Voice prefixes are filled even though no kv_cv archive was written. Slot 0 has no number and
    // slot n uses n+1: index 9 gives kv_cv10, and effect index 1 gives kv_se2.
    EXPECT_EQ(set.voicePrefixes[0], "kv_cv\\");
    EXPECT_EQ(set.voicePrefixes[9], "kv_cv10\\");
    EXPECT_EQ(set.effectPrefixes[0], "kv_se\\");
    EXPECT_EQ(set.effectPrefixes[1], cd.path() + "/kv_se2\\");  // only on the CD
    EXPECT_EQ(set.effectPrefixes[2], "kv_se3\\");               // the game folder's wins
    // Without CDDir the same game does not start.
    alternate.clear();
    // kv_scr.kov exists only in the alternate folder, so the scan fails once that folder is
    // dropped.
    EXPECT_FALSE(Scan());
}

TEST_F(ArchiveSetTest, ImageSearchOrder) {
    Required();
    // Steps add to each other. Each step writes one more archive, rescans, and checks whose colour
    // FirstPixel("Pic") returns. Names mix pic, PIC and Pic, so lookup ignores case. The results
    // show that higher graphics and append numbers win over lower ones.
    struct Step {
        const char* what;
        std::function<void()> add;
        uint32_t expected;
    } steps[] = {
        {"graphics slot 0", [&] { Write("kv_gra.kov", GraphicsArchiveLayout(), {Entry("pic", Solid(0xFF000001))}); }, 0xFF000001},
        {"graphics slot 2 overrides slot 0",
         [&] { Write("kv_gra3.kov", GraphicsArchiveLayout(), {Entry("PIC", Solid(0xFF000002))}); }, 0xFF000002},
        {"graphics slot 1 does not override slot 2",
         [&] { Write("kv_gra2.kov", GraphicsArchiveLayout(), {Entry("PIC", Solid(0xFF000009))}); }, 0xFF000002},
        {"append 2, type 1, overrides graphics",
         [&] { Write("kv_apnd2.kov", AppendArchiveLayout(), {Entry("pic", Solid(0xFF000003), kEntryPackedImage)}); },
         0xFF000003},
        {"append 1 does not override append 2",
         [&] { Write("kv_apnd1.kov", AppendArchiveLayout(), {Entry("pic", Solid(0xFF000004), kEntryPackedImage)}); },
         0xFF000003},
        {"an append entry of type 0 is no picture",
         [&] { Write("kv_apnd5.kov", AppendArchiveLayout(), {Entry("pic", Script("PIC"), kEntryScript)}); }, 0xFF000003},
        {"the JPEG archive wins over all", [&] {
             // Expected 0 marks this step, whose lossy output is checked against a tolerance
             // rather than an exact value.
             std::vector<uint32_t> grey(64, 0x20808080);  // alpha 0x20 is not kept
             Bytes jpeg;
             std::string error;
             // Encodes an 8x8 picture with a row stride of 8 pixels at quality 95.
             ASSERT_TRUE(EncodeJpegMemory(8, 8, grey.data(), 8, 95, &jpeg, &error)) << error;
             Write("kv_jpg.kov", JpegArchiveLayout(), {Entry("pic", jpeg)});
         }, 0},
    };
    for (const Step& s : steps) {
        s.add();
        ASSERT_TRUE(Scan()) << s.what;
        uint32_t px = FirstPixel("Pic");
        if (s.expected) {
            EXPECT_EQ(px, s.expected) << s.what;
        } else {
            // Decoded JPEG pixels have alpha 0xFF. Each colour channel must lie within 3 of 0x80.
            EXPECT_EQ(px >> 24, 0xFFu) << s.what;
            for (int shift : {0, 8, 16}) EXPECT_NEAR(int((px >> shift) & 0xFF), 0x80, 3) << s.what;
        }
    }
    // appendPresent is indexed by N in kv_apndN. Number 5 counts even though its only entry is a
    // script, and number 3 was never written.
    EXPECT_TRUE(set.appendPresent[1] && set.appendPresent[2] && set.appendPresent[5]);
    EXPECT_FALSE(set.appendPresent[3]);
}

TEST_F(ArchiveSetTest, ScriptSearchOrderAndReadBase) {
    Write("kv_gra.kov", GraphicsArchiveLayout(), {});
    // readBase values 100 and 200 mark which entry's value reaches the engine.
    Write("kv_scr.kov", ScriptArchiveLayout(false), {Entry("_start", Script("SLOT0"), 0, 100), Entry("only0", Script("ONLY0"))});
    // kv_scr2 is written scrambled and is slot 1. Its _start beats slot 0's, while only0 still
    // comes from slot 0.
    Write("kv_scr2.kov", ScriptArchiveLayout(true), {Entry("_start", Script("SLOT1"), 0, 200)});
    ASSERT_TRUE(Scan());
    EXPECT_EQ(ScriptMarker("_start"), "SLOT1");  // scrambled, read back plain
    EXPECT_EQ(ScriptMarker("ONLY0"), "ONLY0");
    EXPECT_EQ(ScriptMarker("none"), "");
    // An append entry of type 1 is not a script, one of type 0 is.
    Write("kv_apnd1.kov", AppendArchiveLayout(), {Entry("_start", Script("IMAGE"), kEntryPackedImage, 300)});
    ASSERT_TRUE(Scan());
    EXPECT_EQ(ScriptMarker("_start"), "SLOT1");
    Write("kv_apnd3.kov", AppendArchiveLayout(), {Entry("_start", Script("PATCH"), kEntryScript, -1)});
    ASSERT_TRUE(ScanArchives(engine));
    ScriptSlot slot;
    // With the last argument 1 the engine's readBase stays 0. With 0 it takes the found entry's
    // -1.
    ASSERT_TRUE(LoadCompiledScript(engine, "_start", slot, 1));
    EXPECT_EQ(engine.st.file.readBase, 0);  // only slot 0 sets it
    ASSERT_TRUE(LoadCompiledScript(engine, "_start", slot, 0));
    EXPECT_EQ(slot.strings.at(0), "PATCH");
    EXPECT_EQ(engine.st.file.readBase, -1);
    // A failed load leaves the slot holding its earlier script.
    EXPECT_FALSE(LoadCompiledScript(engine, "missing", slot, 0));
    EXPECT_EQ(slot.strings.at(0), "PATCH");
}

TEST_F(ArchiveSetTest, DamagedEntriesAreReportedNotTrusted) {
    // 40 bytes of 0xFF are not a compiled script, so loading "bad" fails.
    Write("kv_scr.kov", ScriptArchiveLayout(false), {Entry("_start", Script("A")), Entry("bad", Bytes(40, 0xFF))});
    Bytes badPicture = Solid(0xFF00FF00);
    // Byte 3 of the encoded picture holds bytes per pixel, and a value of 3 makes the picture
    // refused.
    badPicture[3] = 3;  // bytes per pixel
    Write("kv_gra.kov", GraphicsArchiveLayout(), {Entry("bad", badPicture)});
    ASSERT_TRUE(ScanArchives(engine));
    const int before = engine.st.debug.reportCount;
    ScriptSlot slot;
    EXPECT_FALSE(LoadCompiledScript(engine, "bad", slot, 0));
    EXPECT_EQ(LoadImageResource(engine, "bad"), kKitNoSoftImage);
    // Each damaged load is reported exactly once: one for the script and one for the picture.
    EXPECT_EQ(engine.st.debug.reportCount, before + 2);
    EXPECT_EQ(LoadImageResource(engine, "missing"), kKitNoSoftImage);  // the caller reports a missing picture
    EXPECT_EQ(engine.st.debug.reportCount, before + 2);
}

// One damaged index entry (its data runs past the end of the file) is
// refused alone: the rest of its archive is used, the game starts, and the
// damage is reported once, when the archives are scanned.
TEST_F(ArchiveSetTest, ADamagedEntryLeavesTheRestOfItsArchiveUsable) {
    // Writes 0x10000000 into the u32 eight bytes before the end of index record `entry`. Each
    // record's size is read as a u16 at offset 4. For entry 1 with records of S bytes, the offset
    // is kArchiveHeaderSize + 2*S - 8.
    auto damage = [&](const std::string& file, int entry) {
        Bytes b = testing::ReadFile(game.File(file));
        StoreU32(b.data() + kArchiveHeaderSize + size_t(entry + 1) * LoadU16(b.data() + 4) - 8, 0x10000000u);
        TempFolder::Overwrite(game.File(file), b);
    };
    Write("kv_gra.kov", GraphicsArchiveLayout(), {});
    Write("kv_scr.kov", ScriptArchiveLayout(true),
          {Entry("_start", Script("START")), Entry("broken", Script("BROKEN")), Entry("patched", Script("ORIGINAL"))});
    Write("kv_apnd1.kov", AppendArchiveLayout(),
          {Entry("patch", Script("PATCH")), Entry("unused", Bytes(10), kEntryPackedImage),
           Entry("patched", Script("DAMAGED PATCH"))});
    // Damage entry 1 (a picture nobody loads) and entry 2 (a patch) of the append archive, and
    // entry 1 of the script archive.
    damage("kv_apnd1.kov", 1);
    damage("kv_apnd1.kov", 2);
    damage("kv_scr.kov", 1);
    std::vector<std::string> refused;
    // The scan still succeeds: _start and the graphics archive are intact, and the three damaged
    // entries only add refusal messages.
    ASSERT_TRUE(Scan(&refused));
    const std::string tail = " passes the end of the file; the entry is left out";
    // Messages follow scan order, name the entry in upper case, and number index entries from 0.
    EXPECT_EQ(refused, (std::vector<std::string>{
                           game.File("kv_apnd1.kov") + ": entry UNUSED (index entry 1)" + tail,
                           game.File("kv_apnd1.kov") + ": entry PATCHED (index entry 2)" + tail,
                           game.File("kv_scr.kov") + ": entry BROKEN (index entry 1)" + tail,
                       }));
    // The append archive still counts as present after losing two entries.
    EXPECT_EQ(set.appendPresent[1], 1);
    EXPECT_EQ(ScriptMarker("_start"), "START");
    EXPECT_EQ(ScriptMarker("patch"), "PATCH");
    EXPECT_EQ(ScriptMarker("broken"), "");
    // A damaged patch is as if the append archive did not hold it.
    EXPECT_EQ(ScriptMarker("patched"), "ORIGINAL");

    const int before = engine.st.debug.reportCount;
    ASSERT_TRUE(ScanArchives(engine));
    // The engine scan reports each of the three refusals once. Loading a refused entry later adds
    // no report.
    EXPECT_EQ(engine.st.debug.reportCount, before + 3);
    ScriptSlot slot;
    EXPECT_FALSE(LoadCompiledScript(engine, "broken", slot, 0));
    EXPECT_TRUE(LoadCompiledScript(engine, "_start", slot, 0));
    EXPECT_EQ(engine.st.debug.reportCount, before + 3);
}

TEST_F(ArchiveSetTest, LoadImageResourceMakesASoftImage) {
    Required();
    Write("kv_gra.kov", GraphicsArchiveLayout(),
          {Entry("grad", testing::EncodePicture(testing::MakePicture(5, 4, [](int x, int y) { return uint32_t(x * 16 + y) | 0x40000000u; })))});
    ASSERT_TRUE(ScanArchives(engine));
    KitSoftImageHandle soft = LoadImageResource(engine, "GRAD");
    ASSERT_NE(soft, kKitNoSoftImage);
    int w = 0, h = 0;
    KitSoftImageSize(kit, soft, &w, &h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 4);
    uint32_t px;
    // Row 3 lies at 3 * pitch and column 2 at 2 * 4 bytes. The expected value is 2*16 + 3 = 0x23
    // with alpha 0x40 kept.
    std::memcpy(&px, KitSoftImagePixels(kit, soft) + 3 * KitSoftImagePitch(kit, soft) + 2 * 4, 4);
    EXPECT_EQ(px, 0x40000023u);
    KitDeleteSoftImage(kit, soft);
}

TEST_F(ArchiveSetTest, ImageResourceExists) {
    Required();
    ASSERT_TRUE(Scan());
    // #A appears only among sprites and #B only among backgrounds.
    const std::vector<std::string> sprites = {"#RULE_SPR", "#A", "base.x"}, backgrounds = {"#B"};
    struct Case {
        const char* name;
        bool exists;
    } cases[] = {
        {"", false},      {"base", true},  {"BASE", true}, {"nothing", false}, {"S001", true},
        {"sF80", true},   {"S0001", false}, {"S01", false}, {"#A", true},      {"#B", true},
        {"#a", false},    {"#C", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageResourceExists(set, c.name, sprites, backgrounds), c.exists) << c.name;
}

TEST_F(ArchiveSetTest, MusicFromTheArchiveUnlessOggFolderMarked) {
    Required();
    ASSERT_TRUE(Scan());
    // Without kv_bgm.kov, music does not come from an archive and no track is found.
    EXPECT_EQ(set.musicFromArchive, 0);
    EXPECT_FALSE(FindMusicTrack(set, 3));
    // Entries are named Mnn. Track 3 finds M03, whose three bytes are read back through the
    // track's file and offset.
    Write("kv_bgm.kov", MusicArchiveLayout(), {Entry("M01", {1}), Entry("M03", {7, 7, 7})});
    ASSERT_TRUE(Scan());
    EXPECT_EQ(set.musicFromArchive, 1);
    auto track = FindMusicTrack(set, 3);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->size, 3u);
    uint8_t b = 0;
    ASSERT_TRUE(track->file->ReadAt(track->offset, &b, 1));
    EXPECT_EQ(b, 7);
    EXPECT_FALSE(FindMusicTrack(set, 2));
    // An empty kv_ogm.kov turns archive music off, even though kv_bgm.kov is still there.
    game.Write("kv_ogm.kov", {});
    ASSERT_TRUE(Scan());
    EXPECT_EQ(set.musicFromArchive, 0);
}

TEST_F(ArchiveSetTest, MoviesAreCopiedOutOnce) {
    Required();
    // 70000 bytes with a period of 253, so a misplaced or repeated chunk would change the copy.
    Bytes movie(70000);
    for (size_t i = 0; i < movie.size(); ++i) movie[i] = uint8_t(i % 253);
    Write("kv_anim.kov", MovieArchiveLayout(), {Entry("OP", movie)});
    ASSERT_TRUE(ScanArchives(engine));
    // The request "op.mpg" finds entry OP. The copy is named OP.mpg and placed in the engine's
    // temporary folder.
    std::string path = ExtractMovie(engine, "op.mpg");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::path(path).filename(), "OP.mpg");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), engine.tempDirectory.Path());
    EXPECT_EQ(testing::ReadFile(path), movie);
    EXPECT_EQ(engine.st.file.movieTempFile, path);
    // A second request finds the copy and does not copy again.
    testing::TempFolder::Overwrite(path, {1, 2, 3});
    // The copy is overwritten by hand. A second request returns the same path and leaves those
    // bytes, so nothing was copied again.
    EXPECT_EQ(ExtractMovie(engine, "OP"), path);
    EXPECT_EQ(testing::ReadFile(path), (Bytes{1, 2, 3}));
    EXPECT_EQ(ExtractMovie(engine, "ED"), "");
    std::string error;
    // The set-level overload with an empty folder copies nothing, returns "" and fills error.
    EXPECT_EQ(ExtractMovie(engine.st.file.archives, engine.st.file, "", "OP", &error), "");  // no folder: no copy
    EXPECT_FALSE(error.empty());
    // Deleting the temporary files removes the copy and clears movieTempFile, so the next request
    // copies the full movie again.
    DeleteTemporaryFiles(engine);
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(engine.st.file.movieTempFile, "");
    EXPECT_EQ(ExtractMovie(engine, "Op"), path);
    EXPECT_EQ(testing::ReadFile(path), movie);
}

TEST_F(ArchiveSetTest, VoicesAreCopiedInsideTheTemporaryFolder) {
    Required();
    // Voice names containing .. and separators are used to show that the copies still land
    // directly in the temporary folder.
    Write("kv_apnd1.kov", AppendArchiveLayout(),
          {Entry("v001", {1}, kEntryVoice), Entry("../../ESCAPE", {2}, kEntryVoice), Entry("A/B\\C", {3}, kEntryVoice),
           Entry("img", {4}, kEntryPackedImage)});
    Write("kv_apnd4.kov", AppendArchiveLayout(), {Entry("v001", {9}, kEntryVoice)});
    ASSERT_TRUE(ScanArchives(engine));
    std::string v = ExtractAppendVoice(engine, "V001");
    const std::filesystem::path temp = engine.tempDirectory.Path();
    // v001 exists in append 1 and append 4, and the copy holds append 4's byte.
    EXPECT_EQ(testing::ReadFile(v), Bytes{9});  // append 4 before append 1
    EXPECT_EQ(std::filesystem::path(v).filename(), "V001.ogg");
    for (const char* name : {"../../escape", "a/b\\c"}) {
        std::string p = ExtractAppendVoice(engine, name);
        ASSERT_FALSE(p.empty()) << name;
        EXPECT_EQ(std::filesystem::path(p).parent_path(), temp) << p;
        EXPECT_EQ(testing::ReadFile(p).size(), 1u) << p;
    }
    // An entry of packed-image type is not a voice, so nothing is copied.
    EXPECT_EQ(ExtractAppendVoice(engine, "img"), "");
    // Extracting again replaces the earlier copy.
    testing::TempFolder::Overwrite(v, {5, 5});
    EXPECT_EQ(ExtractAppendVoice(engine, "v001"), v);
    EXPECT_EQ(testing::ReadFile(v), Bytes{9});
    // voiceTempFile holds the last copied voice, which DeleteTemporaryFiles removes.
    std::string last = engine.st.file.voiceTempFile;
    DeleteTemporaryFiles(engine);
    EXPECT_FALSE(FileExists(last));
    EXPECT_EQ(engine.st.file.voiceTempFile, "");
}

}  // namespace
}  // namespace kove
