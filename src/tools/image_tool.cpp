// kovetool image: one packed picture to and from PNG.
#include <cstdio>
#include <optional>

#include "file/packed_image.h"
#include "platform/image_codec.h"
#include "platform/os.h"
#include "tools/archive_tool_support.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"

namespace kove {

namespace {

// Help text for image. The options it lists are the value options and the flag passed to
// RunEncodeDecodeCommand.
constexpr const char* kHelp =
    "Usage: kovetool image encode IN OUT [--delta auto|on|off] [--rle auto|on|off] [--stats]\n"
    "       kovetool image decode IN OUT.png\n"
    "\n"
    "encode  packs a picture (PNG, BMP or JPEG) into a packed-picture entry,\n"
    "        as graphics archives hold them ('kovetool archive create\n"
    "        --kind graphics' takes such files as they are).\n"
    "decode  writes a packed-picture entry (as encode makes them) as a PNG\n"
    "        with alpha.\n"
    "\n"
    "The folder that OUT goes into must exist.\n"
    "\n"
    "  --delta, --rle  use the delta or run-length stage always (on), never\n"
    "                  (off), or where it makes the entry smaller (auto, the\n"
    "                  default)\n"
    "  --stats         print the size and the tokens written\n";

// Bad-argument messages go through here together with the image help.
int Usage(const std::string& problem) { return ToolUsage("image", kHelp, problem); }

// An absent option gives "auto", so only a given but unknown value fails.
bool StageOption(const ToolArgs& args, const std::string& option, PackedStage* stage) {
    // Each accepted word maps to the matching PackedStage value.
    const std::string v = args.Value(option, "auto");
    if (v == "auto") *stage = PackedStage::Auto;
    else if (v == "on") *stage = PackedStage::On;
    else if (v == "off") *stage = PackedStage::Off;
    else return false;
    return true;
}

int Encode(const ToolArgs& args) {
    // The first positional argument is the action, so encode needs exactly three.
    if (args.positional.size() != 3) return Usage("encode takes IN and OUT");
    PackedEncodeOptions options;
    // Both stages are parsed before any file is read, and one message covers a bad value in
    // either.
    if (!StageOption(args, "--delta", &options.delta) || !StageOption(args, "--rle", &options.runLength))
        return Usage("--delta and --rle take auto, on or off");
    const std::string& in = args.positional[1];
    const std::string& out = args.positional[2];
    std::string error;
    auto data = ReadToolInput(in, out, &error);
    if (!data) return ToolError(error);
    std::vector<uint8_t> packed;
    PackedEncodeStats st;
    // PackPicture also fills the token counts in st, which --stats prints.
    if (!PackPicture(*data, in, options, &packed, &error, &st)) return ToolError(error);
    if (!WriteFileAtomic(out, packed.data(), packed.size())) return ToolError(out + ": cannot be written");
    // Statistics are printed only after the packed entry has been written.
    if (args.Has("--stats")) {
        std::printf("%s: %zu bytes (from %zu), delta %s, run-length %s\n", out.c_str(), packed.size(), data->size(),
                    st.delta ? "on" : "off", st.runLength ? "on" : "off");
        std::printf("literals %llu, literal runs %llu, short %llu, medium %llu, long %llu, 256 %llu, 1024 %llu, "
                    "4096 %llu\n",
                    (unsigned long long)st.literals, (unsigned long long)st.literalRuns,
                    (unsigned long long)st.shortMatches, (unsigned long long)st.mediumMatches,
                    (unsigned long long)st.longMatches, (unsigned long long)st.long256,
                    (unsigned long long)st.long1024, (unsigned long long)st.long4096);
        // The run-length line appears only when that stage was used; runs[0] to runs[3] are the
        // counts for runs of 1 to 4 bytes.
        if (st.runLength)
            std::printf("run-length copies %llu, runs of 1/2/3/4 bytes %llu/%llu/%llu/%llu\n",
                        (unsigned long long)st.runCopies, (unsigned long long)st.runs[0],
                        (unsigned long long)st.runs[1], (unsigned long long)st.runs[2],
                        (unsigned long long)st.runs[3]);
    }
    return 0;
}

int Decode(const ToolArgs& args) {
    // Like encode, the action counts as the first positional argument.
    if (args.positional.size() != 3) return Usage("decode takes IN and OUT.png");
    const std::string& in = args.positional[1];
    const std::string& out = args.positional[2];
    std::string error;
    auto data = ReadToolInput(in, out, &error);
    if (!data) return ToolError(error);
    // The input is checked before decoding. When it is an ordinary picture, the message suggests
    // encode, e.g. "kovetool image encode a.png OUT".
    if (const std::string problem = PackedPictureProblem(*data); !problem.empty()) {
        const bool picture = !PictureFileKind(data->data(), data->size()).empty();
        return ToolError(in + ": not a packed picture: " + problem +
                      (picture ? "; 'kovetool image encode " + in + " OUT' makes one from it" : ""));
    }
    DecodedImage img;
    // Either failure leaves its reason in error; the PNG is written with alpha, as the help
    // promises.
    if (!DecodePackedImage(data->data(), data->size(), in, &img, &error) ||
        !EncodePng(out, img.w, img.h, img.pixels.data(), size_t(img.w), true, &error))
        return ToolError(error);
    return 0;
}

}  // namespace

int RunImageCommand(const std::vector<std::string>& argv) {
    // The command's name, help and options go to RunEncodeDecodeCommand together with the two
    // action handlers Encode and Decode.
    return RunEncodeDecodeCommand("image", kHelp, argv, {"--delta", "--rle"}, {"--stats"}, Encode, Decode);
}

}  // namespace kove
