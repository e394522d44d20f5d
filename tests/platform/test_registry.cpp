/*
 * Exercises `Registry`, which keeps named sections of integer and string values in one `.ini` file
 * per key inside a base folder. Each test works in a fresh temporary folder and often checks the
 * file on disk or reopens it with a second `Registry`. This shows that writes reach the disk and
 * that later reads see them. The tests cover how the key becomes a file name, how values are
 * escaped and how integers are parsed. They also cover what happens when the file cannot be
 * written.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os.h"

namespace kove {
namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    // Each test gets its own empty temporary folder, so files written by one test never reach
    // another.
    void SetUp() override { ASSERT_TRUE(tmp_.Create()); }
    // This folder does not exist yet, so the first write must create it.
    std::string Base() const { return tmp_.Path() + "/config/kove"; }
    // Binary mode keeps line ends and non-ASCII bytes exactly as the registry wrote them.
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    TempDirectory tmp_;
};

const std::string kSection = "Game";

TEST_F(RegistryTest, WritesAndReloadsValues) {
    {
        Registry reg;
        // Opening does not create a file; `Path` is already known and stays absent until the first
        // write.
        ASSERT_TRUE(reg.Open("Software\\Fernquarry", Base()));
        EXPECT_FALSE(fs::exists(reg.Path()));  // nothing written yet
        EXPECT_TRUE(reg.WriteInt(kSection, "CFG_SCR", 2));
        EXPECT_TRUE(reg.WriteInt(kSection, "FONT_ADJ", -2));
        EXPECT_TRUE(reg.WriteString(kSection, "NAME1", "\x82\xA0\x82\xA2"));  // あい in Shift-JIS
        EXPECT_TRUE(reg.WriteString("KOVE", "GAME_SET_DIR", "C:\\games\\x"));
        EXPECT_TRUE(reg.WriteString(kSection, "ODD", "line1\nline2=3 [x] \\"));
        // Writing an existing name replaces its line, so the old text `CFG_SCR=2` must be gone
        // from the file.
        EXPECT_TRUE(reg.WriteInt(kSection, "CFG_SCR", 1));  // replaces
    }
    std::string path = Base() + "/Fernquarry.ini";
    ASSERT_TRUE(fs::exists(path));
    std::string text = Slurp(path);
    EXPECT_NE(text.find("NAME1=あい"), std::string::npos);  // stored as UTF-8
    EXPECT_EQ(text.find("CFG_SCR=2"), std::string::npos);

    Registry reg;
    // Only the last part of the key names the file, so "Software\Fernquarry" and "Fernquarry" both
    // open `Fernquarry.ini`.
    ASSERT_TRUE(reg.Open("Fernquarry", Base()));  // same key without the prefix
    EXPECT_EQ(reg.ReadInt(kSection, "CFG_SCR", 0), 1);
    EXPECT_EQ(reg.ReadInt(kSection, "FONT_ADJ", 0), -2);
    EXPECT_EQ(reg.ReadString(kSection, "NAME1", ""), "\x82\xA0\x82\xA2");
    EXPECT_EQ(reg.ReadString("kove", "game_set_dir", ""), "C:\\games\\x");  // names ignore case
    // A newline, '=', brackets and a trailing backslash all come back unchanged, so the writer
    // must escape them.
    EXPECT_EQ(reg.ReadString(kSection, "ODD", ""), "line1\nline2=3 [x] \\");
    EXPECT_EQ(reg.ReadInt(kSection, "MISSING", 10), 10);
    EXPECT_EQ(reg.ReadString("Other", "NAME1", "def"), "def");
    // Only the settings file is in the folder: the temporary file was renamed.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(Base())) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(RegistryTest, DeletesValues) {
    Registry reg;
    ASSERT_TRUE(reg.Open("G", Base()));
    reg.WriteInt(kSection, "A", 1);
    reg.WriteInt(kSection, "B", 2);
    // Deleting ignores case, so "a" removes "A", and deleting a name that was never written still
    // reports success.
    EXPECT_TRUE(reg.DeleteValue(kSection, "a"));
    EXPECT_TRUE(reg.DeleteValue(kSection, "never"));
    // A second instance reads the file, which proves the delete was saved and not only applied in
    // memory.
    Registry again;
    again.Open("G", Base());
    EXPECT_FALSE(again.HasValue(kSection, "A"));
    EXPECT_EQ(again.ReadInt(kSection, "A", 7), 7);
    EXPECT_EQ(again.ReadInt(kSection, "B", 7), 2);
}

TEST_F(RegistryTest, ReadsIntegersLikeTheEngineExpects) {
    // The file has line ends with carriage returns, spaces around '=', comments starting with ';'
    // and '#', and a line without '='. The reader must cope with all of them.
    fs::create_directories(Base());
    std::ofstream(Base() + "/g.ini", std::ios::binary)
        << "\xEF\xBB\xBF; written by hand\r\n[Game]\r\n  DEC = 42\r\nNEG=-7\r\nHEX=$1F\r\nHEX2=0x10\r\nBIG=99999999999\r\n"
           "WORD=abc\r\nEMPTY=\r\nFULL=$FFFFFFFF\r\n# comment\r\nstray line\r\n";
    Registry reg;
    ASSERT_TRUE(reg.Open("g", Base()));
    struct Case {
        const char* name;
        int value;
    } cases[] = {{"DEC", 42}, {"NEG", -7}, {"HEX", 31}, {"HEX2", 16}, {"BIG", 5},
                 {"WORD", 5}, {"EMPTY", 5}, {"FULL", -1}, {"NONE", 5}};
    // The hex forms with '$' and "0x" both parse, and $FFFFFFFF wraps to -1. An empty value,
    // non-numeric text or an out-of-range value gives the default 5, and the section name "game"
    // matches "[Game]".
    for (auto c : cases) EXPECT_EQ(reg.ReadInt("game", c.name, 5), c.value) << c.name;
}

TEST_F(RegistryTest, KeysCannotLeaveTheFolder) {
    struct Case {
        const char* key;
        const char* file;
    } cases[] = {
        {"..\\..\\evil", "%2E%2E%5C%2E%2E%5Cevil.ini"},
        {"../../etc/passwd", "%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.ini"},
        {"", "_.ini"},
        {"Software\\A\\B", "A%5CB.ini"},
        {"\x83\x51\x81\x5B\x83\x80", "ゲーム.ini"},  // Shift-JIS key, UTF-8 file name
    };
    for (const auto& c : cases) {
        // Separators and dots are percent-encoded and an empty key becomes "_". Only the leading
        // "Software\" is dropped, and a Shift-JIS key becomes a UTF-8 file name.
        std::string path = RegistryFilePath(c.key, Base());
        EXPECT_EQ(path, Base() + "/" + c.file) << c.key;
        Registry reg;
        ASSERT_TRUE(reg.Open(c.key, Base()));
        ASSERT_TRUE(reg.WriteInt("S", "V", 1)) << c.key;
        EXPECT_EQ(fs::path(reg.Path()).parent_path(), fs::path(Base()));
    }
}

TEST_F(RegistryTest, FailedWriteKeepsTheValueInMemory) {
    // A plain file sits where the folder should be, so creating the folder and writing must fail.
    std::ofstream(tmp_.Path() + "/blocker") << "a file where the folder should be";
    Registry reg;
    ASSERT_TRUE(reg.Open("G", tmp_.Path() + "/blocker"));
    EXPECT_FALSE(reg.WriteInt("S", "V", 3));
    EXPECT_EQ(reg.ReadInt("S", "V", 0), 3);
    // A registry that was never opened refuses writes and gives defaults on reads.
    Registry closed;
    EXPECT_FALSE(closed.WriteInt("S", "V", 3));
    EXPECT_EQ(closed.ReadInt("S", "V", 9), 9);
}

}  // namespace
}  // namespace kove
