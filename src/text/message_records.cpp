// The message records of the script and the text service of the message
// text: a text record lays its line out (and ends the slice when layout
// stopped inside it); the wait records and CLICK end the slice waiting for
// a click; CLS ends the page.
#include <string>

#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "debug/diagnostics.h"
#include "graph/compose.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "script/interpreter.h"
#include "script/player_names.h"
#include "text/message_text.h"
#include "window/text_window.h"

namespace kove {

namespace {

int OnText(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return kRecordDone;
    const std::string line = SubstituteNames(e, RecordName(e, r, 0));
    if (ScreenOpen(e, ScreenId::Roll)) {
        ReportNotBuilt(e, "the credits roll");
        return kRecordDone;
    }
    const uint32_t colour = MarkLineRead(e);
    if (e.st.run.SkipMode) e.st.run.continueSlice = 1;
    // The rest of a line that stopped at a wait is laid out before the
    // next record runs.
    return ShowMessageLine(e, line, colour) ? kRecordDone : 1;
}

// The end of a message: a click ends it (auto mode: after the time of the
// characters shown since the last wait, when the configuration waits per
// message).
int OnWait(Engine& e, const RecordView&) {
    MessageState& m = e.st.message;
    if (ConfigValue(e, cfgval::kTextEndMode) != 0) AutoWait(e, m.waitTotal);
    m.waitTotal = 0;
    e.st.run.waitKind = kWaitMessageEnd;
    return 1;
}

// PAGE and CLICK: a click goes on; the page stays.
int OnClickWait(Engine& e, const RecordView&) {
    e.st.message.waitTotal = 0;
    e.st.run.waitKind = kWaitClick;
    AutoWait(e, kClickWaitCharacters);
    return 1;
}

int OnCls(Engine& e, const RecordView&) {
    EndMessage(e);
    return 1;
}

}  // namespace

uint32_t MarkLineRead(Engine& e) {
    auto& run = e.st.run;
    auto& S = e.st.vars.S;
    const auto& G = e.st.vars.G;
    ReadFlags& flags = e.st.save.readFlags;
    const int32_t base = e.st.file.readBase;
    const int64_t line = int64_t(e.st.script.currentLine[size_t(RunningSlotIndex(e))]) + base;
    if (S[svar::kMarkAllRead] != 0) flags.Set(line);
    int32_t& read = S[svar::kMessageRead];
    if (run.ctrlSkip) {
        read = 0;
        flags.Set(line);
    } else if (base >= 0) {
        const int32_t before = read;
        if (flags.Test(line)) {
            read = 1;
            // Skipping read text goes on as the skip button asked.
            if (G[gvar::kSkipMode] == kSkipAsRequested) run.SkipMode = S[svar::kSkipping] = run.skipRequested;
        } else {
            read = 0;
            if (G[gvar::kSkipMode] < kSkipUnreadToo) run.SkipMode = S[svar::kSkipping] = 0;
        }
        if (read != before) e.services.text->RefreshQuickButtons(e);
        flags.Set(line);
    } else {
        read = 1;
    }
    const bool readColour = read == 1 && G[gvar::kReadTextColour] != 0;
    return uint32_t(S[size_t(svar::TextColour(readColour ? 1 : 0))]);
}

void MessageTextService::EndMessage(Engine& e) { kove::EndMessage(e); }
void MessageTextService::ShowRestOfMessage(Engine& e) { kove::ShowRestOfMessage(e); }
bool MessageTextService::MessagePending(Engine& e) { return MessageLayoutPending(e); }
void MessageTextService::ContinueMessage(Engine& e) { ProcessMessageLine(e); }
void MessageTextService::ShowWindow(Engine& e, int ms) { FadeWindowIn(e, ms); }
void MessageTextService::RefreshQuickButtons(Engine& e) { QuickButtonHover(e); }
void MessageTextService::PressQuickButton(Engine& e, int n) { QuickButtonAction(e, n); }
void MessageTextService::ClearSpeakerName(Engine& e) { SetNamePlateState(e, kPlateHidden); }
// The text window keeps no flags of its own that a return to the script
// would reset.
void MessageTextService::ResetWindowFlags(Engine&) {}
void MessageTextService::StepTyping(Engine& e) { StepMessageTyping(e); }
void MessageTextService::DrawGlyphs(Engine& e, int textAlpha) { DrawMessageGlyphs(e, textAlpha); }
void MessageTextService::DrawQuickButtons(Engine& e) { kove::DrawQuickButtons(e, 0); }

MessageText::MessageText(Engine& e) : Subsystem("message text") {
    SetCommandHandler(e, Op::Text, OnText);
    SetCommandHandler(e, Op::Wait, OnWait);
    SetCommandHandler(e, Op::Page, OnClickWait);
    SetCommandHandler(e, Op::Click, OnClickWait);
    SetCommandHandler(e, Op::Cls, OnCls);
    e.services.text = &service_;
}

void MessageText::ResetGame(Engine& e) {
    RecomputeTypingSpeed(e);
    ResetBacklog(e);
}

void MessageText::Animate(Engine& e) {
    // Through the text service: whoever answers for the message text
    // types its page.
    if (ComposesWindowGroup(e)) e.services.text->StepTyping(e);
}

void MessageText::RestoreImages(Engine& e, bool) {
    for (MessageGlyph& g : e.st.message.glyphs)
        if (g.soft) g.graph.Reset(e.kit, KitCreateImageFromSoft(e.kit, g.soft.get()));
}

}  // namespace kove
