// The text of a project's scripts for translators: pulled out of the
// sources into a PO file, and translated text put back so that every line
// keeps its number (saves, read marks and backlog positions name lines).
//
// What is text, read from the sources as the compiler reads them:
//   message   a text line (a line ending in "\" or "￥" too; that mark is
//             not part of the text), cut at its ";;" or "//" comment
//   speaker   the NAME of ">NAME" (not ">$0".."$3"); for ">#DEFINE" the
//             define's value (in _DEF.S or the script's "#DEFINE value"); and
//             the 【…】 of a line when the configuration's name-bracket
//             mode makes it a name (1: the name inside, 2: the whole line)
//   choice    the TEXT of "<TEXT" / "<(condition)TEXT" / "●TEXT" directly
//             inside a SELECT block; never "CANCEL", which is a keyword
//             (options of SWITCH, CJMP and CLICKMAP are never shown)
//   system    the TITLE text; in the data script _sys_mes the text of each
//             CONFIRM_ line (field 1; not CONFIRM_GRA, not a ">picture");
//             in _view the hover text and caption of the entries of a
//             type-1 viewer (fields 3 and 4)
// Inline commands ("[CV a01]", "[~ruby]") stay in the text as written.
//
// An entry's id (msgctxt) is "SCRIPT:HASH" with HASH the FNV-1a hash of its
// kind and text, then ":N" for the Nth equal text of that kind in the
// script (N from 2): it stays the same when other lines are edited.
//
// Applying a translation refuses (keeps the original, and the tool exits
// 1): a line break in it; a character that Shift-JIS cannot hold; an inline
// command lost, added or changed (compared in order, letter case and
// blanks aside; ruby is free); a line that would then be read as something
// else (an option starting with "(", a "//" that cuts a name). It warns: a
// message longer than the text window holds (columns × rows, full-width
// characters); an entry that matches no text. Messages are shown in
// full-width characters only, so a message translation has its half-width
// ASCII widened (outside inline commands), and so has a system text of a
// data script (those are upper-cased and split at "," and ":"); speaker
// names, choices and the title are drawn as written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kove {

enum class TextKind { Message, Speaker, Choice, System };
const char* TextKindName(TextKind kind);

// What the configuration says about reading and fitting text.
struct TextSettings {
    int nameBracketMode = 0;
    int columns = 0;  // full-width characters per row of the text window; 0: not checked
    int rows = 0;
    // Defines used as a whole speaker name (">#HERO"): their values, in
    // _DEF.S or a script's own "#NAME value" line, are speaker names too.
    std::vector<std::string> speakerDefines;
};


// One script source, line by line. Lines that are not changed are written
// back byte for byte.
struct ScriptSource {
    std::string fileName;  // "NAME.S", as in scripts/
    bool sjis = false;     // stored in Shift-JIS (else UTF-8)
    std::string prefix;    // a UTF-8 byte-order mark, kept
    std::vector<std::string> lines;    // UTF-8
    std::vector<std::string> raw;      // the stored bytes of each line
    std::vector<std::string> endings;  // what ended each line ("" for a last line without)
    std::vector<bool> changed;
};

ScriptSource ReadScriptSource(const std::string& fileName, std::string_view bytes);
std::string ScriptSourceBytes(const ScriptSource& source);

// The define names the scripts use as whole speaker names, sorted.
std::vector<std::string> SpeakerDefines(const std::vector<ScriptSource>& scripts);

// One text of a script.
struct SourceText {
    TextKind kind;
    uint32_t line;        // 0-based
    size_t start, length;  // bytes of the UTF-8 line
    std::string text;
    std::string id;
    bool dataLine = false;  // a line of a #RULE data script
};

// Define values count as speaker names only for settings.speakerDefines.
std::vector<SourceText> FindScriptTexts(const ScriptSource& source, const TextSettings& settings);

// The PO file of the scripts' texts (scripts in the order given).
std::string ExtractPo(const std::vector<ScriptSource>& scripts, TextSettings settings);

struct PoEntry {
    uint32_t line = 0;  // 1-based line of its msgstr
    std::string context, id, str;
    std::vector<std::string> references;  // "scripts/NAME.S:LINE"
    bool fuzzy = false;
};

struct TextProblem {
    std::string file;     // "scripts/NAME.S", or the PO file
    uint32_t line = 0;    // 1-based; 0: none
    uint32_t poLine = 0;  // 1-based; 0: none
    std::string message;  // English
    bool warning = false;
};

// The entries of a PO file (not the header, not obsolete "#~" ones). A
// line that cannot be read is a problem with its line.
std::vector<PoEntry> ParsePo(std::string_view text, std::vector<TextProblem>* problems);

struct ApplyReport {
    int applied = 0;
    std::vector<TextProblem> problems;
    bool Refused() const;  // any problem that is not a warning
};

// Puts the translations into the scripts (entries with an empty msgstr
// or marked fuzzy keep the original).
ApplyReport ApplyTranslations(std::vector<ScriptSource>& scripts, const std::vector<PoEntry>& entries,
                              TextSettings settings);

// Half-width ASCII to full-width forms outside "[…]" (a blank becomes the
// ideographic space, quotes become curly ones); a "\n" pair is kept when
// keepBreaks.
std::string WidenText(std::string_view utf8, bool keepBreaks = false);

// The inline commands of a text that must survive translation, in order,
// upper-cased without blanks (ruby left out).
std::vector<std::string> InlineCommands(std::string_view utf8);

// "FILE:LINE: (PO line N) MESSAGE".
std::string FormatTextProblem(const TextProblem& p);

}  // namespace kove
