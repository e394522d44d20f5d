// Compiling a folder of sources, and the kovetool compile and disasm
// commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "compile/compile_driver.h"
#include "compile_test_util.h"
#include "file/archive.h"
#include "tests/e2e/e2e_util.h"
#include "platform/os.h"

namespace kove {
namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;

// Returns nullopt when the file cannot be read or fails ReadCompiledScript's checks.
std::optional<CompiledScript> ReadCompiled(const std::string& path) {
    auto bytes = ReadWholeFile(path);
    if (!bytes) return std::nullopt;
    return ReadCompiledScript(*bytes);
}

// Moves a file's modification time by `seconds` from now.
void Touch(const std::string& path, int seconds) {
    // The time is relative to now, so a negative value makes a source older than the compiled
    // files written later in the test.
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

// Each diagnostic becomes "path(line):(COMPILE) message", or (WARNING) for a warning, so tests can
// compare whole lines.
std::vector<std::string> Lines(const CompileFolderReport& r) {
    std::vector<std::string> out;
    for (auto& d : r.diagnostics) out.push_back(FormatCompileDiagnostic(d));
    return out;
}

class CompileFolderTest : public ::testing::Test {
protected:
    // Each test gets its own temp folder named after it, with a Shift-JIS _DEF.S that defines
    // HERO.
    void SetUp() override {
        dir = e2e::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        WriteFile(dir + "/_DEF.S", testing::Sjis("定義\n#HERO アリス\n"));
    }
    std::string dir;
};

TEST_F(CompileFolderTest, CompilesEverySourceBesideIt) {
    // #HERO is replaced with the define's text. B.s shows that a lower-case extension is also
    // compiled, while notes.txt is ignored.
    WriteFile(dir + "/a.S", testing::Sjis("#HEROです\n"));
    WriteFile(dir + "/B.s", "=\n");
    WriteFile(dir + "/notes.txt", "=\n");
    CompileFolderReport r = CompileFolder(dir, {});
    EXPECT_TRUE(r.diagnostics.empty()) << ::testing::PrintToString(Lines(r));
    EXPECT_EQ(r.compiled, 2);  // _DEF.S holds defines: it is not compiled
    auto a = ReadCompiled(dir + "/a.CMP");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->strings, testing::SjisList({"アリスです"}));
    EXPECT_TRUE(FileExists(dir + "/B.CMP"));
    EXPECT_FALSE(FileExists(dir + "/_DEF.CMP"));
    EXPECT_FALSE(FileExists(dir + "/notes.CMP"));
}

TEST_F(CompileFolderTest, ModeOneCompilesOnlyWhatChanged) {
    WriteFile(dir + "/a.S", "=\n");
    WriteFile(dir + "/b.S", "=\n");
    // All three sources are dated 100 seconds back, so the compiled files written next are newer
    // and the second run compiles nothing.
    Touch(dir + "/_DEF.S", -100);
    Touch(dir + "/a.S", -100);
    Touch(dir + "/b.S", -100);
    EXPECT_EQ(CompileFolder(dir, {}).compiled, 2);
    CompileFolderReport again = CompileFolder(dir, {});
    EXPECT_EQ(again.compiled, 0);
    EXPECT_EQ(again.upToDate, 2);

    Touch(dir + "/a.S", 100);  // newer than its compiled file
    CompileFolderReport changed = CompileFolder(dir, {});
    EXPECT_EQ(changed.compiled, 1);
    EXPECT_EQ(changed.upToDate, 1);

    CompileFolderOptions all;
    all.all = true;
    EXPECT_EQ(CompileFolder(dir, all).compiled, 2);

    // A newer _DEF.S makes every script out of date, even though no script changed.
    Touch(dir + "/_DEF.S", 200);  // defines changed: everything again
    EXPECT_EQ(CompileFolder(dir, {}).compiled, 2);
}

TEST_F(CompileFolderTest, MissingDefIsAnErrorOfEveryScript) {
    // Without _DEF.S, each script fails with a diagnostic naming _DEF.S, and no compiled file is
    // written.
    fs::remove(dir + "/_DEF.S");
    WriteFile(dir + "/a.S", "=\n");
    WriteFile(dir + "/b.S", "=\n");
    CompileFolderReport r = CompileFolder(dir, {});
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.compiled, 0);
    for (auto& d : r.diagnostics) EXPECT_NE(SjisToUtf8(d.message).find("_DEF.S"), std::string::npos);
    EXPECT_FALSE(FileExists(dir + "/a.CMP"));
}

TEST_F(CompileFolderTest, FatalErrorsWriteNoFileOtherErrorsDo) {
    // V10000 is outside its bank, a fatal error, so bad.CMP is not written. The unknown @FOO is an
    // error that still writes odd.CMP, and both scripts count as failed.
    WriteFile(dir + "/bad.S", "=\n!V10000=1\n");
    WriteFile(dir + "/odd.S", "=\n@FOO\n");
    CompileFolderReport r = CompileFolder(dir, {});
    EXPECT_EQ(r.failed, 2);
    EXPECT_FALSE(FileExists(dir + "/bad.CMP"));
    EXPECT_TRUE(FileExists(dir + "/odd.CMP"));
    EXPECT_EQ(Lines(r), (std::vector<std::string>{dir + "/bad.S(2):(COMPILE) 変数範囲外 V10000",
                                                  dir + "/odd.S(2):(COMPILE) Syntax: FOO"}));
}

TEST_F(CompileFolderTest, Utf8SourcesAreConvertedAndLossesReported) {
    WriteFile(dir + "/marked.S", "\xEF\xBB\xBFこんにちは\n");
    WriteFile(dir + "/plain.S", "=\n@BG x\nさようなら\n");
    WriteFile(dir + "/ascii.S", "=\n");
    WriteFile(dir + "/lossy.S", "=\n絵文字😀です\té\n");
    // An old plain.CMP already exists, and after plain.S is refused it must be gone.
    WriteFile(dir + "/plain.CMP", "an older compiled file");
    CompileFolderOptions options;
    options.all = true;
    CompileFolderReport r = CompileFolder(dir, options);
    // Without --utf8 only the marked file is converted; an unmarked UTF-8
    // file is refused (no compiled file), named at its first UTF-8
    // character, and not taken as Shift-JIS.
    auto marked = ReadCompiled(dir + "/marked.CMP");
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->strings, testing::SjisList({"こんにちは"}));
    EXPECT_TRUE(FileExists(dir + "/ascii.CMP"));
    EXPECT_FALSE(FileExists(dir + "/plain.CMP"));
    EXPECT_FALSE(FileExists(dir + "/lossy.CMP"));
    const std::string undeclared =
        ":(COMPILE) the file is UTF-8, not Shift-JIS (UTF-8 character %s at column %d): compile it with --utf8, or "
        "start it with a UTF-8 byte-order mark";
    // Fills the refusal template with a code point and a column to give the expected line.
    auto refusal = [&](const char* file, int line, const char* code, int column) {
        char text[256];
        std::snprintf(text, sizeof text, undeclared.c_str(), code, column);
        return dir + "/" + file + "(" + std::to_string(line) + ")" + text;
    };
    EXPECT_EQ(Lines(r), (std::vector<std::string>{refusal("lossy.S", 2, "U+7D75", 1),
                                                  refusal("plain.S", 3, "U+3055", 1)}));
    EXPECT_EQ(r.failed, 2);

    options.utf8 = true;
    // _DEF.S is rewritten as unmarked UTF-8, which is accepted now that utf8 is set.
    WriteFile(dir + "/_DEF.S", "定義\n");
    r = CompileFolder(dir, options);
    auto plain = ReadCompiled(dir + "/plain.CMP");
    ASSERT_TRUE(plain);
    // "x" is upper-cased to "X", and the Japanese line is converted to Shift-JIS.
    EXPECT_EQ(plain->strings, testing::SjisList({"X", "さようなら"}));
    // Each character without a Shift-JIS form is named with its column.
    EXPECT_EQ(Lines(r), (std::vector<std::string>{
                            dir + "/lossy.S(2):(COMPILE) Shift-JIS にない文字がある: U+1F600 at column 4 has no "
                                  "Shift-JIS code",
                            dir + "/lossy.S(2):(COMPILE) Shift-JIS にない文字がある: U+00E9 at column 8 has no "
                                  "Shift-JIS code",
                        }));
    EXPECT_FALSE(FileExists(dir + "/lossy.CMP"));
    // Bytes that are not UTF-8 at all, in a file said to be UTF-8.
    std::vector<CompileDiagnostic> problems;
    SourceToSjis("ab\n\xFF!", true, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 1u);
    EXPECT_EQ(SjisToUtf8(problems[0].message), "Shift-JIS にない文字がある: byte 0xFF at column 1 is not UTF-8");
}

// Shift-JIS text is taken as it is, however its bytes look: only text that
// is UTF-8 from end to end counts as UTF-8.
TEST(SourceEncoding, OnlyWellFormedUtf8IsTakenForUtf8) {
    struct Case {
        const char* what;
        std::string bytes;
        bool refused;
    } cases[] = {
        {"ASCII", "!V1=1\n@BG a\n", false},
        {"Shift-JIS text", testing::Sjis("さようなら\n【アリス】こんにちは\n"), false},
        {"Shift-JIS half-width katakana", testing::Sjis("ｱｲｳｴｵ\n"), false},
        {"UTF-8 text", "=\nこんにちは\n", true},
        {"UTF-8 after CR LF lines", "a\r\nb\r\n\xC3\xA9", true},
        {"overlong form", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"cut short", "\xE3\x81", false},
    };
    // Without utf8 the bytes always come back unchanged. Only well-formed UTF-8 containing
    // non-ASCII is refused, with a fatal diagnostic. Overlong, surrogate and truncated sequences
    // are not valid UTF-8, so they pass as Shift-JIS.
    for (const Case& c : cases) {
        std::vector<CompileDiagnostic> problems;
        EXPECT_EQ(SourceToSjis(c.bytes, false, &problems), c.bytes) << c.what;
        EXPECT_EQ(!problems.empty(), c.refused) << c.what;
        if (c.refused) {
            EXPECT_TRUE(problems[0].fatal) << c.what;
            // Zero-based lines: the CR LF case has its é on the third line (2); the other refused
            // case has its text on the second line (1).
            EXPECT_EQ(problems[0].line, c.bytes[0] == 'a' ? 2u : 1u) << c.what;
        }
    }
}

// _DEF.S is never compiled, so its own problems are reported on it, once;
// scripts are not compiled with defines that could not be read.
TEST_F(CompileFolderTest, ProblemsOfDefAreReportedOnIt) {
    WriteFile(dir + "/_DEF.S", "defines\n#HERO アリス\n");  // UTF-8, not declared
    WriteFile(dir + "/a.S", "=\n");
    WriteFile(dir + "/b.S", "=\n");
    CompileFolderReport r = CompileFolder(dir, {});
    std::vector<std::string> lines = Lines(r);
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with(dir + "/_DEF.S(2):(COMPILE) the file is UTF-8")) << lines[0];
    EXPECT_EQ(lines[1], dir + "/a.S(1):(COMPILE) the defines of _DEF.S cannot be used: it has errors");
    EXPECT_EQ(r.failed, 2);
    EXPECT_EQ(r.compiled, 0);
}

// Warnings are printed as such, do not count as failures and leave the
// compiled file in place.
TEST_F(CompileFolderTest, WarningsDoNotFail) {
    // "BG_DAWN 1" loses its blank with a warning. Nothing fails, the file is written, and kovetool
    // exits 0 with the warning on stderr.
    WriteFile(dir + "/a.S", "=\n@BG BG_DAWN 1\n");
    CompileFolderReport r = CompileFolder(dir, {});
    EXPECT_EQ(Lines(r), (std::vector<std::string>{dir + "/a.S(2):(WARNING) blanks inside operand \"BG_DAWN 1\" are "
                                                         "removed: it is read as BG_DAWN1 (a missing comma?)"}));
    EXPECT_EQ(r.failed, 0);
    EXPECT_EQ(r.compiled, 1);
    auto r2 = e2e::RunKovetool({"compile", "--all", dir});
    EXPECT_EQ(r2.status, 0) << r2.err;
    EXPECT_NE(r2.err.find("a.S(2):(WARNING) blanks inside operand"), std::string::npos) << r2.err;
}

TEST_F(CompileFolderTest, WritesIntoAnOutputFolderAndReadsTheConfiguration) {
    WriteFile(dir + "/a.S", "text\n");
    // A 4096-byte configuration of zeros, except for the two mode bytes at offsets 524 and 526.
    std::string config(4096, '\0');
    config[524] = 1;  // TextEndMode
    config[526] = 2;  // NameBracketMode
    WriteFile(dir + "/_CONFIG.KOV", config);
    auto settings = ReadCompilerSettings(dir + "/_CONFIG.KOV");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->textEndMode, 1);
    EXPECT_EQ(settings->nameBracketMode, 2);
    // A missing configuration file yields no settings.
    EXPECT_FALSE(ReadCompilerSettings(dir + "/missing.KOV"));

    CompileFolderOptions options;
    options.outDir = dir + "/out";
    options.compile = *settings;
    MakeDirectories(options.outDir);
    EXPECT_EQ(CompileFolder(dir, options).compiled, 1);
    auto a = ReadCompiled(dir + "/out/a.CMP");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->code, testing::Code({{0, 1, 0, 0}, {1, 0}, {1, 31}}));  // the end record of mode 1
    // With outDir set, the compiled file is written only there, not beside its source.
    EXPECT_FALSE(FileExists(dir + "/a.CMP"));
}

// kovetool compile and disasm, as authors run them.
TEST(CompileTool, ReportsEachErrorWithItsLineAndValidatesWhatItWrote) {
    std::string dir = e2e::TempDir("CompileToolErrors");
    WriteFile(dir + "/_DEF.S", "\n");
    // The byte-order mark lets good.S be UTF-8 without --utf8.
    WriteFile(dir + "/good.S", "\xEF\xBB\xBF:top\nこんにちは\n@SELECT V1\n{\n<はい\n<いいえ\n}\n@GO top\n");
    std::string errors =
        ":L\n"            // 1
        ":L\n"            // 2 duplicate label
        "@FOO\n"          // 3 unknown command
        "@BG ,1\n"        // 4 missing file name
        "}\n"             // 5 stray close
        "!V1=V10000\n";   // 6 variable out of its bank
    WriteFile(dir + "/errors.S", errors);
    auto r = e2e::RunKovetool({"compile", "--all", dir});
    EXPECT_EQ(r.status, 1);
    for (const char* expected : {"errors.S(2):(COMPILE) 重複定義L", "errors.S(3):(COMPILE) Syntax: FOO",
                                 "errors.S(4):(COMPILE) パラメータ不正", "errors.S(5):(COMPILE) ブロック { } がおかしい。}",
                                 "errors.S(6):(COMPILE) 変数範囲外 V10000"})
        EXPECT_NE(r.err.find(expected), std::string::npos) << expected << "\n" << r.err;
    EXPECT_FALSE(FileExists(dir + "/errors.CMP"));

    auto v = e2e::RunKovetool({"disasm", "--validate", dir + "/good.CMP"});
    EXPECT_EQ(v.status, 0) << v.err;
    auto listing = e2e::RunKovetool({"disasm", dir + "/good.CMP"});
    EXPECT_EQ(listing.status, 0);
    EXPECT_NE(listing.out.find("OPTION \"いいえ\""), std::string::npos) << listing.out;

    // The same script from a scrambled script archive.
    std::string error;
    // The archive is packed scrambled with the default key. disasm then takes the archive and a
    // script name, matched regardless of case ("good", "GOOD"); an unknown name exits 1.
    ASSERT_TRUE(PackScriptArchive({dir + "/good.CMP"}, dir + "/kv_scr.kov", true, std::string(kDefaultScrambleKey), &error))
        << error;
    auto archived = e2e::RunKovetool({"disasm", dir + "/kv_scr.kov", "good"});
    EXPECT_EQ(archived.status, 0) << archived.err;
    // The listings must match from the second line on. The first line names the source, which
    // differs between the file and the archive entry.
    EXPECT_EQ(archived.out.substr(archived.out.find('\n')), listing.out.substr(listing.out.find('\n')));
    EXPECT_EQ(e2e::RunKovetool({"disasm", "--validate", dir + "/kv_scr.kov", "GOOD"}).status, 0);
    EXPECT_EQ(e2e::RunKovetool({"disasm", dir + "/kv_scr.kov", "missing"}).status, 1);

    WriteFile(dir + "/junk.CMP", "not a compiled script at all");
    EXPECT_EQ(e2e::RunKovetool({"disasm", dir + "/junk.CMP"}).status, 1);
    auto good = ReadFile(dir + "/good.CMP");
    // The 16 header bytes plus the 2 line bytes reach the first record's length byte, and 200 runs
    // past the code.
    good[16 + 2] = char(200);  // the first record's length runs past the code
    WriteFile(dir + "/broken.CMP", good);
    auto broken = e2e::RunKovetool({"disasm", "--validate", dir + "/broken.CMP"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.err.find("runs past the end"), std::string::npos) << broken.err;

    // Usage errors exit 2: no folder given, or a text-end mode of 7. --help exits 0.
    EXPECT_EQ(e2e::RunKovetool({"compile"}).status, 2);
    EXPECT_EQ(e2e::RunKovetool({"compile", "--text-end-mode", "7", dir}).status, 2);
    EXPECT_EQ(e2e::RunKovetool({"compile", "--help"}).status, 0);
}

}  // namespace
}  // namespace kove
