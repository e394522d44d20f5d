/*
 * Writes the --trace and --dump-state files. ScriptTrace::Record writes one line per record: the
 * kit's presented-frame count, the slot's script name in UTF-8, the record offset in hexadecimal,
 * its 1-based line and its mnemonic. StartScriptTrace stores a trace in the engine state only when
 * its file opened, and StopScriptTrace drops the engine's reference to it.
 */
#include "script/trace.h"

#include <cstdio>

#include "compile/bytecode_reader.h"
#include "main/engine.h"
#include "platform/sjis.h"

namespace kove {

ScriptTrace::ScriptTrace(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {}

void ScriptTrace::Record(Engine& e, int slot, const RecordView& r) {
    const std::string& name = e.st.script.slots[size_t(slot)].scriptName;
    // The Shift-JIS name is converted only when it differs from the last line's name, so a run of
    // records from one script costs a single conversion.
    if (name != lastName_) {
        lastName_ = name;
        lastNameUtf8_ = SjisToUtf8(name);
    }
    const RecordRow row = RowForRecord(r.opcode, r.operands);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld ", KitPresentedFrames(e.kit));
    out_ << buf << lastNameUtf8_;
    std::snprintf(buf, sizeof buf, " %04X %u ", r.offset, unsigned(r.line) + 1);
    out_ << buf;
    // An opcode with no table row is listed by its number, e.g. opcode 200 as "OP200".
    if (row) out_ << row.Name() << '\n';
    else out_ << "OP" << unsigned(r.opcode) << '\n';
}

bool StartScriptTrace(Engine& e, const std::string& path, std::string* error) {
    auto trace = std::make_shared<ScriptTrace>(path);
    if (!trace->IsOpen()) {
        if (error) *error = "cannot write the trace file " + path;
        return false;
    }
    e.st.script.trace = std::move(trace);
    return true;
}

void StopScriptTrace(Engine& e) { e.st.script.trace.reset(); }

bool WriteStateDump(const Engine& e, const std::string& path, std::string* error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << DumpNonZeroVariables(e.st.vars);
    out.close();
    // The stream is tested after close, so a failed open, write or final flush all give false.
    if (!out) {
        if (error) *error = "cannot write the state dump " + path;
        return false;
    }
    return true;
}

}  // namespace kove
