/*
 * Gathers a project folder's sources into a ProjectFiles. ScanProject walks the fixed subfolders
 * and turns each accepted file into a named resource; each refused file becomes a ProjectProblem,
 * and the scan goes on. FilesOf and CollectResources handle the flat picture, movie and music
 * folders, CollectSoundFolder walks a sound folder's whole tree, and ReadLoops parses loops.txt.
 * Each scan sorts by path first, so the order of every list, and which of two clashing files is
 * kept, stay the same from run to run. The remaining functions turn config.txt into configuration
 * bytes and format problems and counts for printing.
 */
#include "project/project.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "main/config_text.h"
#include "platform/os.h"
#include "platform/sjis.h"

namespace kove {

namespace fs = std::filesystem;

namespace {

// Names go into archives as bytes a script writes: plain ASCII only.
bool IsPlainName(const std::string& name) {
    // An empty name is refused. Otherwise every byte must fall in the set below, so any byte of
    // 0x80 and up, as in UTF-8 or Shift-JIS text, fails the test.
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

// The extension is kept apart, lower-cased, so callers can match it without regard to case; the
// stem can then become the entry name.
struct Entry {
    std::string stem;
    std::string extension;  // lower-cased, with the dot
    std::string path;
};

// The regular files of dir (not its subfolders), sorted by path.
std::vector<Entry> FilesOf(const fs::path& dir) {
    std::vector<Entry> out;
    std::error_code ec;
    // The error_code overloads keep a missing or unreadable folder from throwing. The loop just
    // stops, so a missing folder gives an empty list.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        // An entry whose type cannot be read counts as not regular and is skipped.
        if (!it->is_regular_file(typeError)) continue;
        const fs::path& p = it->path();
        out.push_back({p.stem().string(), AsciiLower(p.extension().string()), p.string()});
    }
    // Sorting by full path fixes which of two clashing files is kept below: the first in path
    // order.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return out;
}

bool IsHidden(const std::string& file) { return !file.empty() && file[0] == '.'; }

// Files of one kind into resources: the extensions taken, the others left
// out with a report (hidden files and editors' backups are skipped quietly).
void CollectResources(ProjectFiles* project, const fs::path& dir, std::initializer_list<const char*> extensions,
                      const char* what, std::vector<ProjectResource>* out) {
    // The keys are the upper-cased names, so the clash check ignores case.
    std::map<std::string, std::string> seen;  // name -> the file that has it
    for (const Entry& e : FilesOf(dir)) {
        std::string file = fs::path(e.path).filename().string();
        // The '~' test runs on the whole file name, so "a.png~" is dropped quietly instead of
        // being reported as an unknown kind.
        if (IsHidden(file) || file.back() == '~') continue;
        bool known = std::any_of(extensions.begin(), extensions.end(), [&](const char* x) { return e.extension == x; });
        if (!known) {
            project->problems.push_back({e.path, 0, std::string("not ") + what + "; left out"});
            continue;
        }
        if (!IsPlainName(e.stem)) {
            project->problems.push_back(
                {e.path, 0, "the name must be ASCII letters, digits, '_', '-' or '.' (scripts write it); left out"});
            continue;
        }
        // Example: "Logo.png" becomes "LOGO". A later "logo.jpg" also becomes "LOGO" and is
        // reported against the first file's path.
        std::string name = AsciiUpper(e.stem);
        auto [it, added] = seen.emplace(name, e.path);
        if (!added) {
            project->problems.push_back({e.path, 0, "has the same name as " + it->second + "; left out"});
            continue;
        }
        out->push_back({name, e.path});
    }
}

void CollectSoundFolder(ProjectFiles* project, const fs::path& root, ProjectSoundFolder* folder) {
    std::map<std::string, std::string> seen;
    std::vector<fs::path> files;
    std::error_code ec;
    // Unlike FilesOf, this walks subfolders too, since their names become part of each sound's
    // name.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        std::string file = p.filename().string();
        if (IsHidden(file) || file.back() == '~') continue;
        if (AsciiLower(p.extension().string()) != ".ogg") {
            project->problems.push_back({p.string(), 0, "not an Ogg Vorbis sound (.ogg); left out"});
            continue;
        }
        std::string name;
        bool plain = true;
        // For a file directly in the folder the relative path is ".", which is skipped so no
        // leading separator appears. Example: voices/ch1/hello.ogg yields "CH1\" here and
        // "CH1\HELLO" once the stem is added.
        for (const fs::path& part : fs::relative(p.parent_path(), root)) {
            if (part == ".") continue;
            // Every folder part must be plain as well as the stem, since the whole path is what a
            // script writes.
            plain = plain && IsPlainName(part.string());
            name += AsciiUpper(part.string()) + "\\";
        }
        plain = plain && IsPlainName(p.stem().string());
        if (!plain) {
            project->problems.push_back(
                {p.string(), 0, "the name must be ASCII letters, digits, '_', '-' or '.' (scripts write it); left out"});
            continue;
        }
        name += AsciiUpper(p.stem().string());
        auto [it, added] = seen.emplace(name, p.string());
        if (!added) {
            project->problems.push_back({p.string(), 0, "has the same name as " + it->second + "; left out"});
            continue;
        }
        folder->files.push_back({name, p.string()});
    }
}

void ReadLoops(ProjectFiles* project, const fs::path& path) {
    std::ifstream in(path);
    // A missing loops.txt is no problem: the project simply has no loop points.
    if (!in) return;
    std::string text;
    uint32_t lineNumber = 0;
    while (std::getline(in, text)) {
        ++lineNumber;
        // Everything from '#' on is dropped before the line is split into words, so a comment may
        // follow the numbers.
        if (auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream words(text);
        std::string name;
        // Blank and comment-only lines have no first word and are skipped without a report.
        if (!(words >> name)) continue;
        long long start = -1, end = 0;
        std::string rest;
        // END may be omitted: its extraction then fails at the end of the line with eof set, which
        // passes, and end is 0. The numbers are read as long long so that values above the 32-bit
        // range are caught before the narrowing cast. A fourth word fails the last test. Example:
        // "M01 44100" gives start 44100 and end 0.
        if (!(words >> start) || start < 0 || start > UINT32_MAX || (!(words >> end) && !words.eof()) || end < 0 ||
            end > UINT32_MAX || (words >> rest)) {
            project->problems.push_back({path.string(), lineNumber,
                                         "expected \"TRACK START [END]\" with START and END in sample frames"});
            continue;
        }
        // Names are upper-cased to match the track resource names. A track named on two lines gets
        // two entries here.
        project->loops.push_back({AsciiUpper(name), uint32_t(start), uint32_t(end), lineNumber});
    }
}

}  // namespace

std::string SoundArchiveFor(const std::string& folderName) {
    std::string lower = AsciiLower(folderName);
    if (lower == "voices") return "kv_cv";
    if (lower == "effects") return "kv_se";
    // The size test refuses the bare prefix: "kv_" gives "", while "KV_Town" gives "kv_town".
    if (lower.size() > 3 && lower.starts_with("kv_") && IsPlainName(lower)) return lower;
    return "";
}

bool IsProjectFolder(const std::string& dir) {
    std::error_code ec;
    fs::path d(dir);
    if (!fs::is_directory(d / kProjectScriptsDir, ec)) return false;
    return !fs::exists(d / kScriptArchiveName, ec) && !fs::exists(d / kConfigFileName, ec);
}

ProjectFiles ScanProject(const std::string& dir) {
    ProjectFiles project;
    project.dir = dir;
    fs::path root(dir);
    std::error_code ec;
    // configPath stays empty unless config.txt is a regular file, and callers test for "" to
    // report it missing.
    if (fs::is_regular_file(root / kProjectConfigFile, ec)) project.configPath = (root / kProjectConfigFile).string();
    project.scripts = ScanSourceFolder((root / kProjectScriptsDir).string());
    CollectResources(&project, root / kProjectPicturesDir, {".png", ".jpg", ".jpeg", ".bmp"},
                     "a picture (.png, .jpg, .jpeg, .bmp)", &project.pictures);
    CollectResources(&project, root / kProjectMoviesDir, {".mpg", ".mpeg"}, "a movie (.mpg, .mpeg)", &project.movies);
    {
        // loops.txt lives among the tracks; it is no track itself
        ProjectFiles scratch;
        // The music folder is collected into a scratch ProjectFiles so that the "not a music
        // track" report about loops.txt itself can be dropped; every other report passes through.
        CollectResources(&scratch, root / kProjectMusicDir, {".wav", ".wady"}, "a music track (.wav, .wady)",
                         &project.music);
        for (auto& p : scratch.problems)
            if (fs::path(p.file).filename() != kMusicLoopsFile) project.problems.push_back(p);
        ReadLoops(&project, root / kProjectMusicDir / kMusicLoopsFile);
    }
    std::vector<fs::path> soundDirs;
    // Only subfolders of sounds/ are considered. Plain files directly in it are skipped without a
    // report.
    for (fs::directory_iterator it(root / kProjectSoundsDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) soundDirs.push_back(it->path());
    }
    std::sort(soundDirs.begin(), soundDirs.end());
    for (const fs::path& d : soundDirs) {
        std::string archive = SoundArchiveFor(d.filename().string());
        if (archive.empty()) {
            // Hidden folders are skipped quietly; any other unknown folder is reported.
            if (!IsHidden(d.filename().string()))
                project.problems.push_back(
                    {d.string(), 0, "not a sound folder of the game (voices, effects or kv_NAME); left out"});
            continue;
        }
        ProjectSoundFolder folder{d.string(), archive, {}};
        CollectSoundFolder(&project, d, &folder);
        project.sounds.push_back(std::move(folder));
    }
    return project;
}

std::optional<ConfigFileBytes> BuildProjectConfig(const std::string& configPath,
                                                  std::vector<ProjectProblem>* problems) {
    std::string text;
    if (!ReadWholeFile(configPath, &text)) {
        problems->push_back({configPath, 0, "cannot be read"});
        return std::nullopt;
    }
    std::vector<ConfigTextError> errors;
    auto bytes = BuildConfigFile(text, &errors);
    // A line below zero is clamped to 0 before the cast to unsigned, and ProjectProblem reads 0 as
    // the whole file.
    for (const ConfigTextError& e : errors) problems->push_back({configPath, uint32_t(std::max(e.line, 0)), e.message});
    // The errors are copied out first, so a failed build still reports every one.
    if (!bytes) return std::nullopt;
    return bytes;
}

std::string Plural(size_t n, const char* one, const char* many) {
    // Only exactly one takes the singular: 0 gives "0 scripts".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string FormatProjectProblem(const ProjectProblem& p) {
    if (p.line == 0) return p.file + ": " + p.message;
    return p.file + ":" + std::to_string(p.line) + ": " + p.message;
}

}  // namespace kove
