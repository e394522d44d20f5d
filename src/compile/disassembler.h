// A readable listing of a compiled script: the header, the labels and the
// strings, then every record with its offset, source line, mnemonic and
// decoded operands (expressions written out, jump targets by label where
// one stands there, blocks indented). Text is converted to UTF-8.
#pragma once

#include <string>

#include "compile/compiled_script.h"

namespace kove {

std::string DisassembleScript(const CompiledScript& script, const std::string& title);

}  // namespace kove
