// The commands that change the script's own state, or the engine's state
// that no screen owns yet, each with the slice ending the command table
// gives it:
//   SLEEP ms        a timed wait (none while skipping or with fast
//                   effects, unless S3 forbids cutting)         stop
//   VSYNC           drops a pending "go on at once"             stop
//   GAME            nothing                                      stop
//   MAINTENANCE m   nothing (the authoring tools never start from
//                   a game)                                      stop
//   XFADE, SPECIAL, DICT  nothing                                continue
//   GAMEINIT        the new-game reset                           continue
//   SAVECTRL v      S0 = v (the window menu reads it later)      continue
//   DBG_MODE v      the debug value                              continue
//   WATCH ON / OFF / slot,variable  the variable watches          continue
//   READFLAG set,first,last  marks or clears read lines          continue
//   SHAKE kind,amplitude,duration  shakes the screen             continue
//   WEB address     opens a web or mail address, or a file of the
//                   game, with the desktop's handler             stop
// and the commands of screens not built yet that end the slice: they
// report once and stop as their own handlers will.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "compile/expression.h"
#include "debug/diagnostics.h"
#include "file/byte_reader.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "main/startup.h"
#include "platform/os.h"
#include "platform/process.h"
#include "platform/sjis.h"
#include "script/interpreter.h"
#include "system/screen_modes.h"

namespace kove {

namespace {

bool Skipping(const Engine& e) { return e.st.run.SkipMode != 0; }

// --- Waits and slice control -------------------------------------------------

int OnSleep(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return 1;
    // Skipping and fast effects leave the wait out, unless S3 says waits
    // are never cut.
    const bool leftOut =
        (Skipping(e) || GVar(e, gvar::kFastEffects) != 0) && SVar(e, svar::kNoCutting) == 0;
    if (!leftOut) e.st.run.waitTimerMs = std::max(RecordWord(r, 0), 0);
    if (ScreenOpen(e, ScreenId::Roll)) ReportNotBuilt(e, "SLEEP holding the credits roll");
    return 1;
}

int OnVsync(Engine& e, const RecordView&) {
    e.st.run.continueSlice = 0;
    return 1;
}

// GAME and MAINTENANCE.
int OnStopOnly(Engine&, const RecordView&) { return 1; }

// XFADE, SPECIAL and DICT.
int OnNothing(Engine&, const RecordView&) { return kRecordDone; }

// --- Game state ----------------------------------------------------------------

int OnGameInit(Engine& e, const RecordView&) {
    ResetGameState(e);
    // The reset cleared bank S; the interpreter's mirrors there stay true.
    MirrorInterpreterState(e);
    return kRecordDone;
}

int OnSaveCtrl(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 1)) return kRecordDone;
    SVar(e, svar::kMenuControl) = r.operands[0];
    ReportNotBuilt(e, "the window menu following SAVECTRL");
    return kRecordDone;
}

// READFLAG set, first, last: the read marks of the lines first..last
// (inclusive) of the whole game. Lines outside the marks there are are
// left out (reported); a range that ends before it begins does nothing.
int OnReadFlag(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 9)) return kRecordDone;
    const bool set = r.operands[0] != 0;
    const int64_t first = int32_t(LoadU32(r.operands.data() + 1));
    const int64_t last = int32_t(LoadU32(r.operands.data() + 5));
    if (first > last) return kRecordDone;
    constexpr int64_t kLastLine = int64_t(ReadFlags::kFlags) - 1;
    const int64_t from = std::max<int64_t>(first, 0), to = std::min(last, kLastLine);
    if (from != first || to != last) {
        const std::string range = std::to_string(first) + ".." + std::to_string(last);
        Report(e, "READFLAG: 行の範囲が既読フラグの外に出ています: " + range,
               "READFLAG lines " + range + " reach outside the read marks 0.." + std::to_string(kLastLine) +
                   ": only the lines inside are changed");
    }
    if (from > to) return kRecordDone;
    ReadFlags& flags = e.st.save.readFlags;
    for (int64_t line = from; line <= to; ++line) set ? flags.Set(line) : flags.Clear(line);
    ReportNotBuilt(e, "writing the system data after READFLAG");
    return kRecordDone;
}

// --- Debugging -----------------------------------------------------------------

constexpr uint8_t kWatchOn = 255, kWatchOff = 254;

int OnDbgMode(Engine& e, const RecordView& r) {
    if (RecordHasOperands(e, r, 1)) e.st.debug.debugMode = r.operands[0];
    return kRecordDone;
}

// WATCH ON / OFF, or WATCH slot, variable: the slot remembers the
// variable's flat index + 1 (0 is an empty slot).
int OnWatch(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 1)) return kRecordDone;
    auto& d = e.st.debug;
    const int code = r.operands[0];
    if (code == kWatchOn || code == kWatchOff) {
        d.watchOn = code == kWatchOn;
        return kRecordDone;
    }
    if (!RecordHasOperands(e, r, 3)) return kRecordDone;
    if (!IndexOperandInRange(e, r, "slot", code, 0, int(d.watchSlots.size()) - 1)) return kRecordDone;
    const int ref = LoadU16(r.operands.data() + 1);
    if (!IndexOperandInRange(e, r, "variable", ref, 0, kBankQ - 1)) return kRecordDone;
    d.watchSlots[size_t(code)] = ref + 1;
    return kRecordDone;
}

// --- Screen shake ------------------------------------------------------------

// SHAKE kind, amplitude, duration: kind 0 shakes sideways, 1 up and down,
// 2 both at random. Amplitude in pixels (0: 10) and duration in ms (0:
// 80) are the low bytes of their fields; the shake counts down the
// duration / 10 (/ 20 while skipping) steps, at least 2, one every third
// frame, and holds the script as a presentation effect until it ends.
constexpr int kShakeKinds = 3;
constexpr int kShakeAmplitude = 10, kShakeDurationMs = 80;
constexpr int kShakeMsPerStep = 10, kShakeMsPerStepSkipping = 20, kShakeMinSteps = 2;

int OnShake(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 5)) return kRecordDone;
    const int kind = r.operands[0];
    if (!IndexOperandInRange(e, r, "kind", kind, 0, kShakeKinds - 1)) return kRecordDone;
    const int amplitude = RecordWord(r, 1) & 0xFF, duration = RecordWord(r, 3) & 0xFF;
    ShakeState& s = e.st.graph.shake;
    s.type = kind + 1;
    s.amplitude = amplitude ? amplitude : kShakeAmplitude;
    const int msPerStep = Skipping(e) ? kShakeMsPerStepSkipping : kShakeMsPerStep;
    const int steps = (duration ? duration : kShakeDurationMs) / msPerStep;
    s.remaining = s.divisor = std::max(steps, kShakeMinSteps);
    s.subCounter = 0;
    e.st.run.presentationWait = kPresentationPlaying;
    return kRecordDone;
}

// --- WEB -----------------------------------------------------------------------

constexpr const char* kUrlOpenerVariable = "KOVE_URL_OPENER";
constexpr const char* kUrlOpener = "xdg-open";

// The scheme of a text that begins like an address ("https" of
// "https://..."), lower-cased; empty for anything else (a file name).
std::string SchemeOf(std::string_view text) {
    auto letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    auto other = [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
    size_t n = 0;
    while (n < text.size() && (letter(text[n]) || (n > 0 && other(text[n])))) ++n;
    if (n == 0 || n >= text.size() || text[n] != ':') return {};
    std::string scheme(text.substr(0, n));
    for (char& c : scheme) c = char(c | 0x20);
    return scheme;
}

bool HasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7F; });
}

// What WEB hands the opener: a web or mail address as written, or the
// full path of a plain file inside the game folder (not a program and
// not a desktop launcher, which an opener would start). Empty, with
// *why set, for anything else.
std::string WebTarget(const Engine& e, const std::string& textSjis, std::string* why) {
    if (HasControlCharacters(textSjis)) {
        *why = "it holds control characters";
        return {};
    }
    const std::string scheme = SchemeOf(textSjis);
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        if (textSjis.size() == scheme.size() + 1) {
            *why = "the address is empty";
            return {};
        }
        return SjisToUtf8(textSjis);
    }
    if (!scheme.empty()) {
        *why = "only http:, https: and mailto: addresses are opened";
        return {};
    }
    const std::string& gameDir = e.st.config.gameDirectory;
    const auto path = ResolveGamePath(gameDir, textSjis);
    char* real = path ? realpath(path->c_str(), nullptr) : nullptr;
    char* root = realpath(gameDir.empty() ? "." : gameDir.c_str(), nullptr);
    std::string full = real ? real : "", folder = root ? root : "";
    std::free(real);
    std::free(root);
    // A link inside the folder may still lead out of it.
    if (full.empty() || folder.empty() || !full.starts_with(folder + "/")) {
        *why = "it is neither a web address nor a file inside the game folder";
        return {};
    }
    struct stat st {};
    const bool launcher = full.size() >= 8 && SjisUpperAscii(full.substr(full.size() - 8)) == ".DESKTOP";
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) != 0 || launcher) {
        *why = "the file is not a document (a program, a launcher or a folder)";
        return {};
    }
    return full;
}

int OnWeb(Engine& e, const RecordView& r) {
    const std::string text = RecordName(e, r, 0);
    if (text.empty()) return 1;
    // The page opens in another window: full screen would hide it.
    if (e.st.run.screenMode == kScreenFull) SetScreenMode(e, kScreenWindowed);
    std::string why;
    const std::string target = WebTarget(e, text, &why);
    if (target.empty()) {
        ReportName(e, "WEB: 開けません: ", text, "", "WEB will not open {}: " + why);
        return 1;
    }
    const char* chosen = std::getenv(kUrlOpenerVariable);
    const std::string opener = chosen && *chosen ? chosen : kUrlOpener;
    std::string error;
    if (!StartDetached(opener, target, &error))
        ReportName(e, "WEB: 開けません: ", text, "", "WEB cannot open {}: " + error);
    return 1;
}

}  // namespace

void RegisterScriptCommands(Engine& e) {
    SetCommandHandler(e, Op::Sleep, OnSleep);
    SetCommandHandler(e, Op::Vsync, OnVsync);
    SetCommandHandler(e, Op::Game, OnStopOnly);
    SetCommandHandler(e, Op::Maintenance, OnStopOnly);
    SetCommandHandler(e, Op::XFade, OnNothing);
    SetCommandHandler(e, Op::Special, OnNothing);
    SetCommandHandler(e, Op::Dict, OnNothing);
    SetCommandHandler(e, Op::GameInit, OnGameInit);
    SetCommandHandler(e, Op::SaveCtrl, OnSaveCtrl);
    SetCommandHandler(e, Op::ReadFlag, OnReadFlag);
    SetCommandHandler(e, Op::DbgMode, OnDbgMode);
    SetCommandHandler(e, Op::Watch, OnWatch);
    SetCommandHandler(e, Op::Shake, OnShake);
    SetCommandHandler(e, Op::Web, OnWeb);
    // Later screens whose commands end the slice; until they are built
    // these report once and still stop. (ROLLMODE and SEENFLAG go on, as
    // an unhandled command does.)
    for (Op op : {Op::GameClr, Op::ExitGame, Op::Load, Op::Config, Op::Viewer, Op::Map, Op::SetName})
        if (!e.st.script.handlers[OpcodeByte(op)]) SetCommandHandler(e, op, NotBuiltAndStop);
}

}  // namespace kove
