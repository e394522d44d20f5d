// The interpreter: runs compiled scripts one record per call. The frame
// step calls RunScriptStep repeatedly for a slice of about 12 ms until a
// record asks to stop; anything that takes time (messages, effects, waits,
// choices) returns "stop" and lets later frames continue.
//
// Records are dispatched by opcode through the handler table of the
// script state. This unit handles the records the command table gives to
// the script: control flow (comments, expressions, blocks, IF/ELSE/LOOP,
// jumps, calls, returns, GO, BREAK, option lines reached while running,
// CALL2) and the records that do nothing when run (no-ops, blank lines,
// labels, unknown commands). The other subsystems register theirs with
// SetCommandHandler. Every other opcode gets a handler that reports it once
// per engine ("MNEMONIC: not built yet" for a command whose owner is not
// built, "MNEMONIC: no handler registered" for one whose owner was not
// installed) and does nothing.
//
// Every offset a record or a label carries is checked against the record
// starts of its slot before it is used, and the fetch refuses an offset
// that is not a record start (a damaged record, or running past the end):
// such faults are reported and stop the script instead of reading garbage.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compile/command_table.h"
#include "file/archive_set.h"
#include "main/subsystem.h"

namespace kove {

struct Engine;
struct RecordView;
struct ScriptSlot;

// What a handler returns when the record ran to its end: the interpreter
// clears the just-loaded flag and ends the slice only when S10 is set.
// Handlers that decide the result themselves return 0 (go on) or 1 (end
// the slice).
constexpr int kRecordDone = -1;

// The interpreter subsystem. Made with the engine: the slot buffers, the
// handlers of the script's own records and the engine's script service
// (an opcode without a handler reports once when it runs). Start-up loads
// "_start" into slot 0; without it the game cannot start.
class Interpreter final : public Subsystem {
public:
    explicit Interpreter(Engine& engine, MissingFilesNotice missingFiles = {});
    ~Interpreter() override;
    StartUpResult StartUp(Engine& e) override;

private:
    class Service;
    std::unique_ptr<Service> service_;
    MissingFilesNotice missingFiles_;
};

// Registers the handlers of the commands that change the script's own
// state (waits, slice control, the new-game reset, read marks, debugging
// hooks, the screen shake, WEB) and the stopping stand-ins of later
// screens; the interpreter calls it when it is made.
void RegisterScriptCommands(Engine& engine);

// Registers the run-time handler of an opcode (replacing the one before).
void SetCommandHandler(Engine& engine, Op op, CommandHandler handler);

// The handler table against the command table, one line per problem (empty
// when they agree): an opcode marked built without a handler registered,
// one marked not built that has one, and a handler for an opcode that is
// never written.
std::vector<std::string> CheckCommandHandlers(const Engine& engine);

// Whether the script goes on while a presentation effect plays (S12 of 2
// or more); otherwise it waits for the effect to end.
bool ScriptRunsThroughEffects(const Engine& engine);

// Runs one record of a slot (slot 1 instead while a sub-script runs).
// 1 means the slice must stop, 0 that it may go on.
// Work a command started that goes on over the frames (a slide, a scroll,
// a movie, a window fade; see their owners) holds it: 1, nothing runs.
int RunScriptStep(Engine& engine, int slot);
// From a command handler: the record being run runs again at the next step
// (a command that must wait for work of its own before it can act; the
// trace shows it once).
void RunRecordAgain(Engine& engine);

// Loads a script into slot 0 and starts it at the label after ':' (or at
// its beginning). As a call, the current slot-0 script, position and block
// depth are pushed first (undone when loading fails; refused at the call
// depth limit); otherwise the call stack is emptied and the block depth
// reset. Resets S15 and S20 and starts a new scene generation (work a
// command started on the scene, such as a slide, stops writing to it). False when the
// script cannot be loaded ("スクリプト(NAME)がない" is reported).
bool JumpToScript(Engine& engine, const std::string& target, bool asCall);

// Loads a compiled script by name into a slot (0..3) through the archive
// set, names the slot and sets its position to 0; for slot 0 also the read
// base. False when it cannot ("スクリプトNAMEがない" is reported).
bool LoadScriptIntoSlot(Engine& engine, const std::string& name, int slot);

// Fills a slot from compiled-script file bytes in memory, as
// LoadScriptIntoSlot does from the archives (tests, fuzzing, benchmarks).
// False (reported) when the bytes are refused.
bool LoadScriptFromBytes(Engine& engine, std::span<const uint8_t> bytes, const std::string& name, int slot);

// Continues slot 0 at a label. False when the label does not exist
// ("ラベル:NAME" is reported).
bool GoToLabel(Engine& engine, const std::string& label);

// Moves slot 0 to the first record whose 0-based source line is `line` or
// more. False (position at the end of the script) when there is none.
bool ResumeAtLine(Engine& engine, int line);

// Empties the call stack and the block depth, forgets the skip state and
// ends a running sub-script (a dropped script file, a new game).
void ResetNesting(Engine& engine);

// For handlers: the slot whose record runs (1 while a sub-script runs).
int RunningSlotIndex(const Engine& engine);
ScriptSlot& RunningSlot(Engine& engine);
// Continues the running slot at a code offset; false (reported, position
// unchanged) when the offset does not begin a record.
bool JumpInRunningSlot(Engine& engine, int offset);
// Makes `slot` the running slot and continues it at a code offset (the
// option a choice chose runs in the slot that ran the construct); false as
// JumpInRunningSlot.
bool ContinueSlotAt(Engine& engine, int slot, int offset);
// A string of the running slot's table; nullptr (reported) for an index
// outside it.
const std::string* RecordString(Engine& engine, uint32_t index);
// For handlers: whether an index operand (a slot, a kind, a number that
// picks a table entry) lies in first..last. One outside is reported
// ("MNEMONIC WHAT N is outside FIRST..LAST: ignored") and the caller
// leaves the command out.
bool IndexOperandInRange(Engine& engine, const RecordView& record, std::string_view what, int value, int first,
                         int last);
// The handler of a command whose owner is a later screen and whose record
// ends the slice: reported once like any command that is not built yet
// ("MNEMONIC: not built yet"), then the slice ends as the command's own
// handler will end it.
int NotBuiltAndStop(Engine& engine, const RecordView& record);
// For handlers: whether the record has at least n operand bytes; a
// shorter one is reported as damaged.
bool RecordHasOperands(Engine& engine, const RecordView& record, size_t n);
// The string operand at byte `at`: empty for 0xFFFF (no string), and for a
// record too short or an index outside the table (both reported).
std::string RecordName(Engine& engine, const RecordView& record, size_t at);
// The signed 16-bit operand at byte `at` (the caller checked the length).
int RecordWord(const RecordView& record, size_t at);
// Writes the interpreter's mirrors into bank S: S800 call depth, S801
// block depth, S852 sub-script flag.
void MirrorInterpreterState(Engine& engine);

}  // namespace kove
