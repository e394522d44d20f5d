// The construct records SELECT, SWITCH, CJMP and CLICKMAP (layouts in
// choice.h): the options are read and their conditions evaluated, then the
// record enters an option, continues after the block or opens the menu or
// the map.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "choice/choice.h"
#include "compile/bytecode_reader.h"
#include "compile/command_table.h"
#include "debug/diagnostics.h"
#include "file/byte_reader.h"
#include "main/engine.h"
#include "main/screen_stack.h"
#include "platform/sjis.h"
#include "script/evaluator.h"
#include "script/interpreter.h"

namespace kove {

namespace {

constexpr uint8_t kEmptyCondition = 0xFF;
// Bytes of a record before its operands: source line, length, opcode.
constexpr int kRecordHead = 4;
// An option record holds at least its text and the condition's end byte.
constexpr int kOptionMinLength = 4;
constexpr const char* kCancelText = "CANCEL";

// What a construct record read: its options and where its block ends.
struct Construct {
    int count = 0;
    const uint8_t* offsets = nullptr;  // count × u16
    int endOffset = 0;
};

// The option-record offsets and the end offset after the head operand
// (`head` bytes). False (reported) when the record is too short.
bool ReadConstruct(Engine& e, const RecordView& r, size_t head, Construct* c) {
    if (!RecordHasOperands(e, r, head + 1)) return false;
    c->count = r.operands[head];
    const size_t need = head + 1 + 2 * size_t(c->count) + 2;
    if (!RecordHasOperands(e, r, need)) return false;
    c->offsets = r.operands.data() + head + 1;
    c->endOffset = LoadU16(r.operands.data() + need - 2);
    return true;
}

// The option record at a code offset of the running slot, when one begins
// there; else nullptr (reported).
const uint8_t* OptionRecord(Engine& e, int offset) {
    const ScriptState& s = e.st.script;
    const int slot = RunningSlotIndex(e);
    const ScriptSlot& code = s.slots[size_t(slot)];
    if (s.starts[size_t(slot)].Contains(offset)) {
        const uint8_t* p = code.code.data() + offset;
        if (p[3] == OpcodeByte(Op::Option) && p[2] >= kOptionMinLength) return p;
    }
    Report(e, "選択肢の位置が不正です: オフセット " + std::to_string(offset),
           "a choice names offset " + std::to_string(offset) + ", where no option line begins: the option is left out");
    return nullptr;
}

// Offset of the record after an option record (where its body starts).
int BodyOf(int offset, const uint8_t* option) { return offset + 3 + option[2]; }

// Continues after the block: at its closing '}', which closes the depth
// the construct opened.
int ContinueAfterBlock(Engine& e, int endOffset) {
    JumpInRunningSlot(e, endOffset);
    return 0;
}

// Enters option k (0-based, counting every option) of the construct.
int EnterOption(Engine& e, const Construct& c, int k) {
    const int offset = LoadU16(c.offsets + 2 * k);
    const uint8_t* option = OptionRecord(e, offset);
    if (!option) return ContinueAfterBlock(e, c.endOffset);
    JumpInRunningSlot(e, BodyOf(offset, option));
    return 0;
}

// A construct record. `head` is the size of its head operand; `autoChoice`
// the automatic choice (0 none).
int RunConstruct(Engine& e, const RecordView& r, Op op, size_t head, int64_t autoChoice,
                 const std::string& mapName = {}) {
    ScriptState& s = e.st.script;
    ChoiceState& ch = e.st.choice;
    Construct c;
    if (!ReadConstruct(e, r, head, &c)) return 0;
    ch.cancelTarget = 0;
    ch.slot = RunningSlotIndex(e);
    if (s.blockDepth >= kMaxBlockDepth) {
        Report(e, "ブロックネストエラー。停止します。", "blocks nested too deep: the script stops");
        OpenScreen(e, ScreenId::Halted);
        return 1;
    }
    ++s.blockDepth;
    MirrorInterpreterState(e);
    const int d = s.blockDepth;
    if (d >= kChoiceDepths) {
        Report(e, "選択肢のネストが深すぎます: " + std::to_string(d),
               "a choice at block depth " + std::to_string(d) + " is nested too deep (the deepest is " +
                   std::to_string(kChoiceDepths - 1) + "): the script continues after it");
        return ContinueAfterBlock(e, c.endOffset);
    }
    s.choiceEndOffset[size_t(d)] = c.endOffset;
    ch.depth = d;
    ChoiceDepthEntry& entry = ch.depths[size_t(d)];
    entry.visibleCount = 0;
    ch.enabled.fill(false);

    int switchPick = -1;
    bool tooMany = false;
    for (int k = 0; k < c.count; ++k) {
        const int offset = LoadU16(c.offsets + 2 * k);
        const uint8_t* option = OptionRecord(e, offset);
        if (!option) continue;
        const uint16_t textRef = LoadU16(option + kRecordHead);
        // Read in place: a construct run in a loop copies no text.
        const std::string* text = textRef != kNoValue ? RecordString(e, textRef) : nullptr;
        const std::span<const uint8_t> condition(option + kRecordHead + 2, size_t(option[2]) - 3);
        bool offered = true;
        if (condition[0] != kEmptyCondition) {
            size_t pos = 0;
            offered = EvaluateExpression(e, kEvalCondition, condition, &pos) != 0;
            if (offered && switchPick < 0) switchPick = k;
        }
        if (!offered) continue;
        if (text && text->size() == std::string_view(kCancelText).size() && SjisUpperAscii(*text) == kCancelText) {
            ch.cancelTarget = BodyOf(offset, option);
            continue;
        }
        if (entry.visibleCount == kMaxOfferedOptions) {
            tooMany = true;
            continue;
        }
        if (k < kMaxOfferedOptions) ch.enabled[size_t(k)] = true;
        if (text) entry.text[size_t(entry.visibleCount)] = *text;
        else entry.text[size_t(entry.visibleCount)].clear();
        entry.target[size_t(entry.visibleCount)] = BodyOf(offset, option);
        ++entry.visibleCount;
    }
    if (tooMany)
        Report(e, "選択肢が" + std::to_string(kMaxOfferedOptions) + "を超えました",
               "a choice offers more than " + std::to_string(kMaxOfferedOptions) +
                   " options: only the first " + std::to_string(kMaxOfferedOptions) + " are shown");

    if (op == Op::Switch) {
        if (switchPick < 0) return ContinueAfterBlock(e, c.endOffset);
        return EnterOption(e, c, switchPick);
    }
    if (autoChoice != 0 || op == Op::Cjmp) {
        if (autoChoice < 1 || autoChoice > c.count) {
            Report(e, "自動選択が範囲外です: " + std::to_string(autoChoice),
                   "the choice asks for option " + std::to_string(autoChoice) + " of " + std::to_string(c.count) +
                       ": the script continues after it");
            return ContinueAfterBlock(e, c.endOffset);
        }
        return EnterOption(e, c, autoChoice - 1);
    }
    if (op == Op::ClickMap) {
        if (!ShowClickMap(e, mapName)) return ContinueAfterBlock(e, c.endOffset);
        return 1;
    }
    if (entry.visibleCount == 0 && ch.cancelTarget == 0) {
        Report(e, "表示する選択肢がありません", "a choice has no option to show and no CANCEL: the script continues after it");
        return ContinueAfterBlock(e, c.endOffset);
    }
    ShowChoiceMenu(e);
    return 1;
}

// The automatic choice of a value-reference head operand (0 for none).
int64_t AutoChoice(Engine& e, const RecordView& r) {
    if (!RecordHasOperands(e, r, 2)) return 0;
    const uint16_t ref = LoadU16(r.operands.data());
    return ref == kNoValue ? 0 : GetVariable(e, ref);
}

int OnSelect(Engine& e, const RecordView& r) { return RunConstruct(e, r, Op::Select, 2, AutoChoice(e, r)); }

int OnSwitch(Engine& e, const RecordView& r) { return RunConstruct(e, r, Op::Switch, 0, 0); }

int OnClickMap(Engine& e, const RecordView& r) {
    return RunConstruct(e, r, Op::ClickMap, 2, 0, RecordName(e, r, 0));
}

int OnCjmp(Engine& e, const RecordView& r) {
    // V = 0 takes the first option.
    return RunConstruct(e, r, Op::Cjmp, 2, AutoChoice(e, r) + 1);
}

}  // namespace

void RegisterChoiceCommands(Engine& e) {
    SetCommandHandler(e, Op::Select, OnSelect);
    SetCommandHandler(e, Op::Switch, OnSwitch);
    SetCommandHandler(e, Op::Cjmp, OnCjmp);
    SetCommandHandler(e, Op::ClickMap, OnClickMap);
}

}  // namespace kove
