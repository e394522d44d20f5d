#include "compile/compile_driver.h"

#include <algorithm>
#include <filesystem>

#include "main/config.h"
#include "platform/os.h"
#include "platform/sjis.h"

namespace kove {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::optional<fs::file_time_type> ModifiedTime(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

}  // namespace

std::vector<SourceFile> ScanSourceFolder(const std::string& dir) {
    std::vector<SourceFile> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        if (file.size() < 3 || (file.back() != 'S' && file.back() != 's') || file[file.size() - 2] != '.') continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        out.push_back({UpperAscii(file.substr(0, file.size() - 2)), it->path().string()});
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.path < b.path; });
    return out;
}

std::string CompiledPathFor(const SourceFile& source, const std::string& outDir) {
    std::string path = source.path.substr(0, source.path.size() - 1) + "CMP";
    if (outDir.empty()) return path;
    return (fs::path(outDir) / fs::path(path).filename()).string();
}

std::string SourceToSjis(std::string_view bytes, bool forceUtf8, std::vector<CompileDiagnostic>* problems) {
    bool marked = bytes.starts_with(kUtf8Mark);
    if (!marked && !forceUtf8) return std::string(bytes);
    if (marked) bytes.remove_prefix(kUtf8Mark.size());
    std::string out = Utf8ToSjis(bytes);
    // Characters without a Shift-JIS form come out as '?': when there are
    // more of them than the source had, find the lines that lost something.
    // ('?' never occurs inside a double-byte character.)
    if (std::count(out.begin(), out.end(), '?') != std::count(bytes.begin(), bytes.end(), '?') && problems) {
        auto lines = SplitSourceLines(bytes);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string converted = Utf8ToSjis(lines[i]);
            if (std::count(converted.begin(), converted.end(), '?') != std::count(lines[i].begin(), lines[i].end(), '?'))
                problems->push_back({uint32_t(i), Utf8ToSjis("Shift-JIS にない文字がある"), true});
        }
    }
    return out;
}

std::optional<CompileOptions> ReadCompilerSettings(const std::string& configPath) {
    auto bytes = ReadWholeFile(configPath);
    if (!bytes) return std::nullopt;
    ConfigState config = ParseConfigFile(*bytes);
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
    auto defTime = def ? ModifiedTime(def->path) : std::nullopt;

    std::optional<DefineTable> globals;  // read when the first script needs it
    bool defUnreadable = false;
    for (auto& source : sources) {
        if (&source == def) continue;  // the defines, not a script
        std::string target = CompiledPathFor(source, options.outDir);
        if (!options.all) {
            auto sourceTime = ModifiedTime(source.path);
            auto targetTime = ModifiedTime(target);
            if (sourceTime && targetTime && *sourceTime < *targetTime && (!defTime || *defTime < *targetTime)) {
                ++report.upToDate;
                continue;
            }
        }
        auto fail = [&](uint32_t line, const std::string& message) {
            report.diagnostics.push_back({source.path, line, message});
        };
        if (!globals && !defUnreadable) {
            std::optional<std::vector<uint8_t>> bytes;
            if (def) bytes = ReadWholeFile(def->path);
            if (bytes) {
                std::vector<CompileDiagnostic> ignored;  // reported when _DEF.S itself is compiled
                globals = ReadGlobalDefines(
                    SourceToSjis(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                 options.utf8, &ignored));
            } else {
                defUnreadable = true;
            }
        }
        if (!globals) {
            fail(0, Utf8ToSjis("_DEF.S が読めない（定義ファイルがない）"));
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
        std::string text = SourceToSjis(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                        options.utf8, &problems);
        CompileResult result = CompileScriptSource(text, *globals, options.compile);
        problems.insert(problems.end(), result.diagnostics.begin(), result.diagnostics.end());
        std::stable_sort(problems.begin(), problems.end(), [](auto& a, auto& b) { return a.line < b.line; });
        for (auto& p : problems) fail(p.line, p.message);
        bool fatal = std::any_of(problems.begin(), problems.end(), [](auto& p) { return p.fatal; });
        if (!problems.empty()) ++report.failed;
        if (fatal) {
            // An older compiled file would no longer match its source: the
            // packer must not pick it up.
            if (FileExists(target)) RemoveFile(target);
            continue;
        }
        auto file = WriteCompiledScript(result.script);
        if (!file || !WriteFileAtomic(target, file->data(), file->size())) {
            fail(0, Utf8ToSjis("出力ファイルが書けない: ") + Utf8ToSjis(target));
            if (problems.empty()) ++report.failed;
            continue;
        }
        ++report.compiled;
    }
    return report;
}

std::string FormatCompileDiagnostic(const FolderDiagnostic& d) {
    return d.file + "(" + std::to_string(d.line + 1) + "):(COMPILE) " + SjisToUtf8(d.message);
}

}  // namespace kove
