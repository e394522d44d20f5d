// kovetool check's logic: the sample game checks clean, and each kind of
// fault in a small broken project gives its finding at its file and line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "file/archive.h"
#include "file/folder_archive.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "project/project_check.h"
#include "tests/e2e/e2e_util.h"

namespace kove {
namespace {

namespace fs = std::filesystem;

// The default content "x" is only a placeholder: the tests depend on file names, not on valid
// picture or sound data.
void Write(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Findings are compared as the formatted lines the command prints ("file:line: severity:
// message"), so wording and order are both checked.
std::vector<std::string> Lines(const std::vector<CheckFinding>& findings) {
    std::vector<std::string> out;
    for (auto& f : findings) out.push_back(FormatCheckFinding(f));
    return out;
}

// The sample game as a project folder: its configuration and scripts, and
// an empty file named like every picture, movie, sound and track it uses.
TEST(ProjectCheck, SampleGameChecksClean) {
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    const fs::path root(dir.Path());
    // KOVE_SOURCE_DIR points at the source tree, where the demo's config.txt and scripts are read
    // from.
    const fs::path demo = fs::path(KOVE_SOURCE_DIR) / "demo";
    fs::copy_file(demo / "config.txt", root / "config.txt");
    fs::create_directories(root / "scripts");
    // The placeholders hold just "x" and are not real PNG, OGG or MPG data, yet the project checks
    // clean, so the check looks up names only.
    for (auto& e : fs::directory_iterator(demo / "scripts")) fs::copy_file(e.path(), root / "scripts" / e.path().filename());
    for (const char* p : {"BG_SKY", "BG_ROOM", "BG_NIGHT", "CH_HERO", "CH_HERO_SMILE", "CH_HERO_FROWN", "CH_HERO_BLUSH",
                          "CH_FRIEND", "FACE_HERO", "OBJ_STAR", "OBJ_LEAF", "BG_LAMP", "BG_CAT", "BG_TOWER",
                          "RULE_SWEEP", "sys_tw", "sys_np", "sys_clickw", "MAP_SKY", "MAP_SKY_LIT"})
        Write(root / "pictures" / (std::string(p) + ".png"));
    Write(root / "movies/OP.mpg");
    for (const char* v : {"ALICE001", "ALICE002", "BOB001"}) Write(root / "sounds/voices" / (std::string(v) + ".ogg"));
    for (const char* s : {"CHIME", "AMB_WIND", "SSE04", "SSE09"}) Write(root / "sounds/effects" / (std::string(s) + ".ogg"));
    Write(root / "music/M01.wav");

    EXPECT_EQ(Lines(CheckProject(root.string())), std::vector<std::string>{});

    // Without its pictures the same project is not clean: the check does
    // look the names up.
    fs::remove(root / "pictures/BG_LAMP.png");
    auto findings = CheckProject(root.string());
    ASSERT_FALSE(findings.empty());
    EXPECT_EQ(findings[0].severity, CheckSeverity::Error);
    EXPECT_NE(findings[0].message.find("BG_LAMP"), std::string::npos) << findings[0].message;
}

// A small project with one of everything a script can name; each case adds
// one script (scripts/case.S, called from _start.S so it is a script of the
// game) and expects exactly its findings.
struct BrokenCase {
    // Passed to SCOPED_TRACE, so a failing case is named in the output.
    const char* name;
    std::string source;  // scripts/case.S
    // The exact findings, in order; an empty list means the case must check clean.
    std::vector<std::string> expected;
};

// _bgset.S holds a good #ROOM and a #BROKEN that uses the missing BG_GONE, and _MAP.S holds a good
// ROOM map and a DARK map whose picture MAP_GONE is missing. These give findings only when a
// script uses them: with no case.S, CommandStatusAndSummary expects the base to check clean.
void WriteBase(const fs::path& root) {
    Write(root / "scripts/_DEF.S", "; defines\n#HERO\tAlice\n");
    Write(root / "scripts/_start.S", "@BG BG_A,1\n@CALL other:PLACE\n@END\n");
    Write(root / "scripts/other.S", ":PLACE\n@RETURN\n");
    Write(root / "scripts/_bgset.S", "#RULE_BG\n#ROOM\nBG_A\n#BROKEN\nBG_A\nBG_GONE,10,10\n");
    Write(root / "scripts/_sprset.S", "#RULE_SPR\n#GIRL\nCH_A\n");
    Write(root / "scripts/_MAP.S", "#RULE_MAP_OLD\n:ROOM\nGRA:BG_A,BG_A\n*,0,0,10,10\n:DARK\nGRA:MAP_GONE,BG_A\n");
    Write(root / "pictures/BG_A.png");
    Write(root / "pictures/CH_A.png");
    Write(root / "sounds/voices/CH1/HELLO.ogg");
    Write(root / "sounds/effects/BELL.ogg");
    Write(root / "music/M01.wav");
    Write(root / "movies/OP.mpg");
}

TEST(ProjectCheck, BrokenProjectsGiveEachFindingAtItsLine) {
    // The case text starts with a UTF-8 byte order mark, which is not counted as a column: "Hello
    // " fills columns 1 to 6, so the emoji is reported at column 7.
    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, not in Shift-JIS
    const std::vector<BrokenCase> cases = {
        {"clean: every name exists",
         "@BG #ROOM,1\n@SPR #GIRL,-,CH_A\n@FACE CH_A\n@CV CH1\\HELLO\n[CV ch1\\hello][SE BELL]Hi\n@SE BELL\n"
         "@LPSEFI BELL,100,1\n@MUSIC 1\n@MUSIC 0\n@BG_ANIM !OP,1\n@ANIM OP\n@BG S000,1\n@OVR S2248,1\n@OVR OFF\n"
         "@JMP other:PLACE\n@CLICKMAP ROOM\n{\n<A\n}\n@SELECT\n{\n<(V1=1)A\n<CANCEL\n}\n",
         {}},
        {"unknown command", "@FOO 1\n", {"scripts/case.S:1: error: unknown command @FOO 1"}},
        {"malformed operands",
         "@BG ,1\n@SLEEP abc\n",
         {"scripts/case.S:1: error: an operand is missing: the command needs a name",
          "scripts/case.S:2: warning: operand ABC is not a number: it is read as 0"}},
        {"scripts and labels",
         "@JMP nowhere\n@CALL other:NOLABEL\n@CALL2 gone:X\n@GO LOST\n",
         {"scripts/case.S:1: error: JMP: no script NOWHERE (scripts/NOWHERE.S)",
          "scripts/case.S:2: error: CALL: script OTHER has no label :NOLABEL (it would start at its top)",
          "scripts/case.S:3: error: CALL2: no script GONE (scripts/GONE.S)",
          "scripts/case.S:4: error: @GO LOST: this script has no label LOST"}},
        {"pictures and composites",
         "@BG NOPE,1\n@CHAR 0,CH_GONE,0,0\n@SPR #NOBODY,CH_A\n@BG #BROKEN\n@OBJ_SET 0,OBJ_GONE,0,0\nText[BG BG_X]\n",
         {"scripts/case.S:1: error: BG: no picture NOPE in pictures/ or in an archive of extra/",
          "scripts/case.S:2: error: CHAR: no picture CH_GONE in pictures/ or in an archive of extra/",
          "scripts/case.S:3: error: SPR: no composite #NOBODY in _sprset.S",
          "scripts/case.S:4: error: BG: composite #BROKEN of _bgset.S uses picture BG_GONE, which is in no folder "
          "or archive of the project",
          "scripts/case.S:5: error: OBJ_SET: no picture OBJ_GONE in pictures/ or in an archive of extra/",
          "scripts/case.S:6: error: [BG BG_X]: no picture BG_X in pictures/ or in an archive of extra/"}},
        {"sounds, music and movies",
         "@SE RING\n@CV CH2\\HELLO\n[CV NOPE]Hi\n@MUSIC 7\n@ANIM ED\n@SELOOP WIND,1\n",
         {"scripts/case.S:1: error: SE: no sound effect RING in sounds/effects/ or in an archive of extra/",
          "scripts/case.S:2: warning: CV: no voice CH2\\HELLO in sounds/voices/ or in an archive of extra/",
          "scripts/case.S:3: warning: [CV NOPE]: no voice NOPE in sounds/voices/ or in an archive of extra/",
          "scripts/case.S:4: error: MUSIC 7: no music track M07 (music/M07.wav or M07.wady, or an archive of "
          "extra/)",
          "scripts/case.S:5: error: ANIM: no movie ED in movies/ or in an archive of extra/",
          "scripts/case.S:6: error: SELOOP: no sound effect WIND in sounds/effects/ or in an archive of extra/"}},
        {"click maps",
         "@CLICKMAP NOMAP\n{\n<A\n}\n@CLICKMAP DARK\n{\n<A\n}\n",
         {"scripts/case.S:1: error: CLICKMAP: no click map NOMAP in _MAP.S",
          "scripts/case.S:5: error: CLICKMAP DARK: the map's picture MAP_GONE is in no folder or archive of the "
          "project"}},
        {"variables outside their banks",
         "!V10000=1\n@IF F1=1 !B30000=2\n",
         {"scripts/case.S:1: error: variable V10000 (V0-V9999) is outside its bank",
          "scripts/case.S:2: error: variable B30000 (B0-B29999) is outside its bank"}},
        {"blocks left open or closed twice",
         "@IF V1=1\n{\n}\n}\n@LOOP\n{\n@BREAK\n",
         {"scripts/case.S:4: error: '}' closes no open block",
          "scripts/case.S:6: error: '{' opens a block that is never closed: add its '}'"}},
        {"choices with no option to offer",
         "@SELECT\n{\n<(1=2)A\n<()B\n<CANCEL\n}\n@SELECT\n{\n}\n@SELECT\n{\n<(1=1)A\n}\n"
         "@SELECT\n{\n<cancel\n}\n@SELECT\n{\n<(1=1 || 2=3)A\n}\n",
         {"scripts/case.S:1: warning: SELECT: no option can ever be offered (every condition is always false)",
          "scripts/case.S:7: warning: SELECT: no option can ever be offered (it has none)",
          "scripts/case.S:14: warning: SELECT: no option can ever be offered (CANCEL only answers the right "
          "click)"}},
        {"names that are not ASCII are shown as written",
         "@BG \xE5\xA4\x9C\xE7\xA9\xBA,1\n[CV \xE5\xA3\xB0]Hi\n",
         {"scripts/case.S:1: error: BG: no picture \xE5\xA4\x9C\xE7\xA9\xBA in pictures/ or in an archive of extra/",
          "scripts/case.S:2: warning: [CV \xE5\xA3\xB0]: no voice \xE5\xA3\xB0 in sounds/voices/ or in an archive "
          "of extra/"}},
        {"text that does not fit Shift-JIS",
         "\xEF\xBB\xBF" "Hello " + emoji + "\n",
         {"scripts/case.S:1: error: a character has no Shift-JIS form: U+1F600 at column 7 has no Shift-JIS code"}},
    };
    // Each case gets a fresh folder with the same base, so findings from one case cannot carry
    // into the next.
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        ASSERT_TRUE(dir.Create());
        const fs::path root(dir.Path());
        WriteBase(root);
        Write(root / "scripts/case.S", c.source);
        EXPECT_EQ(Lines(CheckProject(root.string())), c.expected);
    }
}

// Files and folders the game cannot do without, and a configuration that
// does not build, are findings too.
TEST(ProjectCheck, MissingStartAndDefinesAndBadConfiguration) {
    // Only other.S and a config line the configuration does not accept are present. Three findings
    // come out, the config error first, and no finding is given for the missing pictures or sounds
    // folders.
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    const fs::path root(dir.Path());
    Write(root / "scripts/other.S", "@END\n");
    Write(root / "config.txt", "no such field = 1\n");
    auto lines = Lines(CheckProject(root.string()));
    ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("config.txt:1: error: ")) << lines[0];
    EXPECT_EQ(lines[1], "scripts/_DEF.S: error: there is no _DEF.S: every script needs its defines (its first line is "
                        "never read)");
    EXPECT_EQ(lines[2], "scripts/_start.S: error: there is no _start.S: the game starts there");
}

// Names held by an archive in extra/ count as present: entries of a
// resource archive, and the files of a sound folder archive with their
// folders.
TEST(ProjectCheck, ArchivesInExtraHoldNames) {
    // PACKED and M04 sit in the same graphics archive, yet M04 still satisfies @MUSIC 4. The
    // folder archive kv_cv2.kov holds CH9/DEEP.OGG, which satisfies @CV CH9\DEEP, so only LOST is
    // an error.
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    const fs::path root(dir.Path());
    WriteBase(root);
    Write(root / "scripts/case.S", "@BG PACKED,1\n@CV CH9\\DEEP\n@MUSIC 4\n@BG LOST\n");
    fs::create_directories(root / "extra");
    std::string error;
    ArchiveInput packed, track;
    packed.name = "PACKED";
    packed.data = {1, 2, 3};
    track.name = "M04";
    track.data = {4};
    ASSERT_TRUE(WriteArchive((root / "extra/kv_gra.kov").string(), GraphicsArchiveLayout(), {packed, track}, &error))
        << error;
    FolderNode voice, folder;
    voice.name = "DEEP.OGG";
    voice.data = {1};
    folder.name = "CH9";
    folder.directory = true;
    folder.children = {voice};
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(BuildFolderArchive(FolderLayout{}, {folder}, &bytes, &error)) << error;
    Write(root / "extra/kv_cv2.kov", std::string(bytes.begin(), bytes.end()));

    // An archive the check cannot read is a warning rather than an error, and readme.txt is
    // ignored.
    Write(root / "extra/kv_se.kov", "not an archive");
    Write(root / "extra/readme.txt", "for players");
    auto lines = Lines(CheckProject(root.string()));
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("extra/kv_se.kov: warning: not an archive the check can read")) << lines[0];
    EXPECT_EQ(lines[1], "scripts/case.S:4: error: BG: no picture LOST in pictures/ or in an archive of extra/");
}

// The command prints the findings and a summary; errors fail it, warnings
// alone do not, and a folder that is no project is a bad argument.
TEST(ProjectCheck, CommandStatusAndSummary) {
    // The summary uses "warning" for one and "warnings" for zero. Warnings alone exit 0, any error
    // exits 1, and a built game folder (one holding kv_scr.kov) or a missing argument exits 2.
    TempDirectory dir;
    ASSERT_TRUE(dir.Create());
    const fs::path root(dir.Path());
    WriteBase(root);
    Write(root / "scripts/case.S", "@CV NOPE\n");
    auto warned = e2e::RunKovetool({"check", root.string()});
    EXPECT_EQ(warned.status, 0) << warned.err;
    EXPECT_EQ(warned.out,
              "scripts/case.S:1: warning: CV: no voice NOPE in sounds/voices/ or in an archive of extra/\n"
              "0 errors, 1 warning\n");

    Write(root / "scripts/case.S", "@CV NOPE\n@SE NOPE\n@BG NOPE\n");
    auto failed = e2e::RunKovetool({"check", root.string()});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_TRUE(failed.out.ends_with("\n2 errors, 1 warning\n")) << failed.out;

    fs::remove(root / "scripts/case.S");
    auto clean = e2e::RunKovetool({"check", root.string()});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, "0 errors, 0 warnings\n");

    Write(root / "game/kv_scr.kov");
    auto game = e2e::RunKovetool({"check", (root / "game").string()});
    EXPECT_EQ(game.status, 2);
    EXPECT_NE(game.err.find("is not a project folder"), std::string::npos) << game.err;
    EXPECT_EQ(e2e::RunKovetool({"check"}).status, 2);
}

// The compiler's Shift-JIS messages are matched against a table and given in English, with a
// trailing name or number carried into the text. A message missing from the table comes back
// unchanged, converted to UTF-8.
TEST(ProjectCheck, CompilerMessagesInEnglish) {
    struct Row {
        const char* sjisAsUtf8;
        const char* english;
    };
    const Row rows[] = {
        {"重複定義LOOP", "label :LOOP is defined twice; jumps go to the first"},
        {"変数範囲外 S1000", "variable S1000 (S0-S999) is outside its bank"},
        {"定数が大きすぎる 70000", "the number 70000 is too large"},
        {"定数が大きすぎる", "the number is too large"},
        {"選択肢ブロックの } がない", "the choice's option block is never closed with '}'"},
        {"まだ知らないメッセージ", "まだ知らないメッセージ"},  // not in the table: kept, as UTF-8
    };
    for (const Row& r : rows) EXPECT_EQ(ExplainCompilerMessage(Utf8ToSjis(r.sjisAsUtf8)), r.english);
}

}  // namespace
}  // namespace kove
