// Game files that may sit in a folder archive: a path such as
// "kv_cv\A001.ogg" names the file A001.ogg of the folder archive
// kv_cv.kov when that archive exists (and only there), else the plain
// file kv_cv/A001.ogg of the game folder. Components are separated by '\'
// or '/', and names match without regard to ASCII letter case.
//
// The folder given is trusted (the game folder, or the configured folder
// of effects on another drive); the relative path comes from scripts and
// archives and never leaves it: absolute paths, drive letters, ".." that
// climbs out and NUL bytes are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit_sound.h"

namespace kove {

struct Engine;

// The whole file. False (the reason in *why) when it is not there, the
// path is refused, or the archive or its entry is damaged.
bool ReadGameFile(Engine& engine, const std::string& folder, std::string_view relative,
                  std::vector<uint8_t>* bytes, std::string* why = nullptr);
// The file as a stream (long music); null (the reason in *why) as above.
std::unique_ptr<KitSoundReader> OpenGameStream(Engine& engine, const std::string& folder,
                                               std::string_view relative, std::string* why = nullptr);
// Whether ReadGameFile would find the file.
bool GameFileExists(Engine& engine, const std::string& folder, std::string_view relative);

}  // namespace kove
