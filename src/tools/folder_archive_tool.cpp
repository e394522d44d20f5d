// kovetool archive, for folder archives (kv_cv.kov, kv_se.kov ...).
#include "tools/folder_archive_tool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "file/folder_archive.h"
#include "platform/file_io.h"
#include "platform/os.h"
#include "platform/sjis.h"

namespace kove {

namespace {

// Deeper folders than this are refused when creating, and not walked when
// listing or extracting (a damaged archive may loop).
constexpr int kMaxFolderDepth = 64;

// The default key is set first, so an absent --key leaves it in place. A --key that does not parse
// fails with a message that gives the expected form.
bool FolderKeyOption(const ToolArgs& args, FolderKey* key, std::string* error) {
    *key = kDefaultFolderKey;
    if (!args.Has("--key") || ParseFolderKey(args.Value("--key"), key)) return true;
    *error = "--key " + args.Value("--key") + ": a folder archive key is 24 hex digits (12 bytes)";
    return false;
}

// Calls visit for every entry below the root, directories before their
// contents; `path` is the entry's path in UTF-8 with '/' separators.
void WalkFolderArchive(const FolderArchive& a,
                       const std::function<void(const FolderEntry&, const std::vector<std::string>&)>& visit) {
    // The root record 0 starts out as seen, so a directory entry pointing back to the root, or to
    // any folder already walked, is listed but not entered again. Together with the depth limit,
    // this ends the walk on a looping archive.
    std::set<uint64_t> seen = {0};
    // One path vector is shared across the recursion, with a push before each visit and a pop
    // after, so visit sees the full path of the current entry.
    std::function<void(uint64_t, std::vector<std::string>&)> walk = [&](uint64_t record,
                                                                        std::vector<std::string>& path) {
        // Root entries are visited with a path of size 1. A folder whose path already has 64 parts
        // is not listed, so no entry deeper than 64 levels is visited.
        if (int(path.size()) >= kMaxFolderDepth) return;
        for (const FolderEntry& e : FolderDirectoryEntries(a, record)) {
            path.push_back(SjisToUtf8(e.name));
            // visit runs before the walk descends, so a directory is reported before its contents.
            visit(e, path);
            // A directory entry's dataOffset is the record that is walked for its contents.
            if (e.directory && seen.insert(e.dataOffset).second) walk(e.dataOffset, path);
            path.pop_back();
        }
    };
    std::vector<std::string> path;
    walk(0, path);
}

// Joins with '/' and no leading slash, e.g. {"bg","a.png"} gives "bg/a.png"; an empty path gives
// "".
std::string Joined(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& p : path) out += (out.empty() ? "" : "/") + p;
    return out;
}

// A file or folder given to create; a folder adds its contents.
bool AddInput(const std::filesystem::path& path, int depth, std::vector<FolderNode>* into, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // fs::status follows symbolic links, so a link to a file is added as that file.
    const fs::file_status st = fs::status(path, ec);
    // A regular file becomes one leaf named by its file name in Shift-JIS, with sourcePath kept
    // for reading it.
    if (fs::is_regular_file(st)) {
        FolderNode n;
        n.name = Utf8ToSjis(path.filename().string());
        n.sourcePath = path.string();
        into->push_back(std::move(n));
        return true;
    }
    if (!fs::is_directory(st)) {
        *error = path.string() + ": not a file or folder";
        return false;
    }
    // Inputs given on the command line are at depth 0 and each nested folder adds 1; a folder
    // reached at depth 64 or more fails the whole create.
    if (depth >= kMaxFolderDepth) {
        *error = path.string() + ": folders nested too deep";
        return false;
    }
    std::vector<fs::directory_entry> items;
    // The listing is collected first and sorted by path, so the archive's order does not depend on
    // the order the filesystem lists things in.
    for (const auto& item : fs::directory_iterator(path, ec)) items.push_back(item);
    if (ec) {
        *error = path.string() + ": cannot be listed";
        return false;
    }
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& item : items) {
        // Symbolic links to files are not skipped by this test and are added through fs::status
        // above.
        if (item.is_symlink(ec) && item.is_directory(ec)) continue;  // never loops
        if (item.is_directory(ec)) {
            FolderNode dir;
            dir.name = Utf8ToSjis(item.path().filename().string());
            dir.directory = true;
            // A folder's contents go into its own node's children. The first error anywhere below
            // stops the create with that message.
            if (!AddInput(item.path(), depth + 1, &dir.children, error)) return false;
            into->push_back(std::move(dir));
        } else if (!AddInput(item.path(), depth + 1, into, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Errors are dropped: the result is only whether the key parses and the archive opens with it.
bool LooksLikeFolderArchive(const std::string& path, const ToolArgs& args) {
    FolderKey key;
    std::string error;
    return FolderKeyOption(args, &key, &error) && OpenFolderArchive(path, key, &error).has_value();
}

// Folders are printed with a trailing '/', and files as the path padded to 40 columns, the size,
// the stored size and whether the entry is compressed.
int ListFolderArchive(const ToolArgs& args, const std::string& path, const char* help) {
    FolderKey key;
    std::string error;
    if (!FolderKeyOption(args, &key, &error)) return ToolUsage("archive", help, error);
    auto a = OpenFolderArchive(path, key, &error);
    if (!a) return ToolError(error);
    WalkFolderArchive(*a, [](const FolderEntry& e, const std::vector<std::string>& p) {
        if (e.directory)
            std::printf("%s/\n", Joined(p).c_str());
        else
            std::printf("%-40s %10llu %10llu %s\n", Joined(p).c_str(), (unsigned long long)e.size,
                        (unsigned long long)e.storedSize, e.compressed ? "compressed" : "stored");
    });
    // Status 1 only when writing to standard output failed.
    return std::ferror(stdout) ? 1 : 0;
}

int ExtractFolderArchive(const ToolArgs& args, const std::string& path, const std::string& dir,
                         const char* help) {
    FolderKey key;
    std::string error;
    if (!FolderKeyOption(args, &key, &error)) return ToolUsage("archive", help, error);
    auto a = OpenFolderArchive(path, key, &error);
    if (!a) return ToolError(error);
    // The output folder is prepared only after the archive has opened, so a bad archive makes no
    // folder.
    if (!PrepareOutputFolder(dir, &error)) return ToolError(error);
    // A failing entry sets the status to 1 but does not stop the extraction of the others.
    int status = 0;
    WalkFolderArchive(*a, [&](const FolderEntry& e, const std::vector<std::string>& p) {
        // Names come from the archive: each is made safe, so nothing
        // leaves DIR.
        std::string out = dir;
        // Each archive path part becomes one component below dir, e.g. {"bg","a.png"} gives
        // DIR/bg/a.png.
        for (const std::string& part : p) out += "/" + SafeFileName(part);
        std::string why;
        std::vector<uint8_t> data;
        // Because the walk visits folders before their contents, a file's parent folder is already
        // made when it is written.
        bool ok = e.directory ? MakeDirectories(out)
                              : ReadFolderEntry(*a, e, &data, &why) && WriteFileAtomic(out, data.data(), data.size());
        if (!ok) {
            // why stays empty when making the folder or writing the file failed, so the message
            // then names the output path.
            std::fprintf(stderr, "%s\n", why.empty() ? (out + ": cannot be written").c_str() : why.c_str());
            status = 1;
        }
    });
    return status;
}

// The folder layout is filled from the options, then the inputs are gathered, built and written.
// Each argument check comes before any file is read.
int CreateFolderArchive(const ToolArgs& args, const std::string& out, const char* help) {
    FolderLayout layout;
    std::string error;
    if (!FolderKeyOption(args, &layout.key, &error)) return ToolUsage("archive", help, error);
    // The version defaults to kFolderMaxVersion and must be a single digit between
    // kFolderMinVersion and kFolderMaxVersion, e.g. "3" gives 3 and "10" fails on its length.
    const std::string version = args.Value("--version", std::to_string(kFolderMaxVersion));
    if (version.size() != 1 || version[0] < '0' + kFolderMinVersion || version[0] > '0' + kFolderMaxVersion)
        return ToolUsage("archive", help, "--version takes 1 to 6");
    layout.version = version[0] - '0';
    const std::string compress = args.Value("--compress", "auto");
    if (compress == "auto") layout.compression = FolderCompression::Auto;
    else if (compress == "on") layout.compression = FolderCompression::On;
    else if (compress == "off") layout.compression = FolderCompression::Off;
    else return ToolUsage("archive", help, "--compress takes auto, on or off");
    // Scrambling is on unless --plain is given.
    layout.scramble = !args.Has("--plain");
    if (!OutputFolderExists(out, &error)) return ToolError(error);
    std::vector<FolderNode> top;
    // The positional arguments after the first are the inputs, each a file or a folder. They
    // become the archive's top-level entries in the order given.
    for (size_t k = 1; k < args.positional.size(); ++k)
        if (!AddInput(args.positional[k], 0, &top, &error)) return ToolError(error);
    std::vector<uint8_t> bytes;
    if (!BuildFolderArchive(layout, top, &bytes, &error)) return ToolError(error);
    if (!WriteFileAtomic(out, bytes.data(), bytes.size())) return ToolError(out + ": cannot be written");
    return 0;
}

}  // namespace kove
