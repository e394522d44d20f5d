/*
 * Finds, loads and copies out game resources spread over the numbered archives of a game folder.
 * ScanArchives opens every family into an ArchiveSet, and the Find functions search it with later
 * slots shadowing earlier ones: append archives first (by entry type), then the family's own
 * archives from the highest slot down. The Load functions read an entry, unscramble compiled
 * scripts and decode pictures, while the Extract functions copy movies and voices to temporary
 * files recorded in FileState so DeleteTemporaryFiles can remove them. The Engine overloads apply
 * these to the engine's state and pass messages to Report; a scan must succeed before any lookup
 * finds anything.
 */
#include "file/archive_set.h"

#include <cstdio>
#include <cstring>

#include "debug/diagnostics.h"
#include "file/file_state.h"
#include "file/packed_image.h"
#include "main/engine.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "file/script_slot.h"

namespace kove {

namespace {

// Slot 0 gets no number and slot k gets k + 1: slot 0 gives "kv_scr.kov", slot 1 gives
// "kv_scr2.kov".
std::string Numbered(const char* stem, int slot) {
    return slot == 0 ? std::string(stem) + ".kov" : std::string(stem) + std::to_string(slot + 1) + ".kov";
}

// An archive's name without its extension, as a folder prefix.
std::string FolderPrefix(const std::string& archive) { return archive.substr(0, archive.rfind('.')) + "\\"; }

// A name as the lookups compare it, with its hash.
struct Key {
    // The upper-cased name and its hash are computed once, so one Key serves every archive in a
    // lookup chain; hash can use upper because members are initialised in declaration order.
    explicit Key(std::string_view name) : upper(SjisUpperAscii(name)), hash(ArchiveNameHash(upper)) {}
    std::string upper;
    uint32_t hash;
};

// An empty optional (a missing slot) finds nothing. A found ref points at the ResourceArchive held
// inside the set, so it is usable only while that set is not replaced or rescanned.
EntryRef Lookup(const std::optional<ResourceArchive>& archive, const Key& key, int type = -1) {
    if (!archive) return {};
    int i = FindEntryUpper(*archive, key.upper, key.hash, type);
    return i < 0 ? EntryRef{} : EntryRef{&*archive, i};
}

// Searches append slots from the highest down to 1, so the highest-numbered append archive holding
// the name wins; slot 0 is never searched, matching ScanArchives, which fills slots from 1.
EntryRef LookupAppend(const ArchiveSet& set, const Key& key, int type) {
    for (int k = kAppendSlots - 1; k >= 1; --k)
        if (EntryRef r = Lookup(set.append[size_t(k)], key, type)) return r;
    return {};
}

// The name with the first ".MPG" taken out (movie and voice requests may
// carry it).
std::string WithoutMpg(std::string_view name) {
    // Upper-casing first lets ".mpg" match in any case; only the first occurrence is removed, so
    // "op.mpg" becomes "OP".
    std::string upper = SjisUpperAscii(name);
    size_t at = upper.find(".MPG");
    if (at != std::string::npos) upper.erase(at, 4);
    return upper;
}

// Always returns false so callers can write return Fail(...).
bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// A file name for a temporary copy that stays inside its folder whatever
// the entry name holds.
std::string TempPath(const std::string& tempDirectory, const std::string& upperName, const char* extension) {
    // An empty tempDirectory gives an empty path, which both Extract functions treat as having no
    // temporary folder.
    return tempDirectory.empty() ? std::string() : tempDirectory + "/" + SafeFileName(SjisToUtf8(upperName)) + extension;
}

// On a failed copy the output is abandoned rather than committed, so a half-copied entry is not
// left under the final name.
bool CopyOut(const EntryRef& ref, const std::string& path, std::string* error) {
    OutputFile out;
    if (!out.CreateExclusive(path, error)) return false;
    if (!CopyEntryTo(*ref.archive, ref.index, out, error)) {
        out.Abandon();
        return false;
    }
    return out.Commit(error);
}

// Sets the top byte of every ARGB pixel so the whole picture is fully opaque.
void SetOpaque(DecodedImage* img) {
    for (uint32_t& p : img->pixels) p |= 0xFF000000u;
}

// Compares addresses, so only a ref pointing into the set's own JPEG archive counts; a ref into a
// copy of that archive would not.
bool IsJpegEntry(const ArchiveSet& set, const EntryRef& ref) { return set.jpeg && ref.archive == &*set.jpeg; }

// Finds a picture and reads its entry; *shown names it for messages.
LoadResult ReadImageEntry(const ArchiveSet& set, std::string_view name, EntryRef* ref, std::vector<uint8_t>* data,
                          std::string* shown, std::string* error) {
    *ref = FindImageEntry(set, name);
    // *shown is set only when the entry was found and read.
    if (!*ref) return LoadResult::NotFound;
    if (!ReadEntry(*ref->archive, ref->index, data, error)) return LoadResult::Refused;
    *shown = ref->archive->path + ": " + SjisToUtf8(ref->archive->names[size_t(ref->index)]);
    return LoadResult::Loaded;
}

}  // namespace

// Append archives carry the slot number as is, unlike Numbered: slot 1 gives "kv_apnd1.kov".
std::string AppendArchiveName(int slot) { return "kv_apnd" + std::to_string(slot) + ".kov"; }
std::string ScriptArchiveName(int slot) { return Numbered("kv_scr", slot); }
std::string GraphicsArchiveName(int slot) { return Numbered("kv_gra", slot); }
std::string VoiceArchiveName(int slot) { return Numbered("kv_cv", slot); }
std::string EffectArchiveName(int slot) { return Numbered("kv_se", slot); }

// The archive name with its extension replaced by a backslash: slot 1 gives "kv_cv2\".
std::string VoiceFolderPrefix(int slot) { return FolderPrefix(VoiceArchiveName(slot)); }
std::string EffectFolderPrefix(int slot) { return FolderPrefix(EffectArchiveName(slot)); }

// The set is reset first, so nothing from an earlier scan survives. The scan stops with false as
// soon as script slot 0 or graphics slot 0 is missing or refused, leaving the later families
// unopened. *refused collects whole-archive refusals and damaged-entry messages alike.
bool ScanArchives(ArchiveSet& set, const ScanSettings& settings, std::vector<std::string>* refused,
                  std::string* error) {
    set = ArchiveSet{};
    const std::string& dir = settings.gameDirectory.empty() ? std::string(".") : settings.gameDirectory;
    const std::string& alt = settings.alternateDataDirectory;
    // Only script archives may be taken from the alternate data directory when the game directory
    // lacks them.
    auto open = [&](const std::string& file, const ArchiveFormat& format, bool mayUseAlternate) {
        std::optional<std::string> path = ResolveGamePath(dir, file);
        if (!path && mayUseAlternate && !alt.empty()) path = ResolveGamePath(alt, file);
        std::optional<ResourceArchive> archive;
        // A missing file is not reported; only an archive that exists and is refused adds a
        // message.
        if (!path) return archive;  // missing: the slot is simply empty
        std::string problem;
        archive = ReadArchiveIndex(*path, format, &problem);
        if (refused) {
            if (!archive)
                refused->push_back(problem);
            else
                refused->insert(refused->end(), archive->damagedEntries.begin(), archive->damagedEntries.end());
        }
        return archive;
    };

    // Append slots start at 1; slot 0 keeps its default name and stays empty.
    for (int k = 1; k < kAppendSlots; ++k) {
        set.appendFiles[size_t(k)] = AppendArchiveName(k);
        set.append[size_t(k)] = open(set.appendFiles[size_t(k)], AppendArchiveFormat(), false);
        set.appendPresent[size_t(k)] = set.append[size_t(k)] ? 1 : 0;
    }
    for (int k = 0; k < kScriptArchiveSlots; ++k) {
        set.scriptFiles[size_t(k)] = ScriptArchiveName(k);
        set.scripts[size_t(k)] = open(set.scriptFiles[size_t(k)], ScriptArchiveFormat(), true);
        // Missing every usable script archive ends the scan here, before graphics, music or movies
        // are opened.
        if (k == 0 && !set.scripts[0])
            return Fail(error, set.scriptFiles[0] + ": no usable script archive in " + dir +
                                   (alt.empty() ? std::string() : " or " + alt));
    }
    for (int k = 0; k < kGraphicsSlots; ++k) {
        set.graphicsFiles[size_t(k)] = GraphicsArchiveName(k);
        set.graphics[size_t(k)] = open(set.graphicsFiles[size_t(k)], GraphicsArchiveFormat(), false);
        if (k == 0 && !set.graphics[0]) return Fail(error, set.graphicsFiles[0] + ": no usable graphics archive in " + dir);
    }
    set.jpegFile = "kv_jpg.kov";
    set.jpeg = open(set.jpegFile, JpegArchiveFormat(), false);
    set.musicFile = "kv_bgm.kov";
    set.music = open(set.musicFile, UncheckedArchiveFormat(), false);
    set.musicFromArchive = set.music ? 1 : 0;
    // The presence of kv_ogm.kov in the game directory turns archive music off even when
    // kv_bgm.kov opened.
    if (ResolveGamePath(dir, "kv_ogm.kov")) set.musicFromArchive = 0;
    for (int k = 0; k < kFolderSlots; ++k) {
        const std::string effect = EffectArchiveName(k);
        set.voicePrefixes[size_t(k)] = VoiceFolderPrefix(k);
        std::string prefix = EffectFolderPrefix(k);
        // Effect archives are not opened here, only named by prefix; the prefix points into the
        // alternate directory only when the game directory lacks that archive and the alternate
        // one has it. Voice prefixes never use the alternate directory.
        if (!alt.empty() && !ResolveGamePath(dir, effect) && ResolveGamePath(alt, effect)) prefix = alt + "/" + prefix;
        set.effectPrefixes[size_t(k)] = prefix;
    }
    set.movieFile = "kv_anim.kov";
    set.movies = open(set.movieFile, UncheckedArchiveFormat(), false);
    return true;
}

// Append archives (script entries only) take precedence over all script archives, which are then
// searched from the highest slot down.
EntryRef FindScriptEntry(const ArchiveSet& set, std::string_view name) {
    Key key(name);
    if (EntryRef r = LookupAppend(set, key, kEntryScript)) return r;
    for (int k = kScriptArchiveSlots - 1; k >= 0; --k)
        if (EntryRef r = Lookup(set.scripts[size_t(k)], key)) return r;
    return {};
}

// The JPEG archive shadows everything: a name found there is never looked up in append or graphics
// archives.
EntryRef FindImageEntry(const ArchiveSet& set, std::string_view name) {
    Key key(name);
    if (EntryRef r = Lookup(set.jpeg, key)) return r;
    if (EntryRef r = LookupAppend(set, key, kEntryPackedImage)) return r;
    for (int k = kGraphicsSlots - 1; k >= 0; --k)
        if (EntryRef r = Lookup(set.graphics[size_t(k)], key)) return r;
    return {};
}

EntryRef FindMovieEntry(const ArchiveSet& set, std::string_view name) {
    return Lookup(set.movies, Key(WithoutMpg(name)));
}

EntryRef FindAppendVoiceEntry(const ArchiveSet& set, std::string_view name) {
    return LookupAppend(set, Key(WithoutMpg(name)), kEntryVoice);
}

EntryRef FindMusicEntry(const ArchiveSet& set, int track) {
    char name[16];
    // The track is padded to two digits: 3 gives "M03", while 123 gives "M123".
    std::snprintf(name, sizeof name, "M%02d", track);
    return Lookup(set.music, Key(name));
}

LoadResult LoadCompiledScript(const ArchiveSet& set, std::string_view name, std::string_view scrambleKey,
                              ScriptSlot& slot, int32_t* readBase, std::string* error) {
    EntryRef ref = FindScriptEntry(set, name);
    if (!ref) return LoadResult::NotFound;
    std::vector<uint8_t> data;
    if (!ReadEntry(*ref.archive, ref.index, &data, error)) return LoadResult::Refused;
    // Unscrambles the read copy in place with the caller's key, not one stored in the archive, and
    // only for archives flagged scrambled.
    if (ref.archive->scrambled) UnscrambleScriptEntry(data.data(), data.size(), scrambleKey);
    const std::string shown = ref.archive->path + ": " + SjisToUtf8(ref.archive->names[size_t(ref.index)]);
    // FillScriptSlot leaves the slot unchanged when it refuses, so a refused script does not
    // half-replace the one in the slot.
    if (!FillScriptSlot(data.data(), data.size(), shown, slot, error))
        return LoadResult::Refused;
    // Written only on success; entries of archives without read bases give 0.
    if (readBase) *readBase = ref.archive->hasReadBase ? ref.archive->readBases[size_t(ref.index)] : 0;
    return LoadResult::Loaded;
}

LoadResult LoadImagePixels(const ArchiveSet& set, std::string_view name, DecodedImage* out, std::string* error) {
    EntryRef ref;
    std::vector<uint8_t> data;
    std::string shown;
    LoadResult r = ReadImageEntry(set, name, &ref, &data, &shown, error);
    if (r != LoadResult::Loaded) return r;
    // The decoder is chosen by the archive the entry came from, not by its content.
    if (IsJpegEntry(set, ref)) {
        if (!DecodeJpegMemory(data.data(), data.size(), shown, out, error)) return LoadResult::Refused;
        SetOpaque(out);
        return LoadResult::Loaded;
    }
    return DecodePackedImage(data.data(), data.size(), shown, out, error) ? LoadResult::Loaded : LoadResult::Refused;
}

bool ImageResourceExists(const ArchiveSet& set, std::string_view name, const std::vector<std::string>& spriteRules,
                         const std::vector<std::string>& backgroundRules) {
    if (name.empty()) return false;
    // A "#" name exists when it equals a sprite or background rule line exactly, case included;
    // otherwise it is still looked up below.
    if (name[0] == '#') {
        for (const auto* rules : {&spriteRules, &backgroundRules})
            for (const std::string& line : *rules)
                if (line == name) return true;
    }
    // Any four-character name starting with "S" or "s", such as "S012", counts as existing without
    // a lookup.
    if (name.size() == 4 && (name[0] == 'S' || name[0] == 's')) return true;
    return bool(FindImageEntry(set, name));
}

std::string ExtractMovie(const ArchiveSet& set, FileState& files, const std::string& tempDirectory,
                         std::string_view name, std::string* error) {
    const std::string upper = WithoutMpg(name);
    EntryRef ref = Lookup(set.movies, Key(upper));
    if (!ref) return {};
    const std::string path = TempPath(tempDirectory, upper, ".mpg");
    if (path.empty()) {
        Fail(error, "no temporary folder to copy movies into");
        return {};
    }
    // Recorded before the existence check, so a copy reused from earlier is still deleted by
    // DeleteTemporaryFiles.
    files.movieTempFile = path;
    // A name not found returns empty without setting *error; callers tell that apart from a
    // failure by the error text.
    if (FileExists(path)) return path;  // copied before and still there
    if (!CopyOut(ref, path, error)) return {};
    return path;
}

std::string ExtractAppendVoice(const ArchiveSet& set, FileState& files, const std::string& tempDirectory,
                               std::string_view name, std::string* error) {
    const std::string upper = WithoutMpg(name);
    EntryRef ref = LookupAppend(set, Key(upper), kEntryVoice);
    if (!ref) return {};
    const std::string path = TempPath(tempDirectory, upper, ".ogg");
    if (path.empty()) {
        Fail(error, "no temporary folder to copy voices into");
        return {};
    }
    // A voice still playing keeps its own copy open; the new one is a new
    // file under the same name.
    RemoveFile(path);
    files.voiceTempFile = path;
    if (!CopyOut(ref, path, error)) return {};
    return path;
}

void DeleteTemporaryFiles(FileState& files) {
    // A path is cleared only when the file was removed or is already gone; otherwise it is kept so
    // a later call can try again.
    for (std::string* path : {&files.movieTempFile, &files.voiceTempFile})
        if (!path->empty() && (RemoveFile(*path) || !FileExists(*path))) path->clear();
}

std::optional<MusicEntry> FindMusicTrack(const ArchiveSet& set, int track) {
    EntryRef ref = FindMusicEntry(set, track);
    if (!ref) return std::nullopt;
    MusicEntry m;
    m.archivePath = ref.archive->path;
    m.offset = ref.archive->offsets[size_t(ref.index)];
    m.size = ref.archive->sizes[size_t(ref.index)];
    // The entry shares the archive's open file through the shared_ptr, so the music can still be
    // read at offset and size after the set is rescanned.
    m.file = ref.archive->file;
    return m;
}

// ---------------------------------------------------------------------------
// On the engine

namespace {


// Creates the private temporary folder on first use; the returned pointer refers into
// engine.tempDirectory.
const std::string* TempFolder(Engine& engine) {
    if (engine.tempDirectory.Path().empty() && !engine.tempDirectory.Create()) {
        Report(engine, "cannot make a private temporary folder");
        return nullptr;
    }
    return &engine.tempDirectory.Path();
}

}  // namespace

namespace {

// Scans the engine's game folder into `set`, reporting what was refused.
bool ScanGameFolder(Engine& engine, ArchiveSet& set) {
    ScanSettings settings;
    // An empty start directory leaves gameDirectory empty, which ScanArchives reads as ".".
    if (!engine.st.startup.startDirectory.empty()) settings.gameDirectory = engine.st.startup.startDirectory;
    settings.alternateDataDirectory = engine.st.startup.alternateDataDirectory;
    std::vector<std::string> refused;
    std::string error;
    bool ok = ScanArchives(set, settings, &refused, &error);
    // Refused archives and damaged entries are reported even when the scan succeeds.
    for (const std::string& r : refused) Report(engine, r);
    if (!ok) Report(engine, error);
    return ok;
}

}  // namespace

bool ScanArchives(Engine& engine) { return ScanGameFolder(engine, engine.st.file.archives); }

// Scans into a fresh set so that a failed rescan keeps the current archives; the folder archive
// cache is reset together with the swap.
bool RescanArchives(Engine& engine) {
    ArchiveSet fresh;
    if (!ScanGameFolder(engine, fresh)) return false;
    engine.st.file.archives = std::move(fresh);
    engine.st.file.folderArchives = FolderArchiveCache{};
    return true;
}

bool LoadCompiledScript(Engine& engine, const std::string& name, ScriptSlot& slot, int slotIndex) {
    int32_t readBase = 0;
    std::string error;
    LoadResult r = LoadCompiledScript(engine.st.file.archives, name, engine.st.file.scrambleKey, slot, &readBase, &error);
    // Only a refusal is reported; a script that is not found fails silently.
    if (r == LoadResult::Refused) Report(engine, error);
    if (r != LoadResult::Loaded) return false;
    // Only the script loaded into slot 0 sets the engine's read base.
    if (slotIndex == 0) engine.st.file.readBase = readBase;
    return true;
}

namespace {

// A new ARGB soft image and its pixels; none (with a message) when the kit
// cannot make it.
KitSoftImageHandle NewSoftImage(Kit& kit, int w, int h, const std::string& name, uint8_t** pixels, size_t* pitch,
                                std::string* error) {
    KitSoftImageHandle soft = KitCreateSoftImageARGB(kit, w, h);
    *pixels = KitSoftImagePixels(kit, soft);
    // A null pixel pointer counts as failure and the handle is deleted. The pitch is in bytes and
    // may exceed w × 4.
    if (!*pixels) {
        KitDeleteSoftImage(kit, soft);
        if (error) *error = name + ": cannot make a picture of " + std::to_string(w) + "x" + std::to_string(h);
        return kKitNoSoftImage;
    }
    *pitch = size_t(KitSoftImagePitch(kit, soft));
    return soft;
}

KitSoftImageHandle SoftFromPixels(Kit& kit, const DecodedImage& img, const std::string& name, std::string* error) {
    uint8_t* pixels;
    size_t pitch;
    KitSoftImageHandle soft = NewSoftImage(kit, img.w, img.h, name, &pixels, &pitch, error);
    // The loop condition skips copying when no image was made. Rows are copied one by one because
    // the pitch may be wider than a row of pixels, which hold w uint32 values each.
    for (int y = 0; soft != kKitNoSoftImage && y < img.h; ++y)
        std::memcpy(pixels + size_t(y) * pitch, img.pixels.data() + size_t(y) * size_t(img.w), size_t(img.w) * 4);
    return soft;
}

}  // namespace

// When the soft image's rows are packed (pitch equals width × 4) the picture is decoded straight
// into it; otherwise it is decoded to a DecodedImage and copied row by row. For width 100,
// rowBytes is 400, and a pitch of 416 forces the copy.
KitSoftImageHandle DecodePackedImageToSoft(Kit& kit, const uint8_t* data, size_t size, const std::string& name,
                                           std::string* error) {
    PackedImageHeader h;
    if (!ReadPackedImageHeader(data, size, name, &h, error)) return kKitNoSoftImage;
    uint8_t* pixels;
    size_t pitch;
    const size_t rowBytes = size_t(h.width) * 4;
    KitSoftImageHandle soft = NewSoftImage(kit, h.width, h.height, name, &pixels, &pitch, error);
    if (soft == kKitNoSoftImage) return kKitNoSoftImage;
    if (pitch == rowBytes && DecodePackedImageInto(data, size, name, pixels, rowBytes * h.height, error)) return soft;
    KitDeleteSoftImage(kit, soft);
    // With packed rows the direct decode already failed, so a second decode into a DecodedImage is
    // not tried.
    if (pitch == rowBytes) return kKitNoSoftImage;
    DecodedImage img;
    return DecodePackedImage(data, size, name, &img, error) ? SoftFromPixels(kit, img, name, error) : kKitNoSoftImage;
}

KitSoftImageHandle LoadImageResource(Engine& engine, const std::string& name) {
    const ArchiveSet& set = engine.st.file.archives;
    EntryRef ref;
    std::vector<uint8_t> data;
    std::string shown, error;
    LoadResult r = ReadImageEntry(set, name, &ref, &data, &shown, &error);
    // Only a name not found goes unreported; a refused read or a failed decode reaches Report
    // below.
    if (r == LoadResult::NotFound) return kKitNoSoftImage;
    KitSoftImageHandle soft = kKitNoSoftImage;
    if (r == LoadResult::Loaded && !IsJpegEntry(set, ref)) {
        soft = DecodePackedImageToSoft(engine.kit, data.data(), data.size(), shown, &error);
    } else if (r == LoadResult::Loaded) {
        DecodedImage img;
        if (DecodeJpegMemory(data.data(), data.size(), shown, &img, &error)) {
            SetOpaque(&img);
            soft = SoftFromPixels(engine.kit, img, shown, &error);
        }
    }
    if (soft == kKitNoSoftImage) Report(engine, error);
    return soft;
}

bool ImageResourceExists(Engine& engine, const std::string& name) {
    return ImageResourceExists(engine.st.file.archives, name, engine.st.startup.SpriteRuleList,
                               engine.st.startup.BackgroundRuleList);
}

std::string ExtractMovie(Engine& engine, const std::string& name) {
    const std::string* dir = TempFolder(engine);
    if (!dir) return {};
    std::string error;
    std::string path = ExtractMovie(engine.st.file.archives, engine.st.file, *dir, name, &error);
    // *error stays empty when the movie is simply not found, so only real failures are reported.
    if (!error.empty()) Report(engine, error);
    return path;
}

std::string ExtractAppendVoice(Engine& engine, const std::string& name) {
    const std::string* dir = TempFolder(engine);
    if (!dir) return {};
    std::string error;
    std::string path = ExtractAppendVoice(engine.st.file.archives, engine.st.file, *dir, name, &error);
    if (!error.empty()) Report(engine, error);
    return path;
}

void DeleteTemporaryFiles(Engine& engine) { DeleteTemporaryFiles(engine.st.file); }

StartUpResult Files::StartUp(Engine& e) {
    // A failure to create the temporary folder is ignored here and an empty path recorded;
    // TempFolder tries again when a movie or voice is extracted.
    if (e.tempDirectory.Path().empty()) e.tempDirectory.Create();
    e.st.startup.tempDirectory = e.tempDirectory.Path();
    if (ScanArchives(e)) return StartUpResult::Go;
    // The missing-files handler, when set, runs only after a failed scan, before start-up fails.
    if (missingFiles_) missingFiles_(e);
    return StartUpResult::Fail;
}

// Removes the temporary movie and voice copies still on record.
void Files::Shutdown(Engine& e) { DeleteTemporaryFiles(e); }

std::optional<MusicEntry> LoadMusicFromArchive(Engine& engine, int track) {
    return FindMusicTrack(engine.st.file.archives, track);
}

}  // namespace kove
