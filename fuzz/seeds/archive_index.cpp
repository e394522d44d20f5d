// Seeds for archive_index: archives of every family from our writer, and
// compiled-script entries.
#include "file/archive.h"
#include "file/byte_reader.h"
#include "seed_writer.h"

// Builds the seed files for the archive_index target: one hand-made compiled-script blob, then the
// same four entries packed under six archive layouts. WriteSeeds writes them all into the folder
// named by the one argument. A layout that fails to build returns 1 before any file is written.
int main(int argc, char** argv) {
    using namespace kove;
    std::vector<fuzz::Seed> seeds;
    // A compiled script: header, code, two label offsets, strings, label names.
    std::vector<uint8_t> script(16);
    const uint8_t body[] = {0, 0, 1, 31, 0, 0, 0, 0, 4, 0, 'H', 'I', 0, 0, 'S', 0, 'E', 0};
    script.insert(script.end(), body, body + sizeof body);
    // The 16-byte header is filled in after the body is appended; its first word holds the body
    // length, 18 here.
    StoreU32(script.data(), sizeof body);
    StoreU32(script.data() + 4, 6);
    StoreU16(script.data() + 8, 2);
    StoreU16(script.data() + 10, 2);
    StoreU16(script.data() + 12, 3);
    seeds.push_back({"script.cmp", script});

    auto entry = [](const char* name, std::vector<uint8_t> data, uint8_t type, int32_t readBase) {
        ArchiveInput in;
        in.name = name;
        in.data = std::move(data);
        in.type = type;
        in.readBase = readBase;
        return in;
    };
    // The entries vary type and readBase, and include a negative readBase and an empty data
    // vector; the first entry reuses the script blob above.
    const std::vector<ArchiveInput> entries = {entry("_start", script, 0, 0), entry("bg01", {1, 2, 3, 4}, 1, 5),
                                               entry("voice", {'O', 'g', 'g', 'S'}, 2, -1), entry("empty", {}, 1, 9)};
    const std::pair<const char*, ArchiveLayout> layouts[] = {
        {"scripts", ScriptArchiveLayout(false)}, {"scripts_scrambled", ScriptArchiveLayout(true)},
        {"graphics", GraphicsArchiveLayout()},   {"append", AppendArchiveLayout()},
        {"jpeg", JpegArchiveLayout()},           {"music", MusicArchiveLayout()},
    };
    for (const auto& [name, layout] : layouts) {
        std::vector<uint8_t> bytes;
        if (!BuildArchive(layout, entries, &bytes, nullptr)) return 1;
        seeds.push_back({std::string(name) + ".kov", bytes});
    }
    return fuzz::WriteSeeds(argc, argv, seeds);
}
