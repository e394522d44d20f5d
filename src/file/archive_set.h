// The archive set: every archive of a game, opened once at start-up, and
// finding resources by name across it.
//
// Families and slots (numbered names have no leading zeros):
//   append    kv_apnd1.kov .. kv_apnd9.kov    patches: scripts, pictures, voices
//   scripts   kv_scr.kov, kv_scr2.kov, kv_scr3.kov
//   graphics  kv_gra.kov, kv_gra2.kov .. kv_gra10.kov
//   JPEG      kv_jpg.kov;  music kv_bgm.kov;  movies kv_anim.kov
//   kv_ogm.kov (its presence selects Ogg music from the kv_ogm folder)
// Later slots override earlier ones and append archives override the
// rest:
//   script  append 9..1 (type 0), then script slots 2..0
//   image   kv_jpg.kov, then append 9..1 (type 1), then graphics 9..0
//   voice   append 9..1 (type 2, copied out to a temporary file)
//   movie   kv_anim.kov (copied out to a temporary file)
//   music   the entry "M%02d" of kv_bgm.kov
// Voices and sound effects themselves are opened through folder prefixes
// ("kv_cv\", "kv_se2\", ...) that the platform layer resolves.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file/archive.h"
#include "main/subsystem.h"
#include "platform/image_codec.h"
#include "platform/kit.h"

namespace kove {

struct Engine;
struct FileState;
struct ScriptSlot;

constexpr int kAppendSlots = 10;  // 1..9 used
constexpr int kScriptArchiveSlots = 3;
constexpr int kGraphicsSlots = 10;
constexpr int kFolderSlots = 10;  // voice and sound-effect folders

struct ArchiveSet {
    std::array<std::optional<ResourceArchive>, kAppendSlots> append;
    std::array<std::optional<ResourceArchive>, kScriptArchiveSlots> scripts;
    std::array<std::optional<ResourceArchive>, kGraphicsSlots> graphics;
    std::optional<ResourceArchive> jpeg, music, movies;

    // The file name of every slot (as looked for, relative to the game
    // folder) and the folder prefixes of voices and effects.
    std::array<std::string, kAppendSlots> appendFiles;
    std::array<std::string, kScriptArchiveSlots> scriptFiles;
    std::array<std::string, kGraphicsSlots> graphicsFiles;
    std::string jpegFile, musicFile, movieFile;
    std::array<std::string, kFolderSlots> voicePrefixes, effectPrefixes;

    // 1 for each append archive that opened (index 0 unused); start-up
    // copies them into the script-visible system variables.
    std::array<int, kAppendSlots> appendPresent{};
    // 1 when kv_bgm.kov opened and kv_ogm.kov is absent.
    int musicFromArchive = 0;
};

// Archive file names of the numbered families.
std::string AppendArchiveName(int slot);    // 1..9
std::string ScriptArchiveName(int slot);    // 0..2
std::string GraphicsArchiveName(int slot);  // 0..9
std::string VoiceArchiveName(int slot);     // 0..9
std::string EffectArchiveName(int slot);    // 0..9
// The folder a voice or effect file name is looked up under ("kv_cv\",
// "kv_se2\", …): the archive's name without its extension. When the
// archive exists the file comes from inside it, else from the plain folder.
std::string VoiceFolderPrefix(int slot);   // 0..9
std::string EffectFolderPrefix(int slot);  // 0..9

struct ScanSettings {
    std::string gameDirectory = ".";
    // The registry value CDDir: a script or sound-effect archive missing
    // from the game folder is taken from here.
    std::string alternateDataDirectory;
};

// Opens every archive of the set. False when kv_scr.kov or kv_gra.kov
// cannot be opened (*error says which). Archives that exist but are
// refused, and damaged entries left out of archives that opened, are
// listed in *refused ("<path>: <problem>"), once, here: a lookup never
// finds a damaged entry and goes on through the search order as if the
// archive did not hold it. Missing optional archives are silent.
bool ScanArchives(ArchiveSet& set, const ScanSettings& settings, std::vector<std::string>* refused,
                  std::string* error);

// An entry found in the set.
struct EntryRef {
    const ResourceArchive* archive = nullptr;
    int index = -1;
    explicit operator bool() const { return archive != nullptr; }
};

// Lookups in the search orders above (names compared upper-cased).
EntryRef FindScriptEntry(const ArchiveSet& set, std::string_view name);
EntryRef FindImageEntry(const ArchiveSet& set, std::string_view name);
EntryRef FindMovieEntry(const ArchiveSet& set, std::string_view name);  // ".MPG" removed
EntryRef FindAppendVoiceEntry(const ArchiveSet& set, std::string_view name);
EntryRef FindMusicEntry(const ArchiveSet& set, int track);

enum class LoadResult { Loaded, NotFound, Refused };

// Finds a compiled script, unscrambles it and fills the slot; *readBase
// gets the entry's read base. Refused (with *error) when the entry is
// damaged; the slot is then unchanged.
LoadResult LoadCompiledScript(const ArchiveSet& set, std::string_view name, std::string_view scrambleKey,
                              ScriptSlot& slot, int32_t* readBase, std::string* error);
// Finds and decodes a picture: JPEG entries get alpha 255, packed entries
// are decoded as they are.
LoadResult LoadImagePixels(const ArchiveSet& set, std::string_view name, DecodedImage* out, std::string* error);
// True for composite names listed in the rule lists, for four-character
// solid-colour names ("S" + three characters) and for pictures the set
// holds.
bool ImageResourceExists(const ArchiveSet& set, std::string_view name, const std::vector<std::string>& spriteRules,
                         const std::vector<std::string>& backgroundRules);

// Copies a movie to tempDirectory as NAME.mpg unless it is there already
// (then it is not copied again); the path, or empty when the movie is in
// no archive or cannot be copied (*error says why).
std::string ExtractMovie(const ArchiveSet& set, FileState& files, const std::string& tempDirectory,
                         std::string_view name, std::string* error);
// Copies an append-archive voice to tempDirectory as NAME.ogg, replacing
// an earlier copy; the path or empty.
std::string ExtractAppendVoice(const ArchiveSet& set, FileState& files, const std::string& tempDirectory,
                               std::string_view name, std::string* error);
// Deletes the last extracted movie and voice; a file that cannot be
// deleted yet is kept and tried again next time.
void DeleteTemporaryFiles(FileState& files);

// Where a music track lies, for the music player.
struct MusicEntry {
    std::string archivePath;
    uint64_t offset = 0;
    uint64_t size = 0;
    std::shared_ptr<const RandomAccessFile> file;  // the archive, open
};
std::optional<MusicEntry> FindMusicTrack(const ArchiveSet& set, int track);

// ---------------------------------------------------------------------------
// The same on the engine: the archive set and temporary files of
// EngineState::file, errors reported through ReportError.

// Start-up: scans the game folder (st.startup.startDirectory, "." when
// empty) with st.startup.alternateDataDirectory. False when a required
// archive is missing.
bool ScanArchives(Engine& engine);
// Reads the game folder's archives again, after a build wrote them anew:
// the set is scanned afresh and every folder archive looked at so far is
// forgotten, so each later lookup reads the new files. What was read
// before stays as it was (the scripts in the slots, cached pictures, a
// track that plays on from its own open file). False (reported) when a
// required archive cannot be opened; the set is then left as it was.
bool RescanArchives(Engine& engine);
// Loads a script into a slot; for slot 0 also sets st.file.readBase. False
// when the script is in no archive or its entry is damaged (reported).
bool LoadCompiledScript(Engine& engine, const std::string& name, ScriptSlot& slot, int slotIndex);
// A new ARGB soft image, or none when the picture is in no archive (not
// reported: the caller knows why it wanted it) or damaged (reported).
KitSoftImageHandle LoadImageResource(Engine& engine, const std::string& name);
// Decodes a packed-picture entry into a new ARGB soft image; none on failure.
KitSoftImageHandle DecodePackedImageToSoft(Kit& kit, const uint8_t* data, size_t size, const std::string& name,
                                           std::string* error);
bool ImageResourceExists(Engine& engine, const std::string& name);
// Temporary copies go to the engine's private temporary folder (made on
// first use).
std::string ExtractMovie(Engine& engine, const std::string& name);
std::string ExtractAppendVoice(Engine& engine, const std::string& name);
void DeleteTemporaryFiles(Engine& engine);
// The track's place in kv_bgm.kov for the music player; nullopt when the
// archive or the track is missing.
std::optional<MusicEntry> LoadMusicFromArchive(Engine& engine, int track);

// The resource archives subsystem. Start-up: the private temporary folder
// and the archive scan (a missing required archive stops the game with a
// notice). Exit: the temporary copies go.
// What start-up shows when a file the game needs is missing; whoever
// installs the subsystems passes it in (the notice box), so the archives
// need know nothing of screens. Empty: nothing is shown.
using MissingFilesNotice = std::function<void(Engine&)>;

class Files final : public Subsystem {
public:
    Files(Engine&, MissingFilesNotice missingFiles = {})
        : Subsystem("resource archives"), missingFiles_(std::move(missingFiles)) {}
    StartUpResult StartUp(Engine& e) override;
    void Shutdown(Engine& e) override;

private:
    MissingFilesNotice missingFiles_;
};

}  // namespace kove
