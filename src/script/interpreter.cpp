/*
 * Runs compiled scripts one record at a time. Each slot holds one script's code, and MapRecords
 * marks where its records begin, so jumps, labels and returns are checked before pc moves.
 * RunScriptStep fetches the record at the slot's pc, moves pc past it and calls the handler for
 * its opcode; the handler table is filled from kScriptHandlers, RegisterScriptCommands and the
 * other subsystems. Slot 0 runs the main script, with CALL frames on callStack; slot 1 runs a
 * CALL2 sub-script, which END or a fetch fault closes. After each change to the nesting state,
 * MirrorInterpreterState copies it into bank S.
 */
#include "script/interpreter.h"

#include <algorithm>

#include "compile/bytecode_reader.h"
#include "debug/diagnostics.h"
#include "file/archive_set.h"
#include "file/byte_reader.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/sjis.h"
#include "script/evaluator.h"
#include "script/trace.h"

namespace kove {

namespace {

// Block types carried in operand 0 of a block-close record: a loop jumps back, a choice block
// drops the end offset recorded at its depth.
constexpr int kBlockLoop = 2;
constexpr int kBlockChoice = 0;

ScriptState& Script(Engine& e) { return e.st.script; }

// A report about a code offset; "{}" in `english` stands for it.
void ReportOffset(Engine& e, const char* what, int offset, std::string_view english) {
    std::string text(english);
    // The offset replaces the first "{}" of the English text and is appended to the Shift-JIS one.
    text.replace(text.find("{}"), 2, std::to_string(offset));
    ReportError(e, kReportRuntime, Utf8ToSjis(what) + std::to_string(offset), text);
}

// Stops the interpreter for good (until the story is shown again).
int Halt(Engine& e) {
    // Returns 1 so the slice ends; the Halted screen keeps the script from running on.
    OpenScreen(e, ScreenId::Halted);
    return 1;
}

// Names equal when ASCII letters are compared without case; double-byte
// characters compare exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        uint8_t x = uint8_t(a[i]), y = uint8_t(b[i]);
        // At a Shift-JIS lead byte both bytes must match exactly, so a trail byte in the 'a'..'z'
        // range is never folded to upper case.
        if (SjisIsLeadByte(x)) {
            if (x != y || i + 1 >= a.size() || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (x >= 'a' && x <= 'z') x = uint8_t(x - 32);
        if (y >= 'a' && y <= 'z') y = uint8_t(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The label's index in a slot, or -1.
int FindLabel(const ScriptSlot& slot, std::string_view label) {
    // Only indexes present in both lists are searched, and the first name that matches wins.
    const size_t n = std::min(slot.labelNames.size(), slot.labelOffsets.size());
    for (size_t k = 0; k < n; ++k)
        if (SameName(slot.labelNames[k], label)) return int(k);
    return -1;
}

// "NAME:LABEL" into its two parts (':' is never a Shift-JIS trail byte).
void SplitTarget(const std::string& target, std::string* name, std::string* label) {
    // Without a colon the whole text is the name and the label stays empty.
    size_t colon = target.find(':');
    *name = target.substr(0, colon);
    label->clear();
    if (colon != std::string::npos) *label = target.substr(colon + 1);
}

// Walks the record chain of a freshly loaded slot.
void MapRecords(const ScriptSlot& slot, RecordStarts& rs) {
    // There is one flag per code byte plus one, and 1 marks an offset where a record begins.
    rs.at.assign(kScriptCodeSize + 1, 0);
    // end is the last byte of the code, where a well-formed stream keeps a terminating 0.
    const uint32_t end = slot.codeLength ? slot.codeLength - 1 : 0;
    rs.streamEnd = end;
    uint32_t off = 0;
    // A record takes 3 + len bytes: a two-byte line number, the length byte, then len bytes that
    // begin with the opcode. A length of 5 at offset 0 puts the next record at 8. A zero length,
    // or one that runs past end, stops the walk and leaves the later bytes unmarked.
    while (off + 4 <= end) {  // room for a header and an opcode
        const uint8_t len = slot.code[off + 2];
        if (len == 0 || off + 3 + len > end) break;
        rs.at[off] = 1;
        off += 3 + len;
    }
    // The chain is complete only when the records end exactly at end and the byte there is 0.
    rs.chainComplete = off == end && slot.code.size() > end && slot.code[end] == 0;
}

// A code offset a jump may go to: a record start, or the end of the
// stream (the fetch then reports running past the end).
bool ValidTarget(const RecordStarts& rs, int offset) {
    // The stream end counts only for a complete chain, so a jump there lets the next fetch report
    // running past the end instead of a damaged record.
    return rs.Contains(offset) || (rs.chainComplete && offset == int(rs.streamEnd));
}

void UpdateDebugName(Engine& e) {
    auto& s = Script(e);
    // While a sub-script runs, the debug name shows slot 1's script.
    e.st.debug.scriptName = s.slots[s.subroutineActive ? 1 : 0].scriptName;
}

// A slot just filled: its name, position 0 and its record starts.
void FinishLoad(Engine& e, const std::string& name, int slotIndex) {
    auto& s = Script(e);
    ScriptSlot& slot = s.slots[size_t(slotIndex)];
    slot.scriptName = SjisUpperAscii(name);
    slot.pc = 0;
    MapRecords(slot, s.starts[size_t(slotIndex)]);
    // The debug name changes only when the slot just loaded is the one that will run: slot 0, or
    // slot 1 while a sub-script is active.
    if (slotIndex == 0 || (slotIndex == 1 && s.subroutineActive)) UpdateDebugName(e);
}

// The label's offset in a slot; 0 with "ラベル:NAME" when it is missing
// or does not begin a record.
int LabelOffsetOrStart(Engine& e, int slotIndex, const std::string& label) {
    auto& s = Script(e);
    const ScriptSlot& slot = s.slots[size_t(slotIndex)];
    int k = FindLabel(slot, label);
    if (k < 0) {
        ReportName(e, "ラベル:", label, "", "no label {} in this script");
        return 0;
    }
    // A label is accepted only where a record begins; any other offset falls back to the script's
    // start.
    int off = slot.labelOffsets[size_t(k)];
    if (!ValidTarget(s.starts[size_t(slotIndex)], off)) {
        ReportOffset(e, "ラベルの位置が不正です: ", off, "a label points at offset {}, where no record begins");
        return 0;
    }
    return off;
}

// Forgets the choice constructs recorded deeper than the block depth.
void ForgetChoicesAbove(ScriptState& s, int depth) {
    // depth -1 gives a start of 0 and clears every recorded depth; this is how JumpToScript and
    // ResetNesting forget all choices.
    for (int d = std::max(depth + 1, 0); d < kChoiceDepths; ++d) s.choiceEndOffset[size_t(d)] = 0;
}

// Operands of at least n bytes, else a damaged record.
bool HasOperands(Engine& e, const RecordView& r, size_t n) {
    if (r.operands.size() >= n) return true;
    ReportOffset(e, "壊れたレコードです: オフセット ", int(r.offset), "the record at offset {} is damaged");
    return false;
}

// The string named by the 16-bit operand at position at.
const std::string* StringOperand(Engine& e, const RecordView& r, size_t at) {
    if (!HasOperands(e, r, at + 2)) return nullptr;
    // The operand is an index into the running slot's string table; RecordString reports an index
    // past its end.
    return RecordString(e, LoadU16(r.operands.data() + at));
}

// Leaves the choice construct open at the block depth or the nearest one
// below it: continues at its closing '}' with the block depth of the
// construct. False when none is open.
bool LeaveChoice(Engine& e) {
    auto& s = Script(e);
    // The search starts at the current block depth, capped to the depths that are recorded, and
    // goes down; the first nonzero end offset found is used.
    for (int d = std::min(s.blockDepth, kChoiceDepths - 1); d >= 0; --d) {
        int end = s.choiceEndOffset[size_t(d)];
        if (end == 0) continue;
        // A rejected jump has already been reported; it still returns true, with the depth and the
        // recorded ends left as they were.
        if (!JumpInRunningSlot(e, end)) return true;
        s.blockDepth = d;
        ForgetChoicesAbove(s, d);
        MirrorInterpreterState(e);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Control-flow records

int OnComment(Engine& e, const RecordView&) {
    e.st.run.continueSlice = 1;
    return kRecordDone;
}

int OnExpression(Engine& e, const RecordView& r) {
    size_t pos = 0;
    EvaluateExpression(e, kEvalAssign, r.operands, &pos);
    return kRecordDone;
}

int OnCondition(Engine& e, const RecordView& r) {
    size_t pos = 0;
    // A false condition sets SkipState 1: RunScriptStep then passes over the next record, or
    // OnBlockOpen jumps past the next block. LOOP shares this handler.
    Script(e).SkipState = EvaluateExpression(e, kEvalCondition, r.operands, &pos) ? 0 : 1;
    return kRecordDone;
}

int OnElse(Engine& e, const RecordView&) {
    auto& s = Script(e);
    // SkipState 2 means the IF's block was skipped, so the ELSE branch runs; otherwise the branch
    // after ELSE is skipped in the same way.
    s.SkipState = s.SkipState == 2 ? 0 : 1;
    return kRecordDone;
}

int OnBlockOpen(Engine& e, const RecordView& r) {
    auto& s = Script(e);
    if (!HasOperands(e, r, 3)) return Halt(e);
    // When the block is being skipped, operand bytes 1..2 give its end offset. SkipState 2 lets a
    // following ELSE know that this branch did not run.
    if (s.SkipState == 1) {
        if (!JumpInRunningSlot(e, LoadU16(r.operands.data() + 1))) return Halt(e);
        s.SkipState = 2;
        return kRecordDone;
    }
    // Only blocks that are entered count toward the nesting limit; skipped blocks never raise the
    // depth.
    if (s.blockDepth >= kMaxBlockDepth) {
        Report(e, "ブロックネストエラー。停止します。", "blocks nested too deep: the script stops");
        return Halt(e);
    }
    ++s.blockDepth;
    // A block that is entered starts with no choice end at its depth, so a stale offset cannot
    // send a later BREAK out of it.
    if (s.blockDepth < kChoiceDepths) s.choiceEndOffset[size_t(s.blockDepth)] = 0;
    MirrorInterpreterState(e);
    return kRecordDone;
}

int OnBlockClose(Engine& e, const RecordView& r) {
    auto& s = Script(e);
    if (!HasOperands(e, r, 3)) return Halt(e);
    if (s.blockDepth < 1) {
        Report(e, "ブロックネストエラー。停止します。", "a block closes that never opened: the script stops");
        return Halt(e);
    }
    const int type = r.operands[0];
    // Closing a choice block drops its end offset; depths from kChoiceDepths on are never
    // recorded.
    if (type == kBlockChoice && s.blockDepth < kChoiceDepths) s.choiceEndOffset[size_t(s.blockDepth)] = 0;
    --s.blockDepth;
    MirrorInterpreterState(e);
    // A loop decrements the depth before jumping back to its start, where the block-open record
    // raises it again.
    if (type == kBlockLoop && !JumpInRunningSlot(e, LoadU16(r.operands.data() + 1))) return Halt(e);
    return kRecordDone;
}

int OnOption(Engine& e, const RecordView&) {
    // Running into an option line while a choice is open leaves the choice at its closing '}'.
    if (!LeaveChoice(e)) Report(e, "選択肢の外で選択肢の行に来ました", "an option line outside a choice");
    return kRecordDone;
}

int OnBreak(Engine& e, const RecordView&) {
    if (!LeaveChoice(e)) Report(e, "BREAKで抜ける選択肢がありません", "BREAK outside a choice");
    return kRecordDone;
}

void LeaveReplay(Engine& e) { e.services.viewer->LeaveReplay(e); }

int OnJump(Engine& e, const RecordView& r) {
    const std::string* target = StringOperand(e, r, 1);
    if (!target) return kRecordDone;
    // The slot's strings change when the jump loads a new script, so the name is copied before the
    // pointer goes stale.
    std::string name = *target;  // the slot's strings change when it loads
    // During a scene replay JMP leaves the replay instead of jumping, and the slice ends.
    if (SVar(e, svar::kPlayContext) == kReplayingScene) {
        LeaveReplay(e);
        return 1;
    }
    JumpToScript(e, name, false);
    e.services.sprites->ResetLayout(e);
    return 1;
}

int OnCall(Engine& e, const RecordView& r) {
    const std::string* target = StringOperand(e, r, 0);
    if (!target) return kRecordDone;
    std::string name = *target;
    // pc already points past this record, so the frame JumpToScript pushes makes END resume after
    // the CALL. Unlike JMP, CALL lets the slice go on.
    JumpToScript(e, name, true);
    e.services.sprites->ResetLayout(e);
    return kRecordDone;
}

int OnGo(Engine& e, const RecordView& r) {
    auto& s = Script(e);
    const std::string* label = StringOperand(e, r, 0);
    if (!label) return kRecordDone;
    const int slotIndex = RunningSlotIndex(e);
    const ScriptSlot& slot = s.slots[size_t(slotIndex)];
    int k = FindLabel(slot, *label);
    if (k < 0) {
        ReportName(e, "ラベル:", *label, "", "no label {} in this script");
        return kRecordDone;
    }
    if (!JumpInRunningSlot(e, slot.labelOffsets[size_t(k)])) return kRecordDone;
    // A label jump can leave any number of blocks: the depth goes back to the one saved when the
    // current call was made, or to 0 outside a call.
    s.blockDepth = s.callDepth > 0 ? s.callStack[size_t(s.callDepth - 1)].blockDepth : 0;
    ForgetChoicesAbove(s, s.blockDepth);
    MirrorInterpreterState(e);
    return kRecordDone;
}

int OnEnd(Engine& e, const RecordView&) {
    auto& s = Script(e);
    // END inside a sub-script only closes slot 1; slot 0's pc is untouched, so the main script
    // goes on after its CALL2.
    if (s.subroutineActive) {
        s.subroutineActive = 0;
        s.subroutineName.clear();
        MirrorInterpreterState(e);
        UpdateDebugName(e);
        return kRecordDone;
    }
    // END of the first called level during a replay leaves the replay instead of returning.
    if (s.callDepth == 1 && SVar(e, svar::kPlayContext) == kReplayingScene) {
        LeaveReplay(e);
        return 1;
    }
    if (s.callDepth <= 0) {
        Report(e, "ネストエラーでリターンできない", "cannot return: the call stack is empty");
        return Halt(e);
    }
    const CallFrame& f = s.callStack[size_t(s.callDepth - 1)];
    s.blockDepth = f.blockDepth;
    // The frame's fields remain in callStack after the depth drops, so f can still be read below.
    --s.callDepth;
    // A thumbnail picture the called script chose belongs to its scene
    // only: the caller's saves show the screen again.
    e.st.graph.saveThumbnailName.clear();
    MirrorInterpreterState(e);
    const int back = f.returnOffset;
    // The caller's script is loaded again into slot 0 before pc is restored, because loading sets
    // pc to 0.
    if (!LoadScriptIntoSlot(e, f.scriptName, 0)) return Halt(e);
    if (!ValidTarget(s.starts[0], back)) {
        ReportOffset(e, "戻り先が不正です: オフセット ", back, "cannot return to offset {}: no record begins there");
        return Halt(e);
    }
    s.slots[0].pc = back;
    return 1;
}

int OnStop(Engine& e, const RecordView&) {
    // Skipping ends both in the run state and in its mirror in bank S.
    e.st.run.SkipMode = 0;
    SVar(e, svar::kSkipping) = 0;
    return 1;
}

int OnExitReplay(Engine& e, const RecordView&) {
    if (SVar(e, svar::kPlayContext) != kReplayingScene) return kRecordDone;
    LeaveReplay(e);
    return 1;
}

int OnCall2(Engine& e, const RecordView& r) {
    auto& s = Script(e);
    const std::string* target = StringOperand(e, r, 0);
    if (!target) return kRecordDone;
    std::string name, label;
    SplitTarget(*target, &name, &label);
    // A failed load reports the name and returns 0, so the main script goes on with its next
    // record.
    if (!LoadScriptIntoSlot(e, name, 1)) {
        ReportName(e, "スクリプト(", name, ")がない", "no script {}");
        s.subroutineName.clear();
        return 0;
    }
    // A label after ':' chooses the start offset; a missing label falls back to 0 and is reported.
    s.slots[1].pc = label.empty() ? 0 : LabelOffsetOrStart(e, 1, label);
    s.subroutineActive = 1;
    s.subroutineName = name;
    MirrorInterpreterState(e);
    UpdateDebugName(e);
    // Returns 0 so the slice goes on; because subroutineActive is set, the next step runs slot 1
    // whatever slot it is asked for.
    return 0;
}

// Records that have no run-time effect.
int OnNothing(Engine&, const RecordView&) { return kRecordDone; }

struct ScriptHandler {
    Op op;
    CommandHandler handler;
};

// Opcodes not listed here are filled by RegisterScriptCommands or by other subsystems; any opcode
// still empty runs OnUnhandled.
constexpr ScriptHandler kScriptHandlers[] = {
    // No-ops, blank lines, labels, commands the compiler did not know.
    {Op::Nop, OnNothing}, {Op::Blank, OnNothing}, {Op::Label, OnNothing}, {Op::Unknown, OnNothing},
    // Control flow.
    {Op::Comment, OnComment}, {Op::Let, OnExpression}, {Op::Option, OnOption},
    {Op::BlockOpen, OnBlockOpen}, {Op::BlockClose, OnBlockClose},
    {Op::If, OnCondition}, {Op::Else, OnElse}, {Op::Loop, OnCondition}, {Op::Break, OnBreak},
    {Op::Jmp, OnJump}, {Op::Call, OnCall}, {Op::Go, OnGo}, {Op::End, OnEnd}, {Op::Stop, OnStop},
    {Op::ExitKaiso, OnExitReplay}, {Op::Call2, OnCall2},
};

// The handler of every opcode that has no real one: a command whose owner
// is not built yet, one whose owner was not installed, or an opcode that is
// never written. Reported once per engine and opcode; the record then does
// nothing.
int OnUnhandled(Engine& e, const RecordView& r) {
    auto& s = Script(e);
    // unhandledReported is a per-opcode bit, so each opcode is reported once per engine.
    if (s.unhandledReported[r.opcode]) return kRecordDone;
    s.unhandledReported.set(r.opcode);
    // The row lookup tells three cases apart: an opcode missing from the table, a command marked
    // not built, and a built command with no handler.
    const RecordRow row = RowForRecord(r.opcode, r.operands);
    if (!row) ReportError(e, kReportRuntime, "unknown opcode " + std::to_string(r.opcode));
    else if (row.opcode->built == Built::No) ReportError(e, kReportRuntime, std::string(row.Name()) + ": not built yet");
    else ReportError(e, kReportRuntime, std::string(row.Name()) + ": no handler registered");
    return kRecordDone;
}

}  // namespace

int NotBuiltAndStop(Engine& e, const RecordView& r) {
    // It reports like OnUnhandled but returns 1, so the slice still ends as the missing command's
    // own handler would end it.
    OnUnhandled(e, r);
    return 1;
}

namespace {

bool HasRealHandler(const ScriptState& s, uint8_t opcode) {
    const CommandHandler h = s.handlers[opcode];
    // The two placeholder handlers do not count, so CheckCommandHandlers sees only real owners.
    return h != nullptr && h != OnUnhandled && h != NotBuiltAndStop;
}

// A fetch at an offset that begins no record: running past the end of the
// script, or a damaged record. The sub-script ends; the main script stops.
int FetchFault(Engine& e, int slotIndex, int pc) {
    auto& s = Script(e);
    const RecordStarts& rs = s.starts[size_t(slotIndex)];
    // A pc equal to the stream end means the records ran out; any other unmarked offset is a
    // damaged record.
    if (pc == int(rs.streamEnd)) Report(e, "スクリプトの終わりを越えました", "the script ran past its end");
    else ReportOffset(e, "壊れたレコードです: オフセット ", pc, "the record at offset {} is damaged");
    // A fault in the sub-script closes slot 1 and returns 0, so the main script goes on; a fault
    // in slot 0 halts.
    if (slotIndex == 1 && s.subroutineActive) {
        s.subroutineActive = 0;
        s.subroutineName.clear();
        MirrorInterpreterState(e);
        UpdateDebugName(e);
        return 0;
    }
    return Halt(e);
}

}  // namespace

// ---------------------------------------------------------------------------

// The interpreter as the frame loop drives it.
class Interpreter::Service final : public ScriptService {
public:
    int RunStep(Engine& e, int slot) override { return RunScriptStep(e, slot); }
    void StartScript(Engine& e, const std::string& name) override {
        ResetNesting(e);
        JumpToScript(e, name, false);
    }
};

Interpreter::Interpreter(Engine& e, MissingFilesNotice missingFiles)
    : Subsystem("interpreter"), service_(std::make_unique<Service>()), missingFiles_(std::move(missingFiles)) {
    auto& s = Script(e);
    for (size_t k = 0; k < s.slots.size(); ++k) {
        if (s.slots[k].code.size() != kScriptCodeSize) s.slots[k].code.assign(kScriptCodeSize, 0);
        s.starts[k].at.assign(kScriptCodeSize + 1, 0);
    }
    // The other subsystems register theirs as they are made, before or
    // after this one; an opcode nobody registers reports when it runs.
    for (const ScriptHandler& row : kScriptHandlers) SetCommandHandler(e, row.op, row.handler);
    RegisterScriptCommands(e);
    e.services.script = service_.get();
}

Interpreter::~Interpreter() = default;

StartUpResult Interpreter::StartUp(Engine& e) {
    // Start-up loads "_start" into slot 0; when it is missing, the notice callback runs and
    // start-up fails.
    if (LoadScriptIntoSlot(e, "_start", 0)) return StartUpResult::Go;
    if (missingFiles_) missingFiles_(e);
    return StartUpResult::Fail;
}

void SetCommandHandler(Engine& e, Op op, CommandHandler handler) { Script(e).handlers[OpcodeByte(op)] = handler; }

std::vector<std::string> CheckCommandHandlers(const Engine& e) {
    const ScriptState& s = e.st.script;
    std::vector<std::string> problems;
    for (const OpcodeRow& row : OpcodeTable()) {
        // Each table row is checked both ways: built without a real handler, or a real handler for
        // a command not built.
        const bool handled = HasRealHandler(s, OpcodeByte(row.op));
        const std::string name = std::string(row.name) + " (" + OwnerName(row.owner) + "): ";
        if (row.built == Built::Yes && !handled) problems.push_back(name + "built, but no handler is registered");
        if (row.built == Built::No && handled) problems.push_back(name + "a handler is registered, but not built");
    }
    // Also flags real handlers on opcode bytes that the table does not contain.
    for (int opcode = 0; opcode < 256; ++opcode)
        if (!FindOpcode(uint8_t(opcode)) && HasRealHandler(s, uint8_t(opcode)))
            problems.push_back("opcode " + std::to_string(opcode) + ": a handler is registered, but it is never written");
    return problems;
}

bool ScriptRunsThroughEffects(const Engine& e) {
    // S12 values from kEffectsNeverWait up let the script run on while presentation effects play.
    return SVar(e, svar::kEffectWait) >= svar::kEffectsNeverWait;
}

int RunScriptStep(Engine& e, int slotIndex) {
    auto& s = Script(e);
    auto& run = e.st.run;
    // An active sub-script overrides the slot asked for.
    if (s.subroutineActive) slotIndex = 1;
    if (slotIndex < 0 || slotIndex >= kScriptSlotCount) return 1;
    // While the Roll screen is open, a pending wait does not hold the script.
    if (run.waitKind != kWaitNone && !ScreenOpen(e, ScreenId::Roll)) return 1;
    // Work a command started and the frames carry on (a slide, a scroll,
    // the stop of a movie, a full-screen movie, a window fade) holds the
    // script until it ends.
    if (e.subsystems.ScriptHeld(e)) return 1;
    // S12 0 (and 1, which would otherwise never run again) waits for
    // presentation effects; 2 or more never waits.
    if (run.presentationWait != kPresentationNone && !ScriptRunsThroughEffects(e)) return 1;
    // A message line that stopped at an inline wait goes on first; the
    // slice ends while some of it is still to come.
    if (e.services.text->MessagePending(e)) {
        e.services.text->ContinueMessage(e);
        return e.services.text->MessagePending(e) ? 1 : 0;
    }

    ScriptSlot& slot = s.slots[size_t(slotIndex)];
    const int pc = slot.pc;
    // Fetches happen only at marked record starts; anything else goes to FetchFault.
    if (!s.starts[size_t(slotIndex)].Contains(pc)) return FetchFault(e, slotIndex, pc);
    const uint8_t* p = slot.code.data() + pc;
    const uint16_t line = LoadU16(p);
    const uint8_t length = p[2];
    const uint8_t opcode = p[3];
    s.recordStart = pc;
    s.currentLine[size_t(slotIndex)] = line;
    // The debug line is 1-based, while the record's line number is 0-based.
    e.st.debug.scriptLine = line + 1;
    if (slotIndex == 0) SVar(e, svar::kRecordStart) = pc;
    // pc moves past the record before its handler runs, so a handler that jumps overwrites it and
    // CALL saves the offset of the next record.
    slot.pc = pc + 3 + length;
    // A false condition skips one record that is not a block open; pc has already moved past it,
    // and the slice goes on.
    if (s.SkipState == 1 && opcode != OpcodeByte(Op::BlockOpen)) {
        s.SkipState = 0;
        return 0;
    }
    // Operands exclude the opcode: a length of 5 gives 4 operand bytes, from offset pc + 4.
    const RecordView record{uint32_t(pc), line, length, opcode, std::span<const uint8_t>(p + 4, length - 1u)};
    // A record started again through RunRecordAgain is traced only the first time.
    if (s.trace && s.recordRunsAgain != pc) s.trace->Record(e, slotIndex, record);
    s.recordRunsAgain = -1;
    s.runningSlot = slotIndex;
    const CommandHandler handler = s.handlers[opcode] ? s.handlers[opcode] : OnUnhandled;
    const int result = handler(e, record);
    // Any result other than kRecordDone, such as a handler's 0 or 1, is passed on unchanged and
    // justLoaded stays as it is.
    if (result != kRecordDone) return result;
    s.justLoaded = 0;
    // A nonzero record-per-slice value in bank S ends the slice after every finished record.
    return SVar(e, svar::kRecordPerSlice) != 0 ? 1 : 0;
}

void RunRecordAgain(Engine& e) {
    auto& s = Script(e);
    // The record runs again on the next step; recordRunsAgain keeps the trace from logging it
    // twice.
    s.slots[size_t(s.runningSlot)].pc = s.recordStart;
    s.recordRunsAgain = s.recordStart;
}

bool LoadScriptIntoSlot(Engine& e, const std::string& name, int slotIndex) {
    auto& s = Script(e);
    if (slotIndex < 0 || slotIndex >= kScriptSlotCount) return false;
    ScriptSlot& slot = s.slots[size_t(slotIndex)];
    if (!LoadCompiledScript(e, name, slot, slotIndex)) {
        ReportName(e, "スクリプト", name, "がない", "script {} is in no archive");
        return false;
    }
    FinishLoad(e, name, slotIndex);
    return true;
}

bool LoadScriptFromBytes(Engine& e, std::span<const uint8_t> bytes, const std::string& name, int slotIndex) {
    auto& s = Script(e);
    if (slotIndex < 0 || slotIndex >= kScriptSlotCount) return false;
    std::string error;
    if (!FillScriptSlot(bytes.data(), bytes.size(), name, s.slots[size_t(slotIndex)], &error)) {
        ReportError(e, kReportRuntime, Utf8ToSjis(error));
        return false;
    }
    FinishLoad(e, name, slotIndex);
    return true;
}

bool JumpToScript(Engine& e, const std::string& target, bool asCall) {
    auto& s = Script(e);
    // These happen on every jump, even one whose load fails below.
    ++e.st.run.sceneGeneration;
    SVar(e, svar::kTint) = 0;
    SVar(e, svar::kClicksBlocked) = 0;
    std::string name, label;
    SplitTarget(target, &name, &label);
    if (asCall) {
        // The frame is pushed before the load and popped again if the load fails, which leaves the
        // call depth unchanged.
        if (s.callDepth >= kCallStackSize) {
            ReportName(e, "CALLのネストが深すぎます: ", name, "", "calls nested too deep: cannot call {}");
            return false;
        }
        CallFrame& f = s.callStack[size_t(s.callDepth)];
        f.scriptName = s.slots[0].scriptName;
        // Slot 0's pc is the return point, so a CALL run from a sub-script still returns into the
        // main script.
        f.returnOffset = s.slots[0].pc;
        f.blockDepth = s.blockDepth;
        ++s.callDepth;
    }
    if (!LoadScriptIntoSlot(e, name, 0)) {
        if (asCall) --s.callDepth;
        ReportName(e, "スクリプト(", name, ")がない", "no script {}");
        MirrorInterpreterState(e);
        return false;
    }
    if (!asCall) {
        // A plain jump drops every call frame, block and recorded choice.
        s.callDepth = 0;
        s.blockDepth = 0;
        ForgetChoicesAbove(s, -1);
    }
    if (!label.empty()) s.slots[0].pc = LabelOffsetOrStart(e, 0, label);
    // The new script starts with no pending wait.
    e.st.run.waitKind = kWaitNone;
    MirrorInterpreterState(e);
    return true;
}

bool GoToLabel(Engine& e, const std::string& label) {
    auto& s = Script(e);
    int k = FindLabel(s.slots[0], label);
    int off = k < 0 ? -1 : s.slots[0].labelOffsets[size_t(k)];
    if (k < 0 || !ValidTarget(s.starts[0], off)) {
        ReportName(e, "ラベル:", label, "", "no label {} in this script");
        return false;
    }
    s.slots[0].pc = off;
    return true;
}

bool ResumeAtLine(Engine& e, int line) {
    auto& s = Script(e);
    ScriptSlot& slot = s.slots[0];
    const RecordStarts& rs = s.starts[0];
    for (uint32_t off = 0; off < rs.streamEnd; off += 3u + slot.code[off + 2]) {
        if (!rs.Contains(int(off))) break;
        if (LoadU16(slot.code.data() + off) >= line) {
            slot.pc = int(off);
            return true;
        }
    }
    // With no such record, pc is left at the stream end, so the next fetch reports running past
    // the end.
    slot.pc = int(rs.streamEnd);
    return false;
}

void ResetNesting(Engine& e) {
    auto& s = Script(e);
    s.callDepth = 0;
    s.blockDepth = 0;
    s.SkipState = 0;
    s.subroutineActive = 0;
    s.subroutineName.clear();
    ForgetChoicesAbove(s, -1);
    MirrorInterpreterState(e);
    UpdateDebugName(e);
}

int RunningSlotIndex(const Engine& e) { return e.st.script.runningSlot; }

ScriptSlot& RunningSlot(Engine& e) { return Script(e).slots[size_t(RunningSlotIndex(e))]; }

bool JumpInRunningSlot(Engine& e, int offset) {
    auto& s = Script(e);
    const int k = RunningSlotIndex(e);
    if (!ValidTarget(s.starts[size_t(k)], offset)) {
        ReportOffset(e, "ジャンプ先が不正です: オフセット ", offset, "cannot jump to offset {}: no record begins there");
        return false;
    }
    s.slots[size_t(k)].pc = offset;
    return true;
}

bool ContinueSlotAt(Engine& e, int slot, int offset) {
    if (slot < 0 || slot >= kScriptSlotCount) return false;
    // The running slot changes even when the jump is then rejected.
    Script(e).runningSlot = slot;
    return JumpInRunningSlot(e, offset);
}

const std::string* RecordString(Engine& e, uint32_t index) {
    const ScriptSlot& slot = RunningSlot(e);
    // Indexes the running slot, not necessarily slot 0.
    if (index < slot.strings.size()) return &slot.strings[index];
    ReportOffset(e, "文字列の番号が不正です: ", int(index), "the script has no text number {}");
    return nullptr;
}

bool RecordHasOperands(Engine& e, const RecordView& r, size_t n) { return HasOperands(e, r, n); }

bool IndexOperandInRange(Engine& e, const RecordView& r, std::string_view what, int value, int first, int last) {
    if (value >= first && value <= last) return true;
    const RecordRow row = RowForRecord(r.opcode, r.operands);
    const std::string name = row ? std::string(row.Name()) : "opcode " + std::to_string(r.opcode);
    const std::string range = std::to_string(first) + ".." + std::to_string(last);
    Report(e, name + ": " + std::string(what) + " " + std::to_string(value) + " は範囲外です (" + range + ")",
           name + " " + std::string(what) + " " + std::to_string(value) + " is outside " + range + ": ignored");
    return false;
}

std::string RecordName(Engine& e, const RecordView& r, size_t at) {
    // 0xFFFF means no name was given: an empty string, with no report.
    if (!HasOperands(e, r, at + 2) || LoadU16(r.operands.data() + at) == 0xFFFF) return {};
    const std::string* s = RecordString(e, LoadU16(r.operands.data() + at));
    return s ? *s : std::string();
}

// The word is read as signed: 0xFFFF gives -1.
int RecordWord(const RecordView& r, size_t at) { return int(int16_t(LoadU16(r.operands.data() + at))); }

// These bank S values are copies; the ScriptState fields are the ones the interpreter reads.
void MirrorInterpreterState(Engine& e) {
    auto& s = Script(e);
    SVar(e, svar::kCallDepth) = s.callDepth;
    SVar(e, svar::kBlockDepth) = s.blockDepth;
    SVar(e, svar::kSubScriptActive) = s.subroutineActive;
}

}  // namespace kove
