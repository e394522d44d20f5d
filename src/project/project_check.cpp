/*
 * Checks a project folder without building it. It scans the project, reads its settings and
 * configuration, and compiles every script except _DEF against the globals of _DEF.S. It then
 * walks each compiled script's records and tests every picture, sound, movie, music track, script,
 * label and click map a command names against what the project's folders and the archives of
 * extra/ hold. ProjectChecker::Run fixes the order: ReadOptions and ReadDefines feed
 * CompileScripts, Collect gathers the holdings once sources_ is complete, and WalkRecords reports
 * against them. Findings gather in findings_ and come back sorted by file, then line, with
 * compiler messages put into English through kCompilerMessages.
 */
#include "project/project_check.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "compile/compile_driver.h"
#include "compile/compiler.h"
#include "compile/expression.h"
#include "compile/list_field.h"
#include "file/archive.h"
#include "file/folder_archive.h"
#include "graph/background.h"
#include "graph/image_cache.h"
#include "platform/os.h"
#include "platform/sjis.h"
#include "project/project.h"
#include "project/project_build.h"

namespace kove {

namespace fs = std::filesystem;

namespace {

// Script names as SourceFile::name holds them: _DEF is read only for its defines and never
// compiled as a script, _START must exist, and the three set scripts are read for their strings.
constexpr const char* kDefScript = "_DEF";
constexpr const char* kStartScript = "_START";
constexpr const char* kBackgroundSetScript = "_BGSET";
constexpr const char* kSpriteSetScript = "_SPRSET";
constexpr const char* kMapScript = "_MAP";
// An option whose text upper-cases to this is counted apart by Choice and never counts as offered.
constexpr const char* kCancelOption = "CANCEL";
constexpr const char* kArchiveExtension = ".kov";
// Archive stem prefixes, compared lower-cased, that route a folder archive's names into voices,
// effects or old music instead of the general archived set.
constexpr const char* kVoiceArchivePrefix = "kv_cv";
constexpr const char* kEffectArchivePrefix = "kv_se";
constexpr const char* kOldMusicArchive = "kv_ogm";
// ReadFolderArchiveNames stops below this depth, so entries nested deeper go uncounted.
constexpr int kMaxFolderDepth = 16;  // nested folders read inside a folder archive

// ---------------------------------------------------------------------------
// Compiler messages in English

// One row per compiler message: the message's fixed start (Shift-JIS
// written as UTF-8 here) and the English line; "{}" takes the rest of the
// message (the name, the line, the number the compiler appended).
struct MessageRow {
    const char* start;
    const char* english;
    bool spaced = false;    // the rest, when there is one, goes after a blank
    bool variable = false;  // the rest is a variable: its bank's range is added
};

// ExplainCompilerMessage tries these rows in order and takes the first whose start begins the
// message. A row without "{}" drops whatever follows the start.
constexpr MessageRow kCompilerMessages[] = {
    {"行数が65535を超えた", "the script has more than 65535 lines: split it into several scripts"},
    {"コードが60000バイトを超えた", "the compiled script passes 60000 bytes: split it into several scripts"},
    {"ブロック { } がおかしい。", "'}' closes no open block"},
    {"選択肢の飛び先がない", "an option of this choice has nowhere to go (its block is cut short)"},
    {"コマンドが長すぎる", "the command is too long: its compiled form passes 255 bytes"},
    {"文字列が65535を超えた", "the script holds more than 65535 texts"},
    {"NUL文字がある", "the line holds a NUL character"},
    {"重複定義", "label :{} is defined twice; jumps go to the first"},
    {"ラベル数が256超", "label :{} is one too many: a script holds at most 256 labels"},
    {"ブロックネストが10段を超えた。", "blocks are nested more than 9 deep"},
    {"選択肢が255を超えた", "the choice has more than 255 options"},
    {"選択肢ブロックの } がない", "the choice's option block is never closed with '}'"},
    {"パラメータ不正", "an operand is missing: the command needs a name"},
    {"定数が大きすぎる", "the number{} is too large", true},
    {"変数範囲外 ", "variable {} is outside its bank", false, true},
    {"Shift-JIS にない文字がある: ", "a character has no Shift-JIS form: {}"},
    {"_DEF.S が読めない（定義ファイルがない）", "there is no _DEF.S: every script needs its defines"},
    {"ファイルが読めない", "the file cannot be read"},
    {"Syntax: ", "unknown command @{}"},
};

// "V10000" -> "V10000 (V0-V9999)" when the letter is a bank.
std::string WithBankRange(const std::string& variable) {
    // An empty name, or one whose first letter BankForLetter does not know, is returned unchanged.
    // The range comes from the bank and not the index, so it is appended even when the index lies
    // inside the bank.
    if (variable.empty()) return variable;
    auto bank = BankForLetter(variable[0]);
    if (!bank) return variable;
    return variable + " (" + variable[0] + std::to_string(bank->first) + "-" + variable[0] +
           std::to_string(bank->last) + ")";
}

// ---------------------------------------------------------------------------
// Conditions that never hold

// The value of a condition made of constants alone, as the interpreter
// reads it (left to right, no precedence; && and || decide on the
// comparison before them); nullopt when it reads a variable.
std::optional<bool> ConstantCondition(const std::vector<ExpressionToken>& tokens) {
    // left collects the value before the comparison and right the value after it; op is the
    // pending arithmetic operator and comparison the pending comparison code.
    int32_t left = 0, right = 0;
    uint8_t op = 0;
    int comparison = 0;
    int logic = -1;
    for (const ExpressionToken& t : tokens) {
        // op is 0 only at the start and after && or ||. Starting from add means the next constant
        // is added to the zeroed side, so it simply becomes that side's value.
        if (op == 0) op = kExprAdd;
        // A single variable anywhere makes the value unknown, even after an && or || that already
        // settled it.
        if (t.kind == ExpressionToken::Variable) return std::nullopt;
        if (t.kind == ExpressionToken::End) break;
        if (t.kind == ExpressionToken::Constant) {
            if (comparison == 0) left = ApplyExpressionOperator(op, left, t.value);
            else right = ApplyExpressionOperator(op, right, t.value);
            continue;
        }
        const uint8_t c = t.code;
        // This relies on the arithmetic codes lying at or below kExprMod and the comparisons lying
        // above it, up to kExprLessEqual.
        if (c <= kExprMod) {
            op = c;
        } else if (c <= kExprLessEqual) {
            comparison = c;
        } else if (c == kExprLogicAnd || c == kExprLogicOr) {
            // A failing comparison before && sets false, and a holding one before || sets true. A
            // later connective can overwrite this: in 1==2 && 3==3 || 4==4, the && sets 0 and the
            // || then sets 1.
            const bool holds = CompareByOperator(left, right, comparison);
            if (c == kExprLogicAnd && !holds) logic = 0;
            if (c == kExprLogicOr && holds) logic = 1;
            left = right = 0;
            comparison = 0;
            op = 0;
        } else if (c == kExprOpenBracket) {
            // An opening bracket only resets the operator to add; nothing groups what the bracket
            // holds.
            op = kExprAdd;
        }
    }
    // A connective that settled the value wins over the last comparison. Otherwise the last
    // comparison decides: 1==2 || 2==2 leaves logic at -1, and 2==2 gives true.
    if (logic >= 0) return logic == 1;
    return CompareByOperator(left, right, comparison);  // no comparison: false
}

// ---------------------------------------------------------------------------
// What the project holds

std::string Upper(std::string_view s) { return SjisUpperAscii(s); }

// "NAME.OGG" -> "NAME"; a dot inside a folder part stays.
std::string WithoutExtension(const std::string& name) {
    // "BG\\A.B\\C" is kept whole because its last dot lies before the last backslash. ".OGG" is
    // kept because a leading dot is no extension. "M01.WAV" gives "M01".
    const size_t dot = name.find_last_of('.');
    const size_t sep = name.find_last_of('\\');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep) || dot == 0) return name;
    return name.substr(0, dot);
}

// One script as the check compiled it. Only readable scripts are pushed into sources_.
struct CompiledSource {
    SourceFile source;
    std::string file;  // relative to the project folder
    // Separates the author's lines from diagnostics and records the compiler places after the last
    // line.
    size_t lineCount = 0;
    bool compiled = false;
    CompileResult result;
};

// Every name the project can supply, gathered by Collect after CompileScripts. The three set
// pointers point into ProjectChecker::sources_, so they stay valid only while that vector is not
// grown or moved.
struct Holdings {
    std::set<std::string> scripts;
    std::map<std::string, std::set<std::string>> labels;  // script -> labels, upper-cased
    std::set<std::string> pictures, movies, music, voices, effects, oldMusic;
    std::set<std::string> archived;    // entries of the resource archives in extra/
    std::set<std::string> extraFiles;  // file names in extra/, upper-cased
    const CompiledSource* backgroundSet = nullptr;
    const CompiledSource* spriteSet = nullptr;
    const CompiledSource* maps = nullptr;
    std::vector<std::string> backgroundRules, spriteRules;

    // Names are compared exactly as given; archived already holds each resource-archive entry both
    // with and without its extension.
    bool Picture(const std::string& n) const { return pictures.count(n) || archived.count(n); }
    bool Movie(const std::string& n) const {
        // A movie is also found as a loose file of extra/, by its upper-cased file name.
        return movies.count(n) || archived.count(n) || archived.count(WithoutExtension(n)) || extraFiles.count(n);
    }
    // Names read from folder archives lose their extension, so the lookup strips it too;
    // resource-archive entries match in either form.
    bool Voice(const std::string& n) const { return voices.count(WithoutExtension(n)) || archived.count(n); }
    bool Effect(const std::string& n) const { return effects.count(WithoutExtension(n)) || archived.count(n); }
};

// Walks one directory record and recurses into subfolders, adding each file as its
// backslash-joined path without extension, e.g. "A\\B\\X01.OGG" becomes "A\\B\\X01". The dot
// entries are skipped so a folder never revisits itself or its parent.
void ReadFolderArchiveNames(const FolderArchive& archive, uint64_t record, const std::string& prefix, int depth,
                            std::set<std::string>* out) {
    if (depth > kMaxFolderDepth) return;
    for (const FolderEntry& e : FolderDirectoryEntries(archive, record)) {
        if (e.name == "." || e.name == "..") continue;
        if (e.directory) ReadFolderArchiveNames(archive, e.dataOffset, prefix + e.name + "\\", depth + 1, out);
        else out->insert(WithoutExtension(prefix + e.name));
    }
}

// The first two bytes of a file ("" when it cannot be read).
std::string FileHead(const fs::path& path) {
    // A file shorter than two bytes fails the read and also yields "", so ReadExtraArchives tries
    // it as a folder archive.
    char head[2] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(head, sizeof head) ? std::string(head, sizeof head) : std::string();
}

// The names the archives of extra/ hold: resource archives (KV...) by entry
// name, folder archives of sounds by the path inside them. An archive that
// cannot be read is named in *unread with the reason.
void ReadExtraArchives(const std::string& dir, Holdings* h, std::vector<std::pair<std::string, std::string>>* unread) {
    // An error while listing ends the loop quietly: a missing extra/ adds nothing and reports
    // nothing.
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(dir) / kProjectExtraDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        const fs::path& p = it->path();
        // Every regular file is recorded, archive or not, so Movie can find a movie kept loose in
        // extra/.
        h->extraFiles.insert(Upper(p.filename().string()));
        // Only files ending in .kov, in any letter case, are opened as archives.
        if (AsciiLower(p.extension().string()) != kArchiveExtension) continue;
        std::string error;
        // The two-byte head picks the reader: "KV" means a resource archive, and anything else is
        // tried as a folder archive with the default key.
        if (FileHead(p) == "KV") {
            auto archive = ReadArchiveIndex(p.string(), UncheckedArchiveFormat(), &error);
            if (!archive) {
                unread->emplace_back(p.string(), error);
                continue;
            }
            // Each entry goes in twice, as named and without its extension, so a script may use
            // either form.
            for (const std::string& name : archive->names) {
                h->archived.insert(name);
                h->archived.insert(WithoutExtension(name));
            }
            continue;
        }
        auto archive = OpenFolderArchive(p.string(), kDefaultFolderKey, &error);
        if (!archive) {
            unread->emplace_back(p.string(), error);
            continue;
        }
        // The lower-cased stem decides where the folder archive's names go. An archive matching no
        // prefix adds to archived, which Picture, Movie and Music also consult.
        const std::string stem = AsciiLower(p.stem().string());
        std::set<std::string>* into = stem.starts_with(kVoiceArchivePrefix)    ? &h->voices
                                      : stem.starts_with(kEffectArchivePrefix) ? &h->effects
                                      : stem == kOldMusicArchive               ? &h->oldMusic
                                                                               : &h->archived;
        ReadFolderArchiveNames(*archive, 0, "", 0, into);
    }
}

// An index outside the string table gives "". Most name checks then skip the record, while Target
// reports it as naming no script.
std::string StringAt(const CompiledSource& s, int32_t index) {
    const auto& strings = s.result.script.strings;
    return index >= 0 && size_t(index) < strings.size() ? strings[size_t(index)] : std::string();
}

// ---------------------------------------------------------------------------
// The check

class ProjectChecker {
public:
    explicit ProjectChecker(std::string dir) : dir_(std::move(dir)) {}

    std::vector<CheckFinding> Run();

private:
    // Falls back to the path as given when it cannot be made relative to the project folder;
    // generic_string writes forward slashes.
    std::string Relative(const std::string& path) const {
        std::error_code ec;
        fs::path rel = fs::relative(path, dir_, ec);
        return ec || rel.empty() ? path : rel.generic_string();
    }
    // Findings keep the order they were found in until Run sorts them.
    void Add(const std::string& file, uint32_t line, CheckSeverity severity, std::string message) {
        findings_.push_back({file, line, severity, std::move(message)});
    }
    void Error(const std::string& file, uint32_t line, std::string message) {
        Add(file, line, CheckSeverity::Error, std::move(message));
    }
    void Warning(const std::string& file, uint32_t line, std::string message) {
        Add(file, line, CheckSeverity::Warning, std::move(message));
    }
    // Findings about names a script gives: the message holds them as the
    // compiled script does (Shift-JIS).
    void NamedError(const CompiledSource& s, uint32_t line, const std::string& messageSjis) {
        // Everything taken from a compiled script is Shift-JIS, so the whole message is converted;
        // plain English messages go through Error and Warning unchanged.
        Add(s.file, line, CheckSeverity::Error, SjisToUtf8(messageSjis));
    }
    void NamedWarning(const CompiledSource& s, uint32_t line, const std::string& messageSjis) {
        Add(s.file, line, CheckSeverity::Warning, SjisToUtf8(messageSjis));
    }

    CompileOptions ReadOptions();
    std::optional<DefineTable> ReadDefines();
    void CompileScripts(const DefineTable& globals, const CompileOptions& options);
    void Collect();
    void WalkRecords(const CompiledSource& s);

    // The name checks; `what` is the command as the author wrote it.
    void Picture(const CompiledSource& s, uint32_t line, const std::string& what, const std::string& name,
                 const char* composites);
    void Target(const CompiledSource& s, uint32_t line, const std::string& what, const std::string& target);
    void Voice(const CompiledSource& s, uint32_t line, const std::string& what, const std::string& name);
    void Effect(const CompiledSource& s, uint32_t line, const std::string& what, const std::string& name);
    void Movie(const CompiledSource& s, uint32_t line, const std::string& what, const std::string& name);
    void Music(const CompiledSource& s, uint32_t line, int track);
    void ClickMap(const CompiledSource& s, uint32_t line, const std::string& name);
    void InlineCommands(const CompiledSource& s, uint32_t line, const std::string& text);
    void Choice(const CompiledSource& s, const DecodedRecord& d, const std::map<uint32_t, DecodedRecord>& records);

    std::string dir_;
    ProjectFiles project_;
    std::vector<CompiledSource> sources_;
    Holdings holds_;
    std::vector<CheckFinding> findings_;
};

// keepCase comes from project.txt, whose problems are only warnings. textEndMode and
// nameBracketMode come from the built configuration, whose problems are errors. With no
// configuration, or one that fails to build, both stay at CompileOptions' defaults.
CompileOptions ProjectChecker::ReadOptions() {
    CompileOptions options;
    std::vector<ProjectProblem> settingProblems;
    options.keepCase = ReadProjectSettings(dir_, &settingProblems).keepCase;
    for (auto& p : settingProblems) Warning(Relative(p.file), p.line, p.message);
    if (project_.configPath.empty()) return options;
    std::vector<ProjectProblem> problems;
    auto bytes = BuildProjectConfig(project_.configPath, &problems);
    for (auto& p : problems) Error(kProjectConfigFile, p.line, p.message);
    if (!bytes) return options;
    const CompileOptions fromConfig = CompilerSettingsFrom(*bytes);
    options.textEndMode = fromConfig.textEndMode;
    options.nameBracketMode = fromConfig.nameBracketMode;
    return options;
}

// A source's text as the compiler reads it, with the problems of the
// conversion in *problems.
std::optional<std::string> ReadSource(const std::string& path, std::vector<CompileDiagnostic>* problems) {
    // Gives nullopt only when the file cannot be read. A UTF-8 source is detected and converted to
    // the Shift-JIS the compiler reads, and what the conversion reports goes into *problems.
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) return std::nullopt;
    return SourceToSjis(bytes, IsUtf8Source(bytes), problems);
}

// Only the first _DEF source is read. An unreadable one gives nullopt, which Run turns into an
// empty table. A missing one is reported and an empty table is returned, so the other scripts are
// still compiled and checked.
std::optional<DefineTable> ProjectChecker::ReadDefines() {
    for (const SourceFile& s : project_.scripts) {
        if (s.name != kDefScript) continue;
        std::vector<CompileDiagnostic> problems;
        auto text = ReadSource(s.path, &problems);
        const std::string file = Relative(s.path);
        if (!text) {
            Error(file, 0, "the file cannot be read");
            return std::nullopt;
        }
        // Conversion problems carry 0-based lines, but findings use 1-based lines, where 0 means
        // the whole file.
        for (auto& p : problems) Error(file, p.line + 1, ExplainCompilerMessage(p.message));
        return ReadGlobalDefines(*text);
    }
    Error(std::string(kProjectScriptsDir) + "/_DEF.S", 0,
          "there is no _DEF.S: every script needs its defines (its first line is never read)");
    return DefineTable();
}

void ProjectChecker::CompileScripts(const DefineTable& globals, const CompileOptions& options) {
    // Each script is compiled on its own against the same globals. An unreadable one is reported
    // and left out of sources_, so Target treats its name as missing and WalkRecords never sees
    // it.
    for (const SourceFile& s : project_.scripts) {
        if (s.name == kDefScript) continue;
        CompiledSource c;
        c.source = s;
        c.file = Relative(s.path);
        std::vector<CompileDiagnostic> problems;
        auto text = ReadSource(s.path, &problems);
        if (!text) {
            Error(c.file, 0, "the file cannot be read");
            continue;
        }
        // lineCount must be set before the diagnostics below are filtered by it.
        c.lineCount = SplitSourceLines(*text).size();
        c.result = CompileScriptSource(*text, globals, options);
        c.compiled = true;
        // Conversion problems come first, then the compiler's, all with 0-based lines.
        problems.insert(problems.end(), c.result.diagnostics.begin(), c.result.diagnostics.end());
        for (auto& p : problems) {
            // A block still open at the end is reported at its '{' (see
            // WalkRecords), not on the line the compiler adds after the last.
            if (p.line >= c.lineCount) continue;
            Add(c.file, p.line + 1, p.warning ? CheckSeverity::Warning : CheckSeverity::Error,
                ExplainCompilerMessage(p.message));
        }
        sources_.push_back(std::move(c));
    }
}

// Must run after CompileScripts, because the set pointers taken below address elements of
// sources_, which nothing changes afterwards.
void ProjectChecker::Collect() {
    auto names = [](const std::vector<ProjectResource>& from, std::set<std::string>* into) {
        for (auto& r : from) into->insert(r.name);
    };
    names(project_.pictures, &holds_.pictures);
    names(project_.movies, &holds_.movies);
    names(project_.music, &holds_.music);
    // A sound folder whose archive name matches no prefix contributes nothing, unlike a folder
    // archive in extra/, whose names go to archived.
    for (const ProjectSoundFolder& f : project_.sounds) {
        std::set<std::string>* into = f.archive.starts_with(kVoiceArchivePrefix)    ? &holds_.voices
                                      : f.archive.starts_with(kEffectArchivePrefix) ? &holds_.effects
                                      : f.archive == kOldMusicArchive               ? &holds_.oldMusic
                                                                                    : nullptr;
        if (into) names(f.files, into);
    }
    std::vector<std::pair<std::string, std::string>> unread;
    ReadExtraArchives(dir_, &holds_, &unread);
    for (auto& [path, why] : unread)
        Warning(Relative(path), 0, "not an archive the check can read, so its names count as missing (" + why + ")");
    for (const CompiledSource& c : sources_) {
        holds_.scripts.insert(c.source.name);
        auto& labels = holds_.labels[c.source.name];
        // Labels are stored upper-cased, so Target finds a label only when the label part of the
        // target is upper-case too.
        for (auto& l : c.result.script.labelNames) labels.insert(Upper(l));
        if (c.source.name == kBackgroundSetScript) holds_.backgroundSet = &c;
        if (c.source.name == kSpriteSetScript) holds_.spriteSet = &c;
        if (c.source.name == kMapScript) holds_.maps = &c;
    }
    // Rule lines are expanded once here; Picture then searches them for each composite name.
    if (holds_.backgroundSet) holds_.backgroundRules = ExpandRuleLines(holds_.backgroundSet->result.script.strings);
    if (holds_.spriteSet) holds_.spriteRules = ExpandRuleLines(holds_.spriteSet->result.script.strings);
}

// A name starting with '#' is a composite when composites names a set script; any other name must
// be a picture. Comparing composites with "_bgset.S" picks the set, so any other value means the
// sprite set. For a composite that is found, each named part of its definition, up to the line
// count for that kind, must itself be a picture.
void ProjectChecker::Picture(const CompiledSource& s, uint32_t line, const std::string& what, const std::string& name,
                             const char* composites) {
    if (name.empty()) return;
    if (name[0] != '#' || !composites) {
        if (!holds_.Picture(name))
            NamedError(s, line, what + ": no picture " + name + " in pictures/ or in an archive of extra/");
        return;
    }
    const bool backgrounds = std::string_view(composites) == "_bgset.S";
    const CompiledSource* set = backgrounds ? holds_.backgroundSet : holds_.spriteSet;
    const std::vector<std::string>& rules = backgrounds ? holds_.backgroundRules : holds_.spriteRules;
    if (!set) {
        NamedError(s, line, what + ": no composite " + name + ": there is no scripts/" + composites);
        return;
    }
    // The '#' is dropped before the lookup: "#ROOM" is searched as "ROOM".
    const int at = FindDefinition(rules, name.substr(1));
    if (at < 0) {
        NamedError(s, line, what + ": no composite " + name + " in " + composites);
        return;
    }
    const int most = backgrounds ? kBackgroundDefinitionLines : kSpriteDefinitionLines;
    for (const DefinitionLine& part : DefinitionLines(rules, at, most))
        if (!part.name.empty() && !holds_.Picture(part.name))
            NamedError(s, line,
                  what + ": composite " + name + " of " + composites + " uses picture " + part.name +
                      ", which is in no folder or archive of the project");
}

// The target is "SCRIPT" or "SCRIPT:LABEL": "START:A" splits into script START and label A, and a
// target with no colon has no label to check. A missing script ends the check, so its label is
// never tested.
void ProjectChecker::Target(const CompiledSource& s, uint32_t line, const std::string& what,
                            const std::string& target) {
    if (target.empty()) {
        NamedError(s, line, what + " names no script");
        return;
    }
    const size_t colon = target.find(':');
    const std::string script = target.substr(0, colon);
    const std::string label = colon == std::string::npos ? "" : target.substr(colon + 1);
    if (!holds_.scripts.count(script)) {
        NamedError(s, line, what + ": no script " + script + " (scripts/" + script + ".S)");
        return;
    }
    if (!label.empty() && !holds_.labels[script].count(label))
        NamedError(s, line, what + ": script " + script + " has no label :" + label + " (it would start at its top)");
}

// A missing voice is only a warning, while a missing effect, movie or picture is an error. "OFF"
// names no voice.
void ProjectChecker::Voice(const CompiledSource& s, uint32_t line, const std::string& what, const std::string& name) {
    if (name.empty() || name == "OFF") return;
    if (!holds_.Voice(name))
        NamedWarning(s, line, what + ": no voice " + name + " in sounds/voices/ or in an archive of extra/");
}

void ProjectChecker::Effect(const CompiledSource& s, uint32_t line, const std::string& what, const std::string& name) {
    if (name.empty()) return;
    if (!holds_.Effect(name))
        NamedError(s, line, what + ": no sound effect " + name + " in sounds/effects/ or in an archive of extra/");
}

void ProjectChecker::Movie(const CompiledSource& s, uint32_t line, const std::string& what, const std::string& name) {
    if (name.empty()) return;
    if (!holds_.Movie(name))
        NamedError(s, line, what + ": no movie " + name + " in movies/ or in an archive of extra/");
}

// Track 5 is sought as "M05" in music/ or the archives, and as "BGM05" in the old music archive.
// Track 100 gives "M100", since %02d sets only a minimum width.
void ProjectChecker::Music(const CompiledSource& s, uint32_t line, int track) {
    if (track <= 0) return;  // 0 stops the music, -r fades it out
    char name[16];
    std::snprintf(name, sizeof name, "M%02d", track);
    char old[16];
    std::snprintf(old, sizeof old, "BGM%02d", track);
    if (holds_.music.count(name) || holds_.archived.count(name) || holds_.oldMusic.count(old)) return;
    NamedError(s, line,
          "MUSIC " + std::to_string(track) + ": no music track " + name + " (music/" + name + ".wav or " + name +
              ".wady, or an archive of extra/)");
}

// The map is the run of _MAP.S strings starting at the exact string ":NAME" and ending before the
// next string that starts with ':'. Only GRA and GPARTS lines name pictures, and each field after
// the key is checked until an empty one.
void ProjectChecker::ClickMap(const CompiledSource& s, uint32_t line, const std::string& name) {
    if (!holds_.maps) {
        NamedError(s, line, "CLICKMAP: no click map " + name + ": there is no scripts/_MAP.S");
        return;
    }
    const std::vector<std::string>& lines = holds_.maps->result.script.strings;
    const std::string head = ":" + name;
    auto at = std::find(lines.begin(), lines.end(), head);
    if (at == lines.end()) {
        NamedError(s, line, "CLICKMAP: no click map " + name + " in _MAP.S");
        return;
    }
    // The map's pictures: GRA:base,lit[,third] or GPARTS:base,part,...
    for (++at; at != lines.end() && !at->starts_with(":"); ++at) {
        const std::string key = ListField(*at, 0);
        if (key != "GRA" && key != "GPARTS") continue;
        for (int k = 1;; ++k) {
            const std::string picture = ListField(*at, k);
            if (picture.empty()) break;
            // A third GRA field that parses as a non-zero number ends the list instead of naming a
            // picture: "GRA:A,B,5" checks only A and B.
            if (key == "GRA" && k == 3 && ParseNumber(picture) != 0) break;
            if (!holds_.Picture(picture))
                NamedError(s, line,
                      "CLICKMAP " + name + ": the map's picture " + picture +
                          " is in no folder or archive of the project");
        }
    }
}

// The inline commands of a message line that name something: [CV name],
// [SE name], [BG name], [FACE name].
void ProjectChecker::InlineCommands(const CompiledSource& s, uint32_t line, const std::string& text) {
    // Steps one Shift-JIS character at a time, so a second byte equal to '[' or ']' is never taken
    // as a bracket. The latest single-byte '[' opens a command and the next ']' closes it. The
    // contents are upper-cased and split at the first blank, so "[cv a01]" checks voice "A01", and
    // a command with no blank is passed over.
    size_t open = std::string::npos;
    for (size_t pos = 0; pos < text.size(); pos += SjisCharLength(text, pos)) {
        if (text[pos] == '[' && SjisCharLength(text, pos) == 1) open = pos;
        if (text[pos] != ']' || SjisCharLength(text, pos) != 1 || open == std::string::npos) continue;
        const std::string inside = Upper(std::string_view(text).substr(open + 1, pos - open - 1));
        open = std::string::npos;
        const size_t space = inside.find(' ');
        if (space == std::string::npos) continue;
        const std::string word = inside.substr(0, space);
        const std::string arg = inside.substr(space + 1);
        const std::string what = "[" + inside + "]";
        if (word == "CV") Voice(s, line, what, arg);
        else if (word == "SE") Effect(s, line, what, arg);
        else if (word == "BG" && !IsBackgroundColourName(arg)) Picture(s, line, what, arg, "_bgset.S");
        else if (word == "FACE") Picture(s, line, what, arg, "_sprset.S");
    }
}

// SELECT and CLICKMAP: a warning when no option can ever be offered (no
// option, or every condition is always false; CANCEL is never offered).
void ProjectChecker::Choice(const CompiledSource& s, const DecodedRecord& d,
                            const std::map<uint32_t, DecodedRecord>& records) {
    // The last operand of kind 'n' is the option table, and each item's value is the code offset
    // of an option record in records. A missing or non-option record, or an option with fewer than
    // two operands, ends the check with no warning. Each non-CANCEL option counts as offered
    // unless its condition is constant and false.
    const DecodedOperand* table = nullptr;
    for (const DecodedOperand& op : d.operands)
        if (op.kind == 'n') table = &op;
    if (!table) return;
    int offered = 0, cancels = 0;
    for (const DecodedOperand& item : table->items) {
        auto it = records.find(uint32_t(item.value));
        if (it == records.end() || it->second.record.opcode != OpcodeByte(Op::Option)) return;  // cut short
        const DecodedRecord& option = it->second;
        if (option.operands.size() < 2) return;
        if (Upper(StringAt(s, option.operands[0].value)) == kCancelOption) {
            ++cancels;
            continue;
        }
        auto constant = ConstantCondition(option.operands[1].tokens);
        if (!constant || *constant) ++offered;
    }
    if (offered > 0) return;
    // The reason is chosen in order: no items at all, then only CANCEL options, else conditions
    // that are always false.
    const std::string why = table->items.empty()                   ? "it has none"
                            : size_t(cancels) == table->items.size() ? "CANCEL only answers the right click"
                                                                     : "every condition is always false";
    NamedWarning(s, uint32_t(d.record.line) + 1, std::string(d.row.Name()) + ": no option can ever be offered (" + why + ")");
}


// First decodes the records into a map keyed by code offset, so Choice can follow option offsets.
// A record that cannot be read stops the decoding, and one that cannot be decoded is skipped. Each
// record is then checked by opcode in offset order, with '{' and '}' matched on a stack.
void ProjectChecker::WalkRecords(const CompiledSource& s) {
    const std::vector<uint8_t>& code = s.result.script.code;
    if (code.empty()) return;
    const uint32_t end = uint32_t(code.size() - 1);
    std::map<uint32_t, DecodedRecord> records;
    for (uint32_t at = 0; at < end;) {
        auto r = ReadRecord(code, at, end);
        if (!r) break;
        if (auto d = DecodeRecord(*r)) records.emplace(at, std::move(*d));
        at = r->Next();
    }
    std::vector<uint32_t> openBlocks;  // lines of the '{' not yet closed
    for (const auto& [offset, d] : records) {
        const uint32_t line = uint32_t(d.record.line) + 1;
        // Skipping it means the closing record added for a block left open never pops the stack,
        // so that '{' is reported below at its own line.
        if (d.record.line >= s.lineCount) continue;  // the compiler's own closing record
        const std::string what(d.row.Name());
        // Operand k as a string, or "" when it is absent or not a string operand.
        auto str = [&](size_t k) {
            return k < d.operands.size() && d.operands[k].kind == 's' ? StringAt(s, d.operands[k].value)
                                                                     : std::string();
        };
        switch (Op(d.record.opcode)) {
            case Op::BlockOpen: openBlocks.push_back(line); break;
            case Op::BlockClose:
                // A '}' with nothing open is ignored here.
                if (!openBlocks.empty()) openBlocks.pop_back();
                break;
            case Op::Text: InlineCommands(s, line, str(0)); break;
            case Op::Bg:
            case Op::BgKeep:
                if (!IsBackgroundColourName(str(1))) Picture(s, line, what, str(1), "_bgset.S");
                break;
            case Op::Ovr: {
                const std::string name = str(1);
                // OFF and five-character names starting with 'S' are not checked as pictures.
                if (name != "OFF" && !(name.size() == 5 && name[0] == 'S')) Picture(s, line, what, name, nullptr);
                break;
            }
            case Op::Spr:
                // Operand 1 is the list of sprites. "-" names no sprite and is skipped; every
                // other item may be a composite of _sprset.S.
                for (const DecodedOperand& item : d.operands.size() > 1 ? d.operands[1].items
                                                                         : std::vector<DecodedOperand>()) {
                    const std::string name = StringAt(s, item.value);
                    if (name != "-") Picture(s, line, what, name, "_sprset.S");
                }
                break;
            case Op::Face: Picture(s, line, what, str(1), "_sprset.S"); break;
            case Op::Char:
            case Op::ObjSet: Picture(s, line, what, str(1), nullptr); break;
            case Op::Scroll:
            case Op::Mask:
            case Op::ChgTw:
            case Op::SaveThmb: Picture(s, line, what, str(0), nullptr); break;
            case Op::MFade: Picture(s, line, what, str(1), nullptr); break;
            case Op::Anim:
            case Op::BgAnim: Movie(s, line, what, str(0)); break;
            case Op::Cv:
            case Op::BgCv: Voice(s, line, what, str(0)); break;
            case Op::Se:
            case Op::SeLoop:
            case Op::LpSeFi:
            case Op::LpSeXf: Effect(s, line, what, str(0)); break;
            case Op::Multi: {
                const std::string name = str(0);
                // The name may be either a voice or an effect; it is an error only when neither
                // holds it.
                if (!name.empty() && name != "OFF" && !holds_.Voice(name) && !holds_.Effect(name))
                    NamedError(s, line,
                          what + ": no voice or sound effect " + name + " in sounds/ or in an archive of extra/");
                break;
            }
            case Op::Music:
                // The track is operand 0's value, not a string.
                if (!d.operands.empty()) Music(s, line, d.operands[0].value);
                break;
            // JMP names its target in operand 1, while CALL and CALL2 name it in operand 0.
            case Op::Jmp: Target(s, line, what, str(1)); break;
            case Op::Call:
            case Op::Call2: Target(s, line, what, str(0)); break;
            case Op::ClickMap:
                // A click map is checked both for its map in _MAP.S and, like SELECT, for options
                // that can be offered.
                ClickMap(s, line, str(0));
                Choice(s, d, records);
                break;
            case Op::Select: Choice(s, d, records); break;
            default: break;
        }
    }
    // Each '{' still on the stack was never closed and is reported at its own line.
    for (uint32_t line : openBlocks)
        NamedError(s, line, "'{' opens a block that is never closed: add its '}'");
}

// The steps must run in this order: settings and defines feed compiling, Collect needs the
// compiled sources, and WalkRecords needs the holdings. A project without _START is reported
// against scripts/_start.S with no line.
std::vector<CheckFinding> ProjectChecker::Run() {
    project_ = ScanProject(dir_);
    for (auto& p : project_.problems) Warning(Relative(p.file), p.line, p.message);
    const CompileOptions options = ReadOptions();
    const auto globals = ReadDefines();
    CompileScripts(globals ? *globals : DefineTable(), options);
    Collect();
    if (!holds_.scripts.count(kStartScript))
        Error(std::string(kProjectScriptsDir) + "/_start.S", 0, "there is no _start.S: the game starts there");
    // Scripts whose compiled code is empty are not walked.
    for (const CompiledSource& s : sources_)
        if (s.compiled && !s.result.script.code.empty()) WalkRecords(s);
    std::stable_sort(findings_.begin(), findings_.end(), [](const CheckFinding& a, const CheckFinding& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
    // Moves findings_ out, leaving the checker's list in a moved-from state; CheckProject uses a
    // fresh checker for each call.
    return std::move(findings_);
}

}  // namespace

// Each row's start is converted to Shift-JIS and compared as a prefix. For a row with "{}", the
// rest is converted to UTF-8, stripped of leading blanks, given its bank's range on variable rows
// and a leading blank on spaced rows, then put in place of "{}". A message that matches no row is
// only converted to UTF-8.
std::string ExplainCompilerMessage(std::string_view messageSjis) {
    for (const MessageRow& row : kCompilerMessages) {
        const std::string start = Utf8ToSjis(row.start);
        if (!messageSjis.starts_with(start)) continue;
        std::string english = row.english;
        const size_t slot = english.find("{}");
        if (slot == std::string::npos) return english;
        std::string rest = SjisToUtf8(messageSjis.substr(start.size()));
        // Erases up to the first non-blank, or everything when the rest is all blanks.
        rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' '));
        if (row.variable) rest = WithBankRange(rest);
        // With rest "70000" the number row reads "the number 70000 is too large"; with no rest it
        // reads "the number is too large".
        if (row.spaced && !rest.empty()) rest.insert(0, " ");
        return english.replace(slot, 2, rest);
    }
    return SjisToUtf8(messageSjis);
}

std::string FormatCheckFinding(const CheckFinding& f) {
    const char* kind = f.severity == CheckSeverity::Error ? "error" : "warning";
    if (f.line == 0) return f.file + ": " + kind + ": " + f.message;
    return f.file + ":" + std::to_string(f.line) + ": " + kind + ": " + f.message;
}

// A fresh checker per call, so no state carries over from one check to the next.
std::vector<CheckFinding> CheckProject(const std::string& dir) { return ProjectChecker(dir).Run(); }

}  // namespace kove
