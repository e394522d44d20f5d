/*
 * Supports the end-to-end tests. It starts the player and kovetool as child processes, giving each
 * run its own folders, and builds small script games through a fixed sequence of kovetool steps.
 * It then reads back the trace, WAV, error log and state files a run writes, and compares
 * screenshots against stored golden pictures. SoundGameTest::Build writes the configuration and
 * scripts and builds them into game/, and Play then runs that game headless and gathers its
 * outputs into a Played, so Build must run before Play.
 */
#include "tests/e2e/e2e_util.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/image_codec.h"
#include "platform/mixer.h"
#include "platform/process.h"
#include "tests/platform/wav_fixture.h"

namespace kove::e2e {

namespace fs = std::filesystem;

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::string& cwd) {
    ProcessResult p = RunProcess(program, args, env, cwd);
    return RunResult{p.status, p.out, p.err};
}

RunResult RunKove(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    // Every run gets its own lock and settings folders, so tests don't see
    // each other (or the developer's own games).
    std::string home = TempDir("kove-home");
    // The three XDG folders all lie under the fresh home, and the caller's own entries are
    // appended after them.
    std::vector<std::string> full = {"XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                     "XDG_DATA_HOME=" + home + "/data"};
    full.insert(full.end(), env.begin(), env.end());
    return Run(KOVE_PLAYER, args, full);
}

RunResult RunKovetool(const std::vector<std::string>& args) { return Run(KOVE_TOOL, args); }

std::string TempDir(const std::string& name) {
    // The process id separates concurrent test processes and the counter separates calls within
    // one, so TempDir("x") in process 42 gives test-tmp/x-42-0, then x-42-1.
    static int counter = 0;
    fs::path dir = fs::path(KOVE_BINARY_DIR) / "test-tmp" /
                   (name + "-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(counter++));
    // Anything left under the same name by an earlier run is removed first, so the folder always
    // starts empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string BuildScriptGame(const std::string& folder) {
    const uint32_t black[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    std::string err;
    if (!EncodePng(folder + "/UNUSED.png", 2, 2, black, 2, false, &err)) return "UNUSED.png: " + err;
    fs::create_directories(folder + "/game");
    // The order matters: compile reads the game/_CONFIG.KOV that config writes, and pack-scripts
    // reads the work folder that compile fills. Every step runs with `folder` as its working
    // directory, so these relative paths resolve there.
    const std::vector<std::vector<std::string>> build = {
        {"config", "build", "config.txt", "-o", "game/_CONFIG.KOV"},
        {"compile", "--all", "--utf8", "--config", "game/_CONFIG.KOV", "--out", "work", "scripts"},
        {"pack-scripts", "work", "-o", "game/kv_scr.kov"},
        {"archive", "create", "--kind", "graphics", "-o", "game/kv_gra.kov", "UNUSED.png"},
    };
    for (const auto& args : build) {
        RunResult r = Run(KOVE_TOOL, args, {}, folder);
        // Stops at the first step that exits nonzero and reports that step's name together with
        // its stdout and stderr.
        if (r.status != 0) return "kovetool " + args[0] + ": " + r.out + r.err;
    }
    return "";
}

std::vector<TraceRecord> ReadTrace(const std::string& path) {
    std::vector<TraceRecord> records;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        TraceRecord t;
        std::string script, offset;
        // Each trace line holds frame, script, offset, source line and command; the script and
        // offset are read only to skip past them. Every line yields a record, even one whose
        // fields do not parse.
        words >> t.frame >> script >> offset >> t.line >> t.command;
        records.push_back(t);
    }
    return records;
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    // Missing parent folders are created first, so a path into a new subfolder can be written.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string CompareWithGolden(const std::string& actualPng, const std::string& goldenName) {
    fs::path golden = fs::path(KOVE_SOURCE_DIR) / "tests" / "golden" / (goldenName + ".png");
    const char* update = std::getenv("UPDATE_GOLDENS");
    // Only the exact value "1" rewrites the golden; any other value compares as usual.
    if (update && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        fs::copy_file(actualPng, golden, fs::copy_options::overwrite_existing);
        return "";
    }
    DecodedImage a, g;
    std::string err;
    if (!DecodeImageFile(actualPng, &a, &err)) return "cannot read the actual frame: " + err;
    if (!DecodeImageFile(golden.string(), &g, &err))
        return "no golden picture " + golden.string() + " (" + err + "); run with UPDATE_GOLDENS=1";
    // A match needs equal width, equal height and every pixel equal.
    if (a.w == g.w && a.h == g.h && a.pixels == g.pixels) return "";

    fs::path outDir = fs::path(KOVE_BINARY_DIR) / "golden-out";
    fs::create_directories(outDir);
    fs::path actualOut = outDir / (goldenName + ".actual.png");
    fs::copy_file(actualPng, actualOut, fs::copy_options::overwrite_existing);
    std::string message = "frame differs from " + golden.string() + "; actual: " + actualOut.string();
    if (a.w != g.w || a.h != g.h)
        return message + " (size " + std::to_string(a.w) + "x" + std::to_string(a.h) + " vs " +
               std::to_string(g.w) + "x" + std::to_string(g.h) + ")";
    // Differences in red on a dimmed copy of the golden.
    std::vector<uint32_t> diff(a.pixels.size());
    size_t count = 0;
    for (size_t i = 0; i < diff.size(); ++i) {
        if (a.pixels[i] != g.pixels[i]) {
            diff[i] = 0xFFFF0000u;
            ++count;
        } else {
            uint32_t p = g.pixels[i];
            // Each channel is quartered by the shift, and the mask stops bits from spilling into
            // the next channel; alpha is forced opaque. For example, 0xFF8040C0 becomes
            // 0xFF201030.
            diff[i] = 0xFF000000u | ((p >> 2) & 0x3F3F3F);
        }
    }
    fs::path diffOut = outDir / (goldenName + ".diff.png");
    EncodePng(diffOut.string(), a.w, a.h, diff.data(), size_t(a.w), false, &err);
    return message + ", diff: " + diffOut.string() + " (" + std::to_string(count) + " pixels differ)";
}

int BlockOf(int64_t i) {
    // The guess floor(5i/3528) can fall one block short, so the loop steps forward while the next
    // block already starts at or before i. For i=705 the guess is 0, but BlockStart(1)=705, so the
    // result is 1.
    int f = int(i * 5 / 3528);
    while (BlockStart(f + 1) <= i) ++f;
    return f;
}

std::string SetG(int n, int value) { return "!G" + std::to_string(n) + "=" + std::to_string(value) + "\n"; }
std::string SLine(int n, int value) { return "S" + std::to_string(n) + "=" + std::to_string(value); }

std::string WaitFrames(int n, const std::string& label) {
    // V9 counts @STOP frames and the loop jumps back while V9<n, so n frames pass before the
    // script goes on. This overwrites V9.
    return "!V9=0\n:" + label + "\n@STOP\n!V9=V9+1\n@IF V9<" + std::to_string(n) + " @GO " + label + "\n";
}

bool HasLine(const std::string& text, const std::string& line) {
    // Prepending "\n" lets the first line match. The wanted line must be followed by a newline, so
    // a final line without one is not found.
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    // The search restarts one character past each hit, so overlapping hits count: "aa" occurs
    // twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

std::string Problems(const std::string& log) {
    std::string problems;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (!line.starts_with("not built yet: ")) problems += line + "\n";
    return problems;
}

void Poke(std::string& bytes, size_t at, uint64_t value, int width) {
    // Byte k takes bits 8k to 8k+7, so 0x1234 at width 2 is written as 0x34 and then 0x12.
    for (int k = 0; k < width; ++k) bytes[at + size_t(k)] = char(value >> (8 * k));
}

uint64_t Peek(const std::string& bytes, size_t at, int width) {
    uint64_t v = 0;
    // Going through uint8_t keeps bytes of 0x80 and above from sign-extending into the high bits.
    for (int k = 0; k < width; ++k) v |= uint64_t(uint8_t(bytes[at + size_t(k)])) << (8 * k);
    return v;
}

std::string WavBytes(const std::vector<int16_t>& samples, int channels) {
    testing::wav::WavShape shape;
    shape.channels = channels;
    shape.rate = Mixer::kRate;
    const std::vector<uint8_t> b = testing::wav::MakeWav(shape, testing::wav::Bytes16(samples));
    return std::string(b.begin(), b.end());
}

int Played::FrameOf(const std::string& command, int n) const {
    for (const TraceRecord& t : trace)
        if (t.command == command && n-- == 0) return t.frame;
    return -1;
}

int Played::Peak(int64_t from, int64_t to) const {
    int peak = 0;
    // Sample indices are doubled because the stereo samples are interleaved. `from` is clamped to
    // 0 and `to` to Frames(), and an empty range gives 0.
    for (int64_t i = std::max<int64_t>(from, 0) * 2; i < std::min(to, Frames()) * 2; ++i)
        peak = std::max(peak, std::abs(int(wav[size_t(i)])));
    return peak;
}

std::string Played::Mismatch(int64_t from, int64_t to,
                             const std::function<std::pair<int, int>(int64_t)>& want) const {
    // A range reaching past the WAV's end is reported before any sample is compared.
    if (to > Frames()) return "the WAV ends at " + std::to_string(Frames()) + ", before " + std::to_string(to);
    for (int64_t i = from; i < to; ++i) {
        const auto [l, r] = want(i);
        const int gl = wav[size_t(2 * i)], gr = wav[size_t(2 * i + 1)];
        if (std::abs(gl - l) > 1 || std::abs(gr - r) > 1)
            return "sample frame " + std::to_string(i) + " (block ~" + std::to_string(i * 5 / 3528) + "): " +
                   std::to_string(gl) + "," + std::to_string(gr) + " where " + std::to_string(l) + "," +
                   std::to_string(r) + " was due";
    }
    return "";
}

std::string Played::MismatchMono(int64_t from, int64_t to, const std::function<int(int64_t)>& want) const {
    // The same wanted value is used for both channels.
    return Mismatch(from, to, [&](int64_t i) { return std::pair{want(i), want(i)}; });
}

namespace {

const char* const kSoundGameConfig =
    "game_name = \"sg\"\n"
    "caption = \"sound game\"\n"
    "registry_key = \"kove-sound-game\"\n"
    "registry_section = \"kove-sound-game\"\n"
    "screen.resolution = 0\n"
    "default.volume[0] = 255\n"
    "default.volume[1] = 255\n"
    "default.volume[2] = 255\n"
    "default.volume[3] = 255\n"
    "default.volume[4] = 255\n";

}  // namespace

void SoundGameTest::Build(const std::string& body, const std::string& moreConfig) {
    root_ = TempDir("sound_game");
    game_ = root_ + "/game";
    WriteFile(root_ + "/config.txt", std::string(kSoundGameConfig) + moreConfig);
    WriteFile(root_ + "/scripts/_DEF.S", "; no defines\n");
    // The idle loop appended after the body keeps the script from ending; the body must end with a
    // newline so that :IDLE starts its own line.
    WriteFile(root_ + "/scripts/_start.S", body + ":IDLE\n@STOP\n@GO IDLE\n");
    // ASSERT_EQ in this void helper returns from Build on failure and marks the test failed.
    ASSERT_EQ(BuildScriptGame(root_), "");
}

void SoundGameTest::Tool(const std::vector<std::string>& args) {
    const RunResult r = e2e::Run(KOVE_TOOL, args, {}, root_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
}

Played SoundGameTest::Play(int frames, const std::string& input) {
    const std::string data = TempDir("sound_game_data");
    std::vector<std::string> args = {"--headless",  "--frames",   std::to_string(frames),
                                     "--data-dir",  data,         "--audio-out",
                                     data + "/out.wav", "--trace", data + "/trace.txt",
                                     "--dump-state", data + "/state.txt"};
    if (!input.empty()) {
        WriteFile(data + "/input.txt", input);
        args.insert(args.end(), {"--input", data + "/input.txt"});
    }
    args.push_back(game_);
    Played p;
    p.result = RunKove(args);
    EXPECT_EQ(p.result.status, 0) << p.result.err;
    const std::string wav = ReadFile(data + "/out.wav");
    // The WAV holds a 44-byte header plus 4 bytes (two 16-bit channels) for each of
    // BlockStart(frames) sample frames; frames=5 gives 44 + 4×3528 = 14156 bytes.
    EXPECT_EQ(wav.size(), 44 + 4 * size_t(BlockStart(frames)));
    if (wav.size() > 44) {
        // The samples are copied raw from just past the header, and a trailing odd byte is dropped
        // by the division.
        p.wav.resize((wav.size() - 44) / 2);
        std::memcpy(p.wav.data(), wav.data() + 44, p.wav.size() * 2);
    }
    p.trace = ReadTrace(data + "/trace.txt");
    // Read like every other file here: when the run writes no error log, errLog is empty.
    p.errLog = ReadFile(data + "/ERR_LOG.TXT");
    p.state = ReadFile(data + "/state.txt");
    return p;
}

}  // namespace kove::e2e
