// kovetool archive: list, extract and create resource archives.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "file/archive.h"
#include "file/packed_image.h"
#include "platform/file_io.h"
#include "platform/image_codec.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "sound/wady.h"
#include "tools/archive_tool_support.h"
#include "tools/folder_archive_tool.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"

namespace kove {

namespace {

// The one help text of the command: Usage prints it with each problem, and the folder archive
// functions receive it so their own usage errors show it too.
constexpr const char* kHelp =
    "Usage: kovetool archive list ARCHIVE [--kind KIND]\n"
    "       kovetool archive extract ARCHIVE -o DIR [--kind KIND] [--key KEY] [NAME...]\n"
    "       kovetool archive create --kind KIND -o ARCHIVE [--scramble] [--key KEY]\n"
    "                               [--read-base N] FILE...\n"
    "       kovetool archive create --kind folder -o ARCHIVE [--version 1..6]\n"
    "                               [--compress auto|on|off] [--plain] [--key HEX] PATH...\n"
    "\n"
    "list     prints one line per entry: name, size and offset, then the type\n"
    "         (append archives) and the read base (script and append archives).\n"
    "extract  writes every entry (or the NAMEs given) into DIR: packed pictures\n"
    "         as NAME.png, compiled scripts as NAME.CMP (unscrambled), JPEG\n"
    "         entries as NAME.jpg, voices NAME.ogg, movies NAME.mpg, music\n"
    "         NAME.wady, anything else NAME.bin.\n"
    "create   packs FILEs into a new archive; each entry is named after its\n"
    "         file (upper-cased, without the extension). Pictures (PNG, BMP,\n"
    "         JPEG) become packed pictures, files made by 'kovetool image\n"
    "         encode' are stored as they are. In an append archive a picture\n"
    "         is type 1, a .CMP compiled script type 0 and an .ogg voice type 2.\n"
    "         A music archive (kv_bgm.kov) takes tracks made by 'kovetool wady\n"
    "         encode' and refuses any file the player would refuse. MUSIC n\n"
    "         plays the entry M01, M02 ... (n as two digits or more), so name\n"
    "         the files M01.wady, M02.wady ...; other names are packed with a\n"
    "         warning.\n"
    "\n"
    "KIND is scripts, graphics, append, jpeg, music, movies or folder. list\n"
    "and extract tell the kind from the archive's header (music and movie\n"
    "archives by their names kv_bgm and kv_anim) unless --kind is given.\n"
    "\n"
    "Folder archives (kv_cv.kov, kv_se.kov ...) stand for a folder of the\n"
    "game. list prints every path with its size, stored size and whether it\n"
    "is compressed (folders end in '/'); extract writes the whole tree into\n"
    "DIR. create takes files (put at the top) and folders (their contents\n"
    "go in, subfolders as folders).\n"
    "  --version N    archive version 1 to 6 (default 6; 1 has no compression)\n"
    "  --compress M   auto (default: where it makes an entry smaller), on, off\n"
    "  --plain        do not scramble\n"
    "  --key HEX      folder archives: the 12-byte key as 24 hex digits\n"
    "                 (default: the engine's)\n"
    "The folder that -o writes into must exist; extract makes DIR itself\n"
    "when it is missing.\n"
    "A damaged index entry (data past the end of the file, a name without\n"
    "its terminator) is named on stderr and skipped; the others are listed\n"
    "or extracted and the exit status is 1.\n"
    "\n"
    "  --scramble     scramble the compiled scripts (script archives)\n"
    "  --key KEY      the scramble key, ten letters A-Z (default: the engine's)\n"
    "  --read-base N  read number of the first script's first line (default 0);\n"
    "                 each script's base is the previous one's plus its line\n"
    "                 count. A negative N gives every script N: its lines always\n"
    "                 count as read.\n";

// Every usage error of list, extract and create goes through here, so it always carries the
// archive help text.
int Usage(const std::string& problem) { return ToolUsage("archive", kHelp, problem); }

// One archive kind other than folder archives: the format used to read its index, the layout used
// to write one, and the extension of extracted entries. The empty extension of append archives is
// replaced per entry type in ContentOf.
struct Kind {
    const char* name;
    ArchiveFormat format;
    ArchiveLayout layout;
    const char* extension;  // of extracted entries (append archives: by type)
};

// Built once, on first use, as a function-local static, so the Kind pointers that KindByName and
// DetectKind hand out stay valid for the rest of the run. DetectKind walks this order, and the
// first kind whose layout digit matches the header wins.
const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"scripts", ScriptArchiveFormat(), ScriptArchiveLayout(false), ".CMP"},
        {"graphics", GraphicsArchiveFormat(), GraphicsArchiveLayout(), ".png"},
        {"append", AppendArchiveFormat(), AppendArchiveLayout(), ""},
        {"jpeg", JpegArchiveFormat(), JpegArchiveLayout(), ".jpg"},
        {"music", UncheckedArchiveFormat(), MusicArchiveLayout(), ".wady"},
        {"movies", UncheckedArchiveFormat(), MovieArchiveLayout(), ".mpg"},
    };
    return kinds;
}

// An exact, case-sensitive match on the name. "folder" is not in the table, so it gives null like
// any unknown name, and callers turn null into an error.
const Kind* KindByName(const std::string& name) {
    for (const Kind& k : Kinds())
        if (name == k.name) return &k;
    return nullptr;
}

// The kind of an existing archive: --kind, else the file name for music
// and movies (their headers are not checked), else the header's digit.
const Kind* DetectKind(const std::string& path, const ToolArgs& args, std::string* error) {
    // An explicit --kind wins over both the file name and the header. An unknown name sets the
    // error and returns null.
    if (args.Has("--kind")) {
        const Kind* k = KindByName(args.Value("--kind"));
        if (!k) *error = "unknown kind '" + args.Value("--kind") + "'";
        return k;
    }
    // Only the last path component counts, upper-cased, and rfind(..., 0) == 0 is a prefix test:
    // "dir/kv_bgm.kov" and "KV_BGM2.KOV" both count as music.
    size_t slash = path.find_last_of('/');
    std::string base = SjisUpperAscii(slash == std::string::npos ? path : path.substr(slash + 1));
    if (base.rfind("KV_BGM", 0) == 0) return KindByName("music");
    if (base.rfind("KV_ANIM", 0) == 0) return KindByName("movies");
    // Only archives not recognised by name get their header read; a file with fewer than
    // kArchiveHeaderSize bytes is an error.
    RandomAccessFile file;
    uint8_t header[kArchiveHeaderSize];
    if (!file.Open(path, error)) return nullptr;
    if (!file.ReadAt(0, header, sizeof header)) {
        *error = path + ": shorter than an archive header";
        return nullptr;
    }
    // A header counts as an archive when bytes 0 and 1 are 'K' and 'V' and byte 3 is the kind's
    // layout digit; byte 2 is not looked at.
    for (const Kind& k : Kinds())
        if (header[0] == 'K' && header[1] == 'V' && header[3] == uint8_t(k.layout.digit)) return &k;
    *error = path + ": cannot tell the kind of archive from its header; give --kind";
    return nullptr;
}

// Damaged index entries are left out of the archive; they are named on
// stderr and make the command's status 1, the healthy entries still count.
std::optional<ResourceArchive> OpenArchive(const std::string& path, const ToolArgs& args, const Kind** kind,
                                           std::string* error) {
    *kind = DetectKind(path, args, error);
    // Detection failed, and DetectKind has already set the error.
    if (!*kind) return std::nullopt;
    // A nullopt here means the index could not be read at all. A readable index with damaged
    // entries still comes back, and those entries are only printed.
    auto archive = ReadArchiveIndex(path, (*kind)->format, error);
    if (archive)
        for (const std::string& damaged : archive->damagedEntries) std::fprintf(stderr, "%s\n", damaged.c_str());
    return archive;
}

// A list or extract that does everything else right still exits 1 when any index entry was skipped
// as damaged.
int DamageStatus(const ResourceArchive& a) { return a.damagedEntries.empty() ? 0 : 1; }

// Entries a lookup can reach (a later entry of the same name and type is
// never found by the engine).
bool Reachable(const ResourceArchive& a, int i) {
    // The entry is reachable when a lookup for its own name finds this very index. The lookup also
    // passes the entry's type when the archive has types, and -1 otherwise. If the lookup returns
    // an earlier index, say 3 for the entry at 7, the entry at 7 is hidden.
    return FindEntry(a, a.names[size_t(i)], a.hasType ? a.types[size_t(i)] : -1) == i;
}

// A given --kind decides on its own, and only "folder" means a folder archive. Without it,
// LooksLikeFolderArchive judges from the path and the arguments.
bool IsFolderKind(const ToolArgs& args, const std::string& path) {
    return args.Has("--kind") ? args.Value("--kind") == "folder" : LooksLikeFolderArchive(path, args);
}

int List(const ToolArgs& args) {
    // positional[0] is the action "list", so the archive is positional[1] and nothing may follow
    // it.
    if (args.positional.size() != 2) return Usage("list takes one ARCHIVE");
    const std::string& path = args.positional[1];
    // Folder archives have their own lister, and none of the code below applies to them.
    if (IsFolderKind(args, path)) return ListFolderArchive(args, path, kHelp);
    const Kind* kind;
    std::string error;
    auto a = OpenArchive(path, args, &kind, &error);
    if (!a) return ToolError(error);
    // Every index entry gets a line, hidden duplicates included, and those are marked at the end
    // of the line.
    for (int i = 0; i < a->EntryCount(); ++i) {
        // Names are stored in Shift-JIS and shown in UTF-8. The name is padded to 24 columns, and
        // the size and offset to 10 each.
        std::printf("%-24s %10u %10u", SjisToUtf8(a->names[size_t(i)]).c_str(), a->sizes[size_t(i)],
                    a->offsets[size_t(i)]);
        // The type column appears only for archives whose entries have types, and the read-base
        // column only where the index holds read bases.
        if (a->hasType) std::printf(" %3u", unsigned(a->types[size_t(i)]));
        if (a->hasReadBase) std::printf(" %10d", a->readBases[size_t(i)]);
        std::printf("%s\n", Reachable(*a, i) ? "" : "  (hidden by an earlier entry)");
    }
    // An error while writing to stdout gives 1. Otherwise the status tells whether any entries
    // were skipped as damaged.
    return std::ferror(stdout) ? 1 : DamageStatus(*a);
}

// How an entry is written out: a Picture is decoded and written as PNG, a Script is read whole and
// unscrambled when needed, and Raw is copied unchanged.
enum class Content { Picture, Script, Raw };

// Graphics and script archives decide by kind alone, and append archives by each entry's type. Any
// other kind is Raw with the kind's extension. In an append archive an unknown type becomes Raw
// .bin.
Content ContentOf(const Kind& kind, const ResourceArchive& a, int i, std::string* extension) {
    *extension = kind.extension;
    if (std::string(kind.name) == "graphics") return Content::Picture;
    if (std::string(kind.name) == "scripts") return Content::Script;
    if (std::string(kind.name) != "append") return Content::Raw;
    switch (a.types[size_t(i)]) {
        case kEntryScript: *extension = ".CMP"; return Content::Script;
        case kEntryPackedImage: *extension = ".png"; return Content::Picture;
        case kEntryVoice: *extension = ".ogg"; return Content::Raw;
        default: *extension = ".bin"; return Content::Raw;
    }
}

bool ExtractEntry(const Kind& kind, const ResourceArchive& a, int i, const std::string& key, const std::string& dir,
                  std::string* error) {
    std::string extension;
    const Content content = ContentOf(kind, a, i, &extension);
    const std::string name = SjisToUtf8(a.names[size_t(i)]);
    // Entry names come from the archive: they must not leave DIR.
    const std::string out = dir + "/" + SafeFileName(name) + extension;
    // Names the entry in picture decoding errors as "archive: name".
    const std::string shown = a.path + ": " + name;
    if (content == Content::Raw) {
        // The output file is committed only when creating it and copying the entry both succeed;
        // the && chain stops at the first failure.
        OutputFile file;
        return file.CreateReplacing(out, error) && CopyEntryTo(a, i, file, error) && file.Commit(error);
    }
    std::vector<uint8_t> data;
    if (!ReadEntry(a, i, &data, error)) return false;
    if (content == Content::Script) {
        // Only a scrambled archive is unscrambled, with the --key value or the default key, so the
        // written .CMP is always plain.
        if (a.scrambled) UnscrambleScriptEntry(data.data(), data.size(), key);
        if (!WriteFileAtomic(out, data.data(), data.size())) {
            *error = out + ": cannot be written";
            return false;
        }
        return true;
    }
    // A packed picture that fails to decode or encode fails only this entry; Extract reports it
    // and goes on.
    DecodedImage img;
    return DecodePackedImage(data.data(), data.size(), shown, &img, error) &&
           EncodePng(out, img.w, img.h, img.pixels.data(), size_t(img.w), true, error);
}

int Extract(const ToolArgs& args) {
    if (args.positional.size() < 2) return Usage("extract takes an ARCHIVE");
    if (!args.Has("-o")) return Usage("extract needs -o DIR");
    // A folder archive is always extracted as a whole tree, so NAMEs are refused.
    if (IsFolderKind(args, args.positional[1])) {
        if (args.positional.size() != 2) return Usage("extract takes no NAMEs for folder archives");
        return ExtractFolderArchive(args, args.positional[1], args.Value("-o"), kHelp);
    }
    std::string key, error;
    // The key is checked before the archive is opened, so a bad --key is a usage error even when
    // the archive is not scrambled.
    if (!ScrambleKeyOption(args, &key, &error)) return Usage(error);
    const std::string& path = args.positional[1];
    const std::string dir = args.Value("-o");
    const Kind* kind;
    auto a = OpenArchive(path, args, &kind, &error);
    if (!a) return ToolError(error);
    // This runs only after the archive has opened, so a missing or unreadable archive leaves no
    // new DIR behind.
    if (!PrepareOutputFolder(dir, &error)) return ToolError(error);

    std::vector<int> chosen;
    // The status starts at 1 when entries were skipped as damaged, and it stays 1 even if every
    // chosen entry extracts.
    int status = DamageStatus(*a);
    // With no NAMEs, every reachable entry is chosen; hidden duplicates are left out, as the
    // engine never reads them.
    if (args.positional.size() == 2) {
        for (int i = 0; i < a->EntryCount(); ++i)
            if (Reachable(*a, i)) chosen.push_back(i);
    } else {
        for (size_t k = 2; k < args.positional.size(); ++k) {
            // A NAME is converted to Shift-JIS and its ASCII letters upper-cased before comparing,
            // so "m01" matches a stored "M01".
            const std::string wanted = SjisUpperAscii(Utf8ToSjis(args.positional[k]));
            bool found = false;
            // In an append archive, entries with the same name but different types are all
            // reachable, so one NAME can choose several entries.
            for (int i = 0; i < a->EntryCount(); ++i)
                if (a->names[size_t(i)] == wanted && Reachable(*a, i)) {
                    chosen.push_back(i);
                    found = true;
                }
            // An unmatched NAME is reported and sets status 1, but the other NAMEs are still
            // extracted.
            if (!found) {
                std::fprintf(stderr, "%s: no entry named %s\n", path.c_str(), args.positional[k].c_str());
                status = 1;
            }
        }
    }
    // An entry that fails is reported, and the rest are still extracted.
    for (int i : chosen) {
        if (!ExtractEntry(*kind, *a, i, key, dir, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = 1;
        }
    }
    return status;
}

// MUSIC n (n >= 1; MUSIC 0 stops the music) plays the entry named "M"
// and n as two digits or more: M01, M02 ... M99, M100.
bool IsMusicTrackName(const std::string& name) {
    // M01, M05, M99 and M100 pass. M1 fails for being too short, M00 for being excluded, M001 and
    // M010 for their leading zero past two digits, and M1A for its letter.
    if (name.size() < 3 || name[0] != 'M') return false;
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    if (name == "M00") return false;
    // With three characters the zero is required, as in M05; with more, the first digit must not
    // be zero.
    return name.size() == 3 || name[1] != '0';  // no leading zero past two digits
}

// A music entry must be a track the player takes; a name that no MUSIC
// command reaches is packed, with a warning.
bool CheckMusicTrack(const std::string& path, const std::string& name, std::string* error) {
    RandomAccessFile file;
    // Zero-filled, so a file shorter than the header leaves zeros after its own bytes.
    // ParseWadyHeader is given the real file size to judge it.
    uint8_t header[kWadyHeaderSize] = {};
    if (!file.Open(path, error)) return false;
    // At most the file's size is read. A failed read is reported as "cannot be read", and a
    // rejected header with the parser's own message.
    const bool whole = file.ReadAt(0, header, std::min<uint64_t>(sizeof header, file.Size()));
    if (!whole || !ParseWadyHeader(header, file.Size(), error)) {
        *error = path + ": not a music track: " + (whole ? *error : "cannot be read") +
                 " ('kovetool wady encode' makes one from a WAV file)";
        return false;
    }
    // The name is checked in the upper-cased form it is checked in, so m01.wady passes as M01.
    const std::string stored = SjisUpperAscii(name);
    // A name no MUSIC command reaches gives only a warning; the track is still packed.
    if (!IsMusicTrackName(stored))
        std::fprintf(stderr, "%s: entry %s is played by no MUSIC command (name tracks M01, M02 ...)\n", path.c_str(),
                     SjisToUtf8(stored).c_str());
    return true;
}

// One input file as an archive entry of the kind.
bool InputFor(const Kind& kind, const std::string& path, int64_t* readBase, ArchiveInput* in, std::string* error) {
    const std::string k = kind.name;
    const std::string ext = FileExtension(path);
    // Script entries return before the EntryNameForFile line below, so that line never names them.
    if (k == "scripts" || (k == "append" && ext == ".cmp")) {
        uint16_t lines = 0;
        if (!ReadCompiledScriptFile(path, in, &lines, error)) return false;
        in->type = kEntryScript;
        // The entry gets the running base, and the base then grows by the script's line count.
        // With --read-base 100 and scripts of 40 and 25 lines, the bases are 100 and 140, and the
        // next is 165. A negative base never grows, so every script gets it.
        in->readBase = int32_t(*readBase);
        if (*readBase >= 0) *readBase += lines;
        // The check comes after adding, in int64, so the sum cannot overflow. The script refused
        // is the one whose lines push the next base past INT32_MAX.
        if (*readBase > INT32_MAX) {
            *error = path + ": read numbers pass 2^31";
            return false;
        }
        return true;
    }
    in->name = EntryNameForFile(path);
    // A music track is checked, then stored by its path; its data is not read here.
    if (k == "music") {
        if (!CheckMusicTrack(path, in->name, error)) return false;
        in->sourcePath = path;
        return true;
    }
    // Movies and append .ogg voices are stored by path, with only their existence checked.
    if (k == "movies" || (k == "append" && ext == ".ogg")) {
        if (!FileExists(path)) {
            *error = path + ": cannot be read";
            return false;
        }
        in->sourcePath = path;
        in->type = kEntryVoice;  // used by append archives only
        return true;
    }
    // Everything else is read whole into memory: JPEG entries, and the pictures of graphics and
    // append archives.
    auto data = ReadWholeFile(path);
    if (!data) {
        *error = path + ": cannot be read";
        return false;
    }
    const ImageFileType type = DetectImageFileType(data->data(), data->size());
    // A JPEG archive stores its files unchanged, so only JPEG data is taken.
    if (k == "jpeg") {
        if (type != ImageFileType::Jpeg) {
            *error = path + ": not a JPEG file (the JPEG archive holds JPEG files as they are)";
            return false;
        }
        in->data = std::move(*data);
        return true;
    }
    // graphics and append: a picture to pack, or an entry packed before.
    in->type = kEntryPackedImage;
    // A recognised image format is packed. Anything else is taken as it is only when
    // PackedPictureProblem finds no problem with it.
    if (type != ImageFileType::Unknown) return PackPicture(*data, path, {}, &in->data, error);
    const std::string problem = PackedPictureProblem(*data);
    if (problem.empty()) {
        in->data = std::move(*data);
        return true;
    }
    *error = k == "append" ? path + ": not a picture, a packed picture, a .CMP script or an .ogg voice"
                           : path + ": not a picture or a packed picture (" + problem + ")";
    return false;
}

int Create(const ToolArgs& args) {
    // The folder branch comes first, so its own options never reach the check below.
    if (!args.Has("--kind")) return Usage("create needs --kind");
    if (args.Value("--kind") == "folder") {
        if (!args.Has("-o")) return Usage("create needs -o ARCHIVE");
        return CreateFolderArchive(args, args.Value("-o"), kHelp);
    }
    if (args.Has("--version") || args.Has("--compress") || args.Has("--plain"))
        return Usage("--version, --compress and --plain are for folder archives");
    const Kind* kind = KindByName(args.Value("--kind"));
    if (!kind) return Usage("unknown kind '" + args.Value("--kind") + "'");
    if (!args.Has("-o")) return Usage("create needs -o ARCHIVE");
    std::string key, error;
    if (!ScrambleKeyOption(args, &key, &error)) return Usage(error);
    const bool scramble = args.Has("--scramble");
    // The check compares the kind's name, so --kind append with --scramble is refused too.
    if (scramble && std::string(kind->name) != "scripts") return Usage("--scramble is for script archives");
    int64_t readBase = 0;
    if (args.Has("--read-base")) {
        const std::string v = args.Value("--read-base");
        char* end = nullptr;
        // The whole value must be a decimal number in int32 range, so "12x" and "" are refused. A
        // value that strtoll clamps to the long long limits still fails the range test.
        long long n = std::strtoll(v.c_str(), &end, 10);
        if (v.empty() || *end || n > INT32_MAX || n < INT32_MIN) return Usage("--read-base needs a number");
        readBase = n;
    }
    const std::string out = args.Value("-o");
    // The folder that -o writes into must already exist; create does not make it, unlike extract.
    if (!OutputFolderExists(out, &error)) return ToolError(error);
    std::vector<ArchiveInput> entries;
    // positional[0] is "create". Every file is converted before anything is written, so the first
    // failing file ends the command and no archive is written.
    for (size_t k = 1; k < args.positional.size(); ++k) {
        ArchiveInput in;
        if (!InputFor(*kind, args.positional[k], &readBase, &in, &error)) return ToolError(error);
        entries.push_back(std::move(in));
    }
    ArchiveLayout layout = kind->layout;
    // With --scramble, the kind's layout is replaced by the scrambled script layout. The key is
    // set on the layout for every kind.
    if (scramble) layout = ScriptArchiveLayout(true);
    layout.key = key;
    if (!WriteArchive(out, layout, entries, &error)) return ToolError(error);
    return 0;
}

}  // namespace

int RunArchiveCommand(const std::vector<std::string>& argv) {
    ToolArgs args;
    const int status =
        StartCommand("archive", kHelp, argv, {"-o", "--kind", "--key", "--read-base", "--version", "--compress"},
                     {"--scramble", "--plain"}, &args);
    // StartCommand returns a status of 0 or more when it has already finished, and that status is
    // returned as it is. The option lists name -o, --kind, --key, --read-base, --version and
    // --compress as taking values, and --scramble and --plain as flags.
    if (status >= 0) return status;
    if (args.positional.empty()) return Usage("give an action: list, extract or create");
    const std::string& sub = args.positional[0];
    if (sub == "list") return List(args);
    if (sub == "extract") return Extract(args);
    if (sub == "create") return Create(args);
    return Usage("unknown action '" + sub + "' (list, extract or create)");
}

}  // namespace kove
