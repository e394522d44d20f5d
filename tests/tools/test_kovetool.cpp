// What every kovetool command shares, as a new user meets it: help,
// option errors, where outputs may go; and the config and compile
// commands' refusals of inputs that are not what they want.
#include <gtest/gtest.h>

#include <string_view>

#include "../file/archive_test_util.h"
#include "platform/image_codec.h"
#include "tool_test_util.h"
#include "tools/tool.h"

namespace kove {
namespace {

using testing::Bytes;
using testing::lastError;
using testing::TempFolder;
using testing::Tool;
using testing::ToolOutput;

// Substring test, so checks can match a piece of a message rather than its whole text.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// For every registered command, "help NAME" and "NAME --help" must print the same text on stdout,
// both with status 0. That text must begin with that command's usage line.
TEST(Kovetool, HelpCommandPrintsACommandsOwnHelp) {
    for (const ToolCommand& c : ToolCommands()) {
        int viaHelp, viaOption;
        const std::string help = ToolOutput({"help", c.name}, &viaHelp);
        const std::string own = ToolOutput({c.name, "--help"}, &viaOption);
        EXPECT_EQ(viaHelp, 0) << c.name;
        EXPECT_EQ(viaOption, 0) << c.name;
        EXPECT_EQ(help, own) << c.name;
        EXPECT_TRUE(help.starts_with(std::string("Usage: kovetool ") + c.name)) << help;
    }
    int status;
    EXPECT_TRUE(Has(ToolOutput({"help"}, &status), "help [COMMAND]"));
    EXPECT_EQ(status, 0);
    // An unknown command prints nothing on stdout and fails with status 2, the usage-error status.
    // The complaint goes to stderr.
    EXPECT_TRUE(ToolOutput({"help", "nosuch"}, &status).empty());
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(Has(lastError, "no command 'nosuch'")) << lastError;
    // Naming two commands after help is also a usage error.
    EXPECT_EQ(Tool({"help", "compile", "disasm"}), 2);
}

// An unknown option, wherever it stands, is named with the command's
// usage lines; so is an option without its value.
TEST(Kovetool, BadOptionsAreNamedWithTheUsage) {
    // One bad command line and the problem text expected to follow "kovetool COMMAND: " on stderr.
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    // The option stands first, last, or between positional arguments, so a check that tolerates
    // only one position would fail here.
    std::vector<Case> cases = {
        {{"compile", "--al"}, "unknown option '--al'"},
        {{"compile", "scripts", "--out"}, "option '--out' needs a value"},
        {{"disasm", "--validat", "a.CMP"}, "unknown option '--validat'"},
        {{"config", "dump", "_CONFIG.KOV", "-x"}, "unknown option '-x'"},
        {{"config", "build", "c.txt", "-o"}, "option '-o' needs a value"},
        {{"archive", "list", "--bogus", "x.kov"}, "unknown option '--bogus'"},
        {{"image", "decode", "in", "out.png", "--fast"}, "unknown option '--fast'"},
        {{"pack-scripts", "cmp", "-o", "x.kov", "--scrambel"}, "unknown option '--scrambel'"},
    };
    // Every command, including any added later.
    for (const ToolCommand& c : ToolCommands()) cases.push_back({{c.name, "--no-such-option"}, "unknown option '--no-such-option'"});
    // Every case must give status 2. The problem line must be followed at once by the usage block,
    // and the help hint must appear too.
    for (const Case& c : cases) {
        EXPECT_EQ(Tool(c.args), 2) << c.args[0] << " " << c.args[1];
        EXPECT_TRUE(Has(lastError, "kovetool " + c.args[0] + ": " + c.problem + "\nUsage: kovetool " + c.args[0]))
            << lastError;
        EXPECT_TRUE(Has(lastError, "Run 'kovetool help " + c.args[0] + "'")) << lastError;
    }
    // With no command at all, an unknown option still fails with status 2, but no command usage is
    // expected.
    EXPECT_EQ(Tool({"--al"}), 2);
    EXPECT_TRUE(Has(lastError, "unknown option '--al'")) << lastError;
    // After "--" an option-like word is an argument: here a missing folder.
    EXPECT_EQ(Tool({"compile", "--", "--al"}), 1);
    EXPECT_TRUE(Has(lastError, "--al: no such folder")) << lastError;
}

// Each refusal gives status 1 and empty stdout. The message names the file, says why it was
// refused, and states the 4096-byte size that is required.
TEST(Kovetool, ConfigDumpRefusesWhatIsNotAConfigurationFile) {
    TempFolder dir;
    testing::Picture pic = testing::MakePicture(4, 4, [](int x, int y) { return uint32_t(x + y) | 0xFF000000u; });
    std::string error;
    ASSERT_TRUE(EncodePng(dir.File("pic.png"), pic.w, pic.h, pic.pixels.data(), size_t(pic.w), true, &error)) << error;
    dir.Write("empty", {});
    // Both a 100-byte file and a 5000-byte file are refused, so a file that is too small and one
    // that is too large are each caught.
    dir.Write("short", Bytes(100, 1));
    dir.Write("long", Bytes(5000, 0));
    const struct {
        const char* file;
        const char* why;
    } cases[] = {
        {"pic.png", "it is a PNG picture"},
        {"empty", "it is empty"},
        {"short", "it is 100 bytes long"},
        {"long", "it is 5000 bytes long"},
    };
    for (auto& c : cases) {
        int status;
        EXPECT_EQ(ToolOutput({"config", "dump", dir.File(c.file)}, &status), "");
        EXPECT_EQ(status, 1) << c.file;
        EXPECT_TRUE(Has(lastError, dir.File(c.file) + ": not a configuration file: " + c.why +
                                       ", and a _CONFIG.KOV is exactly 4096 bytes"))
            << lastError;
    }
    // A file of exactly 4096 bytes is accepted whatever its content. Its caption dumps as an empty
    // string, and the status is 0.
    dir.Write("zeros", Bytes(4096, 0));
    int status;
    EXPECT_TRUE(Has(ToolOutput({"config", "dump", dir.File("zeros")}, &status), "caption = \"\""));
    EXPECT_EQ(status, 0) << lastError;
}

// Compile fails with status 1 on a plain file, on a missing path, on an empty folder, and on a
// folder whose only source is _DEF.S. So _DEF.S alone does not count as a script source.
TEST(Kovetool, CompileWantsAFolderOfScriptSources) {
    TempFolder dir;
    dir.Write("a.S", {});
    const std::string defOnly = dir.SubFolder("defonly");
    dir.Write("defonly/_DEF.S", Text("\n"));
    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {dir.File("a.S"), ": a file, not a folder; give the folder of the NAME.S script sources"},
        {dir.File("none"), ": no such folder; give the folder of the NAME.S script sources"},
        {dir.SubFolder("empty"), ": no script sources (NAME.S) to compile"},
        {defOnly, ": no script sources (NAME.S) to compile"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Tool({"compile", c.path}), 1) << c.path;
        EXPECT_TRUE(Has(lastError, c.path + c.message)) << lastError;
    }
}

// Every output into a missing folder is refused before any work, and the
// folder is not made; an output folder itself is made when missing.
TEST(Kovetool, OutputsIntoMissingFoldersAreRefused) {
    // A valid input is built for every command first, so the only thing each command can fail on
    // below is the missing output folder.
    TempFolder dir;
    const std::string text = dir.Write("config.txt", Text("caption = \"x\"\n"));
    // Gives config dump a real _CONFIG.KOV to read.
    ASSERT_EQ(Tool({"config", "build", text, "-o", dir.File("_CONFIG.KOV")}), 0) << lastError;
    const std::string sources = dir.SubFolder("src");
    dir.Write("src/_DEF.S", Text("\n"));
    dir.Write("src/a.S", Text(":top\n"));
    testing::ScriptSource script;
    script.code = {0, 0, 1, 3, 0};
    dir.SubFolder("cmp");
    // A compiled script in cmp gives pack-scripts a valid folder to pack.
    dir.Write("cmp/A.CMP", testing::CompiledScriptBytes(script));
    testing::Picture pic = testing::MakePicture(2, 2, [](int, int) { return 0xFF102030u; });
    std::string error;
    ASSERT_TRUE(EncodePng(dir.File("pic.png"), pic.w, pic.h, pic.pixels.data(), size_t(pic.w), true, &error)) << error;
    // A .pak for image decode, and below, an archive for archive extract.
    ASSERT_EQ(Tool({"image", "encode", dir.File("pic.png"), dir.File("pic.pak")}), 0) << lastError;
    ASSERT_EQ(Tool({"archive", "create", "--kind", "graphics", "-o", dir.File("kv_gra.kov"), dir.File("pic.png")}), 0)
        << lastError;

    // This path is never created. Each command below must write beneath it.
    const std::string missing = dir.File("missing");
    const std::vector<std::vector<std::string>> commands = {
        {"config", "build", text, "-o", missing + "/_CONFIG.KOV"},
        {"config", "dump", dir.File("_CONFIG.KOV"), "-o", missing + "/config.txt"},
        {"compile", "--out", missing + "/cmp", sources},
        {"pack-scripts", dir.File("cmp"), "-o", missing + "/kv_scr.kov"},
        {"archive", "create", "--kind", "graphics", "-o", missing + "/kv_gra.kov", dir.File("pic.png")},
        {"archive", "extract", dir.File("kv_gra.kov"), "-o", missing + "/out"},
        {"image", "encode", dir.File("pic.png"), missing + "/pic.pak"},
        {"image", "decode", dir.File("pic.pak"), missing + "/pic.png"},
    };
    // Each command must fail with status 1. The message names both the output path under missing
    // and the absent folder itself.
    for (auto& args : commands) {
        EXPECT_EQ(Tool(args), 1) << args[0] << " " << args[1];
        EXPECT_TRUE(Has(lastError, missing + "/") && Has(lastError, ": cannot be written: the folder " + missing +
                                                                        " does not exist (kovetool makes no folders)"))
            << lastError;
    }
    // No command, not even a failing one, may have created the folder.
    EXPECT_FALSE(DirectoryExists(missing));

    // A file where the folder should be is named as such.
    EXPECT_EQ(Tool({"config", "build", text, "-o", text + "/_CONFIG.KOV"}), 1);
    // When a file stands where the folder should be, the message says it is not a folder rather
    // than that it does not exist.
    EXPECT_TRUE(Has(lastError, text + " is not a folder")) << lastError;

    // Output folders one level down are made.
    EXPECT_EQ(Tool({"compile", "--out", dir.File("newcmp"), sources}), 0) << lastError;
    EXPECT_TRUE(FileExists(dir.File("newcmp/a.CMP")));
    EXPECT_EQ(Tool({"archive", "extract", dir.File("kv_gra.kov"), "-o", dir.File("newout/")}), 0) << lastError;
    EXPECT_TRUE(FileExists(dir.File("newout/PIC.png")));
}

}  // namespace
}  // namespace kove
