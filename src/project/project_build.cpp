/*
 * Builds a game folder from a scanned project, redoing only the outputs whose inputs changed.
 * BuildProject scans the project, reads its settings and runs a Builder. The Builder goes through
 * the configuration, scripts, pictures, sound folders, music, movies and extra files in that
 * order. For each output it hashes the inputs into a signature with Hasher and compares it with
 * the earlier build's manifest (old_); it then either carries the old record over or makes the
 * output and records it in next_. An output that fails keeps its earlier file and an altered
 * record. After all steps, outputs recorded only in old_ are removed from disk, and next_ is
 * written as the new manifest.
 */
#include "project/project_build.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "file/archive.h"
#include "file/folder_archive.h"
#include "file/packed_image.h"
#include "platform/mixer.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "platform/sound_decode.h"
#include "project/project_check.h"
#include "sound/wady.h"

namespace kove {

namespace fs = std::filesystem;

namespace {

// The record of what each output was made from: one line per output,
// "PATH<TAB>SIGNATURE<TAB>HASH" (hex). The signature sums up the output's
// inputs (their names, sizes and modification times) and the settings it
// was made with; the hash is the output's own bytes where later steps need
// it (compiled scripts), else 0.
constexpr const char* kManifestFile = "manifest.txt";
// Lines starting with '#' are skipped on reading, so this header never becomes a record.
constexpr const char* kManifestHeader = "# kovetool build: what each output was made from";

struct OutputRecord {
    uint64_t signature = 0;
    uint64_t hash = 0;
};
using Manifest = std::map<std::string, OutputRecord>;

// A missing manifest gives an empty map, so every output counts as new.
Manifest ReadManifest(const std::string& path) {
    Manifest m;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos) continue;  // a damaged line: that output is rebuilt
        OutputRecord r;
        try {
            // Read as base 16 to match the std::hex writing. A field that is not hex throws, and
            // the line is skipped, so its output is rebuilt.
            r.signature = std::stoull(line.substr(tab1 + 1, tab2 - tab1 - 1), nullptr, 16);
            r.hash = std::stoull(line.substr(tab2 + 1), nullptr, 16);
        } catch (const std::exception&) {
            continue;
        }
        m[line.substr(0, tab1)] = r;
    }
    return m;
}

bool WriteManifest(const std::string& path, const Manifest& m) {
    std::ostringstream out;
    // std::hex stays set for the whole stream, so both numbers of every record are written in hex,
    // as ReadManifest expects.
    out << kManifestHeader << "\n" << std::hex;
    for (const auto& [output, r] : m) out << output << '\t' << r.signature << '\t' << r.hash << '\n';
    return WriteFileAtomic(path, out.str());
}

// FNV-1a, 64 bits: enough to tell one set of inputs from another.
struct Hasher {
    // The FNV-1a 64-bit offset basis. Each byte is XORed in and then multiplied by the 64-bit FNV
    // prime.
    uint64_t h = 14695981039346656037ull;
    // Inputs are named relative to the project folder, so spelling the
    // folder another way does not count as a change.
    std::string base;  // the project folder as the scan names it, with '/'
    void Bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    void Text(std::string_view s) {
        Bytes(s.data(), s.size());
        Bytes("", 1);  // "ab"+"c" differs from "a"+"bc"
    }
    // Hashes the number's own bytes in memory order.
    void Number(uint64_t v) { Bytes(&v, sizeof v); }
    // A file by name, size and modification time (a missing file counts
    // as such).
    void File(const std::string& path) {
        // Example: with base "proj/", "proj/scripts/A.S" is hashed as "scripts/A.S". A path
        // outside base is hashed whole.
        Text(path.starts_with(base) ? std::string_view(path).substr(base.size()) : std::string_view(path));
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            // All ones stands for a missing file, so a file appearing or vanishing changes the
            // signature.
            Number(~uint64_t(0));
            return;
        }
        Number(uint64_t(st.st_size));
        // Both seconds and nanoseconds count, so rewriting a file within the same second still
        // changes the signature where the file system keeps nanoseconds.
        Number(uint64_t(st.st_mtim.tv_sec));
        Number(uint64_t(st.st_mtim.tv_nsec));
    }
};

// The hash of an output's own bytes, kept in the manifest for compiled scripts. Its base is left
// empty, since no path is hashed.
uint64_t HashBytes(const std::vector<uint8_t>& bytes) {
    Hasher h;
    h.Bytes(bytes.data(), bytes.size());
    return h.h;
}

bool IsUnder(const std::string& path, const std::string& dir) {
    // The '/' check keeps "/x/game2/a" from counting as under "/x/game". A path equal to dir is
    // not under it.
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

class Builder {
public:
    Builder(const ProjectFiles& project, const ProjectSettings& settings, const BuildOptions& options,
            BuildReport* report)
        : project_(project), settings_(settings), options_(options), report_(*report) {
        // Outputs are recorded by absolute path: -o names the same folder
        // however it is spelt.
        gameDir_ = Absolute(options.gameDir.empty() ? DefaultGameDir(project.dir) : options.gameDir);
        workDir_ = Absolute((fs::path(project.dir) / kProjectWorkDir).string());
        // base_ ends in '/' unless it is empty, so Hasher::File strips the folder and its
        // separator: "proj" becomes "proj/". An empty dir leaves base empty, and every path is
        // then hashed whole.
        base_ = project.dir.empty() || project.dir.back() == '/' ? project.dir : project.dir + "/";
        // Read once here. UpToDate, KeepEarlier and RemoveStaleOutputs consult old_ while next_
        // fills.
        old_ = ReadManifest(JoinPath(workDir_, kManifestFile));
    }

    void Run() {
        if (!MakeDirectories(gameDir_) || !MakeDirectories(workDir_)) {
            Error(MakeDirectories(gameDir_) ? workDir_ : gameDir_, "the folder cannot be made");
            return;
        }
        // The configuration comes first because BuildScripts reads the compiler settings from the
        // configuration file this step writes into the game folder.
        BuildConfig();
        BuildScripts();
        BuildPictures();
        for (const ProjectSoundFolder& folder : project_.sounds) BuildSoundFolder(folder);
        BuildMusic();
        BuildMovies();
        CopyExtra();
        // Stale outputs can only be told apart once every step has filled next_, so this runs
        // after them and before the manifest is written.
        RemoveStaleOutputs();
        if (!WriteManifest(JoinPath(workDir_, kManifestFile), next_))
            Error(JoinPath(workDir_, kManifestFile), "cannot be written");
    }

private:
    static std::string Absolute(const std::string& dir) {
        std::error_code ec;
        std::string out = fs::absolute(dir, ec).lexically_normal().string();
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        return out;
    }
    // A signature of inputs of this project.
    Hasher Signature() const {
        Hasher h;
        // Every signature starts from the same FNV basis with the project folder as base, so the
        // signatures of one output agree across builds.
        h.base = base_;
        return h;
    }

    void Error(const std::string& file, const std::string& message, uint32_t line = 0) {
        report_.errors.push_back({file, line, message});
    }
    void Warning(const std::string& file, const std::string& message, uint32_t line = 0) {
        report_.warnings.push_back({file, line, message});
    }
    void Progress(const std::string& line) {
        if (options_.progress) options_.progress(line);
    }
    std::string GamePath(const std::string& name) const { return JoinPath(gameDir_, name); }

    // Whether output was made from inputs with this signature and is
    // still there; it is then carried into the new record.
    bool UpToDate(const std::string& output, uint64_t signature) {
        auto it = old_.find(output);
        // options_.all forces a rebuild. A deleted output is rebuilt even when its inputs are
        // unchanged.
        if (options_.all || it == old_.end() || it->second.signature != signature || !FileExists(output))
            return false;
        // The old record, hash included, is carried into next_. RemoveStaleOutputs then leaves the
        // file alone, and the script archive's signature can use the hash.
        next_[output] = it->second;
        ++report_.upToDate;
        return true;
    }
    void Made(const std::string& output, uint64_t signature, uint64_t hash = 0) {
        next_[output] = {signature, hash};
        ++report_.made;
    }
    // An output that could not be made anew: what the earlier build made
    // stays, and so does its record (so it is not taken for stale; its
    // signature no longer matches, so it is tried again next time).
    void KeepEarlier(const std::string& output) {
        auto it = old_.find(output);
        // Example: a signature of 0x2a is recorded as 0x2b. Without an earlier record nothing is
        // kept.
        if (it != old_.end()) next_[output] = {it->second.signature ^ 1, it->second.hash};
    }

    void BuildConfig() {
        const std::string output = GamePath(kConfigFileName);
        // A missing config.txt is an error, but the steps after it still run.
        if (project_.configPath.empty()) {
            Error(JoinPath(project_.dir, kProjectConfigFile),
                  "missing: a game needs its configuration ('kovetool new' writes one)");
            return;
        }
        Hasher sig = Signature();
        sig.File(project_.configPath);
        if (UpToDate(output, sig.h)) return;
        std::vector<ProjectProblem> problems;
        auto file = BuildProjectConfig(project_.configPath, &problems);
        if (!file) {
            for (auto& p : problems) Error(p.file, p.message, p.line);
            return KeepEarlier(output);
        }
        Progress("writing " + std::string(kConfigFileName));
        if (!WriteFileAtomic(output, file->data(), file->size())) {
            Error(output, "cannot be written");
            return KeepEarlier(output);
        }
        Made(output, sig.h);
        // configChanged tells the caller that the configuration was rewritten.
        report_.configChanged = true;
    }

    void BuildScripts() {
        const std::string archive = GamePath(kScriptArchiveName);
        CompileFolderOptions compile;
        compile.detectUtf8 = true;
        compile.outDir = workDir_;
        // When the game folder holds no readable configuration, the default compile settings stay.
        if (auto fromConfig = ReadCompilerSettings(GamePath(kConfigFileName))) compile.compile = *fromConfig;
        // keep_case from the project settings overrides the configuration's value.
        compile.compile.keepCase = settings_.keepCase;

        // What every script is compiled with: the settings and the defines.
        Hasher common = Signature();
        // These three settings and _DEF.S enter every script's signature, so changing any of them
        // recompiles all scripts.
        common.Number(uint64_t(compile.compile.textEndMode));
        common.Number(uint64_t(compile.compile.nameBracketMode));
        common.Number(compile.compile.keepCase ? 1 : 0);
        for (const SourceFile& s : project_.scripts)
            if (s.name == "_DEF") common.File(s.path);

        struct Script {
            const SourceFile* source;
            std::string output;
            uint64_t signature;
        };
        std::vector<Script> scripts;
        std::set<std::string> toCompile;
        for (const SourceFile& s : project_.scripts) {
            // _DEF.S gets no output of its own; it enters the other scripts' signatures instead.
            if (s.name == "_DEF") continue;
            Hasher sig = common;
            sig.File(s.path);
            std::string output = CompiledPathFor(s, workDir_);
            // Every script is listed, up to date or not, since the archive is packed from all of
            // them.
            if (!UpToDate(output, sig.h)) toCompile.insert(s.path);
            scripts.push_back({&s, std::move(output), sig.h});
        }
        if (scripts.empty()) Error(JoinPath(project_.dir, kProjectScriptsDir), "holds no script to compile");

        bool failed = false;
        if (!toCompile.empty()) {
            Progress("compiling " + Plural(toCompile.size(), "script", "scripts"));
            // Only the scripts that are out of date are compiled, though CompileFolder is given
            // the whole scripts folder.
            compile.select = [&](const SourceFile& s) { return toCompile.count(s.path) != 0; };
            CompileFolderReport compiled = CompileFolder((fs::path(project_.dir) / kProjectScriptsDir).string(), compile);
            std::set<std::string> withErrors;
            for (const FolderDiagnostic& d : compiled.diagnostics) {
                // The compiler's line is shifted by one into ProjectProblem's 1-based line, and
                // the message goes through ExplainCompilerMessage.
                ProjectProblem p{d.file, d.line + 1, ExplainCompilerMessage(d.message)};
                (d.warning ? report_.warnings : report_.errors).push_back(std::move(p));
                if (!d.warning) withErrors.insert(d.file);
            }
            const std::set<std::string> written(compiled.written.begin(), compiled.written.end());
            for (const Script& s : scripts) {
                if (!toCompile.count(s.source->path)) continue;
                // A script with errors is compiled again next time, so its
                // errors are told again until they are mended.
                if (withErrors.count(s.source->path) || !written.count(s.output)) {
                    failed = true;
                    continue;
                }
                auto bytes = ReadWholeFile(s.output);
                if (!bytes) {
                    Error(s.output, "cannot be read back");
                    failed = true;
                    continue;
                }
                const uint64_t hash = HashBytes(*bytes);
                auto before = old_.find(s.output);
                // Only a script whose compiled bytes differ from the earlier hash is reported as
                // changed. A source that was merely touched recompiles to the same hash and is
                // left out.
                if (before == old_.end() || before->second.hash != hash) report_.changedScripts.push_back(s.source->name);
                Made(s.output, s.signature, hash);
            }
            // Errors on _DEF.S fail every script, and are the build's too.
            failed = failed || !withErrors.empty();
        }

        // The archive keeps the game as it was while any script fails.
        if (failed || scripts.empty()) return KeepEarlier(archive);
        // Every script is in next_ at this point, either carried over by UpToDate or made above,
        // so the lookups below find a hash.
        Hasher sig = Signature();
        std::vector<std::string> files;
        for (const Script& s : scripts) {
            // The archive signature uses the compiled paths and hashes, not the sources, so the
            // archive is repacked only when some compiled bytes change.
            sig.Text(s.output);
            sig.Number(next_[s.output].hash);
            files.push_back(s.output);
        }
        if (UpToDate(archive, sig.h)) return;
        // Sorted for packing only; the signature above follows the order of project_.scripts.
        std::sort(files.begin(), files.end());
        Progress("packing " + Plural(files.size(), "script", "scripts") + " into " + kScriptArchiveName);
        std::string error;
        if (!PackScriptArchive(files, archive, false, std::string(kDefaultScrambleKey), &error)) {
            Error(archive, error);
            return KeepEarlier(archive);
        }
        Made(archive, sig.h);
    }

    // Writes a resource archive of entries made by `entry` from each
    // resource, when its inputs changed.
    void BuildResourceArchive(const std::vector<ProjectResource>& resources, const char* archiveName,
                              const ArchiveLayout& layout, const char* one, const char* many,
                              const std::function<bool(const ProjectResource&, ArchiveInput*)>& entry,
                              const std::function<void(const ProjectResource&, Hasher*)>& addInput) {
        const std::string archive = GamePath(archiveName);
        // Returning without a record leaves any earlier archive only in old_, so
        // RemoveStaleOutputs deletes it.
        if (resources.empty()) return;  // an earlier one is stale now
        Hasher sig = Signature();
        for (const ProjectResource& r : resources) {
            // Names enter the signature, since renaming a resource changes the archive's entry
            // names.
            sig.Text(r.name);
            addInput(r, &sig);
        }
        if (UpToDate(archive, sig.h)) return;
        Progress("packing " + Plural(resources.size(), one, many) + " into " + archiveName);
        std::vector<ArchiveInput> entries;
        bool ok = true;
        for (const ProjectResource& r : resources) {
            ArchiveInput in;
            in.name = r.name;
            // Every resource is tried even after a failure, so each bad file is reported in one
            // build.
            if (entry(r, &in)) entries.push_back(std::move(in));
            else ok = false;
        }
        std::string error;
        // WriteArchive runs only when every entry was made; otherwise the earlier archive stays.
        if (ok && !WriteArchive(archive, layout, entries, &error)) {
            Error(archive, error);
            ok = false;
        }
        if (!ok) return KeepEarlier(archive);
        Made(archive, sig.h);
        // resourcesChanged tells the caller that a resource archive in the game folder was
        // rewritten.
        report_.resourcesChanged = true;
    }

    // The usual input: a resource's file by path, size and modification time.
    static void AddFile(const ProjectResource& r, Hasher* sig) { sig->File(r.path); }

    void BuildPictures() {
        BuildResourceArchive(
            project_.pictures, kGraphicsArchiveName, GraphicsArchiveLayout(), "picture", "pictures",
            [&](const ProjectResource& r, ArchiveInput* in) {
                auto bytes = ReadWholeFile(r.path);
                std::string error;
                if (!bytes) error = r.path + ": cannot be read";
                else if (PackPicture(*bytes, r.path, {}, &in->data, &error)) {
                    in->type = kEntryPackedImage;
                    return true;
                }
                // Error already carries the path, so a leading "PATH: " in the message is cut:
                // "PATH: reason" becomes "reason".
                Error(r.path, error.starts_with(r.path + ": ") ? error.substr(r.path.size() + 2) : error);
                return false;
            },
            AddFile);
    }

    void BuildMovies() {
        BuildResourceArchive(
            project_.movies, kMovieArchiveName, MovieArchiveLayout(), "movie", "movies",
            [](const ProjectResource& r, ArchiveInput* in) {
                // Movies go in as they are: the entry names its file through sourcePath instead of
                // holding data.
                in->sourcePath = r.path;
                return true;
            },
            AddFile);
    }

    void BuildSoundFolder(const ProjectSoundFolder& folder) {
        const std::string archive = GamePath(folder.archive + ".kov");
        if (folder.files.empty()) return;
        Hasher sig = Signature();
        // File hashes each path as well, so moving or renaming a sound changes the signature.
        for (const ProjectResource& f : folder.files) sig.File(f.path);
        if (UpToDate(archive, sig.h)) return;
        Progress("packing " + Plural(folder.files.size(), "sound", "sounds") + " into " + folder.archive + ".kov");
        // The folder's tree as the archive holds it: subfolders as
        // folders, files under their own names.
        std::vector<FolderNode> top;
        for (const ProjectResource& f : folder.files) {
            std::vector<FolderNode>* into = &top;
            // Example: sounds/voices/ch1/hello.ogg gives the folder part "ch1" and then the file
            // "hello.ogg". The tree keeps each name's own case and extension, converted to
            // Shift-JIS, unlike the upper-cased resource name.
            const fs::path relative = fs::relative(f.path, folder.path);
            for (const fs::path& part : relative.parent_path()) {
                const std::string name = Utf8ToSjis(part.string());
                auto it = std::find_if(into->begin(), into->end(),
                                       [&](const FolderNode& n) { return n.directory && n.name == name; });
                if (it == into->end()) {
                    into->push_back(FolderNode{name, true, {}, "", {}});
                    // push_back may move the vector's elements, so the iterator is taken anew from
                    // end() rather than kept from the search.
                    it = into->end() - 1;
                }
                // Descends into the found or new folder, so files that share a subfolder land
                // under one node.
                into = &it->children;
            }
            into->push_back(FolderNode{Utf8ToSjis(relative.filename().string()), false, {}, f.path, {}});
        }
        std::vector<uint8_t> bytes;
        std::string error;
        if (!BuildFolderArchive(FolderLayout{}, top, &bytes, &error)) {
            Error(folder.path, error);
            return KeepEarlier(archive);
        }
        if (!WriteFileAtomic(archive, bytes.data(), bytes.size())) {
            Error(archive, "cannot be written");
            return KeepEarlier(archive);
        }
        Made(archive, sig.h);
        report_.resourcesChanged = true;
    }

    void BuildMusic() {
        std::map<std::string, const MusicLoop*> loops;
        // When two lines name one track, the later line wins.
        for (const MusicLoop& loop : project_.loops) loops[loop.name] = &loop;
        const std::string loopsPath = (fs::path(project_.dir) / kProjectMusicDir / kMusicLoopsFile).string();
        std::vector<ProjectResource> tracks;  // name, and the coded track file
        std::set<std::string> names;
        bool ok = true;
        for (const ProjectResource& r : project_.music) {
            names.insert(r.name);
            auto loop = loops.find(r.name);
            // Any file not ending in .wav, a .wady track, is packed as it is; a loop line for it
            // only draws a warning.
            if (FileExtension(r.path) != ".wav") {
                if (loop != loops.end())
                    Warning(loopsPath, r.name + " is a finished track (.wady): its own loop points are kept",
                            loop->second->line);
                tracks.push_back(r);
                continue;
            }
            // Coded tracks go into the work folder under the track's name, and the archive is
            // packed from there.
            const std::string output = JoinPath(workDir_, r.name + ".wady");
            Hasher sig = Signature();
            sig.File(r.path);
            // The scale and the loop points enter the signature, so editing loops.txt recodes only
            // the tracks whose lines changed. Without a loop line, no points are hashed.
            sig.Number(kWadyDefaultScale);
            if (loop != loops.end()) {
                sig.Number(loop->second->start);
                sig.Number(loop->second->end);
            }
            // Listed before the check, so an up-to-date track still goes into the archive.
            tracks.push_back({r.name, output});
            if (UpToDate(output, sig.h)) continue;
            Progress("coding music track " + r.name + " from " + r.path);
            if (!CodeTrack(r, loop == loops.end() ? nullptr : loop->second, output)) {
                ok = false;
                KeepEarlier(output);
                continue;
            }
            Made(output, sig.h);
        }
        // A loop line that names no track only draws a warning, and the build goes on.
        for (const MusicLoop& loop : project_.loops)
            if (!names.count(loop.name))
                Warning(loopsPath, "no track " + loop.name + " in " + kProjectMusicDir + "/", loop.line);
        // When any track fails to code, the archive is not repacked; the earlier one stays with an
        // altered record.
        if (!ok) return KeepEarlier(GamePath(kMusicArchiveName));
        // The archive signature hashes the coded files' size and modification time, so recoding a
        // track repacks it.
        BuildResourceArchive(
            tracks, kMusicArchiveName, MusicArchiveLayout(), "music track", "music tracks",
            [&](const ProjectResource& r, ArchiveInput* in) {
                auto bytes = ReadWholeFile(r.path);
                std::string error = "cannot be read";
                // Each track's header is checked before packing, including a .wady taken from the
                // project. error starts as "cannot be read" for a file that did not load.
                if (bytes && ParseWadyHeader(*bytes, bytes->size(), &error)) {
                    in->sourcePath = r.path;
                    return true;
                }
                Error(r.path, "not a music track: " + error);
                return false;
            },
            AddFile);
    }

    bool CodeTrack(const ProjectResource& r, const MusicLoop* loop, const std::string& output) {
        auto bytes = ReadWholeFile(r.path);
        if (!bytes) {
            Error(r.path, "cannot be read");
            return false;
        }
        PcmSound pcm;
        std::string error;
        if (!DecodeWav(*bytes, &pcm, &error)) {
            Error(r.path, "not a WAV file we read: " + error);
            return false;
        }
        // Without a loop line both points are passed as 0.
        std::vector<uint8_t> track = EncodeWady(pcm.samples, pcm.channels, uint32_t(pcm.rate), kWadyDefaultScale,
                                                loop ? loop->start : 0, loop ? loop->end : 0, &error);
        // An empty result means coding failed. When a loop was given, the message names its line
        // in loops.txt.
        if (track.empty()) {
            if (loop) Error(r.path, "cannot be coded as a track (loop points on line " + std::to_string(loop->line) +
                                        " of " + kMusicLoopsFile + "): " + error);
            else Error(r.path, "cannot be coded as a track: " + error);
            return false;
        }
        if (!WriteFileAtomic(output, track.data(), track.size())) {
            Error(output, "cannot be written");
            return false;
        }
        return true;
    }

    void CopyExtra() {
        const fs::path root = fs::path(project_.dir) / kProjectExtraDir;
        std::error_code ec;
        std::vector<fs::path> files;
        for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->is_regular_file(typeError)) files.push_back(it->path());
        }
        std::sort(files.begin(), files.end());
        std::vector<std::pair<std::string, std::string>> toCopy;  // from, to
        for (const fs::path& from : files) {
            // Example: extra/docs/readme.txt goes to docs/readme.txt in the game folder, and that
            // copy's path is the record's key.
            const std::string to = (fs::path(gameDir_) / fs::relative(from, root)).string();
            Hasher sig = Signature();
            sig.File(from.string());
            // Deciding first lets the progress line give the count before any file is copied.
            if (!UpToDate(to, sig.h)) toCopy.emplace_back(from.string(), to);
        }
        if (toCopy.empty()) return;
        Progress("copying " + Plural(toCopy.size(), "extra file", "extra files"));
        for (const auto& [from, to] : toCopy) {
            Hasher sig = Signature();
            sig.File(from);
            auto bytes = ReadWholeFile(from);
            if (!bytes) {
                Error(from, "cannot be read");
                KeepEarlier(to);
                continue;
            }
            // Subfolders of extra/ are made in the game folder as needed.
            if (!MakeDirectories(fs::path(to).parent_path().string()) ||
                !WriteFileAtomic(to, bytes->data(), bytes->size())) {
                Error(to, "cannot be written");
                KeepEarlier(to);
                continue;
            }
            Made(to, sig.h);
        }
    }

    // Outputs of an earlier build (into this game folder) that nothing
    // makes any more: their inputs are all gone.
    void RemoveStaleOutputs() {
        for (const auto& [output, record] : old_) {
            // Records made or carried over by this build are current; only the rest are candidates
            // for removal.
            if (next_.count(output)) continue;
            if (!IsUnder(output, gameDir_) && !IsUnder(output, workDir_)) {
                next_[output] = record;  // another game folder's: not this build's to judge
                continue;
            }
            // A stale file that is already gone counts as removed; dropping its record is enough.
            if (FileExists(output) && !RemoveFile(output)) {
                Warning(output, "is left from an earlier build and cannot be removed");
                // The record is kept so that removal is tried again in the next build.
                next_[output] = record;
                continue;
            }
            // Removing a file from the game folder changes the game, so the caller is told, as for
            // a rewritten archive; removing a work file does not set this.
            if (IsUnder(output, gameDir_)) report_.resourcesChanged = true;
        }
    }

    const ProjectFiles& project_;
    const ProjectSettings& settings_;
    const BuildOptions& options_;
    BuildReport& report_;
    std::string gameDir_, workDir_;
    std::string base_;
    Manifest old_, next_;
};

std::string Trimmed(const std::string& s) {
    // Spaces, tabs and carriage returns are trimmed, the last so that CRLF files read the same. A
    // line of only these becomes "".
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::string DefaultGameDir(const std::string& projectDir) {
    // The default output is game/ inside the project folder.
    return (std::filesystem::path(projectDir) / kProjectGameDir).string();
}

ProjectSettings ReadProjectSettings(const std::string& dir, std::vector<ProjectProblem>* problems) {
    ProjectSettings settings;
    const std::string path = JoinPath(dir, kProjectSettingsFile);
    // A missing settings file gives nothing to read, so the defaults come back without a problem.
    std::ifstream in(path);
    uint32_t lineNumber = 0;
    // lineNumber is captured by reference, so each problem gets the line being read. When problems
    // is null, problems are dropped.
    auto problem = [&](const std::string& message) {
        if (problems) problems->push_back({path, lineNumber, message});
    };
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // The '#' comment is removed before trimming, so "keep_case = yes  # note" reads as "yes".
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = Trimmed(line);
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            problem("expected \"name = value\"; left out");
            continue;
        }
        const std::string name = Trimmed(line.substr(0, eq));
        const std::string value = Trimmed(line.substr(eq + 1));
        if (name == "keep_case") {
            // Only exactly "yes" or "no" is taken, case included, and a later line overrides an
            // earlier one.
            if (value == "yes") settings.keepCase = true;
            else if (value == "no") settings.keepCase = false;
            else problem("keep_case takes yes or no, not '" + value + "'; left out");
        } else {
            problem("unknown setting '" + name + "' (the settings are: keep_case); left out");
        }
    }
    return settings;
}

BuildReport BuildProject(const std::string& projectDir, const BuildOptions& options) {
    BuildReport report;
    ProjectFiles project = ScanProject(projectDir);
    // Files the scan left out are warnings: the build goes on without them.
    report.warnings = project.problems;
    // Bad settings lines, unlike scan problems, count as errors and fail the build.
    ProjectSettings settings = ReadProjectSettings(projectDir, &report.errors);
    Builder(project, settings, options, &report).Run();
    // ok depends on errors alone; warnings never fail the build.
    report.ok = report.errors.empty();
    return report;
}

}  // namespace kove
