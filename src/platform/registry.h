// Per-player settings of one game, kept as an INI file: the game key
// "NAME" becomes $XDG_CONFIG_HOME/kove/NAME.ini (default ~/.config/kove),
// with sections and named values inside. The file name is made safe from
// the key (which comes from the game's configuration file), so a key can
// never reach outside the folder.
//
// Sections, names and values given to and returned by this class are
// Shift-JIS, like all engine text; the file holds UTF-8. Section and value
// names compare with ASCII letters case-insensitive. Every change is
// written at once, atomically: a crash leaves the old file or the new one.
#pragma once

#include <string>
#include <vector>

namespace kove {

class Registry {
public:
    Registry() = default;

    // Opens a game key, reading its file when it exists. baseDir empty
    // means the default folder. A leading "Software\" of the key is
    // dropped. True even when the file does not exist yet; false (and an
    // empty registry that still answers with defaults) when the file
    // exists but cannot be read.
    bool Open(const std::string& keySjis, const std::string& baseDir = "");
    bool IsOpen() const { return open_; }
    // The INI file of the key.
    const std::string& Path() const { return path_; }

    std::string ReadString(const std::string& section, const std::string& name,
                           const std::string& defaultValue) const;
    // Decimal, optional sign; "$" or "0x" hexadecimal. The default for a
    // missing value or one that is not a number in the int range.
    int ReadInt(const std::string& section, const std::string& name, int defaultValue) const;
    bool HasValue(const std::string& section, const std::string& name) const;

    // False when the key is not open or the file could not be written (the
    // value is still changed in memory).
    bool WriteString(const std::string& section, const std::string& name, const std::string& value);
    bool WriteInt(const std::string& section, const std::string& name, int value);
    bool DeleteValue(const std::string& section, const std::string& name);

    // Reads the file again (for example after another program changed it).
    bool Reload();

    struct Entry {
        std::string name, value;  // UTF-8
    };
    struct Section {
        std::string name;  // UTF-8
        std::vector<Entry> entries;
    };

private:
    const Entry* Find(const std::string& section, const std::string& name) const;
    bool Save() const;

    bool open_ = false;
    std::string path_;
    std::vector<Section> sections_;
};

// The file that holds a key's values under baseDir (empty: the default).
std::string RegistryFilePath(const std::string& keySjis, const std::string& baseDir = "");

}  // namespace kove
