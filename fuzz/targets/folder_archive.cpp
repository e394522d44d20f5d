// Fuzzes folder archives: the header and tables under the default key (or
// none), looking up every path the directories reach (and the same with
// "..\" steps), reading and decompressing every file, and the input as one
// compressed block. Whatever reads must have its entry's size.
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "file/folder_archive.h"

namespace {

using namespace kove;

constexpr int kMaxDepth = 8;

void Walk(const FolderArchive& a, uint64_t record, const std::string& prefix, int depth, std::set<uint64_t>& seen) {
    if (depth > kMaxDepth) return;
    for (const FolderEntry& e : FolderDirectoryEntries(a, record)) {
        const std::string path = prefix + e.name;
        if (e.directory) {
            if (seen.insert(e.dataOffset).second) Walk(a, e.dataOffset, path + "\\", depth + 1, seen);
            continue;
        }
        FindFolderFile(a, path);
        FindFolderFile(a, "..\\" + path + "\\..\\" + e.name);
        std::vector<uint8_t> data;
        std::string error;
        if (ReadFolderEntry(a, e, &data, &error)) {
            if (data.size() != e.size) std::abort();
        } else if (error.empty()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto a = ParseFolderArchive(std::vector<uint8_t>(data, data + size), kDefaultFolderKey, "fuzz.kov", &error);
    if (a) {
        std::set<uint64_t> seen = {0};
        Walk(*a, 0, "", 0, seen);
    } else if (error.empty()) {
        std::abort();
    }
    std::vector<uint8_t> out;
    const uint64_t raw = size >= 4 ? uint64_t(data[0]) | uint64_t(data[1]) << 8 | uint64_t(data[2]) << 16 |
                                         uint64_t(data[3]) << 24
                                   : 0;
    if (DecodeFolderBlock(data, size, raw, &out) && out.size() != raw) std::abort();
    return 0;
}
