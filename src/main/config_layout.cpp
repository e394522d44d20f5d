/*
 * Builds, once, a table that gives every stored field of the fixed-size config file its byte
 * offset, type, element count and stride, together with either a ConfigValues entry number or a
 * slot function that yields the ConfigState member it maps to. Small helpers turn the common row
 * shapes (single values, runs, reserved bytes, ConfigState members, texts, screen regions) into
 * table rows. ConfigFields hands out the table. ConfigElementSize, ConfigComponents and the
 * min/max functions describe one row's element shape and range. ReadConfigElement and
 * WriteConfigElement move element n of a row between the byte array and a ConfigElement, locating
 * it at offset + n × stride; every numeric access is little-endian and passes a bounds check
 * against kConfigFileSize, so a bad position reads as zero or empty and writes nothing.
 */
#include "main/config_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kove {

namespace {

using T = ConfigFieldType;

// Every helper below funnels through here. Each argument is narrowed to its field width with
// static_cast, so a value that does not fit (an offset over 65535, a count, stride or text size
// over 255, an index outside int16) silently wraps instead of failing; table rows must stay within
// those ranges.
ConfigField Field(const char* name, int offset, T type, int count, int stride, bool indexed, int index, int value,
                  ConfigIntSlot intSlot = nullptr, ConfigTextSlot textSlot = nullptr, int textSize = 0) {
    return ConfigField{name,
                       static_cast<uint16_t>(offset),
                       type,
                       static_cast<uint8_t>(textSize),
                       static_cast<uint8_t>(count),
                       static_cast<uint8_t>(stride),
                       indexed,
                       static_cast<int16_t>(index),
                       static_cast<int16_t>(value),
                       intSlot,
                       textSlot};
}

// A single ConfigValues entry.
ConfigField Value(const char* name, int offset, T type, int value) {
    // With count 1 the stride is never multiplied by anything but 0, so 0 is passed; index 0 and
    // not indexed give a bare name.
    return Field(name, offset, type, 1, 0, false, 0, value);
}
// A run of ConfigValues entries, written name[0], name[1], ...
ConfigField Values(const char* name, int offset, T type, int count, int stride, int value) {
    // Element n sits at offset + n × stride and lands in ConfigValues entry value + n, one
    // component per element for these types; text.colour, for example, fills entries kTextColours
    // to kTextColours + 7 from bytes 1824, 1828 and so on.
    return Field(name, offset, type, count, stride, true, 0, value);
}
// Bytes stored in ConfigValues that no part of the engine reads: written
// reserved[ENTRY].
ConfigField Reserved(int entry, int offset, int count) {
    // Entry serves as both the printed index and the ConfigValues destination, so
    // Reserved(kReservedNonZero, 1584, 16) covers bytes 1584 to 1599 and keeps byte n in entry
    // kReservedNonZero + n.
    return Field("reserved", offset, T::U8, count, 1, true, entry, entry);
}
// A field of ConfigState itself; index is passed to the slot.
ConfigField Member(const char* name, int offset, T type, ConfigIntSlot slot, int index = 0) {
    // Value -1 routes the element to the slot instead of ConfigValues; the fixed index lets one
    // slot function, such as FaceSlot or SliderSlot, serve several rows.
    return Field(name, offset, type, 1, 0, false, index, -1, slot);
}
// Indexed run bound to ConfigState members; the lambdas passed here use the index they receive
// directly as an array subscript, such as musicLoopStarts[i].
ConfigField Members(const char* name, int offset, T type, int count, int stride, ConfigIntSlot slot) {
    return Field(name, offset, type, count, stride, true, 0, -1, slot);
}
// Text rows have no numeric components; size is the byte width the reader never passes and the
// writer zero-pads.
ConfigField Text(const char* name, int offset, int size, ConfigTextSlot slot) {
    return Field(name, offset, T::Text, 1, 0, false, 0, -1, nullptr, slot, size);
}
// A stride larger than size leaves room between elements for other rows, as voice_prefix does with
// 4 bytes of text every 12 bytes.
ConfigField Texts(const char* name, int offset, int size, int count, int stride, ConfigTextSlot slot) {
    return Field(name, offset, T::Text, count, stride, true, 0, -1, nullptr, slot, size);
}
// Screen regions first .. first + count - 1, written region[NUMBER].
ConfigField Regions(int first, int offset, int count, int stride) {
    // Rows are Rect, four S16 components per element, and the slot maps index i, component k to
    // regions[i].Coord(k), with first naming the region number of element 0. The stride shows
    // interleaving: Regions(32, 1028, 16, 12) puts region 33 at 1040 to 1047, right after the
    // 4-byte voice_prefix element 1 at 1036.
    return Field("region", offset, T::Rect, count, stride, true, first, -1,
                 +[](ConfigState& c, int i, int k) { return &c.regions[static_cast<size_t>(i)].Coord(k); });
}

// Shared slot for the five face rows: index 0 to 3 select alignX, alignY, baseX and baseY, and any
// other index falls to indent; the component argument is ignored because none of these rows is a
// rect.
int* FaceSlot(ConfigState& c, int i, int) {
    FaceLayout& f = c.faceLayout;
    switch (i) {
    case 0: return &f.alignX;
    case 1: return &f.alignY;
    case 2: return &f.baseX;
    case 3: return &f.baseY;
    default: return &f.indent;
    }
}

// The six config.slider_* rows pass indexes 0 to 5, which pick sliderGeometryA elements directly;
// the component is ignored.
int* SliderSlot(ConfigState& c, int i, int) { return &c.sliderGeometryA[static_cast<size_t>(i)]; }

// Rows are grouped by topic, not sorted by offset. Several runs share records by interleaving:
// option_variable, a U16 every 34 bytes from 1216, and the Regions blocks at 1218, 1252, 1286 and
// 1320 fill each 34-byte record with a 2-byte variable followed by four 8-byte rects; quick.x and
// quick.y likewise alternate inside 4-byte records.
std::vector<ConfigField> BuildTable() {
    using namespace cfgval;
    return {
        // Identity
        Text("game_name", 0, 64, +[](ConfigState& c, int) { return &c.gameName; }),
        Text("caption", 64, 64, +[](ConfigState& c, int) { return &c.caption; }),
        Text("registry_key", 128, 32, +[](ConfigState& c, int) { return &c.registryKey; }),
        Text("registry_section", 160, 32, +[](ConfigState& c, int) { return &c.registrySection; }),
        Texts("default_name", 192, 16, 4, 16,
              +[](ConfigState& c, int i) { return &c.values.strings[static_cast<size_t>(DefaultName(i))]; }),

        // Screen and fonts
        Member("screen.width", 512, T::S16, +[](ConfigState& c, int, int) { return &c.gameWidth; }),
        Member("screen.height", 514, T::S16, +[](ConfigState& c, int, int) { return &c.gameHeight; }),
        Member("screen.resolution", 520, T::U8, +[](ConfigState& c, int, int) { return &c.resolutionCode; }),
        Value("screen.resize_mode", 527, T::U8, kResizeMode),
        Value("font.family", 516, T::U8, kFontFamily),
        Value("font.prefer_meiryo", 517, T::U8, kPreferMeiryo),
        Value("font.size", 518, T::U8, kFontSize),
        Value("font.heart_bitmap", 612, T::U8, kHeartBitmap),

        // Message text
        Value("text.indent_mode", 522, T::U8, kIndentMode),
        Value("text.end_mode", 524, T::U8, kTextEndMode),
        Value("text.name_bracket_mode", 526, T::U8, kNameBracketMode),
        Member("text.ruby", 584, T::U8, +[](ConfigState& c, int, int) { return &c.rubySize; }),
        Values("text.colour", 1824, T::U32, 8, 4, kTextColours),

        // Text window (window type 0)
        Value("window.auto_grid", 523, T::U8, kAutoGrid),
        Value("window.advance", 528, T::S16, kWindowAdvance),
        Value("window.line_height", 530, T::S16, kWindowLineHeight),
        Value("window.columns", 532, T::S16, kWindowColumns),
        Value("window.rows", 534, T::S16, kWindowRows),
        Value("window.width", 536, T::S16, kWindowWidth),
        Value("window.height", 538, T::S16, kWindowHeight),
        Value("window.x", 540, T::S16, kWindowX),
        Value("window.y", 542, T::S16, kWindowY),
        Value("window.text_width", 544, T::S16, kWindowTextWidth),
        Value("window.text_height", 546, T::S16, kWindowTextHeight),
        Value("window.text_x", 548, T::S16, kWindowTextX),
        Value("window.text_y", 550, T::S16, kWindowTextY),

        // Full-screen text (window type 1)
        Value("fullscreen.advance", 560, T::S16, kFullScreenAdvance),
        Value("fullscreen.line_height", 562, T::S16, kFullScreenLineHeight),
        Value("fullscreen.columns", 564, T::S16, kFullScreenColumns),
        Value("fullscreen.rows", 566, T::S16, kFullScreenRows),
        Value("fullscreen.text_width", 576, T::S16, kFullScreenTextWidth),
        Value("fullscreen.text_height", 578, T::S16, kFullScreenTextHeight),
        Value("fullscreen.text_x", 580, T::S16, kFullScreenTextX),
        Value("fullscreen.text_y", 582, T::S16, kFullScreenTextY),

        // Name plate
        Value("name.style", 591, T::U8, kNameStyle),
        Value("name.centred", 525, T::U8, kNameCentred),
        Value("name.plate_x", 596, T::S16, kNamePlateX),
        Value("name.plate_y", 598, T::S16, kNamePlateY),
        Value("name.text_width", 600, T::S16, kNameTextWidth),
        Value("name.text_height", 602, T::S16, kNameTextHeight),
        Value("name.text_x", 604, T::S16, kNameTextX),
        Value("name.text_y", 606, T::S16, kNameTextY),

        // Click-wait icon
        Value("click_wait.ping_pong", 588, T::U8, kClickWaitPingPong),
        Value("click_wait.frames", 589, T::U8, kClickWaitFrames),
        Value("click_wait.ticks", 590, T::U8, kClickWaitTicks),
        Value("click_wait.x", 616, T::S16, kClickWaitX),
        Value("click_wait.y", 618, T::S16, kClickWaitY),

        // Face picture and sprites
        Member("face.align_x", 555, T::U8, FaceSlot, 0),
        Member("face.align_y", 556, T::U8, FaceSlot, 1),
        Member("face.base_x", 557, T::S8, FaceSlot, 2),
        Member("face.base_y", 558, T::S8, FaceSlot, 3),
        Member("face.indent", 559, T::U8, FaceSlot, 4),
        Value("sprite.anchor_mode", 552, T::U8, kSpriteAnchorMode),
        Value("sprite.anchor_percent", 553, T::U8, kSpriteAnchorPercent),
        Value("sprite.base_line", 554, T::U8, kSpriteBaseLine),
        Value("sprite.layout_percent", 704, T::U8, kSpriteLayoutPercent),
        Values("sprite.layout_x", 706, T::S16, 15, 2, kSpriteLayoutX),

        // Quick buttons
        Member("quick.hover_limit", 622, T::U8, +[](ConfigState& c, int, int) { return &c.quickButtonHoverLimit; }),
        Value("quick.screen_relative", 623, T::U8, kQuickScreenRelative),
        Values("quick.x", 624, T::S16, 16, 4, kQuickX),
        Values("quick.y", 626, T::S16, 16, 4, kQuickY),

        // Confirmation panel and choices
        Value("confirm.yes_x", 1552, T::S16, kConfirmYesX),
        Value("confirm.yes_y", 1554, T::S16, kConfirmYesY),
        Value("confirm.no_x", 1556, T::S16, kConfirmNoX),
        Value("confirm.no_y", 1558, T::S16, kConfirmNoY),
        Value("confirm.text_offset", 1564, T::S16, kConfirmTextOffset),
        Value("choice.text_offset", 1560, T::S16, kChoiceTextOffset),
        Value("choice.centre_y", 1872, T::S16, kChoiceCentreY),
        Value("choice.button_x", 1874, T::S16, kChoiceButtonX),
        Value("choice.spacing", 1876, T::U8, kChoiceSpacing),

        // Keys
        Value("keys.disable_w", 1856, T::U8, kKeyDisableW),
        Value("keys.disable_s_l", 1857, T::U8, kKeyDisableSaveLoad),
        Value("keys.disable_a", 1858, T::U8, kKeyDisableA),
        Value("keys.disable_r", 1859, T::U8, kKeyDisableR),
        Value("keys.disable_up_down", 1860, T::U8, kKeyDisableUpDown),
        Value("keys.disable_page_up_down", 1861, T::U8, kKeyDisablePageUpDown),

        // Setting defaults
        Value("default.screen_mode", 1568, T::U8, kDefaultScreenMode),
        Value("default.right_click", 1569, T::U8, kDefaultRightClick),
        Value("default.voice_continues", 1570, T::U8, kDefaultVoiceContinues),
        Value("default.read_text_colour", 1571, T::U8, kDefaultReadTextColour),
        Value("default.skip_after_choice", 1572, T::U8, kDefaultSkipAfterChoice),
        Value("default.wheel_backlog", 1573, T::U8, kDefaultWheelBacklog),
        Value("default.sound_in_background", 1574, T::U8, kDefaultSoundInBackground),
        Value("default.window_red", 1576, T::U8, kDefaultWindowRed),
        Value("default.window_green", 1577, T::U8, kDefaultWindowGreen),
        Value("default.window_blue", 1578, T::U8, kDefaultWindowBlue),
        Value("default.auto_speed", 1579, T::U8, kDefaultAutoSpeed),
        Value("default.text_speed", 1580, T::U8, kDefaultTextSpeed),
        Value("default.skip_mode", 1581, T::U8, kDefaultSkipMode),
        Value("default.window_opacity", 1544, T::U8, kDefaultWindowOpacity),
        Values("default.volume", 1545, T::U8, 5, 1, kDefaultVolumes),
        Values("default.character_volume", 2016, T::U8, 32, 1, kDefaultCharacterVolumes),

        // Sound
        Members("music.loop_start", 384, T::U16, 32, 2,
                +[](ConfigState& c, int i, int) { return &c.musicLoopStarts[static_cast<size_t>(i)]; }),
        Value("sound.volume_source", 1464, T::U8, kVolumeSource),
        Member("sound.extended_volume", 613, T::U8, +[](ConfigState& c, int, int) { return &c.extendedVolume; }),
        Texts("voice_prefix", 1024, 4, 16, 12,
              +[](ConfigState& c, int i) { return &c.voicePrefixes[static_cast<size_t>(i)]; }),

        // Configuration screen
        Member("config.right_click_action", 609, T::U8,
               +[](ConfigState& c, int, int) { return &c.rightClickAction; }),
        Member("config.mute_display", 610, T::U8, +[](ConfigState& c, int, int) { return &c.muteDisplayValue; }),
        Member("config.slider_minus_x", 1672, T::S16, SliderSlot, 0),
        Member("config.slider_minus_y", 1674, T::S16, SliderSlot, 1),
        Member("config.slider_plus_x", 1676, T::S16, SliderSlot, 2),
        Member("config.slider_plus_y", 1678, T::S16, SliderSlot, 3),
        Member("config.slider_width", 1680, T::S16, SliderSlot, 4),
        Member("config.slider_height", 1682, T::S16, SliderSlot, 5),
        Members("config.option_variable", 1216, T::U16, 4, 34,
                +[](ConfigState& c, int i, int) { return &c.optionVariables[static_cast<size_t>(i)]; }),

        // Save and load screens
        Value("save.slot_width", 1472, T::S16, kSaveSlotWidth),
        Value("save.slot_height", 1474, T::S16, kSaveSlotHeight),
        Value("save.grid_x", 1476, T::S16, kSaveGridX),
        Value("save.grid_y", 1478, T::S16, kSaveGridY),
        Value("save.grid_dx", 1480, T::S16, kSaveGridDx),
        Value("save.grid_dy", 1482, T::S16, kSaveGridDy),
        Value("save.caption_x", 1484, T::S16, kSaveCaptionX),
        Value("save.caption_y", 1486, T::S16, kSaveCaptionY),
        Value("save.page_width", 1488, T::S16, kSavePageWidth),
        Value("save.page_height", 1490, T::S16, kSavePageHeight),
        Value("save.page_x", 1492, T::S16, kSavePageX),
        Value("save.page_y", 1494, T::S16, kSavePageY),
        Value("save.page_dx", 1496, T::S16, kSavePageDx),
        Value("save.page_dy", 1498, T::S16, kSavePageDy),
        Value("save.thumbnails", 1500, T::U8, kSaveThumbnails),
        Value("save.thumb_width", 1504, T::S16, kSaveThumbWidth),
        Value("save.thumb_height", 1506, T::S16, kSaveThumbHeight),
        Value("save.thumb_x", 1508, T::S16, kSaveThumbX),
        Value("save.thumb_y", 1510, T::S16, kSaveThumbY),
        Value("save.close_button", 1512, T::Rect, kSaveCloseButton),
        Value("save.delete_button", 1520, T::Rect, kSaveDeleteButton),
        Value("save.copy_button", 1696, T::Rect, kSaveCopyButton),
        Value("save.move_button", 1704, T::Rect, kSaveMoveButton),
        Value("save.previous_page_button", 1712, T::Rect, kSavePreviousPageButton),
        Value("save.next_page_button", 1720, T::Rect, kSaveNextPageButton),
        Value("save.to_save_button", 1728, T::Rect, kSaveToSaveButton),
        Value("save.to_load_button", 1736, T::Rect, kSaveToLoadButton),
        Value("save.columns", 1528, T::U8, kSaveColumns),
        Value("save.rows", 1529, T::U8, kSaveRows),
        Value("save.pages", 1530, T::U8, kSavePages),
        Value("save.auto_save_page", 1531, T::U8, kAutoSavePage),
        Value("save.quick_save_page", 1532, T::U8, kQuickSavePage),
        Value("save.column_major", 1533, T::U8, kSaveColumnMajor),
        Value("save.caption_chars", 1534, T::U8, kSaveCaptionChars),
        Value("save.caption_line_height", 1535, T::U8, kSaveCaptionLineHeight),
        Value("save.title_x", 1744, T::S16, kSaveTitleX),
        Value("save.title_y", 1746, T::S16, kSaveTitleY),
        Value("save.date_x", 1748, T::S16, kSaveDateX),
        Value("save.date_y", 1750, T::S16, kSaveDateY),
        Value("save.time_x", 1752, T::S16, kSaveTimeX),
        Value("save.time_y", 1754, T::S16, kSaveTimeY),
        Value("save.title_font_size", 1758, T::U8, kSaveTitleFontSize),
        Value("save.date_font_size", 1759, T::U8, kSaveDateFontSize),
        Value("save.latest_mark_x", 1760, T::S16, kSaveLatestMarkX),
        Value("save.latest_mark_y", 1762, T::S16, kSaveLatestMarkY),

        // Backlog
        Values("backlog.layout", 1792, T::S16, 14, 2, kBacklogLayout),
        Value("backlog.option", 1820, T::U8, kBacklogOption),

        // Screen regions, by number
        Regions(0, 760, 32, 8),
        Regions(32, 1028, 16, 12),
        Regions(48, 1218, 4, 8),
        Regions(52, 1218 + 34, 4, 8),
        Regions(56, 1218 + 68, 4, 8),
        Regions(60, 1218 + 102, 4, 8),
        Regions(64, 1408, 7, 8),
        Regions(71, 1016, 1, 8),
        Regions(72, 736, 1, 8),
        Regions(73, 1600, 9, 8),
        Regions(82, 1352, 7, 8),
        Regions(228, 1776, 2, 8),
        Regions(230, 744, 1, 8),
        Regions(231, 1888, 2, 8),

        // Stored but unused
        Reserved(kReservedAfterResolution, 521, 1),
        Reserved(kReservedSettingDefault, 1575, 1),
        Reserved(kReservedAfterDefaults, 1582, 2),
        Reserved(kReservedNonZero, 1584, 16),
        Reserved(kReservedSaveBytes, 1536, 6),
    };
}

}  // namespace

// Built on the first call, with the thread-safe initialisation C++ gives function-local statics,
// and kept for the life of the program; the returned span views that static vector, so it stays
// valid and the table is never rebuilt.
std::span<const ConfigField> ConfigFields() {
    static const std::vector<ConfigField> table = BuildTable();
    return table;
}

// Text width comes from the row itself; a Rect element is 8 bytes, four S16 values. The final
// return is reached only for a value outside the enum.
size_t ConfigElementSize(const ConfigField& field) {
    switch (field.type) {
    case T::Text: return field.textSize;
    case T::U8:
    case T::S8: return 1;
    case T::U16:
    case T::S16: return 2;
    case T::U32:
    // U32 and Rect share this label, so the type is tested again to pick 4 or 8.
    case T::Rect: return field.type == T::U32 ? 4 : 8;
    }
    return 0;
}

// Drives the per-component loops in ReadConfigElement and WriteConfigElement; Text gives 0, which
// is why both functions handle text before reaching those loops.
int ConfigComponents(const ConfigField& field) {
    return field.type == T::Rect ? 4 : field.type == T::Text ? 0 : 1;
}

// Unsigned types start at 0; a Rect takes the S16 range because each of its components is stored
// as an S16.
int64_t ConfigFieldMin(const ConfigField& field) {
    switch (field.type) {
    case T::S8: return -128;
    case T::S16:
    case T::Rect: return -32768;
    default: return 0;
    }
}

// U32 is the only maximum beyond the range of int, hence the int64_t result; Text reports 0,
// matching its minimum.
int64_t ConfigFieldMax(const ConfigField& field) {
    switch (field.type) {
    case T::U8: return 255;
    case T::S8: return 127;
    case T::U16: return 65535;
    case T::S16:
    case T::Rect: return 32767;
    case T::U32: return 0xFFFFFFFFll;
    case T::Text: return 0;
    }
    return 0;
}

namespace {

// The table keeps every element inside the 4096 bytes (a test checks it);
// the readers below still refuse a position that is not.
bool InFile(size_t pos, size_t size) { return pos <= kConfigFileSize && size <= kConfigFileSize - pos; }

// Decodes one little-endian number at pos, returning 0 when its bytes would run past the file. S8
// and S16 are sign-extended through int8_t and int16_t, so bytes 0xFF 0xFF read as -1 for S16 but
// as 65535 for U16. A Rect reads a single S16 here; the caller steps pos by 2 per component.
int64_t ReadNumber(const ConfigFileBytes& f, size_t pos, T type) {
    switch (type) {
    case T::U8:
        if (!InFile(pos, 1)) return 0;
        return f[pos];
    case T::S8:
        if (!InFile(pos, 1)) return 0;
        return static_cast<int8_t>(f[pos]);
    case T::U16:
        if (!InFile(pos, 2)) return 0;
        return f[pos] | f[pos + 1] << 8;
    case T::S16:
    case T::Rect:
        if (!InFile(pos, 2)) return 0;
        return static_cast<int16_t>(static_cast<uint16_t>(f[pos] | f[pos + 1] << 8));
    case T::U32:
        if (!InFile(pos, 4)) return 0;
        // Each byte is widened to int64_t before shifting, so a top byte of 0x80 or more yields a
        // positive value up to 0xFFFFFFFF rather than overflowing int.
        return static_cast<int64_t>(f[pos]) | static_cast<int64_t>(f[pos + 1]) << 8 |
               static_cast<int64_t>(f[pos + 2]) << 16 | static_cast<int64_t>(f[pos + 3]) << 24;
    // Text never reaches here from ReadConfigElement, which handles it before reading numbers.
    case T::Text: return 0;
    }
    return 0;
}

// Stores the low bytes of v in little-endian order, 1 byte for U8 and S8, 4 for U32 and 2 for
// everything else, which covers U16, S16 and each Rect component. Going through uint64_t, a
// negative value is stored as two's complement and an oversized one is truncated: -1 as S16
// becomes 0xFF 0xFF, 300 as U8 becomes 0x2C. A position past the file writes nothing.
void WriteNumber(ConfigFileBytes& f, size_t pos, T type, int64_t v) {
    size_t size = type == T::U8 || type == T::S8 ? 1 : type == T::U32 ? 4 : 2;
    if (!InFile(pos, size)) return;
    auto u = static_cast<uint64_t>(v);
    for (size_t i = 0; i < size; ++i) f[pos + i] = static_cast<uint8_t>(u >> (8 * i));
}

}  // namespace

// Element n starts at offset + n × stride; quick.y element 3, for example, is at 626 + 3 × 4 =
// 638. The returned element starts empty, so any early return yields empty text and zero numbers.
ConfigElement ReadConfigElement(const ConfigFileBytes& file, const ConfigField& field, int n) {
    ConfigElement e;
    size_t pos = field.offset + static_cast<size_t>(n) * field.stride;
    if (field.type == T::Text) {
        size_t size = field.textSize;
        // The whole text width is checked before any byte is scanned, so the scan below cannot
        // leave the file.
        if (!InFile(pos, size)) return e;
        size_t len = 0;
        while (len < size && file[pos + len] != 0) ++len;  // an unterminated text ends with its field
        e.text.assign(reinterpret_cast<const char*>(file.data() + pos), len);
        return e;
    }
    int components = ConfigComponents(field);
    // Component k lies 2 bytes after the previous one, which fits a Rect's four S16 values (region
    // 33 reads 1040, 1042, 1044, 1046); other numeric types have one component, so only k = 0
    // runs.
    for (int k = 0; k < components; ++k) e.numbers[static_cast<size_t>(k)] = ReadNumber(file, pos + 2 * k, field.type);
    return e;
}

// Uses the same position rule as ReadConfigElement, so a value written here reads back from the
// same bytes.
void WriteConfigElement(ConfigFileBytes& file, const ConfigField& field, int n, const ConfigElement& element) {
    size_t pos = field.offset + static_cast<size_t>(n) * field.stride;
    if (field.type == T::Text) {
        size_t size = field.textSize;
        if (!InFile(pos, size)) return;
        size_t len = std::min(size, element.text.size());
        // The whole field is zeroed first, so no bytes from an earlier, longer text survive; a
        // text of exactly size bytes leaves no terminator, which the reader handles by stopping at
        // the field end. The cut counts bytes, not characters.
        std::memset(file.data() + pos, 0, size);
        std::memcpy(file.data() + pos, element.text.data(), len);
        return;
    }
    int components = ConfigComponents(field);
    // WriteNumber keeps only the low bytes of each component, so a number outside ConfigFieldMin
    // to ConfigFieldMax would be stored wrapped rather than rejected.
    for (int k = 0; k < components; ++k) WriteNumber(file, pos + 2 * k, field.type, element.numbers[static_cast<size_t>(k)]);
}

}  // namespace kove
