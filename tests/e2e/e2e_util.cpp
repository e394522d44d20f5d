#include "tests/e2e/e2e_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/image_codec.h"
#include "platform/process.h"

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
    std::vector<std::string> full = {"XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                     "XDG_DATA_HOME=" + home + "/data"};
    full.insert(full.end(), env.begin(), env.end());
    return Run(KOVE_PLAYER, args, full);
}

RunResult RunKovetool(const std::vector<std::string>& args) { return Run(KOVE_TOOL, args); }

std::string TempDir(const std::string& name) {
    static int counter = 0;
    fs::path dir = fs::path(KOVE_BINARY_DIR) / "test-tmp" /
                   (name + "-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(counter++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::string BuildScriptGame(const std::string& folder) {
    const uint32_t black[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    std::string err;
    if (!EncodePng(folder + "/UNUSED.png", 2, 2, black, 2, false, &err)) return "UNUSED.png: " + err;
    fs::create_directories(folder + "/game");
    const std::vector<std::vector<std::string>> build = {
        {"config", "build", "config.txt", "-o", "game/_CONFIG.KOV"},
        {"compile", "--all", "--utf8", "--config", "game/_CONFIG.KOV", "--out", "work", "scripts"},
        {"pack-scripts", "work", "-o", "game/kv_scr.kov"},
        {"archive", "create", "--kind", "graphics", "-o", "game/kv_gra.kov", "UNUSED.png"},
    };
    for (const auto& args : build) {
        RunResult r = Run(KOVE_TOOL, args, {}, folder);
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
        words >> t.frame >> script >> offset >> t.line >> t.command;
        records.push_back(t);
    }
    return records;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string CompareWithGolden(const std::string& actualPng, const std::string& goldenName) {
    fs::path golden = fs::path(KOVE_SOURCE_DIR) / "tests" / "golden" / (goldenName + ".png");
    const char* update = std::getenv("UPDATE_GOLDENS");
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
            diff[i] = 0xFF000000u | ((p >> 2) & 0x3F3F3F);
        }
    }
    fs::path diffOut = outDir / (goldenName + ".diff.png");
    EncodePng(diffOut.string(), a.w, a.h, diff.data(), size_t(a.w), false, &err);
    return message + ", diff: " + diffOut.string() + " (" + std::to_string(count) + " pixels differ)";
}

}  // namespace kove::e2e
