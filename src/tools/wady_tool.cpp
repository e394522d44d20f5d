// kovetool wady: music tracks (WADY) to and from WAV.
#include <charconv>
#include <cstdio>

#include "platform/file_io.h"
#include "platform/os.h"
#include "platform/sound_decode.h"
#include "platform/wav_file.h"
#include "sound/wady.h"
#include "tools/tool.h"
#include "tools/tool_commands.h"
#include "tools/tool_support.h"

namespace kove {

namespace {

constexpr const char* kHelp =
    "Usage: kovetool wady encode IN.wav OUT.wady [--scale N] [--loop-start FRAMES]\n"
    "                            [--loop-end FRAMES]\n"
    "       kovetool wady decode IN.wady OUT.wav\n"
    "\n"
    "encode  codes a 16-bit or 8-bit PCM WAV file (one or two channels, at\n"
    "        most 44100 Hz stereo or 88200 Hz mono; it is not resampled) as a\n"
    "        music track, one byte per sample: each sample gets the step or\n"
    "        absolute code that comes nearest to it. The track loops from\n"
    "        its loop end back to its loop start; tracks shorter than four\n"
    "        seconds play once. 'kovetool archive create --kind music' packs\n"
    "        tracks into kv_bgm.kov.\n"
    "decode  writes the track's whole data as a 16-bit PCM WAV file, decoded\n"
    "        once from the start (no loop), at the track's rate and channels.\n"
    "        Header fields it had to mend are named on stderr.\n"
    "\n"
    "The folder that OUT goes into must exist.\n"
    "\n"
    "  --scale N           multiplier of the step table, 1 to 255 (default 4):\n"
    "                      larger follows loud, fast sound, smaller is finer\n"
    "                      for quiet sound (steps are scale x 0..1000)\n"
    "  --loop-start FRAMES frame the loop goes back to (default 0)\n"
    "  --loop-end FRAMES   frame where the loop goes back (default 0: the end)\n";

int Usage(const std::string& problem) { return ToolUsage("wady", kHelp, problem); }

// An absent option gives the fallback. A present one must be a whole decimal number that fits in
// uint32_t: "12x" fails because end stops before the x, "-1" fails because from_chars rejects a
// minus for unsigned types, and too large a value fails with result_out_of_range.
bool UnsignedOption(const ToolArgs& args, const std::string& option, uint32_t fallback, uint32_t* out) {
    if (!args.Has(option)) {
        *out = fallback;
        return true;
    }
    const std::string v = args.Value(option);
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), *out);
    return !v.empty() && ec == std::errc() && end == v.data() + v.size();
}

int Encode(const ToolArgs& args) {
    if (args.positional.size() != 3) return Usage("encode takes IN.wav and OUT.wady");
    uint32_t scale, loopStart, loopEnd;
    // The range is checked after parsing, so "0", "300" and "abc" all get the same message.
    if (!UnsignedOption(args, "--scale", kWadyDefaultScale, &scale) || scale < 1 || scale > 255)
        return Usage("--scale takes a number from 1 to 255");
    if (!UnsignedOption(args, "--loop-start", 0, &loopStart)) return Usage("--loop-start takes a frame number");
    if (!UnsignedOption(args, "--loop-end", 0, &loopEnd)) return Usage("--loop-end takes a frame number");
    const std::string& in = args.positional[1];
    const std::string& out = args.positional[2];
    std::string error;
    // ReadToolInput checks OUT's folder before it reads IN.
    auto bytes = ReadToolInput(in, out, &error);
    if (!bytes) return ToolError(error);
    PcmSound pcm;
    if (!DecodeWav(*bytes, &pcm, &error)) return ToolError(in + ": not a WAV file we read: " + error);
    std::vector<uint8_t> track =
        EncodeWady(pcm.samples, pcm.channels, uint32_t(pcm.rate), int(scale), loopStart, loopEnd, &error);
    // EncodeWady reports failure as an empty track together with a message in error.
    if (track.empty()) return ToolError(in + ": cannot be coded as a track: " + error);
    // The track is written before the check below, so a short track is only a note and the exit
    // status stays 0.
    if (!WriteFileAtomic(out, track.data(), track.size())) return ToolError(out + ": cannot be written");
    std::string parseError;
    // The written track is parsed again only to learn whether it is a whole clip that plays once;
    // a parse failure here prints nothing.
    if (const auto h = ParseWadyHeader(track, track.size(), &parseError); h && h->wholeClip)
        std::fprintf(stderr, "%s: shorter than four seconds: it plays once, without looping\n", out.c_str());
    return 0;
}

int Decode(const ToolArgs& args) {
    if (args.positional.size() != 3) return Usage("decode takes IN.wady and OUT.wav");
    // Both actions share one option set, so the parser accepts these options for decode too, and
    // decode must refuse them itself.
    if (args.Has("--scale") || args.Has("--loop-start") || args.Has("--loop-end"))
        return Usage("--scale, --loop-start and --loop-end are for encode");
    const std::string& in = args.positional[1];
    const std::string& out = args.positional[2];
    std::string error;
    auto bytes = ReadToolInput(in, out, &error);
    if (!bytes) return ToolError(error);
    const auto h = ParseWadyHeader(*bytes, bytes->size(), &error);
    if (!h) return ToolError(in + ": " + error);
    // A header that had to be mended is still decoded; the mended fields are only named on stderr.
    if (h->adjustments) std::fprintf(stderr, "%s: %s\n", in.c_str(), WadyAdjustmentText(h->adjustments).c_str());
    // One int16 sample per frame and channel: for example 44100 frames of a stereo track give
    // 88200 samples.
    PcmSound pcm{std::vector<int16_t>(size_t(h->DataFrames()) * size_t(h->channels)), int(h->rate), h->channels};
    // The per-channel decoder states start at zero, so decoding begins fresh from the first frame
    // and runs straight to the end without looping.
    std::array<int16_t, kWadyMaxChannels> states{};
    // The sample bytes begin right after the fixed-size header.
    DecodeWady(bytes->data() + kWadyHeaderSize, pcm.samples.data(), h->DataFrames(), h->channels, h->scale, states);
    return WriteWavFile(out, pcm, &error) ? 0 : ToolError(error);
}

}  // namespace

int RunWadyCommand(const std::vector<std::string>& argv) {
    // All three options take values, and there are no flags.
    return RunEncodeDecodeCommand("wady", kHelp, argv, {"--scale", "--loop-start", "--loop-end"}, {}, Encode, Decode);
}

}  // namespace kove
