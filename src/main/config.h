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
// the file are 0. cfgval below names them.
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

// The configuration entries by number. Families of entries have the number
// of element 0 and a function for element n; a rectangle takes four
// entries (x1, y1, x2, y2) from its number.
namespace cfgval {
// Strings: the four character names now in use (saved with each game), the
// TITLE text, and the four default names of the file.
constexpr int kCharacterNames = 0;
constexpr int kTitleText = 9;
constexpr int kDefaultNames = 10;
constexpr int CharacterName(int n) { return kCharacterNames + n; }
constexpr int DefaultName(int n) { return kDefaultNames + n; }

// Fonts.
constexpr int kFontFamily = 14;    // 0 mincho, 1 gothic
constexpr int kPreferMeiryo = 15;  // use Meiryo when it is installed
constexpr int kFontSize = 16;      // base font size (plus FONT_ADJ)
constexpr int kHeartBitmap = 190;  // the game asks for the built-in heart picture
constexpr int kHeartPicture = 191;  // the heart picture for the glyph renderer; -1 none

// The screen window.
constexpr int kResizeMode = 95;  // window resizing: 0 free, 1 fixed, 2 enlarge only

// Message text.
constexpr int kIndentMode = 91;        // indent of continuation rows
constexpr int kTextEndMode = 93;       // how a message line ends (read by the compiler)
constexpr int kNameBracketMode = 51;   // speaker name brackets (read by the compiler)
constexpr int kTextColours = 182;      // eight text colours 0xRRGGBB; the first black: the built-in ones
constexpr int TextColour(int n) { return kTextColours + n; }

// The text window (window type 0). With kAutoGrid 1 the columns and rows
// follow from the text area, advance and line height.
constexpr int kAutoGrid = 92;
constexpr int kWindowAdvance = 17;  // advance of a full-width character
constexpr int kWindowLineHeight = 18;
constexpr int kWindowColumns = 19;
constexpr int kWindowRows = 20;
constexpr int kWindowWidth = 21;  // until the window picture gives its own
constexpr int kWindowHeight = 22;
constexpr int kWindowX = 23;
constexpr int kWindowY = 24;
constexpr int kWindowTextWidth = 25;  // the text area
constexpr int kWindowTextHeight = 26;
constexpr int kWindowTextX = 27;  // text origin inside the window
constexpr int kWindowTextY = 28;

// The full-screen text (window type 1), laid out as the window's.
constexpr int kFullScreenAdvance = 29;
constexpr int kFullScreenLineHeight = 30;
constexpr int kFullScreenColumns = 31;
constexpr int kFullScreenRows = 32;
constexpr int kFullScreenTextWidth = 37;
constexpr int kFullScreenTextHeight = 38;
constexpr int kFullScreenTextX = 39;
constexpr int kFullScreenTextY = 40;

// The name plate.
constexpr int kNameStyle = 41;    // 0 plate picture and name text, 1 name text only
constexpr int kNameCentred = 42;  // the name is centred in its image
constexpr int kNamePlateX = 45;   // plate offset from the window
constexpr int kNamePlateY = 46;
constexpr int kNameTextWidth = 47;  // size of the name-text image
constexpr int kNameTextHeight = 48;
constexpr int kNameTextX = 49;  // name text offset from the plate (from the window with style 1)
constexpr int kNameTextY = 50;

// The click-wait icon.
constexpr int kClickWaitPingPong = 85;      // 0 cycles the frames, else forward and back
constexpr int kClickWaitPingPongCopy = 94;  // a copy of kClickWaitPingPong; not read
constexpr int kClickWaitFrames = 86;        // frames in the strip; 0 no icon
constexpr int kClickWaitTicks = 87;         // frame steps per icon frame
constexpr int kClickWaitX = 88;             // offset from the window (window type 0)
constexpr int kClickWaitY = 89;

// Sprites.
constexpr int kSpriteAnchorMode = 203;
constexpr int kSpriteAnchorPercent = 204;
constexpr int kSpriteBaseLine = 205;       // percent of the screen height in the file, pixels after reading
constexpr int kSpriteLayoutPercent = 291;  // 1: the layout x values are percentages of the width
constexpr int kSpriteLayoutX = 276;        // fifteen layout x values
constexpr int kSpriteLayoutCount = 15;
constexpr int SpriteLayoutX(int n) { return kSpriteLayoutX + n; }

// Quick buttons n = 0..15.
constexpr int kQuickScreenRelative = 52;  // positions from the screen, else from the window
constexpr int kQuickX = 53;
constexpr int kQuickY = 69;
constexpr int QuickX(int n) { return kQuickX + n; }
constexpr int QuickY(int n) { return kQuickY + n; }

// The confirmation panel and the choices.
constexpr int kConfirmYesX = 196;  // button offsets in the panel
constexpr int kConfirmYesY = 197;
constexpr int kConfirmNoX = 198;
constexpr int kConfirmNoY = 199;
constexpr int kConfirmTextOffset = 202;  // 0: a quarter of the panel height
constexpr int kChoiceTextOffset = 200;
constexpr int kChoiceCentreY = 192;  // 0: the default
constexpr int kChoiceButtonX = 193;  // 0: the default
constexpr int kChoiceSpacing = 194;  // 0: 20

// Keys that are switched off: W; S and L; A; R; Up and Down; Page Up and
// Page Down.
constexpr int kKeyDisable = 292;
constexpr int kKeyDisableW = kKeyDisable + 0;
constexpr int kKeyDisableSaveLoad = kKeyDisable + 1;
constexpr int kKeyDisableA = kKeyDisable + 2;
constexpr int kKeyDisableR = kKeyDisable + 3;
constexpr int kKeyDisableUpDown = kKeyDisable + 4;
constexpr int kKeyDisablePageUpDown = kKeyDisable + 5;

// Defaults of the player's settings (the G settings they fill).
constexpr int kDefaultScreenMode = 244;         // CFG_SCR
constexpr int kDefaultRightClick = 245;         // G66
constexpr int kDefaultVoiceContinues = 246;     // G63
constexpr int kDefaultReadTextColour = 247;     // G54
constexpr int kDefaultSkipAfterChoice = 248;    // G55
constexpr int kDefaultWheelBacklog = 249;       // G56
constexpr int kDefaultSoundInBackground = 250;  // G57 and SOUND_GLOBAL
constexpr int kDefaultWindowRed = 252;          // G48
constexpr int kDefaultWindowGreen = 253;        // G47
constexpr int kDefaultWindowBlue = 254;         // G46
constexpr int kDefaultAutoSpeed = 255;          // G69; 0 in the file means 127
constexpr int kDefaultTextSpeed = 256;          // G58; 0 in the file means 100
constexpr int kDefaultSkipMode = 257;           // G65
constexpr int kDefaultWindowOpacity = 206;      // G67
constexpr int kDefaultVolumes = 207;            // the five volumes, G90..G94
constexpr int kDefaultCharacterVolumes = 212;   // voice volume of characters 0..31, G10..G41
constexpr int DefaultVolume(int n) { return kDefaultVolumes + n; }
constexpr int DefaultCharacterVolume(int n) { return kDefaultCharacterVolumes + n; }

// Sound.
constexpr int kVolumeSource = 308;  // volume-source switch

// The save and load screens.
constexpr int kSaveSlotWidth = 112;  // slot image size
constexpr int kSaveSlotHeight = 113;
constexpr int kSaveGridX = 114;  // slot grid origin and step
constexpr int kSaveGridY = 115;
constexpr int kSaveGridDx = 116;
constexpr int kSaveGridDy = 117;
constexpr int kSaveCaptionX = 118;  // default caption position
constexpr int kSaveCaptionY = 119;
constexpr int kSavePageWidth = 120;  // page buttons
constexpr int kSavePageHeight = 121;
constexpr int kSavePageX = 122;
constexpr int kSavePageY = 123;
constexpr int kSavePageDx = 124;
constexpr int kSavePageDy = 125;
constexpr int kSaveThumbWidth = 126;  // thumbnail size and position in a slot
constexpr int kSaveThumbHeight = 127;
constexpr int kSaveThumbX = 128;
constexpr int kSaveThumbY = 129;
constexpr int kSaveThumbnails = 130;  // show thumbnails
// Button rectangles.
constexpr int kSaveCloseButton = 131;
constexpr int kSaveDeleteButton = 135;
constexpr int kSaveCopyButton = 139;
constexpr int kSaveMoveButton = 143;
constexpr int kSavePreviousPageButton = 147;
constexpr int kSaveNextPageButton = 151;
constexpr int kSaveToSaveButton = 155;
constexpr int kSaveToLoadButton = 159;
// Caption positions and font sizes.
constexpr int kSaveTitleX = 163;
constexpr int kSaveDateX = 164;
constexpr int kSaveTimeX = 165;
constexpr int kSaveTitleY = 166;
constexpr int kSaveDateY = 167;
constexpr int kSaveTimeY = 168;
constexpr int kSaveTitleFontSize = 169;
constexpr int kSaveDateFontSize = 170;
constexpr int kSaveTimeFontSize = 171;  // the date's size, copied on reading
constexpr int kSaveLatestMarkX = 172;   // latest-save mark offset
constexpr int kSaveLatestMarkY = 173;
constexpr int kSaveColumnMajor = 174;       // slots numbered column by column
constexpr int kSaveCaptionChars = 175;      // characters per caption line
constexpr int kSaveCaptionLineHeight = 176;  // 0: 21
constexpr int kSaveColumns = 177;           // 0 in the file means 2
constexpr int kSaveRows = 178;              // 0 in the file means 5
constexpr int kSavePages = 179;             // 0: 10
constexpr int kAutoSavePage = 180;
constexpr int kQuickSavePage = 181;

// The backlog.
constexpr int kBacklogLayout = 97;  // fourteen layout values
constexpr int BacklogLayout(int n) { return kBacklogLayout + n; }
constexpr int kBacklogOption = 111;

// Entries nothing reads: stored from the file (kReservedNonZero's sixteen
// read 256 when 0), or set to 0 after reading (kClearedOnRead).
constexpr int kReservedAfterResolution = 90;
constexpr int kReservedSettingDefault = 251;
constexpr int kReservedAfterDefaults = 258;  // two
constexpr int kReservedNonZero = 260;        // sixteen
constexpr int kReservedNonZeroCount = 16;
constexpr int kReservedSaveBytes = 309;  // six
constexpr int kClearedOnRead = 96;
}  // namespace cfgval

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
