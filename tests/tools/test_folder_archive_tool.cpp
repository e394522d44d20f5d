// kovetool archive for folder archives, run in-process.
#include <gtest/gtest.h>

#include <filesystem>

#include "../file/archive_test_util.h"
#include "file/folder_archive.h"
#include "tool_test_util.h"

namespace kove {
namespace {

using testing::Bytes;
using testing::lastError;
using testing::TempFolder;
using testing::Tool;
using testing::ToolOutput;

// Returns a file's bytes as a string, for comparing text contents.
std::string Read(const std::string& path) {
    Bytes b = testing::ReadFile(path);
    return std::string(b.begin(), b.end());
}

TEST(FolderArchiveTool, CreateListExtractAcrossOptions) {
    TempFolder dir;
    dir.SubFolder("src/sub/deep");
    std::string voice;
    // The voice is 2400 bytes of repeated text, so compression has something to shrink.
    for (int i = 0; i < 200; ++i) voice += "hello voice ";
    dir.Write("src/a.ogg", Bytes(voice.begin(), voice.end()));
    dir.Write("src/sub/b.txt", {'b'});
    dir.Write("src/sub/deep/c.bin", testing::Repeat(10, 0xC3));
    dir.Write("top.wav", {'t'});
    // The sets cover the defaults, version 1 unscrambled, version 5 without compression, and
    // version 4 compressed with a 24-hex-digit key.
    const std::vector<std::vector<std::string>> optionSets = {
        {},
        {"--version", "1", "--plain"},
        {"--version", "5", "--compress", "off"},
        {"--version", "4", "--compress", "on", "--key", "00112233445566778899aabb"},
    };
    for (const auto& options : optionSets) {
        SCOPED_TRACE(options.size());
        std::vector<std::string> create = {"archive", "create", "--kind", "folder", "-o", dir.File("kv_cv.kov"),
                                           dir.File("src"), dir.File("top.wav")};
        create.insert(create.end(), options.begin(), options.end());
        ASSERT_EQ(Tool(create), 0) << lastError;
        // A keyed archive can only be listed and extracted with its key, so the key is passed on.
        std::vector<std::string> key;
        for (size_t i = 0; i + 1 < options.size(); ++i)
            if (options[i] == "--key") key = {"--key", options[i + 1]};
        std::vector<std::string> list = {"archive", "list", dir.File("kv_cv.kov")};
        list.insert(list.end(), key.begin(), key.end());
        int status = -1;
        const std::string listing = ToolOutput(list, &status);
        EXPECT_EQ(status, 0) << lastError;
        // The contents of src become root entries, beside top.wav. Names are upper-cased, and
        // folders are listed with a trailing slash.
        for (const char* line : {"A.OGG", "SUB/\n", "SUB/DEEP/\n", "SUB/DEEP/C.BIN", "TOP.WAV"})
            EXPECT_NE(listing.find(line), std::string::npos) << line << " in\n" << listing;
        // Each option set extracts into an empty folder, so stale files cannot pass a check.
        std::filesystem::remove_all(dir.File("out"));
        std::vector<std::string> extract = {"archive", "extract", dir.File("kv_cv.kov"), "-o", dir.File("out")};
        extract.insert(extract.end(), key.begin(), key.end());
        ASSERT_EQ(Tool(extract), 0) << lastError;
        EXPECT_EQ(Read(dir.File("out/A.OGG")), voice);
        EXPECT_EQ(Read(dir.File("out/SUB/DEEP/C.BIN")), std::string(10, '\xC3'));
        EXPECT_EQ(Read(dir.File("out/TOP.WAV")), "t");
    }
    // Without its key the last archive is not recognised.
    EXPECT_NE(Tool({"archive", "list", dir.File("kv_cv.kov"), "--kind", "folder"}), 0);
    // Each bad option is refused: an unknown version, an unknown compress value, a short key, and
    // compression with version 1.
    for (const std::vector<std::string>& bad : {
             std::vector<std::string>{"--version", "7"},
             {"--compress", "maybe"},
             {"--key", "1234"},
             {"--version", "1", "--compress", "on"},
         }) {
        std::vector<std::string> create = {"archive", "create", "--kind", "folder", "-o", dir.File("x.kov"),
                                           dir.File("src")};
        create.insert(create.end(), bad.begin(), bad.end());
        EXPECT_NE(Tool(create), 0) << bad[0];
    }
}

TEST(FolderArchiveTool, EntryNamesCannotLeaveTheOutputFolder) {
    TempFolder dir;
    FolderLayout layout;
    layout.scramble = false;
    FolderNode file;
    file.name = "XX";
    file.data = {1};
    FolderNode sub;
    sub.name = "YY";
    sub.directory = true;
    sub.children = {file};
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(BuildFolderArchive(layout, {sub}, &bytes, &error)) << error;
    // Rename both entries ".." in the (unscrambled) name table.
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if ((bytes[i] == 'X' && bytes[i + 1] == 'X') || (bytes[i] == 'Y' && bytes[i + 1] == 'Y'))
            bytes[i] = bytes[i + 1] = '.';
    // Both the folder and the file are now named "..", an attempt to place the file two levels up.
    dir.Write("evil.kov", bytes);
    const std::string out = dir.SubFolder("deep/out");
    // The exit status is not checked; only where files land matters.
    Tool({"archive", "extract", dir.File("evil.kov"), "-o", out, "--kind", "folder"});
    int inside = 0, outside = 0;
    // Walks the whole temporary folder and counts every regular file other than the archive,
    // sorting each by whether its path lies under out.
    for (auto& f : std::filesystem::recursive_directory_iterator(dir.path()))
        if (f.is_regular_file() && f.path() != dir.File("evil.kov"))
            ++(f.path().string().rfind(out + "/", 0) == 0 ? inside : outside);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace kove
