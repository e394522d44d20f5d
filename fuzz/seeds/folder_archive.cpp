// Seeds for folder_archive: archives of every version from our builder,
// stored and compressed, scrambled and plain, and one compressed block.
#include "file/folder_archive.h"
#include "seed_writer.h"

// Builds the folder_archive seeds from one small tree. The tree is built under every version from
// kFolderMinVersion to kFolderMaxVersion, each plain and scrambled, and one encoded block is
// added; WriteSeeds writes them all to the folder given as the argument.
int main(int argc, char** argv) {
    using namespace kove;
    std::vector<fuzz::Seed> seeds;
    std::vector<uint8_t> text;
    // 400 bytes that repeat an 11-character phrase, so the data compresses well.
    for (int i = 0; i < 400; ++i) text.push_back(uint8_t("voice data "[i % 11]));
    FolderNode a{"A001.ogg", false, text, "", {}};
    FolderNode b{"b.txt", false, {'b', 'e', 'e'}, "", {}};
    FolderNode deep{"Deep", true, {}, "", {b}};
    FolderNode sub{"Sub", true, {}, "", {a, deep}};
    const std::vector<FolderNode> top = {a, sub, FolderNode{"empty", false, {}, "", {}}};
    for (int version = kFolderMinVersion; version <= kFolderMaxVersion; ++version) {
        for (bool scramble : {false, true}) {
            FolderLayout layout;
            layout.version = version;
            layout.scramble = scramble;
            // Version 1 is built stored and every later version compressed, so each version yields
            // two seeds with names like v2_scrambled.kov.
            layout.compression = version == 1 ? FolderCompression::Off : FolderCompression::On;
            std::vector<uint8_t> bytes;
            if (!BuildFolderArchive(layout, top, &bytes, nullptr)) return 1;
            seeds.push_back({"v" + std::to_string(version) + (scramble ? "_scrambled" : "_plain") + ".kov", bytes});
        }
    }
    seeds.push_back({"block.bin", EncodeFolderBlock(text.data(), text.size())});
    return fuzz::WriteSeeds(argc, argv, seeds);
}
