// A script slot: one compiled script as the archives load it (FillScriptSlot,
// LoadCompiledScript) and the interpreter runs it. There are four (slot 0 runs
// the game script, slot 1 holds sub-scripts and the data scripts other
// subsystems read). The code buffer is allocated once, at its full size,
// on the first load and reused by every later load.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kove {

constexpr int kScriptSlotCount = 4;

struct ScriptSlot {
    std::vector<uint8_t> code;  // 60000 bytes once loaded; bytes past codeLength are 0
    uint32_t codeLength = 0;    // bytes of code the loaded script has
    std::vector<std::string> strings;
    std::vector<std::string> labelNames;
    std::array<int, 256> labelOffsets{};
    std::string scriptName;
    int pc = 0;
};

}  // namespace kove
