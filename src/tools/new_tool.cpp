// kovetool new: a project folder to start a game from.
#include <cstdio>

#include "project/project_template.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"
#include "tools/tool_support.h"

namespace kove {

namespace {

// Help text for new. The size range it gives is what ParseTemplateSize is asked to enforce.
constexpr const char* kHelp =
    "Usage: kovetool new DIR [--size WIDTHxHEIGHT]\n"
    "\n"
    "Makes a project folder DIR that builds and plays at once: config.txt laid\n"
    "out for the screen size, project.txt, scripts/_DEF.S and scripts/_start.S\n"
    "(a title, a background, a character, a message and a choice with two\n"
    "endings, commented), the pictures they show and the system pictures of\n"
    "the text window and the choice menu (PNG), empty sounds/voices and\n"
    "sounds/effects, a music track (music/M01.wav, loops.txt) and a\n"
    "README.md. Everything is UTF-8. DIR must be missing or empty; the\n"
    "folder it goes into must exist.\n"
    "\n"
    "Then:  kovetool build DIR   and   kove DIR/game\n"
    "\n"
    "  --size WxH  the screen size (default 1280x720), from 640x480 up to\n"
    "              4096 pixels a side\n";

// Bad-argument messages go through here together with the new help.
int Usage(const std::string& problem) { return ToolUsage("new", kHelp, problem); }

}  // namespace

int RunNewCommand(const std::vector<std::string>& argv) {
    ToolArgs args;
    const int status = StartCommand("new", kHelp, argv, {"--size"}, {}, &args);
    if (status >= 0) return status;
    // new takes exactly one folder.
    if (args.positional.size() != 1) return Usage("give one folder DIR for the new project");
    // When --size is absent, size keeps its default-constructed value, and the message at the end
    // prints that.
    TemplateSize size;
    std::string error;
    // --size is parsed only when given, and its own error message is shown.
    if (args.Has("--size") && !ParseTemplateSize(args.Value("--size"), &size, &error)) return Usage(error);
    const std::string& dir = args.positional[0];
    // The folder that DIR goes into is checked before anything is written.
    if (!OutputFolderExists(dir, &error)) return ToolError(error);
    // The template writer gets the checked folder and size; a failure ends the command with its
    // error.
    if (!WriteProjectTemplate(dir, size, &error)) return ToolError(error);
    // The same DIR appears in the build and play hints, so the printed commands can be run as they
    // are.
    std::printf("made the project %s (%dx%d)\nbuild it:  kovetool build %s\nplay it:   kove %s/game\n", dir.c_str(),
                size.width, size.height, dir.c_str(), dir.c_str());
    return 0;
}

}  // namespace kove
