/*
 * Turns the player's command line into PlayerOptions and supplies the help text.
 * ParsePlayerOptions reads the arguments left to right: bare words name the game folder, flags set
 * booleans, and valued options, given as --name value or --name=value, go to checkers that store
 * and validate them. After the loop it rejects combinations that cannot work. The first failure
 * stops parsing and puts its message in *error.
 */
#include "main/options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

namespace kove {

namespace {

// Accepts only a whole non-negative decimal: 12 passes, while 12x, -3 and an empty string fail; on
// 12x or -3, *v already holds 12 or -3 when false is returned.
bool ParseCount(const std::string& s, long long* v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && *v >= 0;
}

// "N:REST" with N a frame count.
bool SplitFrameArgument(const std::string& s, long long* n, std::string* rest) {
    // Splits at the first colon, so 5:C:/shots/a.png gives 5 and C:/shots/a.png; no colon, or
    // nothing after it, fails, and *rest is written before N is checked.
    auto colon = s.find(':');
    if (colon == std::string::npos || colon + 1 >= s.size()) return false;
    *rest = s.substr(colon + 1);
    return ParseCount(s.substr(0, colon), n);
}

}  // namespace

// The limits this text states, such as N below --frames and --audio-out needing --headless, are
// the ones ParsePlayerOptions checks.
std::string PlayerHelpText() {
    return "Usage: kove [OPTIONS] [GAME_DIR]\n"
           "       kove [OPTIONS] --watch PROJECT_DIR\n"
           "Plays the game in GAME_DIR; with no GAME_DIR, the sample game built with kove.\n"
           "\n"
           "Options:\n"
           "  --headless          no window and no sound device; a virtual clock moves 16 ms\n"
           "                      per frame and input comes only from --input\n"
           "  --frames N          stop after N presented frames (exit status 0)\n"
           "  --input FILE        scripted input, one event per line (see docs/input-scripts.md)\n"
           "  --shot N:PATH.png   write the screen after frame N (counted from 0) as PNG\n"
           "                      (repeatable); N must be below --frames\n"
           "  --shots-every K:DIR write the screen every K frames into DIR\n"
           "  --seed N            seed for the game's random numbers\n"
           "  --trace FILE        write one line per script record run: frame, script,\n"
           "                      offset, line, command\n"
           "  --dump-state FILE   at exit, write every non-zero variable (V12=5)\n"
           "  --audio-out FILE    with --headless, write the sound the run makes as a WAV\n"
           "                      file (44.1 kHz stereo 16-bit, the same bytes every run)\n"
           "  --watch DIR         build the project folder DIR (as kovetool build does) and\n"
           "                      play its game; while it plays, a changed source rebuilds\n"
           "                      it: changed scripts continue at the player's line with the\n"
           "                      variables kept, new pictures show when next drawn, and\n"
           "                      build errors show on the terminal and over the game\n"
           "                      (see docs/playing.md)\n"
           "  --windowed          start in a window even if the settings say full screen\n"
           "  --data-dir DIR      folder for settings, saves, logs and caches\n"
           "  --test-screen       show a test screen of the window, input and drawing\n"
           "                      instead of a game\n"
           "  --version           print the version and exit\n"
           "  --help              print this help and exit\n"
           "\n"
           "Exit status: 0 after a normal end, 1 when the game cannot start, 2 for bad\n"
           "arguments.\n";
}

bool ParsePlayerOptions(int argc, const char* const* argv, PlayerOptions* o, std::string* error) {
    // The message is stored only when the caller gave a string; the lambda always yields false.
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Options that take a value, and what to do with it.
    std::map<std::string, std::function<bool(const std::string&)>> valued{
        {"--frames", [&](const std::string& v) { return ParseCount(v, &o->frames); }},
        {"--input", [&](const std::string& v) { o->inputFile = v; return !v.empty(); }},
        {"--shot",
         [&](const std::string& v) {
             // --shot is the one repeatable valued option: each use appends, while the other
             // options overwrite an earlier value.
             long long n;
             std::string path;
             if (!SplitFrameArgument(v, &n, &path)) return false;
             o->shots.emplace_back(n, path);
             return true;
         }},
        {"--shots-every",
         [&](const std::string& v) {
             // A K of 0 is rejected, although ParseCount allows it.
             return SplitFrameArgument(v, &o->shotsEvery, &o->shotsDir) && o->shotsEvery > 0;
         }},
        {"--seed",
         [&](const std::string& v) {
             long long n;
             // Values of 4294967296 and above are rejected rather than wrapped into the 32-bit
             // seed.
             if (!ParseCount(v, &n) || n > 0xFFFFFFFFLL) return false;
             o->seed = static_cast<uint32_t>(n);
             return true;
         }},
        {"--data-dir", [&](const std::string& v) { o->dataDir = v; return !v.empty(); }},
        {"--trace", [&](const std::string& v) { o->traceFile = v; return !v.empty(); }},
        {"--dump-state", [&](const std::string& v) { o->dumpStateFile = v; return !v.empty(); }},
        {"--audio-out", [&](const std::string& v) { o->audioOutFile = v; return !v.empty(); }},
        {"--watch", [&](const std::string& v) { o->watchDir = v; return !v.empty(); }},
    };
    // -h is the only short spelling accepted.
    std::map<std::string, bool*> flags{{"--headless", &o->headless},
                                       {"--windowed", &o->windowed},
                                       {"--test-screen", &o->testScreen},
                                       {"--help", &o->help},
                                       {"-h", &o->help},
                                       {"--version", &o->version}};
    bool endOfOptions = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An empty argument, one without a leading dash, a lone dash, and anything after -- all
        // name the game folder; a second one fails.
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            if (!o->gameDir.empty()) return fail("more than one game folder given: '" + a + "'");
            o->gameDir = a;
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        std::string name = a, value;
        bool inlineValue = false;
        // Only arguments starting with -- split at the first =: --frames=10 gives --frames and 10,
        // while -h=1 stays whole and is reported unknown.
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            inlineValue = true;
        }
        if (auto f = flags.find(name); f != flags.end()) {
            // So --headless=1 fails rather than setting the flag.
            if (inlineValue) return fail("option " + name + " takes no value");
            *f->second = true;
            continue;
        }
        auto v = valued.find(name);
        if (v == valued.end()) return fail("unknown option '" + a + "' (see kove --help)");
        if (!inlineValue) {
            // The next argument is taken whatever it looks like, so --input --headless reads a
            // file named --headless.
            if (i + 1 >= argc) return fail("option " + name + " needs a value");
            value = argv[++i];
        }
        // --frames= reaches here with an empty value, which ParseCount rejects.
        if (!v->second(value)) return fail("bad value for " + name + ": '" + value + "'");
    }
    // The combination checks run after the loop, so the order of the options on the line does not
    // matter.
    if (!o->watchDir.empty() && !o->gameDir.empty())
        return fail("--watch " + o->watchDir + " plays that project's game: give no GAME_DIR ('" + o->gameDir +
                    "') with it");
    if (!o->watchDir.empty() && o->testScreen) return fail("--watch and --test-screen cannot go together");
    if (!o->audioOutFile.empty() && !o->headless)
        return fail("--audio-out needs --headless: with a window the sound goes to the sound device");
    // The last frame presented is frames - 1 (frame 0 is always presented).
    const long long lastFrame = std::max(o->frames, 1LL) - 1;
    // --frames 5 with --shot 5:a.png fails, frame 4 being the last; --shot 4:a.png passes.
    for (auto& [n, path] : o->shots)
        if (o->frames >= 0 && n > lastFrame)
            return fail("--shot " + std::to_string(n) + ":" + path + " is never taken: --frames " +
                        std::to_string(o->frames) + " stops after frame " + std::to_string(lastFrame) +
                        " (frames count from 0)");
    return true;
}

}  // namespace kove
