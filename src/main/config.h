// The engine configuration: the fixed-layout file _CONFIG.KOV of the game
// (screen size, caption, registry key, fonts, the geometry of every window,
// button and screen, default settings) and the per-player values kept in
// the registry.
//
// The file's layout is written once, as the field table of config_layout.h;
// the engine reader here, `kovetool config dump` and `kovetool config build`
// all walk that table.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace kove {

struct Engine;
struct VariableBanks;

inline constexpr size_t kConfigFileSize = 4096;
inline constexpr const char* kConfigFileName = "_CONFIG.KOV";
// The largest back buffer the engine accepts, per side.
inline constexpr int kMaxGameSide = 16384;
inline constexpr int kRegionCount = 300;
// The folder that the GAME_SET_DIR value "自動" stands for, relative to the
// folder the player was started in. Each game build may set its own (the
// game's title); ConfigReadOptions::autoFolderName overrides it.
inline constexpr const char* kAutoGameFolderName = "kove";
// The maker key and section that hold GAME_SET_DIR.
inline constexpr const char* kMakerRegistryKey = "Software\\Fernquarry";
inline constexpr const char* kMakerRegistrySection = "KOVE";

// The 315 numbered configuration entries. 0..13 are strings (0..3 the
// current character names, 9 the TITLE text, 10..13 the default names;
// 0..9 are saved with each game), 14..314 ints. Entries not filled from
// the file are 0.
struct ConfigValues {
    static constexpr int kCount = 315;
    static constexpr int kStringCount = 14;

    std::array<std::string, kStringCount> strings;
    std::array<int, kCount> ints{};  // 0..13 unused

    // Entry n as an int: 0 for the string entries and for n outside 0..314.
    int Int(int n) const { return n >= kStringCount && n < kCount ? ints[static_cast<size_t>(n)] : 0; }
    // Entry n as a string: empty for the int entries and for n outside 0..13.
    const std::string& Str(int n) const;
};

// One rectangle of the screen-region table (x2, y2 exclusive) with its
// state: 0 absent, 1 present (button), 2 and 3 sliders with minus/plus
// buttons (set by the configuration screen).
struct ScreenRegion {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int state = 0;

    // Coordinate k (0 x1, 1 y1, 2 x2, 3 y2).
    int& Coord(int k);
    // True when all four coordinates are positive: the rule for a region
    // placed by the configuration file.
    bool Positive() const { return x1 > 0 && y1 > 0 && x2 > 0 && y2 > 0; }
};

// Placement of the face picture beside the text (the sprite subsystem
// reads it).
struct FaceLayout {
    int alignX = 0;  // horizontal alignment mode 0..2
    int alignY = 0;  // vertical alignment mode 0..2
    int baseX = 0;   // signed
    int baseY = 0;   // signed
    int indent = 0;  // 1: the message text starts right of the face
};

struct ConfigState {
    ConfigValues values;

    // Identity. registryKey is "Software\" + the key name of the file (the
    // game name when that is empty); registrySection is the file's section
    // name (the caption when that is empty). All Shift-JIS.
    std::string gameName;
    std::string caption;
    std::string registryKey;
    std::string registrySection;

    // Screen. resolutionCode as stored (0..3 pick a standard size and
    // override the stored width and height).
    int gameWidth = 0;
    int gameHeight = 0;
    int resolutionCode = 0;

    std::array<int, 32> musicLoopStarts{};  // loop start of track n + 1
    FaceLayout faceLayout;
    // Ruby glyphs of the message text: size and rise (10 and 7 when the
    // file has 0).
    int rubySize = 0;
    int rubyRise = 0;

    // Screen regions of the menus and the configuration screen.
    std::array<ScreenRegion, kRegionCount> regions{};
    // Voice-name prefixes (upper-cased, Shift-JIS; empty when unused).
    std::array<std::string, 16> voicePrefixes;
    // Flat variable numbers mirrored by the four configuration options; 0
    // when unused.
    std::array<int, 4> optionVariables{};
    // Configuration-screen slider buttons, geometry A: minus x, y, plus x, y
    // (offsets from the region's corner), button width, height.
    std::array<int, 6> sliderGeometryA{};
    int rightClickAction = 0;       // action 3: 0 config screen, 1 panic, 2 auto mode
    int muteDisplayValue = 0;       // a mute setting equal to it is drawn selected
    int extendedVolume = 0;         // extended volume layout switch
    int quickButtonHoverLimit = 0;  // 0: no hover growth

    // Registry values (the per-player part).
    std::string alternateDataDirectory;  // CDDir
    int screenMode = 0;                  // CFG_SCR: 0 windowed, 1 full screen, 2 maximised
    int fullScreenWidth = 0;             // FS_X (0: the engine chooses)
    int fullScreenHeight = 0;            // FS_Y
    int fontPrimitive = 0;               // FONT_PRIMITIVE
    int animSafe = 10;                   // ANIM_SAFE, units of 10 ms
    int animType = 0;                    // ANIM_TYPE
    std::string fontName;                // FONT_NAME (empty: the default font)
    int fontBold = 0;                    // FONT_BOLD
    int fontAdjust = 0;                  // FONT_ADJ
    int fontYAdjust = 0;                 // FONT_Y_ADJ
    // The base font size of the file plus FONT_ADJ (at least 1).
    int fontSize = 0;
    // 1 when a registry name NAME1..NAME4 differs from its default.
    int namesChanged = 0;

    // The opened game key; other subsystems write CFG_SCR, SOUND_GLOBAL,
    // NAME1..4, FONT_* and LATEST_SAVE through it (see WriteRegistryInt).
    Registry registry;
    // The folder the game runs from after the GAME_SET_DIR switch.
    std::string gameDirectory;
};

// Decodes up to 4096 bytes of _CONFIG.KOV (bytes past the end read as 0)
// and applies the file's rules: the resolution code, the scaled sprite
// values, the zero replacements, the computed text grid, the region
// states, the registry key and section fallbacks. Notes about the file
// (what was ignored and why) are appended to warnings when given.
ConfigState ParseConfigFile(std::span<const uint8_t> bytes, std::vector<std::string>* warnings = nullptr);

// Empty when the game size is usable, else why not (names `fileName`).
std::string CheckGameSize(const ConfigState& config, const std::string& fileName);

// The folder the game runs from: gameDir, or the folder GAME_SET_DIR of
// the maker key names (relative to gameDir, or absolute). "自動" stands for
// autoFolderName. A folder that does not exist leaves gameDir (with a note
// in warnings).
std::string ResolveGameFolder(const std::string& gameDir, const Registry& maker,
                              const std::string& autoFolderName,
                              std::vector<std::string>* warnings = nullptr);

// Reads the game key's values (CDDir, CFG_SCR, SOUND_GLOBAL, FS_X, FS_Y,
// FONT_PRIMITIVE, NAME1..4, ANIM_SAFE, ANIM_TYPE, FONT_*) in that order,
// with the configured defaults, and copies the configured setting defaults
// into bank G; S6 = the names-changed flag. `registry` may be closed: every
// value then takes its default.
void ApplyRegistrySettings(ConfigState& config, VariableBanks& vars, const Registry& registry);

struct ConfigReadOptions {
    // Folder of the registry files; empty means the default
    // ($XDG_CONFIG_HOME/kove).
    std::string registryDirectory;
    std::string autoFolderName = kAutoGameFolderName;
};

struct ConfigReadResult {
    bool ok = false;
    bool missing = false;  // no _CONFIG.KOV in the game folder
    std::string message;   // why not ok (UTF-8, names the file)
    std::vector<std::string> warnings;
};

// The start of everything: picks the game folder (GAME_SET_DIR), reads
// _CONFIG.KOV into engine.st.config, opens the game's registry key and
// reads its values. Not ok when the file is missing or its game size is
// unusable.
ConfigReadResult ReadEngineConfiguration(Engine& engine, const std::string& gameDir,
                                         const ConfigReadOptions& options = {});

// Writes a value of the game key (section = the configured section).
// False when the key is not open or the file cannot be written.
bool WriteRegistryInt(ConfigState& config, const std::string& name, int value);
bool WriteRegistryString(ConfigState& config, const std::string& name, const std::string& valueSjis);

}  // namespace kove
