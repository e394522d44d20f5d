/*
 * Reads the engine configuration in a fixed order. ReadEngineConfiguration consults the maker key
 * to choose the game folder, then reads up to 4096 bytes of the config file. ParseConfigFile
 * decodes those bytes through the shared field table and then applies the file's rules, which must
 * come second because they rewrite decoded entries. After the game size is checked, the game's own
 * registry key fills the per-player values and bank G. Only then is the result moved into
 * engine.st.config. Warnings are gathered throughout, and each note about the file is prefixed
 * with its path.
 */
#include "main/config.h"

#include <algorithm>
#include <fstream>

#include "main/config_layout.h"
#include "main/engine.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "script/variables.h"

namespace kove {

// The static empty string gives a reference that stays valid after the call for every n outside
// 0..13.
const std::string& ConfigValues::Str(int n) const {
    static const std::string empty;
    return n >= 0 && n < kStringCount ? strings[static_cast<size_t>(n)] : empty;
}

// Every k other than 0, 1 and 2 yields y2, including negative values and values above 3.
int& ScreenRegion::Coord(int k) {
    switch (k) {
    case 0: return x1;
    case 1: return y1;
    case 2: return x2;
    default: return y2;
    }
}

namespace {

// The lowest and highest flat variable numbers a script may write (V0 is
// excluded: 0 marks an option as unused).
constexpr int kFirstWritableVariable = 1;
constexpr int kLastWritableVariable = 55099;

// A null list drops the note, so callers that want no warnings may pass nullptr.
void Note(std::vector<std::string>* warnings, std::string text) {
    if (warnings) warnings->push_back(std::move(text));
}

// No bounds check is made; n must lie in 0..314.
int& Entry(ConfigState& c, int n) { return c.values.ints[static_cast<size_t>(n)]; }

// Fills the state from the table.
void DecodeFields(const ConfigFileBytes& file, ConfigState& c) {
    // Each element of each field goes either to a text slot, to a named member through intSlot, or
    // to the flat entries at value + n * components + k. For example, a field with value 100 and
    // four components puts element 2, component 1 at entry 109.
    for (const ConfigField& f : ConfigFields()) {
        int components = ConfigComponents(f);
        for (int n = 0; n < f.count; ++n) {
            ConfigElement e = ReadConfigElement(file, f, n);
            int index = f.index + n;
            if (f.type == ConfigFieldType::Text) {
                *f.textSlot(c, index) = std::move(e.text);
                continue;
            }
            for (int k = 0; k < components; ++k) {
                // U32 values (colours) keep their 32 bits in an int.
                int v = static_cast<int>(static_cast<uint32_t>(e.numbers[static_cast<size_t>(k)]));
                if (f.value >= 0) Entry(c, f.value + n * components + k) = v;
                else *f.intSlot(c, index, k) = v;
            }
        }
    }
}

// [columns] = [area width] / [advance] - 1 and [rows] = ([area height] - 10)
// / [line height], for one text layout whose entries start at `first`
// (advance, line height, columns, rows) with the area size at `area`. A
// zero or negative advance or line height keeps the stored grid.
void ComputeTextGrid(ConfigState& c, int first, int area, const char* what, std::vector<std::string>* warnings) {
    // Integer division truncates. For example, a width of 600 with an advance of 24 gives 24
    // columns, and a height of 130 with a line height of 30 gives (130 - 10) / 30 = 4 rows.
    int advance = Entry(c, first), lineHeight = Entry(c, first + 1);
    if (advance > 0) Entry(c, first + 2) = Entry(c, area) / advance - 1;
    else Note(warnings, std::string(what) + ": character advance is " + std::to_string(advance) +
                            "; the stored column count is kept");
    if (lineHeight > 0) Entry(c, first + 3) = (Entry(c, area + 1) - 10) / lineHeight;
    else Note(warnings, std::string(what) + ": line height is " + std::to_string(lineHeight) +
                            "; the stored row count is kept");
}

// Regions outside the ranges named here keep the state they were decoded with.
void ApplyRegionRules(ConfigState& c, std::vector<std::string>* warnings) {
    auto presentIfPositive = [&](int first, int last) {
        for (int r = first; r <= last; ++r) {
            ScreenRegion& region = c.regions[static_cast<size_t>(r)];
            region.state = region.Positive() ? 1 : 0;
        }
    };
    presentIfPositive(0, 31);
    presentIfPositive(64, 88);
    presentIfPositive(228, 232);
    // Voice-name switches: a region and its prefix need each other.
    for (size_t n = 0; n < c.voicePrefixes.size(); ++n) {
        // The sixteen prefixes map to regions 32..47 in order.
        ScreenRegion& region = c.regions[32 + n];
        bool used = region.Positive() && !c.voicePrefixes[n].empty();
        region.state = used ? 1 : 0;
        // An unused prefix is cleared, so a prefix without a positive region is dropped.
        c.voicePrefixes[n] = used ? SjisUpperAscii(c.voicePrefixes[n]) : std::string();
    }
    // Options: four regions each, present only with a variable to mirror.
    for (size_t n = 0; n < c.optionVariables.size(); ++n) {
        int& var = c.optionVariables[n];
        // Zero means unused. A number outside 1..55099 is reset to 0, which also turns off the
        // option's four regions in the loop below.
        if (var != 0 && (var < kFirstWritableVariable || var > kLastWritableVariable)) {
            Note(warnings, "option " + std::to_string(n) + ": variable number " + std::to_string(var) +
                               " is not a writable variable; the option is unused");
            var = 0;
        }
        for (size_t m = 0; m < 4; ++m) {
            // Option n owns regions 48 + 4n through 51 + 4n; option 3, for example, owns 60..63.
            ScreenRegion& region = c.regions[48 + 4 * n + m];
            region.state = var != 0 && region.Positive() ? 1 : 0;
        }
    }
}

void ApplyFileRules(ConfigState& c, std::vector<std::string>* warnings) {
    using namespace cfgval;
    // The current names start as the defaults; ApplyRegistrySettings may later replace them with
    // NAME1..NAME4.
    for (int n = 0; n < 4; ++n)
        c.values.strings[static_cast<size_t>(CharacterName(n))] = c.values.strings[static_cast<size_t>(DefaultName(n))];

    static constexpr int kSizes[4][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}};
    // A code outside 0..3 keeps the width and height stored in the file. This must run before the
    // scaling below, which reads gameWidth and gameHeight.
    if (c.resolutionCode >= 0 && c.resolutionCode < 4) {
        c.gameWidth = kSizes[c.resolutionCode][0];
        c.gameHeight = kSizes[c.resolutionCode][1];
    }

    // The base line is converted from percent to pixels with truncation: 80 on a 480-high screen
    // gives 384.
    Entry(c, kSpriteBaseLine) = Entry(c, kSpriteBaseLine) * c.gameHeight / 100;
    // The layout x values are scaled only when the switch is exactly 1.
    if (Entry(c, kSpriteLayoutPercent) == 1)
        for (int n = 0; n < kSpriteLayoutCount; ++n)
            Entry(c, SpriteLayoutX(n)) = Entry(c, SpriteLayoutX(n)) * c.gameWidth / 100;
    for (int n = kReservedNonZero; n < kReservedNonZero + kReservedNonZeroCount; ++n)
        if (Entry(c, n) == 0) Entry(c, n) = 256;
    if (Entry(c, kSaveColumns) == 0) Entry(c, kSaveColumns) = 2;
    if (Entry(c, kSaveRows) == 0) Entry(c, kSaveRows) = 5;
    if (Entry(c, kDefaultAutoSpeed) == 0) Entry(c, kDefaultAutoSpeed) = 127;
    if (Entry(c, kDefaultTextSpeed) == 0) Entry(c, kDefaultTextSpeed) = 100;
    Entry(c, kClickWaitPingPongCopy) = Entry(c, kClickWaitPingPong);
    Entry(c, kSaveTimeFontSize) = Entry(c, kSaveDateFontSize);

    // A ruby size of 0 means 10 with a rise of 7; any other size also becomes the rise.
    if (c.rubySize == 0) {
        c.rubySize = 10;
        c.rubyRise = 7;
    } else {
        c.rubyRise = c.rubySize;
    }

    // The grid is recomputed only when the auto-grid switch is exactly 1; otherwise the stored
    // columns and rows stay.
    if (Entry(c, kAutoGrid) == 1) {
        ComputeTextGrid(c, kWindowAdvance, kWindowTextWidth, "text window", warnings);
        ComputeTextGrid(c, kFullScreenAdvance, kFullScreenTextWidth, "full-screen text", warnings);
    }

    ApplyRegionRules(c, warnings);

    // The heart glyph is drawn by the glyph cache itself (text/glyph_cache.h);
    // no picture is loaded for it.
    if (Entry(c, kHeartBitmap) != 0) Entry(c, kHeartPicture) = -1;
    Entry(c, kClearedOnRead) = 0;

    // The key falls back to the game name before the prefix is added, so a key name Foo becomes
    // Software\Foo. The section falls back to the caption.
    if (c.registryKey.empty()) c.registryKey = c.gameName;
    c.registryKey = "Software\\" + c.registryKey;
    if (c.registrySection.empty()) c.registrySection = c.caption;
}

// A short file still succeeds: out shrinks to the bytes actually read. Only a failed open or a bad
// stream returns false.
bool ReadFilePrefix(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(kConfigFileSize, 0);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(kConfigFileSize));
    if (in.bad()) return false;
    out.resize(static_cast<size_t>(in.gcount()));
    return true;
}

}  // namespace

// Input beyond 4096 bytes is ignored, and the value-initialised buffer leaves any shortfall as
// zeros. An empty span therefore decodes as all zeros.
ConfigState ParseConfigFile(std::span<const uint8_t> bytes, std::vector<std::string>* warnings) {
    ConfigFileBytes file{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), kConfigFileSize), file.begin());
    ConfigState c;
    DecodeFields(file, c);
    ApplyFileRules(c, warnings);
    return c;
}

std::string CheckGameSize(const ConfigState& config, const std::string& fileName) {
    auto bad = [](int side) { return side < 1 || side > kMaxGameSide; };
    // Both sides must lie in 1..kMaxGameSide; otherwise the message names the file and both sides.
    if (!bad(config.gameWidth) && !bad(config.gameHeight)) return {};
    return fileName + ": the game size " + std::to_string(config.gameWidth) + "x" +
           std::to_string(config.gameHeight) + " cannot be shown (each side must be 1.." +
           std::to_string(kMaxGameSide) + ")";
}

std::string ResolveGameFolder(const std::string& gameDir, const Registry& maker, const std::string& autoFolderName,
                              std::vector<std::string>* warnings) {
    // A missing or empty value keeps gameDir without a warning.
    std::string value = maker.ReadString(kMakerRegistrySection, "GAME_SET_DIR", "");
    if (value.empty()) return gameDir;
    static const std::string kAuto = "\x8E\xA9\x93\xAE";  // "自動" in Shift-JIS
    std::string folder = value == kAuto ? autoFolderName : SjisToUtf8(value);
    // Backslashes become slashes, so a folder written in the Windows style resolves on this
    // platform.
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // A leading slash makes the folder absolute. Otherwise it is joined to gameDir, or to "." when
    // gameDir is empty.
    std::string target = !folder.empty() && folder[0] == '/' ? folder : JoinPath(gameDir.empty() ? "." : gameDir, folder);
    if (DirectoryExists(target)) return target;
    Note(warnings, "GAME_SET_DIR names " + target + ", which is not a folder; staying in " +
                       (gameDir.empty() ? std::string(".") : gameDir));
    return gameDir;
}

void ApplyRegistrySettings(ConfigState& c, VariableBanks& vars, const Registry& reg) {
    const std::string& sec = c.registrySection;
    using namespace cfgval;
    auto& G = vars.G;
    const ConfigValues& v = c.values;

    c.alternateDataDirectory = reg.ReadString(sec, "CDDir", "");
    c.screenMode = reg.ReadInt(sec, "CFG_SCR", v.Int(kDefaultScreenMode));
    // Only modes 0..2 are accepted.
    if (c.screenMode < 0 || c.screenMode > 2) c.screenMode = 0;  // an unknown mode starts windowed
    G[gvar::kSoundInBackground] = reg.ReadInt(sec, "SOUND_GLOBAL", v.Int(kDefaultSoundInBackground));
    c.fullScreenWidth = reg.ReadInt(sec, "FS_X", 0);
    c.fullScreenHeight = reg.ReadInt(sec, "FS_Y", 0);
    // A size outside 0..kMaxGameSide resets to 0, leaving the choice to the engine.
    if (c.fullScreenWidth < 0 || c.fullScreenWidth > kMaxGameSide) c.fullScreenWidth = 0;
    if (c.fullScreenHeight < 0 || c.fullScreenHeight > kMaxGameSide) c.fullScreenHeight = 0;
    G[gvar::kRightClick] = v.Int(kDefaultRightClick);
    G[gvar::kVoiceContinues] = v.Int(kDefaultVoiceContinues);
    G[gvar::kReadTextColour] = v.Int(kDefaultReadTextColour);
    G[gvar::kSkipAfterChoice] = v.Int(kDefaultSkipAfterChoice);
    G[gvar::kWheelBacklog] = v.Int(kDefaultWheelBacklog);
    c.fontPrimitive = reg.ReadInt(sec, "FONT_PRIMITIVE", 0);

    // S6 is cleared first and set from namesChanged after all four names have been compared.
    vars.S[svar::kNamesChanged] = 0;
    c.namesChanged = 0;
    for (int n = 0; n < 4; ++n) {
        const std::string& def = c.values.strings[static_cast<size_t>(DefaultName(n))];
        std::string name = reg.ReadString(sec, "NAME" + std::to_string(n + 1), def);
        if (name != def) c.namesChanged = 1;
        c.values.strings[static_cast<size_t>(CharacterName(n))] = std::move(name);
    }
    vars.S[svar::kNamesChanged] = c.namesChanged;

    // A negative ANIM_SAFE is raised to 0.
    c.animSafe = std::max(0, reg.ReadInt(sec, "ANIM_SAFE", 10));
    c.animType = reg.ReadInt(sec, "ANIM_TYPE", 0);
    c.fontName = reg.ReadString(sec, "FONT_NAME", "");
    c.fontBold = reg.ReadInt(sec, "FONT_BOLD", 0);
    c.fontAdjust = reg.ReadInt(sec, "FONT_ADJ", 0);
    c.fontYAdjust = reg.ReadInt(sec, "FONT_Y_ADJ", 0);

    // The glyph cell is the font size + 22 high and its size is stored in
    // a byte of the glyph cache, so the size stays within 1..233.
    int64_t size = static_cast<int64_t>(v.Int(kFontSize)) + c.fontAdjust;
    c.fontSize = static_cast<int>(std::clamp<int64_t>(size, 1, 233));

    G[gvar::kWindowOpacity] = v.Int(kDefaultWindowOpacity);
    G[gvar::kWindowRed] = v.Int(kDefaultWindowRed);
    G[gvar::kWindowGreen] = v.Int(kDefaultWindowGreen);
    G[gvar::kWindowBlue] = v.Int(kDefaultWindowBlue);
    G[gvar::kAutoSpeed] = v.Int(kDefaultAutoSpeed);
    G[gvar::kTextSpeed] = v.Int(kDefaultTextSpeed);
    G[gvar::kSkipMode] = v.Int(kDefaultSkipMode);
}

ConfigReadResult ReadEngineConfiguration(Engine& engine, const std::string& gameDir, const ConfigReadOptions& options) {
    ConfigReadResult result;
    Registry maker;
    // An unreadable maker key only adds a warning; GAME_SET_DIR then reads as empty and gameDir is
    // kept.
    if (!maker.Open(kMakerRegistryKey, options.registryDirectory))
        result.warnings.push_back(maker.Path() + ": cannot be read; its values take their defaults");
    std::string dir = ResolveGameFolder(gameDir, maker, options.autoFolderName, &result.warnings);

    std::optional<std::string> path = ResolveGamePath(dir, kConfigFileName);
    std::vector<uint8_t> bytes;
    if (!path || !ReadFilePrefix(*path, bytes)) {
        // A missing or unreadable file is the one case that sets missing.
        result.missing = true;
        result.message = JoinPath(dir.empty() ? "." : dir, kConfigFileName) + ": not found";
        return result;
    }

    std::vector<std::string> notes;
    ConfigState config = ParseConfigFile(bytes, &notes);
    for (auto& w : notes) result.warnings.push_back(*path + ": " + w);
    if (bytes.size() < kConfigFileSize)
        result.warnings.push_back(*path + ": " + std::to_string(bytes.size()) +
                                  " bytes, shorter than 4096; the rest reads as 0");
    result.message = CheckGameSize(config, *path);
    // On an unusable size the result is neither ok nor missing, and engine.st.config is left
    // untouched.
    if (!result.message.empty()) return result;

    // The folder is stored before the move so that it travels with the configuration.
    config.gameDirectory = dir;
    // A registry key that cannot be opened is only a warning; ApplyRegistrySettings then gives
    // every value its default.
    if (!config.registry.Open(config.registryKey, options.registryDirectory))
        result.warnings.push_back(config.registry.Path() + ": cannot be read; its values take their defaults");
    ApplyRegistrySettings(config, engine.st.vars, config.registry);
    // The engine's configuration is replaced only on this path, after every check has passed.
    engine.st.config = std::move(config);
    result.ok = true;
    return result;
}

bool WriteRegistryInt(ConfigState& config, const std::string& name, int value) {
    // Writes always go to the configured section of the key opened during reading.
    return config.registry.WriteInt(config.registrySection, name, value);
}

bool WriteRegistryString(ConfigState& config, const std::string& name, const std::string& valueSjis) {
    return config.registry.WriteString(config.registrySection, name, valueSjis);
}

}  // namespace kove
