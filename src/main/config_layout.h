// The layout of _CONFIG.KOV as one table of fields: name, offset, type,
// element count and stride, and where each element goes in ConfigState.
// The engine reader, the text dump and the text build all walk this table,
// so a field is described exactly once. Bytes that no field covers are
// reserved (0 in files we write).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "main/config.h"

namespace kove {

enum class ConfigFieldType : uint8_t {
    Text,  // Shift-JIS, zero-terminated when shorter than the field
    U8,
    S8,
    U16,  // little-endian
    S16,
    U32,
    Rect,  // four S16: x1, y1, x2, y2
};

using ConfigIntSlot = int* (*)(ConfigState&, int index, int component);
using ConfigTextSlot = std::string* (*)(ConfigState&, int index);

struct ConfigField {
    const char* name;
    uint16_t offset;  // of element 0
    ConfigFieldType type;
    uint8_t textSize;  // Text: bytes of one element
    uint8_t count;     // elements
    uint8_t stride;    // bytes from one element to the next
    bool indexed;      // written as name[index + n]
    int16_t index;     // index of element 0 (printed when indexed, passed to the slots)
    // Destination: ConfigValues entry of element 0, component 0 (element n,
    // component k goes to value + n × components + k); -1 when a slot says.
    int16_t value;
    ConfigIntSlot intSlot;
    ConfigTextSlot textSlot;
};

// The whole table, in the order the dump prints it.
std::span<const ConfigField> ConfigFields();

// Bytes of one element of the field.
size_t ConfigElementSize(const ConfigField& field);
// Numbers in one element: 4 for a rect, 0 for text, else 1.
int ConfigComponents(const ConfigField& field);
// The range a number of the field can hold.
int64_t ConfigFieldMin(const ConfigField& field);
int64_t ConfigFieldMax(const ConfigField& field);

// One element as stored: the text (up to its terminator, never past the
// field) or the numbers.
struct ConfigElement {
    std::string text;
    std::array<int64_t, 4> numbers{};
};

using ConfigFileBytes = std::array<uint8_t, kConfigFileSize>;

ConfigElement ReadConfigElement(const ConfigFileBytes& file, const ConfigField& field, int n);
// Stores one element; text longer than the field is cut, numbers are
// stored in the field's width (the caller checks their range).
void WriteConfigElement(ConfigFileBytes& file, const ConfigField& field, int n, const ConfigElement& element);

}  // namespace kove
