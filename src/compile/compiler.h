// The script compiler: one source file (Shift-JIS text) in, one compiled
// script out. It needs no engine: errors come back as a list, so the tools,
// the tests and the fuzzer can use it directly.
//
// Each line is classified by its first character (text, command, label,
// block, option, speaker, comment, define, ...) after the defines have been
// applied, and becomes one record (an IF with a continuation becomes two);
// message text is followed by an automatic end record. Files that begin
// with a #RULE marker are data: their lines go to the string table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compile/compiled_script.h"

namespace kove {

struct CompileOptions {
    // 0: the record after message text waits for a click; 1 and 2: it is a
    // no-op (the interpreter waits by itself), and in 2 a blank line after
    // text waits for a click.
    int textEndMode = 0;
    // A line beginning with 【: 0 plain text; 1 the name between 【 and 】
    // becomes a speaker line; 2 the whole line becomes a speaker line.
    int nameBracketMode = 0;
    // Speaker names and the window title keep the letter case the author
    // wrote instead of being upper-cased (the title keeps its inner blanks
    // too). The string table still matches texts without regard to case,
    // so the first spelling stored is the one every equal text uses. The
    // engine only shows these strings (name plate, backlog, saves), so only
    // what is shown changes ("Alice", not "ALICE").
    bool keepCase = false;
};

// Text substitutions: every line has the first occurrence of each name
// replaced by its value (global defines first, then the script's own, each
// in the order they were defined). Names begin with '#'.
struct Define {
    std::string name;
    std::string value;
};
using DefineTable = std::vector<Define>;

// The global defines from the contents of _DEF: from its second line on,
// every line "#NAME value" (blank or tab between) defines NAME.
DefineTable ReadGlobalDefines(std::string_view defSource);

struct CompileDiagnostic {
    uint32_t line;        // 0-based source line
    std::string message;  // Shift-JIS
    // A fatal error leaves a script that cannot be written as a working
    // file (a limit of the format is broken, a jump target is missing, a
    // variable lies outside its bank): no compiled file may be written.
    bool fatal;
    // A warning is no error: the line compiled as written (the bytes are
    // what they always were), but what it says is probably not what was
    // meant. Never fatal.
    bool warning = false;
};

struct CompileResult {
    CompiledScript script;
    std::vector<CompileDiagnostic> diagnostics;
    bool HasFatal() const;
    bool HasErrors() const;  // any diagnostic that is not a warning
};

// The source's lines: separated by CR LF, LF or CR; a line break at the
// very end starts no further line.
std::vector<std::string_view> SplitSourceLines(std::string_view source);

// Compiles one script. The source is Shift-JIS; the globals come from _DEF.
CompileResult CompileScriptSource(std::string_view source, const DefineTable& globals, const CompileOptions& options);

}  // namespace kove
