// Fuzz target: script source text through the compiler. Every script the
// compiler is willing to write must validate, survive a write and a read,
// and disassemble; the same bytes read as a compiled file must be refused
// or listed without harm.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "compile/bytecode_reader.h"
#include "compile/compiled_script.h"
#include "compile/compiler.h"
#include "compile/disassembler.h"

using namespace kove;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    static const DefineTable globals = ReadGlobalDefines("defines\n#A\tV1\n#B 2\n#OPT\t<\n");
    CompileOptions options;
    options.textEndMode = size ? data[0] % 3 : 0;
    options.nameBracketMode = size ? (data[0] / 3) % 3 : 0;

    CompileResult r = CompileScriptSource(text, globals, options);
    if (!r.HasFatal()) {
        if (!ValidateCompiledScript(r.script).empty()) std::abort();
        auto file = WriteCompiledScript(r.script);
        if (!file) std::abort();
        auto back = ReadCompiledScript(*file);
        if (!back || back->code != r.script.code || back->strings != r.script.strings) std::abort();
        DisassembleScript(*back, "fuzz");
    }

    if (auto script = ReadCompiledScript(std::span<const uint8_t>(data, size))) {
        ValidateCompiledScript(*script);
        DisassembleScript(*script, "fuzz");
    }
    return 0;
}
