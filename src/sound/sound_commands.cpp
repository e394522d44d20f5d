// The sound commands (CV, SE, SELOOP, SEOFF, MUSIC, LPSEFI, LPSEFO, LPSEXF,
// BGCV, MULTI, UNTIL) and the sound service the rest of the engine uses.
// Every command goes on with the next record but UNTIL, which ends the
// slice to wait for a voice or an effect (not while skipping).
#include <memory>
#include <string>

#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "debug/diagnostics.h"
#include "main/engine.h"
#include "script/interpreter.h"
#include "sound/music_stream.h"
#include "sound/sound.h"
#include "text/message_text.h"

namespace kove {

namespace {

// What UNTIL waits for.
enum UntilKind : int { kUntilBoth = 0, kUntilVoice = 1, kUntilEffect = 2 };

bool Skipping(const Engine& e) { return e.st.run.SkipMode != 0; }

// A channel operand 0..7; others are reported and the command does nothing.
bool LoopChannel(Engine& e, int c) {
    // An out-of-range channel is reported and the command does nothing else, which keeps the index
    // into the loop arrays in range.
    if (c >= 0 && c < kLoopChannels) return true;
    Report(e, "SE: チャンネル " + std::to_string(c), "loop channel " + std::to_string(c) + " is none of 0..7: ignored");
    return false;
}

int OnCv(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    const std::string name = RecordName(e, r, 0);
    // While skipping the voice is not played, but its name is still recorded and NoteVoiceStarted
    // still runs, so ReplayVoice can play it later.
    if (!Skipping(e)) PlayVoice(e, name);
    SoundState& s = e.st.sound;
    s.currentVoice = name;
    // lastVoice follows only voices met inside a game, not those met outside one.
    if (SVar(e, svar::kPlayContext) != kNotInGame) s.lastVoice = name;
    NoteVoiceStarted(e, name);
    return kRecordDone;
}

int OnSe(Engine& e, const RecordView& r) {
    if (RecordHasOperands(e, r, 2)) PlayEffect(e, RecordName(e, r, 0));
    return kRecordDone;
}

int OnSeLoop(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 3) || !LoopChannel(e, r.operands[2])) return kRecordDone;
    const std::string name = RecordName(e, r, 0);
    // An empty name or "0" stops the channel instead of playing.
    if (name.empty() || name == "0") StopLoop(e, r.operands[2]);
    else PlayLoop(e, name, r.operands[2]);
    return kRecordDone;
}

int OnSeOff(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 1) || !LoopChannel(e, r.operands[0])) return kRecordDone;
    StopLoop(e, r.operands[0]);
    // SEOFF also fades out the sound effect, after the loop channel.
    StopEffect(e);
    return kRecordDone;
}

int OnMusic(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    const int n = RecordWord(r, 0);
    // A negative operand fades the music out at rate -n, and 0 stops it.
    if (n >= 0) PlayMusic(e, n);
    else FadeOutMusic(e, -n);
    return kRecordDone;
}

int OnLpSeFi(Engine& e, const RecordView& r) {
    // The name is at operand 0, the fade time at word 2 and the channel at operand 4.
    if (!RecordHasOperands(e, r, 5) || !LoopChannel(e, r.operands[4])) return kRecordDone;
    FadeInLoop(e, RecordName(e, r, 0), r.operands[4], RecordWord(r, 2));
    return kRecordDone;
}

int OnLpSeFo(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 3) || !LoopChannel(e, r.operands[2])) return kRecordDone;
    FadeOutLoop(e, r.operands[2], RecordWord(r, 0));
    return kRecordDone;
}

int OnLpSeXf(Engine& e, const RecordView& r) {
    // The cross-fade picks its channel itself, so no channel operand is checked.
    if (RecordHasOperands(e, r, 4)) CrossFadeLoop(e, RecordName(e, r, 0), RecordWord(r, 2));
    return kRecordDone;
}

int OnBgCv(Engine& e, const RecordView& r) {
    if (RecordHasOperands(e, r, 2)) PlayBackgroundVoice(e, RecordName(e, r, 0));
    return kRecordDone;
}

int OnMulti(Engine& e, const RecordView& r) {
    if (RecordHasOperands(e, r, 2)) PlayExtraSound(e, RecordName(e, r, 0));
    return kRecordDone;
}

int OnUntil(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 1) || Skipping(e)) return kRecordDone;
    auto& run = e.st.run;
    // A wait kind is set only when the awaited sound is playing. Any operand other than 1 or 2
    // waits for both.
    switch (r.operands[0]) {
    case kUntilVoice:
        if (IsVoicePlaying(e)) run.waitKind = kWaitVoice;
        break;
    case kUntilEffect:
        if (IsEffectPlaying(e)) run.waitKind = kWaitEffect;
        break;
    default:
        if (IsVoicePlaying(e) || IsEffectPlaying(e)) run.waitKind = kWaitVoiceAndEffect;
        break;
    }
    // Returning 1 ends the slice even when nothing is awaited.
    return 1;
}

}  // namespace

class Sound::Service final : public SoundService {
public:
    void Step(Engine& e) override { SoundFrameStep(e); }
    bool VoicePlaying(Engine& e) override { return IsVoicePlaying(e); }
    bool EffectPlaying(Engine& e) override { return IsEffectPlaying(e); }
    void StopVoice(Engine& e) override { kove::StopVoice(e); }
    void PlayVoice(Engine& e, const std::string& name) override { kove::PlayVoice(e, name); }
    void PlayEffect(Engine& e, const std::string& name) override { kove::PlayEffect(e, name); }
    void StopEffects(Engine& e) override { StopEffectNow(e); }
    // Returning to the script: the music, the voices and the loops stop.
    void StopForReturn(Engine& e) override {
        PlayMusic(e, 0);
        kove::StopVoice(e);
        PlayBackgroundVoice(e, "OFF");
        StopLoop(e, 0);
    }
    void PlaySystemSound(Engine& e, int n) override { kove::PlaySystemSound(e, n); }
    // This replays the name OnCv recorded last, even one met while skipping.
    void ReplayVoice(Engine& e) override { kove::PlayVoice(e, e.st.sound.currentVoice); }
    void ApplyVolumes(Engine& e) override { kove::ApplyVolumes(e); }
};

// Each command handler is registered and the service pointer published; service_ owns the service,
// so the pointer stays valid while this Sound lives.
Sound::Sound(Engine& e) : Subsystem("sound"), service_(std::make_unique<Service>()) {
    SetCommandHandler(e, Op::Cv, OnCv);
    SetCommandHandler(e, Op::Se, OnSe);
    SetCommandHandler(e, Op::SeLoop, OnSeLoop);
    SetCommandHandler(e, Op::SeOff, OnSeOff);
    SetCommandHandler(e, Op::Music, OnMusic);
    SetCommandHandler(e, Op::LpSeFi, OnLpSeFi);
    SetCommandHandler(e, Op::LpSeFo, OnLpSeFo);
    SetCommandHandler(e, Op::LpSeXf, OnLpSeXf);
    SetCommandHandler(e, Op::BgCv, OnBgCv);
    SetCommandHandler(e, Op::Multi, OnMulti);
    SetCommandHandler(e, Op::Until, OnUntil);
    e.services.sound = service_.get();
}

Sound::~Sound() = default;

StartUpResult Sound::StartUp(Engine& e) {
    StartSound(e);
    return StartUpResult::Go;
}

void Sound::ResetGame(Engine& e) {
    const SoundState& s = e.st.sound;
    // The copies SetTrackPlaying and SetTrackAskedFor kept in SoundState survive the reset of bank
    // S and refill it.
    SVar(e, svar::kMusicPlaying) = s.trackPlaying;
    SVar(e, svar::kMusicAskedFor) = s.trackAskedFor;
}

void Sound::Shutdown(Engine& e) {
    StopMusicStream(e);  // the track's reader goes before the file it reads
    // Replacing SoundState releases every OwnedSound it held.
    e.st.sound = SoundState();
}

}  // namespace kove
