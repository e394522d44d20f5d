// kovetool archive for folder archives: list, extract and create. The
// options are archive's own (--key HEX24, --version, --compress, --plain);
// `help` is its help text for messages about bad arguments.
#pragma once

#include <string>

#include "tools/tool_support.h"

namespace kove {

// Whether `path` opens as a folder archive under --key (or the default key).
bool LooksLikeFolderArchive(const std::string& path, const ToolArgs& args);
int ListFolderArchive(const ToolArgs& args, const std::string& path, const char* help);
int ExtractFolderArchive(const ToolArgs& args, const std::string& path, const std::string& dir,
                         const char* help);
int CreateFolderArchive(const ToolArgs& args, const std::string& out, const char* help);

}  // namespace kove
