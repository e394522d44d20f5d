// kovetool config: _CONFIG.KOV to text and back.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "main/config_text.h"
#include "platform/image_codec.h"
#include "platform/os.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"
#include "tools/tool_support.h"

namespace kove {

namespace {

// Help text for config. The 4096-byte size it names is the kConfigFileSize that NotAConfigFile
// checks.
constexpr const char* kHelp =
    "Usage: kovetool config dump FILE [-o TEXT]\n"
    "       kovetool config build TEXT -o FILE\n"
    "\n"
    "dump   prints every field of a configuration file (_CONFIG.KOV, always\n"
    "       4096 bytes) as 'name = value' lines (texts as UTF-8), to TEXT or\n"
    "       standard output. A file of any other size is refused.\n"
    "build  writes the 4096-byte configuration file from such text; fields\n"
    "       left out are 0, '#' starts a comment. Errors name the line.\n"
    "\n"
    "The folder that -o writes into must exist.\n"
    "The format is described in docs/config.md.\n";

// Bad-argument messages go through here together with the config help.
int Usage(const std::string& problem) { return ToolUsage("config", kHelp, problem); }

// Reads in binary mode so the configuration bytes reach the caller unchanged. It returns nullopt
// when the file cannot be opened or reading it fails; an empty file gives an empty string, not
// nullopt.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

// Why `bytes` cannot be a configuration file (always 4096 bytes); "" when
// it can.
std::string NotAConfigFile(const std::string& bytes) {
    // Size is the only test. A file of the right size is always accepted; any other size is
    // explained.
    if (bytes.size() == kConfigFileSize) return "";
    // PictureFileKind names a picture format, or gives "" when the bytes are not one, so a picture
    // passed by mistake is named as such.
    const std::string picture = PictureFileKind(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // An empty file is reported first. Then a recognised picture, e.g. "it is " plus the picture
    // kind. Otherwise the length, e.g. a 100-byte file gives "it is 100 bytes long".
    const std::string what = bytes.empty()      ? "it is empty"
                             : !picture.empty() ? "it is " + picture
                                                : "it is " + std::to_string(bytes.size()) + " bytes long";
    return "not a configuration file: " + what + ", and a _CONFIG.KOV is exactly 4096 bytes";
}

int Dump(const std::string& in, const std::string& out) {
    std::optional<std::string> bytes = ReadFile(in);
    if (!bytes) {
        std::fprintf(stderr, "%s: cannot be read\n", in.c_str());
        return 1;
    }
    // The size check comes before DumpConfigText, which is only given spans of kConfigFileSize
    // bytes.
    if (std::string problem = NotAConfigFile(*bytes); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", in.c_str(), problem.c_str());
        return 1;
    }
    // A byte view over the string's storage, with no copy.
    std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    std::string text = DumpConfigText(data);

    // Tell when the text does not keep everything: reserved bytes that are
    // set, or bytes after the end of a text.
    if (auto rebuilt = BuildConfigFile(text, nullptr)) {
        // Rebuilding the dumped text and comparing it with the input, byte by byte, counts what
        // the text cannot carry. E.g. 3 set reserved bytes give "3 bytes ... are not zero". When
        // the rebuild fails, no note is printed.
        size_t lost = 0;
        for (size_t i = 0; i < kConfigFileSize; ++i)
            if ((*rebuilt)[i] != data[i]) ++lost;
        if (lost)
            std::fprintf(stderr,
                         "%s: note: %zu bytes outside every field (reserved, or after the end of a text) are not zero; "
                         "they are not in the text\n",
                         in.c_str(), lost);
    }

    // Without -o the text goes to standard output, and a write error there gives status 1.
    if (out.empty()) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return std::ferror(stdout) ? 1 : 0;
    }
    // When -o is given, the text is written to that file as a whole with WriteFileAtomic.
    if (!WriteFileAtomic(out, text)) {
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
    // When building fails, every collected error is printed as TEXT:LINE: MESSAGE and nothing is
    // written.
    std::optional<ConfigFileBytes> file = BuildConfigFile(*text, &errors);
    if (!file) {
        for (auto& e : errors) std::fprintf(stderr, "%s:%d: %s\n", in.c_str(), e.line, e.message.c_str());
        return 1;
    }
    // The built bytes are passed as characters for WriteFileAtomic's string_view form.
    if (!WriteFileAtomic(out, std::string_view(reinterpret_cast<const char*>(file->data()), file->size()))) {
        std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int RunConfigCommand(const std::vector<std::string>& argv) {
    ToolArgs args;
    const int status = StartCommand("config", kHelp, argv, {"-o"}, {}, &args);
    if (status >= 0) return status;
    // The checks run in this order: an action is given, the action is known, the argument count
    // fits, then build's -o, so each message names the first problem.
    if (args.positional.empty()) return Usage("give an action: dump or build");
    const std::string& action = args.positional[0];
    if (action != "dump" && action != "build") return Usage("unknown action '" + action + "' (dump or build)");
    if (args.positional.size() != 2)
        return Usage(action == "dump" ? "dump takes one FILE" : "build takes one TEXT file");
    const std::string output = args.Value("-o");
    // dump may go to standard output, but build always needs an output file.
    if (action == "build" && output.empty()) return Usage("build needs the output file: -o FILE");
    std::string error;
    // The output folder is checked before the input is read, so a bad -o fails without doing any
    // work.
    if (!output.empty() && !OutputFolderExists(output, &error)) return ToolError(error);
    return action == "dump" ? Dump(args.positional[1], output) : Build(args.positional[1], output);
}

}  // namespace kove
