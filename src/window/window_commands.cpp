// The text window's commands (see window/text_window.h): WIN_OPEN and
// WIN_CLOSE end the slice and hold the script while their fade runs;
// TW_SET, TW_MODE and CHG_TW go on, as do the speaker records (NAME_SLOT,
// NAME) that show the speaker's name in the plate.
#include <cstddef>
#include <iterator>
#include <string>

#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "debug/diagnostics.h"
#include "main/engine.h"
#include "script/interpreter.h"
#include "script/player_names.h"
#include "text/message_text.h"
#include "window/text_window.h"

namespace kove {

namespace {

// The script waits while the fade just started runs (WindowFadeHoldsScript).
int HoldForFade(Engine& e) {
    if (e.st.window.fade.running) e.st.window.fadeHoldsScript = 1;
    return 1;
}

int OnWinOpen(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    FadeWindowIn(e, RecordWord(r, 0));
    return HoldForFade(e);
}

int OnWinClose(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    FadeWindowOut(e, RecordWord(r, 0));
    return HoldForFade(e);
}

int OnTwSet(Engine& e, const RecordView& r) {
    if (RecordHasOperands(e, r, 1)) SetWindowShown(e, r.operands[0]);
    return kRecordDone;
}

int OnTwMode(Engine& e, const RecordView& r) {
    if (RecordHasOperands(e, r, 1) && !SetWindowType(e, r.operands[0]))
        Report(e, "TW_MODE: ウィンドウの種類が不正です: " + std::to_string(r.operands[0]),
               "TW_MODE window type " + std::to_string(r.operands[0]) + " is none of 0, 1, 2: ignored");
    return kRecordDone;
}

// CHG_TW name, then ten words into the variables below, in this order.
int OnChgTw(Engine& e, const RecordView& r) {
    static constexpr int kTargets[] = {svar::kWindowX,        svar::kWindowY,         svar::kWindowTextX,
                                       svar::kWindowTextY,    svar::kWindowTextWidth, svar::kWindowTextHeight,
                                       svar::kNamePlateX,     svar::kNamePlateY,      svar::kClickWaitX,
                                       svar::kClickWaitY};
    constexpr size_t kValues = std::size(kTargets);
    if (!RecordHasOperands(e, r, 2 + 2 * kValues)) return kRecordDone;
    for (size_t k = 0; k < kValues; ++k) SVar(e, kTargets[k]) = RecordWord(r, 2 + 2 * k);
    SetCustomWindowPicture(e, RecordName(e, r, 0));
    // Set up again even when the custom window is shown already: the
    // picture may be another one.
    SVar(e, svar::kWindowType) = -1;
    SetWindowType(e, kWindowCustom);
    return kRecordDone;
}

// NAME_SLOT n: the speaker is character name n (0..3).
int OnNameSlot(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 1)) return kRecordDone;
    const int n = r.operands[0];
    constexpr int kCharacterNames = 4;
    if (n >= kCharacterNames) {
        Report(e, "NAME_SLOT: 名前の番号が不正です: " + std::to_string(n),
               "speaker name slot " + std::to_string(n) + " is none of 0..3: ignored");
        return kRecordDone;
    }
    SetSpeakerName(e, e.st.config.values.Str(cfgval::CharacterName(n)), MarkLineRead(e));
    return kRecordDone;
}

// NAME text: the speaker, with the player's names put in; none hides the
// plate.
int OnName(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    SetSpeakerName(e, SubstituteNames(e, RecordName(e, r, 0)), MarkLineRead(e));
    return kRecordDone;
}

}  // namespace

void RegisterWindowCommands(Engine& e) {
    SetCommandHandler(e, Op::NameSlot, OnNameSlot);
    SetCommandHandler(e, Op::Name, OnName);
    SetCommandHandler(e, Op::WinOpen, OnWinOpen);
    SetCommandHandler(e, Op::WinClose, OnWinClose);
    SetCommandHandler(e, Op::TwSet, OnTwSet);
    SetCommandHandler(e, Op::TwMode, OnTwMode);
    SetCommandHandler(e, Op::ChgTw, OnChgTw);
}

}  // namespace kove
