/*
 * Compiles each script source of a folder into a compiled file, converting sources to Shift-JIS
 * first. ScanSourceFolder lists the .S files; CompileFolder reads the global defines from _DEF.S
 * at most once, skips scripts whose compiled file is newer than both the source and _DEF.S, then
 * converts, compiles and writes or removes each output. SourceToSjis passes Shift-JIS bytes
 * through unchanged, reporting text that is really undeclared UTF-8, or converts UTF-8 and reports
 * every character it loses. Conversion and compile problems are merged per file, sorted by line
 * and formatted by FormatCompileDiagnostic.
 */
#include "compile/compile_driver.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "main/config.h"
#include "platform/os.h"
#include "platform/sjis.h"

namespace kove {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::optional<fs::file_time_type> ModifiedTime(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

// The well-formed UTF-8 sequence at text[pos]: its length (1 for ASCII) and
// code point; length 0 when the bytes there are not one (a stray
// continuation byte, an overlong form, a surrogate, past U+10FFFF, cut off).
size_t Utf8SequenceAt(std::string_view text, size_t pos, char32_t* code) {
    // Continuation bytes are read only after the length check below, so byte(k) never reads past
    // the end of text.
    const auto byte = [&](size_t k) { return uint8_t(text[pos + k]); };
    const uint8_t b = byte(0);
    if (b < 0x80) {
        *code = b;
        return 1;
    }
    size_t length;
    char32_t value;
    // Narrowed second-byte ranges reject overlong forms (E0 below A0, F0 below 90), surrogates (ED
    // above 9F) and code points past U+10FFFF (F4 above 8F). Lead bytes C0, C1 and F5..FF reach
    // the else branch and give 0. For example, ED A0 80 would be U+D800, but A0 is above 9F.
    uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        value = b & 0x0F;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        value = b & 0x07;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // pos is below text.size(), so the subtraction cannot wrap; a sequence cut off by the end of
    // text gives 0.
    if (text.size() - pos < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t c = byte(k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
        // E3 81 82: value starts at 3, becomes 3 << 6 | 1 = 0xC1, then 0xC1 << 6 | 2 = 0x3042.
        value = value << 6 | (c & 0x3F);
    }
    *code = value;
    return length;
}

// "U+1F600".
std::string CodePointName(char32_t code) {
    char buf[16];
    // %04X pads to at least four digits; U+1F600 prints five, which still fits in the buffer.
    std::snprintf(buf, sizeof buf, "U+%04X", unsigned(code));
    return buf;
}

struct SourcePlace {
    uint32_t line;   // 0-based
    size_t column;   // 1-based, in characters
    char32_t code;
};

// The first non-ASCII character of text that is well-formed UTF-8 from
// start to end; nullopt when it is not, or holds ASCII only.
std::optional<SourcePlace> UndeclaredUtf8(std::string_view text) {
    std::optional<SourcePlace> first;
    uint32_t line = 0;
    size_t column = 1;
    for (size_t pos = 0; pos < text.size();) {
        char32_t code;
        const size_t length = Utf8SequenceAt(text, pos, &code);
        // A single malformed sequence anywhere means the whole text is not UTF-8, even when a
        // non-ASCII character was already found.
        if (length == 0) return std::nullopt;
        if (length > 1 && !first) first = SourcePlace{line, column, code};
        pos += length;
        // Columns count characters, not bytes, so a three-byte character advances the column by
        // one.
        ++column;
        // Lines end as SplitSourceLines ends them.
        if (code == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
        if (code == '\r' || code == '\n') {
            ++line;
            column = 1;
        }
    }
    return first;
}

// One fatal error for each character of a UTF-8 line that has no
// Shift-JIS form, with its column.
void ReportLostCharacters(std::string_view line, uint32_t lineIndex, std::vector<CompileDiagnostic>* problems) {
    const std::string prefix = Utf8ToSjis("Shift-JIS にない文字がある: ");
    size_t column = 1;
    // ++column also runs after the continue below, so each undecodable byte counts as one column.
    for (size_t pos = 0; pos < line.size(); ++column) {
        char32_t code;
        const size_t length = Utf8SequenceAt(line, pos, &code);
        if (length == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", unsigned(uint8_t(line[pos])));
            problems->push_back(
                {lineIndex, prefix + "byte " + buf + " at column " + std::to_string(column) + " is not UTF-8", true});
            ++pos;
            continue;
        }
        // A literal '?' is ASCII (length 1) and is never tested, so only multi-byte characters
        // that convert to '?' are reported.
        if (length > 1 && Utf8ToSjis(line.substr(pos, length)) == "?")
            problems->push_back({lineIndex,
                                 prefix + CodePointName(code) + " at column " + std::to_string(column) +
                                     " has no Shift-JIS code",
                                 true});
        pos += length;
    }
}

}  // namespace

namespace {

// Whether a source is converted from UTF-8: declared so, or found so.
bool UseUtf8(const CompileFolderOptions& options, std::string_view bytes) {
    // With detectUtf8 set, the file's own bytes decide and options.utf8 is ignored.
    return options.detectUtf8 ? IsUtf8Source(bytes) : options.utf8;
}

}  // namespace

std::vector<SourceFile> ScanSourceFolder(const std::string& dir) {
    std::vector<SourceFile> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        // Accepts names of at least three characters ending in ".S" or ".s"; "A.S" gives the name
        // "A", and "S" alone or "AS" is skipped.
        if (file.size() < 3 || (file.back() != 'S' && file.back() != 's') || file[file.size() - 2] != '.') continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        out.push_back({AsciiUpper(file.substr(0, file.size() - 2)), it->path().string()});
    }
    // Sorting by path makes the compile order, and so the report order, independent of directory
    // order.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return out;
}

std::string CompiledPathFor(const SourceFile& source, const std::string& outDir) {
    // Replaces the final S with CMP: "dir/INTRO.S" becomes "dir/INTRO.CMP"; with outDir set, only
    // that file name is kept under outDir.
    std::string path = source.path.substr(0, source.path.size() - 1) + "CMP";
    if (outDir.empty()) return path;
    return (fs::path(outDir) / fs::path(path).filename()).string();
}

std::string SourceToSjis(std::string_view bytes, bool forceUtf8, std::vector<CompileDiagnostic>* problems) {
    bool marked = bytes.starts_with(kUtf8Mark);
    // Neither a byte-order mark nor forced UTF-8: the bytes are treated as Shift-JIS and returned
    // as they are, after checking whether they are in fact undeclared UTF-8.
    if (!marked && !forceUtf8) {
        if (problems)
            if (auto at = UndeclaredUtf8(bytes))
                problems->push_back({at->line, "the file is UTF-8, not Shift-JIS (UTF-8 character " +
                                                   CodePointName(at->code) + " at column " +
                                                   std::to_string(at->column) +
                                                   "): compile it with --utf8, or start it with a UTF-8 "
                                                   "byte-order mark",
                                     true});
        return std::string(bytes);
    }
    if (marked) bytes.remove_prefix(kUtf8Mark.size());
    std::string out = Utf8ToSjis(bytes);
    // Characters without a Shift-JIS form come out as '?': when there are
    // more of them than the source had, find the characters that were lost.
    // ('?' never occurs inside a double-byte character.)
    if (std::count(out.begin(), out.end(), '?') != std::count(bytes.begin(), bytes.end(), '?') && problems) {
        auto lines = SplitSourceLines(bytes);
        // Lines are split from the bytes without the mark, so indices match the converted text;
        // they are 0-based like other diagnostics.
        for (size_t i = 0; i < lines.size(); ++i) ReportLostCharacters(lines[i], uint32_t(i), problems);
    }
    return out;
}

bool IsUtf8Source(std::string_view bytes) {
    return bytes.starts_with(kUtf8Mark) || UndeclaredUtf8(bytes).has_value();
}

std::optional<CompileOptions> ReadCompilerSettings(const std::string& configPath) {
    auto bytes = ReadWholeFile(configPath);
    // nullopt only when the file cannot be read; whatever ParseConfigFile makes of the bytes is
    // used.
    if (!bytes) return std::nullopt;
    return CompilerSettingsFrom(*bytes);
}

CompileOptions CompilerSettingsFrom(std::span<const uint8_t> configBytes) {
    ConfigState config = ParseConfigFile(configBytes);
    CompileOptions options;
    options.textEndMode = config.values.Int(cfgval::kTextEndMode);
    options.nameBracketMode = config.values.Int(cfgval::kNameBracketMode);
    return options;
}

CompileFolderReport CompileFolder(const std::string& dir, const CompileFolderOptions& options) {
    CompileFolderReport report;
    auto sources = ScanSourceFolder(dir);
    const SourceFile* def = nullptr;
    for (auto& s : sources)
        if (s.name == "_DEF") def = &s;
    // Stays nullopt without _DEF.S or its time; otherwise a newer _DEF.S makes every script stale.
    auto defTime = def ? ModifiedTime(def->path) : std::nullopt;

    // Once reading the defines has succeeded or failed, one of these three is set, so _DEF.S is
    // read and reported at most once per call.
    std::optional<DefineTable> globals;  // read when the first script needs it
    bool defUnreadable = false;
    bool defRefused = false;  // _DEF.S has fatal errors of its own (reported on it)
    for (auto& source : sources) {
        if (&source == def) continue;  // the defines, not a script
        std::string target = CompiledPathFor(source, options.outDir);
        // A select callback replaces the time check; scripts it rejects count as up to date.
        // Without it, options.all compiles every script.
        if (options.select) {
            if (!options.select(source)) {
                ++report.upToDate;
                continue;
            }
        } else if (!options.all) {
            auto sourceTime = ModifiedTime(source.path);
            auto targetTime = ModifiedTime(target);
            // Skips only when both times are known and the target is strictly newer; a missing
            // target or equal times recompile.
            if (sourceTime && targetTime && *sourceTime < *targetTime && (!defTime || *defTime < *targetTime)) {
                ++report.upToDate;
                continue;
            }
        }
        auto fail = [&](uint32_t line, const std::string& message, bool warning = false) {
            report.diagnostics.push_back({source.path, line, message, warning});
        };
        if (!globals && !defUnreadable && !defRefused) {
            std::optional<std::vector<uint8_t>> bytes;
            if (def) bytes = ReadWholeFile(def->path);
            if (bytes) {
                // _DEF.S is never compiled itself: its own problems are
                // reported here, once.
                std::vector<CompileDiagnostic> defProblems;
                const std::string_view defBytes(reinterpret_cast<const char*>(bytes->data()), bytes->size());
                std::string text = SourceToSjis(defBytes, UseUtf8(options, defBytes), &defProblems);
                for (auto& p : defProblems) {
                    report.diagnostics.push_back({def->path, p.line, p.message, p.warning});
                    // Any fatal problem of _DEF.S withholds the defines from every script of the
                    // folder.
                    defRefused = defRefused || p.fatal;
                }
                if (!defRefused) globals = ReadGlobalDefines(text);
            } else {
                defUnreadable = true;
            }
        }
        // Each script then fails with the same message, so every script is counted in
        // report.failed.
        if (!globals) {
            fail(0, defRefused ? std::string("the defines of _DEF.S cannot be used: it has errors")
                               : Utf8ToSjis("_DEF.S が読めない（定義ファイルがない）"));
            ++report.failed;
            continue;
        }
        auto bytes = ReadWholeFile(source.path);
        if (!bytes) {
            fail(0, Utf8ToSjis("ファイルが読めない"));
            ++report.failed;
            continue;
        }
        std::vector<CompileDiagnostic> problems;
        const std::string_view sourceBytes(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        std::string text = SourceToSjis(sourceBytes, UseUtf8(options, sourceBytes), &problems);
        CompileResult result = CompileScriptSource(text, *globals, options.compile);
        problems.insert(problems.end(), result.diagnostics.begin(), result.diagnostics.end());
        // stable_sort keeps conversion problems ahead of compile problems on the same line.
        std::stable_sort(problems.begin(), problems.end(), [](auto& a, auto& b) { return a.line < b.line; });
        for (auto& p : problems) fail(p.line, p.message, p.warning);
        const bool fatal = std::any_of(problems.begin(), problems.end(), [](auto& p) { return p.fatal; });
        const bool errors = std::any_of(problems.begin(), problems.end(), [](auto& p) { return !p.warning; });
        // A non-fatal error still writes the compiled file below, yet the script counts as failed.
        if (errors) ++report.failed;
        if (fatal) {
            // An older compiled file would no longer match its source: the
            // packer must not pick it up.
            if (FileExists(target)) RemoveFile(target);
            continue;
        }
        auto file = WriteCompiledScript(result.script);
        if (!file || !WriteFileAtomic(target, file->data(), file->size())) {
            fail(0, Utf8ToSjis("出力ファイルが書けない: ") + Utf8ToSjis(target));
            // A script already counted for its errors is not counted twice.
            if (!errors) ++report.failed;
            continue;
        }
        ++report.compiled;
        report.written.push_back(target);
    }
    return report;
}

std::string FormatCompileDiagnostic(const FolderDiagnostic& d) {
    // Lines are stored 0-based and shown 1-based; messages are kept in Shift-JIS and turned into
    // UTF-8 only here.
    return d.file + "(" + std::to_string(d.line + 1) + (d.warning ? "):(WARNING) " : "):(COMPILE) ") +
           SjisToUtf8(d.message);
}

}  // namespace kove
