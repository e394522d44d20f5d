// Checking a project folder (project.h) before it runs: everything that can
// be known from the sources, each finding at its file and line with a
// one-line English explanation.
//
// Every script is compiled in memory (nothing is written; UTF-8 is told
// apart from Shift-JIS file by file), and each compiler message becomes an
// English line. Then the compiled records are walked, and every name a
// command gives is looked up where the game will look for it: scripts and
// their labels (JMP, CHAIN, CALL, CALL2), pictures, composites of _bgset.S
// and _sprset.S (and the pictures they are made of), movies, voices, sound
// effects, music tracks and click maps of _MAP.S. A name is found in the
// project's own folders or in an archive (*.kov) of its extra/ folder.
// Names a script cannot know before running are skipped: colours given as
// "S" names, "-" (keep the sprite), OFF.
//
// Severities follow what the engine does when it meets the fault: a
// missing script, label, picture, composite, movie, effect, music track or
// click map is an error (the game goes on, but not as written: nothing is
// shown or heard, or the script stops); a missing voice is a warning
// (unvoiced lines are common while voices are being recorded, and the line
// still plays); a choice whose options can never be offered is a warning.
// Compiler warnings stay warnings; every other compiler message is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kove {

enum class CheckSeverity : uint8_t { Error, Warning };

struct CheckFinding {
    std::string file;  // relative to the project folder ("scripts/_start.S")
    uint32_t line = 0;  // 1-based; 0: the file as a whole
    CheckSeverity severity = CheckSeverity::Error;
    std::string message;  // one line, English
};

// Every finding of the project in dir, sorted by file and line (findings
// of one line keep the order they were found in).
std::vector<CheckFinding> CheckProject(const std::string& dir);

// A compiler message (Shift-JIS, the engine's own text) as one English
// line; the variable part of the message (a name, a line) is kept.
// Messages the table does not know come back converted to UTF-8.
std::string ExplainCompilerMessage(std::string_view messageSjis);

// "FILE:LINE: error: MESSAGE" ("FILE: warning: MESSAGE" for a whole file).
std::string FormatCheckFinding(const CheckFinding& finding);

}  // namespace kove
