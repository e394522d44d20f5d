// What the player writes for --trace and --dump-state: one line per record
// the interpreter runs, and the non-zero variables at exit.
#pragma once

#include <fstream>
#include <string>

namespace kove {

struct Engine;
struct RecordView;

// The trace of the records run: "FRAME SCRIPT OFFSET LINE MNEMONIC" a line,
// the offset as four hexadecimal digits and the line 1-based (as the
// disassembler lists them), e.g. "12 _START 001A 5 CALL". Records skipped
// by a false IF are not run and not listed.
class ScriptTrace {
public:
    explicit ScriptTrace(const std::string& path);
    bool IsOpen() const { return out_.is_open() && out_.good(); }
    void Record(Engine& engine, int slot, const RecordView& record);

private:
    std::ofstream out_;
    std::string lastName_;      // Shift-JIS script name of the last line
    std::string lastNameUtf8_;  // and its UTF-8 form
};

// Starts tracing into a file (replacing it). False with a message when the
// file cannot be written.
bool StartScriptTrace(Engine& engine, const std::string& path, std::string* error);
// Ends tracing and closes the file.
void StopScriptTrace(Engine& engine);

// Writes every non-zero variable, "NAME=VALUE" a line (see
// DumpNonZeroVariables). False with a message when the file cannot be
// written.
bool WriteStateDump(const Engine& engine, const std::string& path, std::string* error);

}  // namespace kove
