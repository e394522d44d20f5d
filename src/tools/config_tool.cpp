// kovetool config: _CONFIG.KOV to text and back.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "main/config_text.h"
#include "platform/os.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"

namespace kove {

namespace {

constexpr const char* kHelp =
    "Usage: kovetool config dump FILE [-o TEXT]\n"
    "       kovetool config build TEXT -o FILE\n"
    "\n"
    "dump   prints every field of a configuration file (_CONFIG.KOV) as\n"
    "       'name = value' lines (texts as UTF-8), to TEXT or standard output.\n"
    "build  writes the 4096-byte configuration file from such text; fields\n"
    "       left out are 0, '#' starts a comment. Errors name the line.\n"
    "\n"
    "The format is described in docs/config.md.\n";

int Usage() {
    std::fputs(kHelp, stderr);
    return 2;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

bool WriteOutput(const std::string& path, std::string_view data) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
    return WriteFileAtomic(path, data);
}

int Dump(const std::string& in, const std::string& out) {
    std::optional<std::string> bytes = ReadFile(in);
    if (!bytes) {
        std::fprintf(stderr, "%s: cannot be read\n", in.c_str());
        return 1;
    }
    if (bytes->size() != kConfigFileSize)
        std::fprintf(stderr, "%s: note: %zu bytes, not 4096; %s\n", in.c_str(), bytes->size(),
                     bytes->size() < kConfigFileSize ? "the missing bytes read as 0" : "the bytes after 4096 are not used");
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    std::string text = DumpConfigText(data);

    // Tell when the text does not keep everything: reserved bytes that are
    // set, or bytes after the end of a text.
    if (auto rebuilt = BuildConfigFile(text, nullptr)) {
        size_t lost = 0;
        for (size_t i = 0; i < kConfigFileSize; ++i)
            if ((*rebuilt)[i] != (i < data.size() ? data[i] : 0)) ++lost;
        if (lost)
            std::fprintf(stderr,
                         "%s: note: %zu bytes outside every field (reserved, or after the end of a text) are not zero; "
                         "they are not in the text\n",
                         in.c_str(), lost);
    }

    if (out.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::ferror(stdout) ? 1 : 0;
    }
    if (!WriteOutput(out, text)) {
        std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
        return 1;
    }
    return 0;
}

int Build(const std::string& in, const std::string& out) {
    std::optional<std::string> text = ReadFile(in);
    if (!text) {
        std::fprintf(stderr, "%s: cannot be read\n", in.c_str());
        return 1;
    }
    std::vector<ConfigTextError> errors;
    std::optional<ConfigFileBytes> file = BuildConfigFile(*text, &errors);
    if (!file) {
        for (auto& e : errors) std::fprintf(stderr, "%s:%d: %s\n", in.c_str(), e.line, e.message.c_str());
        return 1;
    }
    if (!WriteOutput(out, std::string_view(reinterpret_cast<const char*>(file->data()), file->size()))) {
        std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunConfigCommand(const std::vector<std::string>& args) {
    if (WantsHelp(args)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (args.empty()) return Usage();
    std::string input, output;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (input.empty() && !args[i].empty() && args[i][0] != '-') {
            input = args[i];
        } else {
            std::fprintf(stderr, "kovetool config: unexpected argument '%s'\n", args[i].c_str());
            return Usage();
        }
    }
    if (input.empty()) return Usage();
    if (args[0] == "dump") return Dump(input, output);
    if (args[0] == "build") {
        if (output.empty()) {
            std::fputs("kovetool config build: the output file is missing (-o FILE)\n", stderr);
            return 2;
        }
        return Build(input, output);
    }
    std::fprintf(stderr, "kovetool config: unknown action '%s' (dump or build)\n", args[0].c_str());
    return 2;
}

}  // namespace kove
