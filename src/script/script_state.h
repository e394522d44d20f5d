// Fields of the engine state owned by the interpreter: the four script
// slots, the call stack, block depths, the skip state of IF/ELSE/LOOP, the
// sub-script of CALL2, the per-depth end offsets of choice constructs and
// the table of record handlers.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compile/command_table.h"
#include "file/script_slot.h"

namespace kove {

struct Engine;
class ScriptTrace;

// Calls nested deeper than this are refused.
constexpr int kCallStackSize = 10;
// Block depths that have a choice-construct entry (0..9).
constexpr int kChoiceDepths = 10;
// Deepest block nesting the interpreter accepts; a script that opens more
// blocks is stopped (it can only be a runaway).
constexpr int kMaxBlockDepth = 1000;

struct CallFrame {
    std::string scriptName;  // the caller, reloaded into slot 0 on return
    int returnOffset = 0;    // just after the CALL record
    int blockDepth = 0;      // restored on return and by GO
};

// Which offsets of a slot's code begin a record: filled when the slot is
// loaded by walking the record chain from offset 0. Jumps and the fetch
// test it, so a damaged offset is caught before it is trusted.
struct RecordStarts {
    std::vector<uint8_t> at;  // one byte per code offset, 1 at a record start
    uint32_t streamEnd = 0;   // offset of the end byte (the chain's end)
    bool chainComplete = false;  // the chain reached the end byte exactly

    bool Contains(int offset) const { return offset >= 0 && size_t(offset) < at.size() && at[size_t(offset)]; }
};

struct ScriptState {
    std::array<ScriptSlot, kScriptSlotCount> slots;
    std::array<RecordStarts, kScriptSlotCount> starts;
    std::array<int, kScriptSlotCount> currentLine{};  // 0-based source line of the record being run

    int recordStart = 0;  // start of the record being run (S802 for slot 0)
    int runningSlot = 0;  // slot of the record being run
    std::array<CallFrame, kCallStackSize> callStack;
    int callDepth = 0;    // S800
    int blockDepth = 0;   // S801
    // 0 run normally; 1 skip the next record; 2 the block just before was
    // skipped (so ELSE runs).
    int SkipState = 0;
    int subroutineActive = 0;  // S852: slot 1 runs instead of slot 0
    std::string subroutineName;

    // End offset of the choice construct open at each block depth (the
    // closing '}' record); 0 when none is open there.
    std::array<int, kChoiceDepths> choiceEndOffset{};

    // Set when a save is loaded; cleared after every record that runs to
    // its end.
    int justLoaded = 0;
    // The start of a record that runs again (RunRecordAgain): the trace
    // shows it once; -1 none.
    int recordRunsAgain = -1;

    // Record handlers by opcode, registered as the subsystems are made;
    // null: nobody runs it (it reports when it runs).
    std::array<CommandHandler, 256> handlers{};
    // Opcodes without a real handler that were reported already.
    std::bitset<256> unhandledReported;

    // --trace: one line per record run (null when off).
    std::shared_ptr<ScriptTrace> trace;
};

}  // namespace kove
