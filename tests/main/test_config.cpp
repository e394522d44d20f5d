// The engine configuration: _CONFIG.KOV files written here byte by byte at
// the documented offsets (independent of the layout table), the rules the
// reader applies, the registry values, and the text dump/build.
#include "main/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "main/config_layout.h"
#include "main/config_text.h"
#include "main/engine.h"
#include "platform/kit_internal.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "script/variables.h"

namespace kove {
namespace {

namespace fs = std::filesystem;

// A configuration file under construction.
struct ConfigBytes {
    // The buffer starts as kConfigFileSize zero bytes, so any field a test does not write parses
    // as zero; the rule cases rely on this to test the reader's defaults, such as zero slot
    // columns becoming 2.
    std::vector<uint8_t> b = std::vector<uint8_t>(kConfigFileSize, 0);

    // Only the low 8 bits of v are kept, and b.at throws std::out_of_range for an offset past the
    // file instead of writing outside the buffer.
    ConfigBytes& U8(size_t off, int v) {
        b.at(off) = static_cast<uint8_t>(v);
        return *this;
    }
    // Little-endian: low byte at off, high byte at off + 1. Negative values wrap, so a signed
    // field written as 0xFFFE reads back as -2.
    ConfigBytes& U16(size_t off, int v) {
        b.at(off) = static_cast<uint8_t>(v);
        b.at(off + 1) = static_cast<uint8_t>(v >> 8);
        return *this;
    }
    // Least significant byte first, e.g. 0x123456 becomes the bytes 0x56, 0x34, 0x12, 0x00.
    ConfigBytes& U32(size_t off, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) b.at(off + i) = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    // Copies the characters without a terminator; the zero after a text comes from the zero-filled
    // buffer, or is absent when the text fills its whole field, as the unterminated-string test
    // needs.
    ConfigBytes& Text(size_t off, std::string_view s) {
        for (size_t i = 0; i < s.size(); ++i) b.at(off + i) = static_cast<uint8_t>(s[i]);
        return *this;
    }
    // A rectangle is four consecutive 16-bit values x1, y1, x2, y2, eight bytes in all, which is
    // why the region tables below step by 8.
    ConfigBytes& Rect(size_t off, int x1, int y1, int x2, int y2) {
        return U16(off, x1).U16(off + 2, y1).U16(off + 4, x2).U16(off + 6, y2);
    }
    // Parses the bytes exactly as they stand; a vector passed in collects the reader's warnings,
    // nullptr drops them.
    ConfigState Parse(std::vector<std::string>* warnings = nullptr) const { return ParseConfigFile(b, warnings); }
};

// Reads the whole file as binary; a file that cannot be opened gives an empty string, which the
// sample-configuration test asserts against.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---------------------------------------------------------------------------
// Layout table

TEST(ConfigLayout, FieldsStayInsideTheFileAndNeverOverlap) {
    // For each byte of the file, the index of the field that claimed it, so a second claim can
    // name both fields.
    std::vector<int> owner(kConfigFileSize, -1);
    std::set<std::string> keys;
    int i = 0;
    // A field holds count elements, each ConfigElementSize bytes, placed stride bytes apart from
    // offset.
    for (const ConfigField& f : ConfigFields()) {
        ASSERT_GE(f.count, 1) << f.name;
        // Every field must land somewhere: a ConfigValues entry (value >= 0) or its own int or
        // text slot.
        ASSERT_TRUE(f.value >= 0 || f.intSlot || f.textSlot) << f.name << " has no destination";
        for (int n = 0; n < f.count; ++n) {
            size_t start = f.offset + static_cast<size_t>(n) * f.stride;
            size_t size = ConfigElementSize(f);
            ASSERT_LE(start + size, kConfigFileSize) << f.name;
            for (size_t p = start; p < start + size; ++p) {
                EXPECT_EQ(owner[p], -1) << f.name << " overlaps " << ConfigFields()[owner[p]].name << " at " << p;
                owner[p] = i;
            }
            // Indexed fields are keyed as name[index + n], so two fields that produce the same key
            // are caught by the set.
            std::string key = f.indexed ? std::string(f.name) + "[" + std::to_string(f.index + n) + "]" : f.name;
            EXPECT_TRUE(keys.insert(key).second) << key << " twice";
            if (f.value >= 0) {
                // An element with several components takes that many consecutive entries (at least
                // one), so element n ends at value + (n + 1) * components, which must not pass
                // ConfigValues::kCount.
                EXPECT_LE(f.value + (n + 1) * std::max(1, ConfigComponents(f)), ConfigValues::kCount) << key;
            }
        }
        ++i;
    }
}

// ---------------------------------------------------------------------------
// Where each stored value lands

struct EntryCase {
    size_t offset;
    int width;  // 1, 2 or 4 bytes
    // raw is the bit pattern written and expected the parsed entry; where they differ the field is
    // read as signed, e.g. 0xFFD4 gives -44.
    uint32_t raw;
    int entry;  // ConfigValues entry
    int expected;
};

TEST(ConfigRead, ValuesLandInTheirEntries) {
    // Repeated fields show their spacing here: the values at 624 and 626 land in entries 53 and
    // 69, and the same offsets plus 60 land in 68 and 84, one element and 15 entries on.
    const EntryCase cases[] = {
        {516, 1, 1, 14, 1},          {517, 1, 1, 15, 1},          {518, 1, 24, 16, 24},
        {521, 1, 9, 90, 9},          {522, 1, 1, 91, 1},          {524, 1, 2, 93, 2},
        {525, 1, 1, 42, 1},          {526, 1, 3, 51, 3},          {527, 1, 2, 95, 2},
        {528, 2, 26, 17, 26},        {530, 2, 36, 18, 36},        {532, 2, 40, 19, 40},
        {534, 2, 4, 20, 4},          {542, 2, 0xFFFE, 24, -2},    {550, 2, 30, 28, 30},
        {552, 1, 2, 203, 2},         {553, 1, 50, 204, 50},       {560, 2, 28, 29, 28},
        {566, 2, 12, 32, 12},        {576, 2, 600, 37, 600},      {582, 2, 7, 40, 7},
        {589, 1, 8, 86, 8},          {590, 1, 4, 87, 4},          {591, 1, 1, 41, 1},
        {596, 2, 0xFFD4, 45, -44},   {606, 2, 6, 50, 6},          {612, 1, 1, 190, 1},
        {616, 2, 900, 88, 900},      {618, 2, 170, 89, 170},      {623, 1, 1, 52, 1},
        {624, 2, 100, 53, 100},      {626, 2, 110, 69, 110},      {624 + 60, 2, 5, 68, 5},
        {626 + 60, 2, 6, 84, 6},     {706, 2, 30, 276, 30},       {734, 2, 70, 290, 70},
        {1464, 1, 1, 308, 1},        {1472, 2, 200, 112, 200},    {1498, 2, 9, 125, 9},
        {1500, 1, 1, 130, 1},        {1504, 2, 160, 126, 160},    {1510, 2, 4, 129, 4},
        {1512, 2, 11, 131, 11},      {1526, 2, 22, 138, 22},      {1530, 1, 12, 179, 12},
        {1531, 1, 11, 180, 11},      {1532, 1, 13, 181, 13},      {1533, 1, 1, 174, 1},
        {1534, 1, 30, 175, 30},      {1535, 1, 24, 176, 24},      {1536, 1, 1, 309, 1},
        {1541, 1, 6, 314, 6},        {1544, 1, 200, 206, 200},    {1549, 1, 99, 211, 99},
        {1552, 2, 40, 196, 40},      {1558, 2, 41, 199, 41},      {1560, 2, 42, 200, 42},
        {1564, 2, 43, 202, 43},      {1568, 1, 2, 244, 2},        {1575, 1, 5, 251, 5},
        {1583, 1, 5, 259, 5},        {1584, 1, 7, 260, 7},        {1599, 1, 8, 275, 8},
        {1696, 2, 12, 139, 12},      {1742, 2, 13, 162, 13},      {1744, 2, 1, 163, 1},
        {1746, 2, 2, 166, 2},        {1748, 2, 3, 164, 3},        {1750, 2, 4, 167, 4},
        {1752, 2, 5, 165, 5},        {1754, 2, 6, 168, 6},        {1758, 1, 18, 169, 18},
        {1760, 2, 7, 172, 7},        {1762, 2, 8, 173, 8},        {1792, 2, 10, 97, 10},
        {1818, 2, 11, 110, 11},      {1820, 1, 1, 111, 1},        {1824, 4, 0xFFFFFF, 182, 0xFFFFFF},
        {1852, 4, 0x123456, 189, 0x123456}, {1856, 1, 1, 292, 1}, {1861, 1, 1, 297, 1},
        {1872, 2, 240, 192, 240},    {1874, 2, 320, 193, 320},    {1876, 1, 30, 194, 30},
        {2016, 1, 180, 212, 180},    {2047, 1, 181, 243, 181},
    };
    for (const EntryCase& c : cases) {
        // A fresh zeroed file for each case, so no value written by an earlier case can reach a
        // later one.
        ConfigBytes f;
        // Any width other than 1 or 2 is written as four bytes.
        if (c.width == 1) f.U8(c.offset, static_cast<int>(c.raw));
        else if (c.width == 2) f.U16(c.offset, static_cast<int>(c.raw));
        else f.U32(c.offset, c.raw);
        EXPECT_EQ(f.Parse().values.Int(c.entry), c.expected) << "offset " << c.offset << " entry " << c.entry;
    }
}

TEST(ConfigRead, StringsAndOwnFields) {
    ConfigBytes f;
    // The texts at 0, 64, 128 and 160 become game name, caption, registry key and section; the key
    // gains the "Software\" prefix.
    f.Text(0, "game").Text(64, "Caption").Text(128, "key").Text(160, "section");
    // Four 16-byte name fields from 192; the loop below checks each is readable as string entry n
    // and also as entry 10 + n.
    for (int n = 0; n < 4; ++n) f.Text(192 + 16 * n, "name" + std::to_string(n));
    // 0xFFFF reads back as 65535, so loop starts are unsigned; offset 384 + 62 is the 32nd
    // two-byte element.
    f.U16(384, 0xFFFF).U16(384 + 62, 1234);
    // The byte 0xF6 at 557 is signed: 0xF6 - 256 = -10.
    f.U8(555, 2).U8(556, 1).U8(557, 0xF6).U8(558, 12).U8(559, 1);
    f.U8(609, 2).U8(610, 3).U8(613, 1).U8(622, 40);
    for (int n = 0; n < 6; ++n) f.U16(1672 + 2 * n, 10 + n);
    // Options are blocks 34 bytes apart from 1216, so 1216 + 34 is the variable number of the
    // second option.
    f.U16(1216 + 34, 51000);
    ConfigState c = f.Parse();
    EXPECT_EQ(c.gameName, "game");
    EXPECT_EQ(c.caption, "Caption");
    EXPECT_EQ(c.registryKey, "Software\\key");
    EXPECT_EQ(c.registrySection, "section");
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(c.values.Str(n), "name" + std::to_string(n));
        EXPECT_EQ(c.values.Str(10 + n), "name" + std::to_string(n));
    }
    EXPECT_EQ(c.musicLoopStarts[0], 65535);  // unsigned
    EXPECT_EQ(c.musicLoopStarts[31], 1234);
    EXPECT_EQ(c.faceLayout.alignX, 2);
    EXPECT_EQ(c.faceLayout.alignY, 1);
    EXPECT_EQ(c.faceLayout.baseX, -10);  // signed byte
    EXPECT_EQ(c.faceLayout.baseY, 12);
    EXPECT_EQ(c.faceLayout.indent, 1);
    EXPECT_EQ(c.rightClickAction, 2);
    EXPECT_EQ(c.muteDisplayValue, 3);
    EXPECT_EQ(c.extendedVolume, 1);
    EXPECT_EQ(c.quickButtonHoverLimit, 40);
    EXPECT_EQ(c.sliderGeometryA, (std::array<int, 6>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(c.optionVariables[1], 51000);
}

TEST(ConfigRead, UnterminatedStringsStayInTheirFields) {
    ConfigBytes f;
    // 64 'C's fill the caption field with no zero before "KEY" at 128; the reader must stop at the
    // field's end rather than run on into the next field.
    f.Text(64, std::string(64, 'C')).Text(128, "KEY");  // the caption fills its field
    // The same for a 16-byte name directly followed by the next name field.
    f.Text(192, std::string(16, 'N')).Text(208, "second");
    // "ABCD" fills the four-byte prefix field; the rectangle is written too because a prefix
    // without a present region reads as empty, as the voice-prefix test shows.
    f.Text(1024, "ABCD").Rect(1028, 1, 1, 9, 9);  // a prefix of four bytes
    ConfigState c = f.Parse();
    EXPECT_EQ(c.caption, std::string(64, 'C'));
    EXPECT_EQ(c.values.Str(10), std::string(16, 'N'));
    EXPECT_EQ(c.values.Str(11), "second");
    EXPECT_EQ(c.voicePrefixes[0], "ABCD");
}

// ---------------------------------------------------------------------------
// Rules applied after reading

struct RuleCase {
    // name labels the case through SCOPED_TRACE; setup writes bytes into a zero file and check
    // inspects the parsed result.
    const char* name;
    std::function<void(ConfigBytes&)> setup;
    std::function<void(const ConfigState&)> check;
};

TEST(ConfigRead, Rules) {
    const RuleCase cases[] = {
        {"resolution code 1 overrides the stored size",
         [](ConfigBytes& f) { f.U16(512, 1024).U16(514, 768).U8(520, 1); },
         [](const ConfigState& c) {
             // Code 1 at 520 gives 800 x 600 even though 1024 x 768 is stored at 512 and 514.
             EXPECT_EQ(c.gameWidth, 800);
             EXPECT_EQ(c.gameHeight, 600);
         }},
        {"resolution code 3",
         [](ConfigBytes& f) { f.U8(520, 3); },
         [](const ConfigState& c) {
             EXPECT_EQ(c.gameWidth, 1280);
             EXPECT_EQ(c.gameHeight, 720);
         }},
        {"resolution code 7 keeps the stored size",
         [](ConfigBytes& f) { f.U16(512, 1024).U16(514, 768).U8(520, 7); },
         [](const ConfigState& c) {
             // For code 7 the reader falls back to the stored width and height.
             EXPECT_EQ(c.gameWidth, 1024);
             EXPECT_EQ(c.gameHeight, 768);
         }},
        {"sprite base line is a percentage of the height",
         [](ConfigBytes& f) { f.U8(520, 2).U8(554, 50); },
         [](const ConfigState& c) { EXPECT_EQ(c.values.Int(205), 384); }},
        {"sprite layout in percent of a width of 800",
         [](ConfigBytes& f) { f.U8(520, 1).U8(704, 1).U16(706, 25).U16(734, 75); },
         [](const ConfigState& c) {
             // Code 1 gives a width of 800 and the switch at 704 is on, so 25 percent becomes 800
             // * 25 / 100 = 200 and 75 percent becomes 600.
             EXPECT_EQ(c.values.Int(276), 200);
             EXPECT_EQ(c.values.Int(290), 600);
         }},
        {"sprite layout switch off keeps the values",
         [](ConfigBytes& f) { f.U8(520, 1).U16(706, 25); },
         [](const ConfigState& c) { EXPECT_EQ(c.values.Int(276), 25); }},
        {"0 at 1528 and 1529 gives two columns and five rows",
         [](ConfigBytes&) {},
         [](const ConfigState& c) {
             // Both bytes zero, so the reader substitutes 2 columns and 5 rows; nonzero bytes are
             // kept, as the next case shows.
             EXPECT_EQ(c.values.Int(177), 2);
             EXPECT_EQ(c.values.Int(178), 5);
         }},
        {"stored slot columns and rows are kept",
         [](ConfigBytes& f) { f.U8(1528, 3).U8(1529, 4); },
         [](const ConfigState& c) {
             EXPECT_EQ(c.values.Int(177), 3);
             EXPECT_EQ(c.values.Int(178), 4);
         }},
        {"speed defaults 0 become 127 and 100",
         [](ConfigBytes&) {},
         [](const ConfigState& c) {
             // Zero bytes at 1579 and 1580 become 127 and 100.
             EXPECT_EQ(c.values.Int(255), 127);
             EXPECT_EQ(c.values.Int(256), 100);
         }},
        {"stored speed defaults are kept",
         [](ConfigBytes& f) { f.U8(1579, 50).U8(1580, 60); },
         [](const ConfigState& c) {
             EXPECT_EQ(c.values.Int(255), 50);
             EXPECT_EQ(c.values.Int(256), 60);
         }},
        {"reserved 260..275: 0 becomes 256",
         [](ConfigBytes& f) { f.U8(1585, 7); },
         [](const ConfigState& c) {
             // Entries 260..275 read one byte each from 1584 on, so 1585 is entry 261 and keeps
             // its 7, while the zero bytes around it turn into 256.
             EXPECT_EQ(c.values.Int(260), 256);
             EXPECT_EQ(c.values.Int(261), 7);
             EXPECT_EQ(c.values.Int(275), 256);
         }},
        {"one byte fills two entries",
         [](ConfigBytes& f) { f.U8(588, 1).U8(1759, 14); },
         [](const ConfigState& c) {
             // The byte at 588 fills entry 94, and the single byte at 1759 fills both 170 and 171.
             EXPECT_EQ(c.values.Int(94), 1);
             EXPECT_EQ(c.values.Int(170), 14);
             EXPECT_EQ(c.values.Int(171), 14);
         }},
        {"ruby 0 gives size 10, rise 7",
         [](ConfigBytes&) {},
         [](const ConfigState& c) {
             // A zero ruby byte gives size 10 and rise 7; a nonzero byte sets both to its own
             // value, 12 here.
             EXPECT_EQ(c.rubySize, 10);
             EXPECT_EQ(c.rubyRise, 7);
         }},
        {"ruby byte gives size and rise",
         [](ConfigBytes& f) { f.U8(584, 12); },
         [](const ConfigState& c) {
             EXPECT_EQ(c.rubySize, 12);
             EXPECT_EQ(c.rubyRise, 12);
         }},
        {"text grid computed from the text areas",
         [](ConfigBytes& f) {
             f.U8(523, 1).U16(528, 26).U16(530, 36).U16(532, 99).U16(534, 99).U16(544, 1120).U16(546, 160);
             f.U16(560, 28).U16(562, 40).U16(576, 1200).U16(578, 650);
         },
         [](const ConfigState& c) {
             // With the switch at 523 set, the stored 99 x 99 grid is replaced: 1120 / 26 - 1 = 42
             // columns and (160 - 10) / 36 = 4 rows for the first area; 1200 / 28 - 1 = 41 and
             // (650 - 10) / 40 = 16 for the second.
             EXPECT_EQ(c.values.Int(19), 42);  // 1120 / 26 - 1
             EXPECT_EQ(c.values.Int(20), 4);   // (160 - 10) / 36
             EXPECT_EQ(c.values.Int(31), 41);  // 1200 / 28 - 1
             EXPECT_EQ(c.values.Int(32), 16);  // 640 / 40
         }},
        {"text grid with zero advance and line height keeps the stored grid",
         [](ConfigBytes& f) { f.U8(523, 1).U16(532, 30).U16(534, 3).U16(544, 800).U16(546, 150); },
         [](const ConfigState& c) {
             // With zero advance and line height at 528 and 530 there is no division: the stored
             // 30 and 3 stand, and the second area, stored as zero, stays 0.
             EXPECT_EQ(c.values.Int(19), 30);
             EXPECT_EQ(c.values.Int(20), 3);
             EXPECT_EQ(c.values.Int(31), 0);
         }},
        {"without the grid switch the stored grid is used",
         [](ConfigBytes& f) { f.U16(528, 26).U16(532, 30).U16(544, 1120); },
         [](const ConfigState& c) { EXPECT_EQ(c.values.Int(19), 30); }},
        {"empty registry key and section fall back to game name and caption",
         [](ConfigBytes& f) { f.Text(0, "Game Name").Text(64, "The Caption"); },
         [](const ConfigState& c) {
             // Key and section at 128 and 160 are empty, so the key is "Software\" plus the game
             // name and the section is the caption.
             EXPECT_EQ(c.registryKey, "Software\\Game Name");
             EXPECT_EQ(c.registrySection, "The Caption");
         }},
        {"heart asked for: drawn by the glyph cache, no picture loaded",
         [](ConfigBytes& f) { f.U8(612, 1); },
         [](const ConfigState& c) {
             // Setting the byte at 612 makes entry 190 equal to 1 and 191 equal to -1.
             EXPECT_EQ(c.values.Int(190), 1);
             EXPECT_EQ(c.values.Int(191), -1);
         }},
    };
    for (const RuleCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        ConfigBytes f;
        rc.setup(f);
        rc.check(f.Parse());
    }
}

// ---------------------------------------------------------------------------
// Regions

TEST(ConfigRead, RegionsArePresentWhenPositive) {
    // Where a rectangle starts in the file and which entry of regions it fills.
    struct Place {
        size_t offset;
        int region;
    };
    // Regions come from several tables spread over the file; within one table region n sits 8 * n
    // bytes on, e.g. region 31 at 760 + 248.
    const Place places[] = {{760, 0},     {760 + 8 * 31, 31}, {1408, 64},  {1408 + 48, 70}, {1016, 71},
                            {736, 72},    {1600, 73},         {1664, 81},  {1352, 82},      {1400, 88},
                            {1776, 228},  {1784, 229},        {744, 230},  {1888, 231},     {1896, 232}};
    for (const Place& p : places) {
        SCOPED_TRACE(p.region);
        ConfigBytes f;
        // All four coordinates are positive, so the region must be present.
        f.Rect(p.offset, 10, 20, 110, 60);
        ConfigState c = f.Parse();
        const ScreenRegion& r = c.regions[static_cast<size_t>(p.region)];
        EXPECT_EQ(r.state, 1);
        EXPECT_EQ(r.x1, 10);
        EXPECT_EQ(r.y2, 60);
        // A zero or negative coordinate leaves it absent.
        f.U16(p.offset + 2, 0);
        EXPECT_EQ(f.Parse().regions[static_cast<size_t>(p.region)].state, 0);
        // 0xFFF0 reads as -16, so a negative y1 also leaves the region absent.
        f.U16(p.offset + 2, 0xFFF0);
        EXPECT_EQ(f.Parse().regions[static_cast<size_t>(p.region)].state, 0);
    }
    // In an all-zero file every region is absent; state is 0 or 1, so the sum counts present
    // regions.
    int present = 0;
    for (auto& r : ConfigBytes().Parse().regions) present += r.state;
    EXPECT_EQ(present, 0);
}

TEST(ConfigRead, VoicePrefixRegionsNeedRectAndPrefix) {
    ConfigBytes f;
    // Voice regions are 12-byte blocks from 1024: a four-byte prefix, then an eight-byte rectangle
    // at +4.
    f.Text(1024, "ab").Rect(1028, 5, 5, 50, 50);            // region 32: both
    f.Text(1024 + 12, "cd");                                 // region 33: no rect
    f.Rect(1028 + 24, 5, 5, 50, 50);                         // region 34: no prefix
    // Letters are upper-cased, but the byte following a Shift-JIS lead byte is a trail byte and
    // stays as it is, while the plain 'z' after it becomes 'Z'.
    f.Text(1024 + 36, "\x83\x61z").Rect(1028 + 36, 1, 1, 2, 2);  // region 35: trail byte 'a' stays
    ConfigState c = f.Parse();
    EXPECT_EQ(c.regions[32].state, 1);
    // The stored "ab" comes back upper-cased.
    EXPECT_EQ(c.voicePrefixes[0], "AB");
    EXPECT_EQ(c.regions[33].state, 0);
    // A region lacking either its rectangle or its prefix stays absent and its prefix reads empty.
    EXPECT_EQ(c.voicePrefixes[1], "");
    EXPECT_EQ(c.regions[34].state, 0);
    EXPECT_EQ(c.voicePrefixes[2], "");
    EXPECT_EQ(c.regions[35].state, 1);
    EXPECT_EQ(c.voicePrefixes[3], "\x83\x61Z");
}

TEST(ConfigRead, OptionRegionsNeedAWritableVariable) {
    ConfigBytes f;
    // Each option block holds a 16-bit variable number, then four rectangles at +2, eight bytes
    // apart, all with positive coordinates.
    for (int n = 0; n < 4; ++n)
        for (int m = 0; m < 4; ++m) f.Rect(1218 + 34 * n + 8 * m, 10 + m, 10, 40, 40);
    f.U16(1216, 100);             // option 0: V100
    f.U16(1216 + 34 * 2, 55099);  // option 2: G99, the last writable number
    // Option 1 keeps variable 0.
    f.U16(1216 + 34 * 3, 60000);  // option 3: a random number, cannot be written
    std::vector<std::string> warnings;
    ConfigState c = f.Parse(&warnings);
    // Options 1 (no variable) and 3 (unwritable) read back 0, so their regions 52..55 and 60..63
    // stay absent despite valid rectangles; options 0 and 2 fill 48..51 and 56..59.
    EXPECT_EQ(c.optionVariables, (std::array<int, 4>{100, 0, 55099, 0}));
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(c.regions[static_cast<size_t>(48 + m)].state, 1);
        EXPECT_EQ(c.regions[static_cast<size_t>(52 + m)].state, 0);
        EXPECT_EQ(c.regions[static_cast<size_t>(56 + m)].state, 1);
        EXPECT_EQ(c.regions[static_cast<size_t>(60 + m)].state, 0);
    }
    // Only the unwritable number warns; a zero variable makes the option absent without a warning.
    EXPECT_EQ(warnings.size(), 1u);
}

// ---------------------------------------------------------------------------
// Registry

TEST(ConfigRegistry, DefaultsWhenNothingIsStored) {
    // 518 holds the font size, the value checked as fontSize below when no registry value adjusts
    // it.
    ConfigBytes f;
    f.U8(518, 20).Text(192, "Taro").Text(208, "Hana");
    f.U8(1568, 2).U8(1569, 1).U8(1570, 1).U8(1571, 1).U8(1572, 1).U8(1573, 1).U8(1574, 1);
    f.U8(1576, 10).U8(1577, 20).U8(1578, 30).U8(1581, 2).U8(1544, 180);
    ConfigState c = f.Parse();
    VariableBanks vars;
    // S6 starts nonzero to show that it is cleared when no name has changed.
    vars.S[6] = 9;
    // An empty Registry: every setting falls back to the file or the reader's defaults.
    ApplyRegistrySettings(c, vars, Registry());
    EXPECT_EQ(c.screenMode, 2);
    EXPECT_EQ(c.alternateDataDirectory, "");
    EXPECT_EQ(c.fullScreenWidth, 0);
    EXPECT_EQ(c.animSafe, 10);
    EXPECT_EQ(c.fontName, "");
    EXPECT_EQ(c.fontSize, 20);
    EXPECT_EQ(c.values.Str(0), "Taro");
    EXPECT_EQ(c.values.Str(1), "Hana");
    EXPECT_EQ(c.namesChanged, 0);
    EXPECT_EQ(vars.S[6], 0);
    struct G {
        int n, v;
    };
    // Bytes 1576..1578 land in G48, G47 and G46, the byte at 1544 in G67, and the zero speed bytes
    // give G69 127 and G58 100.
    for (G g : {G{57, 1}, G{66, 1}, G{63, 1}, G{54, 1}, G{55, 1}, G{56, 1}, G{67, 180}, G{48, 10}, G{47, 20},
                G{46, 30}, G{69, 127}, G{58, 100}, G{65, 2}})
        EXPECT_EQ(vars.G[static_cast<size_t>(g.n)], g.v) << "G" << g.n;
}

class ConfigFolder : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, a headless Kit, an Engine on it, registry keys kept
    // as files under the folder, and "TheGame" as the folder an automatic setting switches to.
    void SetUp() override {
        ASSERT_TRUE(tmp_.Create());
        KitConfig kc;
        kc.headless = true;
        std::string err;
        kit_ = KitCreate(kc, &err);
        ASSERT_TRUE(kit_) << err;
        engine_ = std::make_unique<Engine>(*kit_);
        options_.registryDirectory = tmp_.Path() + "/registry";
        options_.autoFolderName = "TheGame";
    }
    std::string Game() const { return tmp_.Path() + "/game"; }
    // The file is written as "_config.kov", the name the refused-size messages are checked for.
    void WriteConfig(const std::string& dir, const std::vector<uint8_t>& bytes) {
        fs::create_directories(dir);
        std::ofstream(dir + "/_config.kov", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // The EXPECT fails the test if the key cannot be opened in the test's registry folder.
    Registry Key(const std::string& key) {
        Registry r;
        EXPECT_TRUE(r.Open(key, options_.registryDirectory));
        return r;
    }
    // Reads the game folder's file and the registry into engine_->st.config and the engine's
    // variables.
    ConfigReadResult Read() { return ReadEngineConfiguration(*engine_, Game(), options_); }

    TempDirectory tmp_;
    // Starts empty; SetUp move-assigns the Kit with its deleter. Declared before engine_, so
    // engine_, which uses *kit_, is destroyed first.
    std::unique_ptr<Kit, void (*)(Kit*)> kit_{nullptr, nullptr};
    std::unique_ptr<Engine> engine_;
    ConfigReadOptions options_;
};

TEST_F(ConfigFolder, StoredValuesAndChangedNames) {
    ConfigBytes f;
    // No key or section is stored, so they fall back to "Software\game" and "cap".
    f.U8(520, 0).U8(518, 22).Text(0, "game").Text(64, "cap").Text(192, "Taro").Text(208, "Hana");
    WriteConfig(Game(), f.b);
    Registry r = Key("Software\\game");  // key: the game name; section: the caption
    // CDDir becomes the alternate data directory, CFG_SCR the screen mode and G57, FS_X and FS_Y
    // the full-screen size.
    r.WriteString("cap", "CDDir", "/media/disc");
    r.WriteInt("cap", "CFG_SCR", 1);
    r.WriteInt("cap", "SOUND_GLOBAL", 1);
    r.WriteInt("cap", "FS_X", 1920);
    r.WriteInt("cap", "FS_Y", 1080);
    // NAME2 differs from the file's second name, so names count as changed and S6 becomes 1, while
    // string entry 11 keeps the file's "Hana".
    r.WriteString("cap", "NAME2", "Hanako");
    r.WriteInt("cap", "ANIM_SAFE", 3);
    r.WriteString("cap", "FONT_NAME", "IPAGothic");
    // FONT_ADJ -2 applied to the file's 22 gives the fontSize of 20 checked below.
    r.WriteInt("cap", "FONT_ADJ", -2);
    r.WriteInt("cap", "FONT_Y_ADJ", 1);

    ConfigReadResult res = Read();
    ASSERT_TRUE(res.ok) << res.message;
    const ConfigState& c = engine_->st.config;
    EXPECT_EQ(c.gameDirectory, Game());
    EXPECT_EQ(c.alternateDataDirectory, "/media/disc");
    EXPECT_EQ(c.screenMode, 1);
    EXPECT_EQ(engine_->st.vars.G[57], 1);
    EXPECT_EQ(c.fullScreenWidth, 1920);
    EXPECT_EQ(c.fullScreenHeight, 1080);
    EXPECT_EQ(c.values.Str(0), "Taro");
    EXPECT_EQ(c.values.Str(1), "Hanako");
    EXPECT_EQ(c.values.Str(11), "Hana");
    EXPECT_EQ(c.namesChanged, 1);
    EXPECT_EQ(engine_->st.vars.S[6], 1);
    EXPECT_EQ(c.animSafe, 3);
    EXPECT_EQ(c.fontName, "IPAGothic");
    EXPECT_EQ(c.fontSize, 20);
    EXPECT_EQ(c.fontYAdjust, 1);
    // Writes go back to the same key and section.
    EXPECT_TRUE(WriteRegistryInt(engine_->st.config, "CFG_SCR", 0));
    EXPECT_EQ(Key("Software\\game").ReadInt("cap", "CFG_SCR", -1), 0);
}

TEST_F(ConfigFolder, NameEqualToItsDefaultIsNoChange) {
    ConfigBytes f;
    // A stored key "k" and section "s" are used as given, with the prefix added.
    f.U8(520, 0).Text(128, "k").Text(160, "s").Text(208, "Hana");
    WriteConfig(Game(), f.b);
    // A stored name equal to the file's default counts as unchanged.
    Key("Software\\k").WriteString("s", "NAME2", "Hana");
    ASSERT_TRUE(Read().ok);
    EXPECT_EQ(engine_->st.config.namesChanged, 0);
    EXPECT_EQ(engine_->st.vars.S[6], 0);
}

TEST_F(ConfigFolder, MissingFileFails) {
    fs::create_directories(Game());
    ConfigReadResult res = Read();
    EXPECT_FALSE(res.ok);
    // missing separates an absent file from a file that exists but is refused.
    EXPECT_TRUE(res.missing);
    EXPECT_NE(res.message.find("_CONFIG.KOV"), std::string::npos);
}

TEST_F(ConfigFolder, ShortFileReadsAsZeros) {
    ConfigBytes f;
    f.U8(520, 3).Text(64, "short");
    // Cut to 600 bytes: the code at 520 and the caption still apply, and everything after reads as
    // zero, so slot rows default to 5.
    f.b.resize(600);
    WriteConfig(Game(), f.b);
    ConfigReadResult res = Read();
    ASSERT_TRUE(res.ok) << res.message;
    EXPECT_EQ(engine_->st.config.gameWidth, 1280);
    EXPECT_EQ(engine_->st.config.caption, "short");
    EXPECT_EQ(engine_->st.config.values.Int(178), 5);
}

TEST_F(ConfigFolder, UnusableSizesAreRefusedNamingTheFile) {
    // Code 9 uses the stored size; each pair is refused: zero, zero height, too wide, negative
    // width.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{640, 0}, std::pair{20000, 600}, std::pair{-640, 480}}) {
        ConfigBytes f;
        f.U8(520, 9).U16(512, w).U16(514, h);
        WriteConfig(Game(), f.b);
        ConfigReadResult res = Read();
        EXPECT_FALSE(res.ok) << w << "x" << h;
        EXPECT_FALSE(res.missing);
        EXPECT_NE(res.message.find("_config.kov"), std::string::npos) << res.message;
    }
    // A width of 0 after four refused reads shows none of them left a partial configuration in the
    // engine.
    EXPECT_EQ(engine_->st.config.gameWidth, 0);  // nothing half-read was kept
}

TEST_F(ConfigFolder, GameSetDirAutoSwitchesFolder) {
    // Two configurations, in the game folder and in its "TheGame" subfolder, told apart by their
    // captions.
    ConfigBytes outer, inner;
    outer.U8(520, 0).Text(64, "outer");
    inner.U8(520, 0).Text(64, "inner");
    WriteConfig(Game(), outer.b);
    WriteConfig(Game() + "/TheGame", inner.b);
    Registry maker = Key(kMakerRegistryKey);
    // The value is stored in Shift-JIS; it makes the reader switch to options_.autoFolderName.
    maker.WriteString(kMakerRegistrySection, "GAME_SET_DIR", Utf8ToSjis("自動"));
    ASSERT_TRUE(Read().ok);
    EXPECT_EQ(engine_->st.config.caption, "inner");
    EXPECT_EQ(engine_->st.config.gameDirectory, Game() + "/TheGame");

    // A named folder, and one that does not exist (stays put).
    maker.WriteString(kMakerRegistrySection, "GAME_SET_DIR", "TheGame");
    ASSERT_TRUE(Read().ok);
    EXPECT_EQ(engine_->st.config.caption, "inner");
    // A folder that does not exist leaves the game folder in use and adds a warning.
    maker.WriteString(kMakerRegistrySection, "GAME_SET_DIR", "Elsewhere");
    ConfigReadResult res = Read();
    ASSERT_TRUE(res.ok);
    EXPECT_EQ(engine_->st.config.caption, "outer");
    EXPECT_FALSE(res.warnings.empty());
}

TEST_F(ConfigFolder, RegistryKeyCannotLeaveTheRegistryFolder) {
    ConfigBytes f;
    // The key contains "..\" parts; the written file must still sit directly in the registry
    // folder.
    f.U8(520, 0).Text(128, "..\\..\\..\\escape").Text(160, "s");
    WriteConfig(Game(), f.b);
    ASSERT_TRUE(Read().ok);
    ASSERT_TRUE(WriteRegistryInt(engine_->st.config, "CFG_SCR", 1));
    fs::path written = engine_->st.config.registry.Path();
    EXPECT_EQ(written.parent_path(), fs::path(options_.registryDirectory));
    EXPECT_TRUE(fs::exists(written));
}

// ---------------------------------------------------------------------------
// Text form

std::vector<uint8_t> RandomFile(unsigned seed) {
    // Every byte comes from a seeded mt19937, so each seed gives the same file on every run.
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(kConfigFileSize);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// The bytes some field covers.
std::vector<bool> Covered() {
    // Same walk as the layout test: marks each byte some field element covers.
    std::vector<bool> cov(kConfigFileSize, false);
    for (const ConfigField& f : ConfigFields())
        for (int n = 0; n < f.count; ++n)
            for (size_t p = 0; p < ConfigElementSize(f); ++p) cov[f.offset + static_cast<size_t>(n) * f.stride + p] = true;
    return cov;
}

TEST(ConfigText, DumpAndBuildRoundTrip) {
    std::vector<bool> cov = Covered();
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<uint8_t> file = RandomFile(seed);
        // Texts are kept up to their terminator: end some early, fill others.
        file[64 + 10] = 0;
        file[192 + 3] = 0;
        std::string text = DumpConfigText(file);
        std::vector<ConfigTextError> errors;
        std::optional<ConfigFileBytes> built = BuildConfigFile(text, &errors);
        // The ternary keeps the message from reading errors[0] when no error was reported.
        ASSERT_TRUE(built) << (errors.empty() ? "" : std::to_string(errors[0].line) + ": " + errors[0].message);
        EXPECT_EQ(DumpConfigText(*built), text);
        // Parsing the rebuilt file gives the same configuration as the original.
        EXPECT_EQ(ParseConfigFile(*built).caption, ParseConfigFile(file).caption);
        EXPECT_EQ(ParseConfigFile(*built).values.ints, ParseConfigFile(file).values.ints);
        for (size_t i = 0; i < kConfigFileSize; ++i) {
            // Bytes no field covers have no place in the text form and are built as zero.
            if (!cov[i]) {
                EXPECT_EQ((*built)[i], 0) << "reserved byte " << i;
                continue;
            }
            // A text is kept only up to its first zero, so later bytes in the same field come back
            // zero; every other covered byte must match the random file.
            bool inTextTail = false;  // after a text's terminator
            for (const ConfigField& f : ConfigFields()) {
                if (f.type != ConfigFieldType::Text) continue;
                for (int n = 0; n < f.count; ++n) {
                    size_t start = f.offset + static_cast<size_t>(n) * f.stride;
                    if (i < start || i >= start + f.textSize) continue;
                    // Scans from the field start up to i for a zero byte.
                    for (size_t p = start; p < i; ++p) inTextTail |= file[p] == 0;
                }
            }
            uint8_t expected = inTextTail ? 0 : file[i];
            EXPECT_EQ((*built)[i], expected) << "byte " << i;
        }
    }
}

TEST(ConfigText, ReadableText) {
    // Shows the accepted syntax: # comments, quoted strings with \" and \x escapes,
    // comma-separated regions and hexadecimal numbers.
    std::string text =
        "# a comment\n"
        "caption = \"テスト \\\"#1\\\"\"   # trailing comment\n"
        "default_name[1] = \"\\x82\\xA0x\"\n"
        "screen.resolution = 3\n"
        "region[19] = 10, 20, 110, 60\n"
        "text.colour[0] = 0xFFFF00\n"
        "face.base_x = -5\n";
    std::vector<ConfigTextError> errors;
    auto built = BuildConfigFile(text, &errors);
    ASSERT_TRUE(built) << errors[0].message;
    ConfigState c = ParseConfigFile(*built);
    // The UTF-8 caption is stored converted to Shift-JIS; the \x bytes in the name pass through
    // unchanged.
    EXPECT_EQ(c.caption, Utf8ToSjis("テスト \"#1\""));
    EXPECT_EQ(c.values.Str(11), "\x82\xA0x");
    EXPECT_EQ(c.gameWidth, 1280);
    EXPECT_EQ(c.regions[19].x2, 110);
    EXPECT_EQ(c.regions[19].state, 1);
    EXPECT_EQ(c.values.Int(182), 0xFFFF00);
    EXPECT_EQ(c.faceLayout.baseX, -5);
    std::string dump = DumpConfigText(*built);
    // The dump writes strings back as UTF-8 with quotes escaped, and separates region numbers with
    // spaces instead of commas.
    EXPECT_NE(dump.find("caption = \"テスト \\\"#1\\\"\"\n"), std::string::npos);
    EXPECT_NE(dump.find("default_name[1] = \"あx\"\n"), std::string::npos);
    EXPECT_NE(dump.find("region[19] = 10 20 110 60\n"), std::string::npos);
    EXPECT_NE(dump.find("text.colour[0] = 0xFFFF00\n"), std::string::npos);
}

TEST(ConfigText, ErrorsNameTheLine) {
    struct Case {
        const char* line;
        const char* fragment;
    } cases[] = {
        {"no.such = 1", "unknown field no.such"},
        {"region[300] = 1 1 2 2", "unknown field region[300]"},
        {"quick.x = 5", "needs an index"},
        {"screen.resolution = 256", "outside 0..255"},
        {"screen.width = -32769", "outside"},
        {"screen.width = 12px", "'12px' is not a number"},
        {"region[0] = 1 2 3", "four numbers"},
        {"caption = unquoted", "double quotes"},
        {"caption = \"open", "closing quote"},
        {"caption = \"\\q\"", "escape"},
        {"caption = \"😀\"", "no Shift-JIS form"},
        {"registry_key = \"0123456789012345678901234567890123\"", "the field holds 32"},
        {"screen.width 640", "'=' is expected"},
        {"screen.width = 640 480", "unexpected"},
    };
    for (const Case& c : cases) {
        std::string text = "# header\nfont.size = 20\n" + std::string(c.line) + "\n";
        std::vector<ConfigTextError> errors;
        EXPECT_FALSE(BuildConfigFile(text, &errors)) << c.line;
        ASSERT_EQ(errors.size(), 1u) << c.line;
        EXPECT_EQ(errors[0].line, 3) << c.line;
        EXPECT_NE(errors[0].message.find(c.fragment), std::string::npos) << c.line << " → " << errors[0].message;
    }
    std::vector<ConfigTextError> errors;
    EXPECT_FALSE(BuildConfigFile("font.size = 1\n\nfont.size = 2\n", &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 3);
    EXPECT_NE(errors[0].message.find("line 1"), std::string::npos);
}

TEST(ConfigText, SampleGameConfiguration) {
    std::string text = Slurp(std::string(KOVE_SOURCE_DIR) + "/demo/config.txt");
    ASSERT_FALSE(text.empty());
    std::vector<ConfigTextError> errors;
    auto built = BuildConfigFile(text, &errors);
    ASSERT_TRUE(built) << errors[0].line << ": " << errors[0].message;
    std::vector<std::string> warnings;
    ConfigState c = ParseConfigFile(*built, &warnings);
    // The message after << is built only when the expectation fails, that is when warnings is
    // non-empty.
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    EXPECT_EQ(c.gameWidth, 1280);
    EXPECT_EQ(c.gameHeight, 720);
    EXPECT_EQ(c.caption, "kove sample game");
    EXPECT_EQ(c.registryKey, "Software\\kove-sample");
    EXPECT_EQ(CheckGameSize(c, "demo"), "");
    // The text window fits on the screen and holds its rows.
    const auto& v = c.values;
    // Each pair of entries must sum to at most the screen width 1280 or height 720, keeping the
    // window on screen.
    EXPECT_LE(v.Int(23) + v.Int(21), 1280);
    EXPECT_LE(v.Int(24) + v.Int(22), 720);
    EXPECT_GE(v.Int(20), 3);
    // Entry 18 is the line height at 530 and 17 the advance at 528, as the grid rule uses them;
    // rows times line height and advance times columns plus one must fit the area.
    EXPECT_LE(12 + v.Int(18) * v.Int(20), v.Int(26) + 12);
    EXPECT_LE(v.Int(17) * (v.Int(19) + 1), v.Int(25) + v.Int(17));
}

TEST(ConfigText, ToolBuildsAndDumps) {
    TempDirectory tmp;
    ASSERT_TRUE(tmp.Create());
    std::string txt = tmp.Path() + "/in.txt", kov = tmp.Path() + "/_CONFIG.KOV";
    std::ofstream(txt) << "caption = \"tool\"\nscreen.resolution = 1\n";
    // KOVE_TOOL is the tool's path from the build; std::system returns 0 when the command
    // succeeds.
    std::string tool = KOVE_TOOL;
    ASSERT_EQ(std::system((tool + " config build " + txt + " -o " + kov).c_str()), 0);
    // The built file is exactly kConfigFileSize bytes, whatever the text sets.
    EXPECT_EQ(FileSize(kov).value_or(0), kConfigFileSize);
    std::string dumped = tmp.Path() + "/dump.txt";
    ASSERT_EQ(std::system((tool + " config dump " + kov + " > " + dumped).c_str()), 0);
    std::string bytes = Slurp(kov);
    // The tool's dump must equal DumpConfigText applied to the same bytes.
    EXPECT_EQ(Slurp(dumped), DumpConfigText(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));

    std::ofstream(txt) << "caption = \"tool\"\nbogus = 1\n";
    std::string err = tmp.Path() + "/err.txt";
    // A failing build exits nonzero and reports "path:line: message" on standard error.
    EXPECT_NE(std::system((tool + " config build " + txt + " -o " + kov + " 2> " + err).c_str()), 0);
    EXPECT_NE(Slurp(err).find(txt + ":2: unknown field bogus"), std::string::npos) << Slurp(err);
}

}  // namespace
}  // namespace kove
