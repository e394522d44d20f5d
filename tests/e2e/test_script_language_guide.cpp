// docs/script-language.md, taken at its word: the worked example is built
// from the guide's own text (its marked blocks) with kovetool and played to
// its end by the player, and the command reference is held against the
// command table. The guide and these tests share one copy of the text, so
// neither can drift from the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "compile/command_table.h"
#include "platform/image_codec.h"
#include "tests/e2e/e2e_util.h"

namespace kove::e2e {
namespace {

namespace fs = std::filesystem;

std::string GuideText() { return ReadFile(std::string(KOVE_SOURCE_DIR) + "/docs/script-language.md"); }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The worked example as the guide shows it. Each block follows a marker
// line, an HTML comment the reader does not see:
//   <!-- example-file: PATH -->   a file of the game folder
//   <!-- example-build -->        the build commands, one a line
//   <!-- example-state -->        lines the variable dump must hold
struct GuideExample {
    std::map<std::string, std::string> files;  // path in the game folder -> text
    std::vector<std::string> build;
    std::vector<std::string> state;
};

// The fenced block that starts on the line after `marker`; *error says
// what is wrong when there is none.
std::vector<std::string> BlockAfter(const std::vector<std::string>& lines, size_t marker, std::string* error) {
    std::vector<std::string> block;
    if (marker + 1 >= lines.size() || !lines[marker + 1].starts_with("```")) {
        *error = "no ``` block right after line " + std::to_string(marker + 1) + ": " + lines[marker];
        return block;
    }
    for (size_t i = marker + 2; i < lines.size(); ++i) {
        if (lines[i].starts_with("```")) return block;
        block.push_back(lines[i]);
    }
    *error = "the block after line " + std::to_string(marker + 1) + " is never closed";
    return {};
}

GuideExample ReadExample(const std::string& guide, std::string* error) {
    GuideExample ex;
    const std::vector<std::string> lines = Lines(guide);
    const std::regex fileMarker(R"(^<!-- example-file: (\S+) -->$)");
    for (size_t i = 0; i < lines.size() && error->empty(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, fileMarker)) {
            std::string text;
            for (const std::string& l : BlockAfter(lines, i, error)) text += l + "\n";
            ex.files[m[1]] = text;
        } else if (lines[i] == "<!-- example-build -->") {
            ex.build = BlockAfter(lines, i, error);
        } else if (lines[i] == "<!-- example-state -->") {
            ex.state = BlockAfter(lines, i, error);
        }
    }
    return ex;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// A plain picture of the screen's size, for every picture the build
// commands name: the guide leaves drawing them to the reader.
void DrawPictures(const std::string& folder, const std::vector<std::string>& build) {
    uint32_t colour = 0xFF3C9A46;
    for (const std::string& line : build)
        for (const std::string& word : Words(line)) {
            if (!word.ends_with(".png")) continue;
            std::vector<uint32_t> pixels(640 * 480, colour);
            colour ^= 0x00A05AB0;
            fs::create_directories(fs::path(folder + "/" + word).parent_path());
            std::string err;
            ASSERT_TRUE(EncodePng(folder + "/" + word, 640, 480, pixels.data(), 640, false, &err)) << err;
        }
}

TEST(E2EScriptLanguageGuide, WorkedExampleBuildsAndRunsToItsEnd) {
    std::string error;
    const GuideExample ex = ReadExample(GuideText(), &error);
    ASSERT_EQ(error, "");
    for (const char* file : {"config.txt", "scripts/_DEF.S", "scripts/_start.S"})
        ASSERT_TRUE(ex.files.contains(file)) << file << " is not among the guide's example files";
    ASSERT_FALSE(ex.build.empty());
    ASSERT_FALSE(ex.state.empty());

    // The game folder, exactly as the guide shows it.
    const std::string folder = TempDir("guide_meadow");
    for (const auto& [path, text] : ex.files) WriteFile(folder + "/" + path, text);
    DrawPictures(folder, ex.build);

    // The guide's build commands, run in that folder.
    for (const std::string& line : ex.build) {
        std::vector<std::string> args = Words(line);
        ASSERT_FALSE(args.empty());
        if (args.size() == 3 && args[0] == "mkdir" && args[1] == "-p") {
            fs::create_directories(folder + "/" + args[2]);
            continue;
        }
        ASSERT_EQ(args[0], "kovetool") << line;
        args.erase(args.begin());
        auto r = e2e::Run(KOVE_TOOL, args, {}, folder);
        ASSERT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, "") << line;
    }

    // Played headless, well past the end of the story.
    const std::string data = TempDir("guide_meadow_data");
    auto r = RunKove({"--headless", "--frames", "600", "--seed", "3", "--data-dir", data, "--trace",
                      data + "/trace.txt", "--dump-state", data + "/state.txt", folder + "/game"});
    ASSERT_EQ(r.status, 0) << r.err;

    // The variables the guide says the story leaves.
    const std::string state = ReadFile(data + "/state.txt");
    for (const std::string& line : ex.state)
        EXPECT_NE(state.find(line + "\n"), std::string::npos) << line << " not in the dump:\n" << state;
    // The day of the night, drawn at random (the guide: 1, 2 or 3).
    std::smatch cat;
    ASSERT_TRUE(std::regex_search(state, cat, std::regex(R"((^|\n)V4=(\d+)\n)"))) << state;
    EXPECT_GE(std::stoi(cat[2]), 1);
    EXPECT_LE(std::stoi(cat[2]), 3);

    // It ran to its end: the last frames wait in the ending's idle loop.
    std::vector<std::string> trace = Lines(ReadFile(data + "/trace.txt"));
    ASSERT_GE(trace.size(), 2u);
    for (size_t i = trace.size() - 2; i < trace.size(); ++i)
        EXPECT_TRUE(std::regex_search(trace[i], std::regex(R"( ENDING [0-9A-F]+ \d+ (STOP|GO)$)"))) << trace[i];

    // It uses only what is built, and the scripts make no mistakes: every
    // report of a script is a note that a part of the engine the game
    // touches is not built yet ("not built yet: sound"), never a command
    // that is not built ("SE: not built yet") nor an error.
    const std::regex scriptReport(R"(^[^ ]+\.S\((\d+)\): (.*)$)");
    for (const std::string& line : Lines(r.err)) {
        std::smatch m;
        if (!std::regex_match(line, m, scriptReport)) continue;
        EXPECT_TRUE(m[2].str().starts_with("not built yet: ")) << line;
    }
}

// The guide's command reference: every keyword has a row, and its "built"
// column says what the command table says ("no" may name, in brackets,
// the part of the engine the command waits for). When a command gets
// built, change its row in docs/script-language.md to "yes".
TEST(E2EScriptLanguageGuide, CommandReferenceMatchesTheCommandTable) {
    const std::string guide = GuideText();
    const size_t from = guide.find("\n## Command reference");
    ASSERT_NE(from, std::string::npos);
    const size_t to = guide.find("\n## ", from + 1);
    struct Row {
        std::string first;  // the first cell
        std::string built;  // the last cell
    };
    std::vector<Row> rows;
    for (const std::string& line : Lines(guide.substr(from, to - from))) {
        if (!line.starts_with("| `")) continue;
        const size_t firstEnd = line.find(" | ");
        const size_t lastStart = line.rfind(" | ");
        ASSERT_NE(firstEnd, std::string::npos) << line;
        std::string last = line.substr(lastStart + 3);
        while (!last.empty() && (last.back() == '|' || last.back() == ' ')) last.pop_back();
        rows.push_back({line.substr(0, firstEnd), last});
    }
    ASSERT_FALSE(rows.empty());

    for (const KeywordRow& keyword : KeywordTable()) {
        const std::string name(keyword.Name());
        const std::string expected = RowOf(keyword.op).built == Built::Yes ? "yes" : "no";
        const std::regex named("`" + name + "[ `\\[]");
        int found = 0;
        for (const Row& row : rows) {
            if (!std::regex_search(row.first, named)) continue;
            ++found;
            const bool waits = expected == "no" && row.built.starts_with("no (") && row.built.ends_with(")");
            if (!waits) {
                EXPECT_EQ(row.built, expected) << name << ": the command table says built = " << expected;
            }
        }
        EXPECT_GT(found, 0) << name << " has no row in the guide's command reference";
    }
}

}  // namespace
}  // namespace kove::e2e
