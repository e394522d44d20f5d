// Helpers for the compiler tests: compile UTF-8 source text, build the
// expected record bytes, and check every compiled output on the way (it
// must validate, survive a write and read back, and disassemble).
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "compile/bytecode_reader.h"
#include "compile/compiled_script.h"
#include "compile/compiler.h"
#include "compile/disassembler.h"
#include "platform/sjis.h"

namespace kove::testing {

inline std::string Sjis(std::string_view utf8) { return Utf8ToSjis(utf8); }

// Expected code: records written as {line, opcode, operand bytes...}; the
// length byte is computed; the end byte 0 follows the last record.
inline std::vector<uint8_t> Code(std::initializer_list<std::initializer_list<int>> records) {
    std::vector<uint8_t> out;
    for (auto& r : records) {
        auto it = r.begin();
        int line = *it++;
        out.push_back(uint8_t(line));
        out.push_back(uint8_t(line >> 8));
        out.push_back(uint8_t(r.size() - 1));
        for (; it != r.end(); ++it) out.push_back(uint8_t(*it));
    }
    out.push_back(0);
    return out;
}

// Every message of a result (UTF-8), for failure output and matching.
inline std::vector<std::string> Messages(const CompileResult& r) {
    std::vector<std::string> out;
    for (auto& d : r.diagnostics) out.push_back(SjisToUtf8(d.message));
    return out;
}

inline bool HasMessage(const CompileResult& r, std::string_view utf8Prefix, bool fatal) {
    for (auto& d : r.diagnostics)
        if (SjisToUtf8(d.message).starts_with(utf8Prefix) && d.fatal == fatal) return true;
    return false;
}

// A compiled script that may be written must validate, read back equal
// after writing, and disassemble without a fault.
inline void ExpectSound(const CompileResult& r) {
    if (r.HasFatal()) return;
    auto faults = ValidateCompiledScript(r.script);
    EXPECT_TRUE(faults.empty()) << faults.front();
    auto file = WriteCompiledScript(r.script);
    ASSERT_TRUE(file);
    std::string why;
    auto back = ReadCompiledScript(*file, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->code, r.script.code);
    EXPECT_EQ(back->strings, r.script.strings);
    EXPECT_EQ(back->labelNames, r.script.labelNames);
    EXPECT_EQ(back->labelOffsets, r.script.labelOffsets);
    EXPECT_EQ(back->lineCount, r.script.lineCount);
    std::string listing = DisassembleScript(*back, "test");
    EXPECT_EQ(listing.find("??"), std::string::npos) << listing;
}

// Compiles UTF-8 source text (converted to Shift-JIS) and checks the
// output as above.
inline CompileResult CompileUtf8(std::string_view utf8, CompileOptions options = {}, const DefineTable& globals = {}) {
    CompileResult r = CompileScriptSource(Sjis(utf8), globals, options);
    ExpectSound(r);
    return r;
}

template <class List>
inline std::vector<std::string> SjisList(const List& utf8) {
    std::vector<std::string> out;
    for (auto* s : utf8) out.push_back(Sjis(s));
    return out;
}
inline std::vector<std::string> SjisList(std::initializer_list<const char*> utf8) {
    return SjisList<std::initializer_list<const char*>>(utf8);
}

}  // namespace kove::testing
