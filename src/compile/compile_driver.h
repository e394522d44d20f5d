// Compiling a folder of script sources: the build step that turns every
// NAME.S beside _DEF.S into NAME.CMP. Sources are Shift-JIS as games have
// them, or UTF-8 (with a byte-order mark, or when the caller says so),
// converted to Shift-JIS before compiling. A source that is UTF-8 but was
// not declared so is refused rather than guessed at, unless the caller asks
// for each file's encoding to be detected (project builds).
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compiler.h"

namespace kove {

struct SourceFile {
    std::string name;  // script name: the file name without ".S", upper-cased (UTF-8)
    std::string path;  // the file
};

// Every file of dir whose name ends in ".S" (either case), sorted by name.
std::vector<SourceFile> ScanSourceFolder(const std::string& dir);

// The compiled file of a source: the source file name less its last
// character, plus "CMP", in outDir (or beside the source when empty).
std::string CompiledPathFor(const SourceFile& source, const std::string& outDir);

// The source as Shift-JIS. UTF-8 input (a byte-order mark, or forceUtf8)
// is converted; every character that Shift-JIS cannot represent (it would
// become '?') gets a fatal error in *problems naming it and its column.
// Other input is taken as Shift-JIS as it is, unless it is well-formed
// UTF-8 holding non-ASCII text: Shift-JIS text of any length practically
// never is, so that is a UTF-8 file compiled without saying so, and a fatal
// error (converting on a guess could turn a real Shift-JIS file into
// garbage without a word).
std::string SourceToSjis(std::string_view bytes, bool forceUtf8, std::vector<CompileDiagnostic>* problems);

// Whether a source is UTF-8 by its own bytes: it starts with a UTF-8
// byte-order mark, or it is well-formed UTF-8 holding non-ASCII text.
// Anything else (ASCII only, or bytes that are not UTF-8) is Shift-JIS.
bool IsUtf8Source(std::string_view bytes);

// TextEndMode and NameBracketMode from a _CONFIG.KOV file. nullopt when
// the file cannot be read.
std::optional<CompileOptions> ReadCompilerSettings(const std::string& configPath);
// The same from the configuration's bytes.
CompileOptions CompilerSettingsFrom(std::span<const uint8_t> configBytes);

struct CompileFolderOptions {
    bool all = false;    // compile everything, not only what changed
    bool utf8 = false;   // sources without a byte-order mark are UTF-8 too
    // Each source's encoding is found from its bytes (IsUtf8Source) instead
    // of being declared; `utf8` is then not used.
    bool detectUtf8 = false;
    std::string outDir;  // where the compiled files go; empty: beside the sources
    CompileOptions compile;
    // When set, decides which sources are compiled, in place of `all` and
    // the modification times (a caller keeping its own record of inputs).
    std::function<bool(const SourceFile&)> select;
};

struct FolderDiagnostic {
    std::string file;     // the source path
    uint32_t line;        // 0-based
    std::string message;  // Shift-JIS
    bool warning = false;
};

struct CompileFolderReport {
    int compiled = 0;  // compiled files written
    int upToDate = 0;  // skipped: the compiled file is newer than the source and _DEF.S
    int failed = 0;    // scripts that reported errors (fatal ones write no file); warnings do not count
    std::vector<FolderDiagnostic> diagnostics;  // errors and warnings
    std::vector<std::string> written;  // the compiled files written, in source order
};

// Compiles the folder's sources (_DEF.S gives the defines and is not
// compiled itself). Without `all`, a source is compiled only
// when its compiled file is missing or not newer than the source or _DEF.S.
// A script with a fatal error writes no compiled file (and an older one is
// removed: it no longer matches its source); other errors are reported and
// the file is written. A missing _DEF.S is an error of every
// script that needs compiling; so is a _DEF.S with fatal errors of its
// own (they are reported once, on _DEF.S).
CompileFolderReport CompileFolder(const std::string& dir, const CompileFolderOptions& options);

// "FILE(LINE):(COMPILE) MESSAGE" in UTF-8 with a 1-based line, as the tools
// print it; "(WARNING)" instead of "(COMPILE)" for a warning.
std::string FormatCompileDiagnostic(const FolderDiagnostic& d);

}  // namespace kove
