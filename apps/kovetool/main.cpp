// kovetool: the authoring and modding toolchain.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* kUsage =
    "Usage: kovetool COMMAND [ARGS...]\n"
    "The authoring and modding tools of the kove engine.\n"
    "\n"
    "Commands:\n"
    "  help        print this help\n"
    "  version     print the version\n"
    "\n"
    "Run 'kovetool COMMAND --help' for a command's own help.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "help") || !std::strcmp(argv[1], "--help") ||
        !std::strcmp(argv[1], "-h")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    if (!std::strcmp(argv[1], "version") || !std::strcmp(argv[1], "--version")) {
        std::printf("kovetool %s\n", KOVE_VERSION);
        return 0;
    }
    std::fprintf(stderr, "kovetool: unknown command '%s' (see kovetool help)\n", argv[1]);
    return 2;
}
