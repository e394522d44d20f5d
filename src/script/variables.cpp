/*
 * Builds the DumpNonZeroVariables text by walking each bank in index order, banks in the fixed
 * order V, B, F, E, D, R, S, L, G, and appending only the non-zero elements.
 */
#include "script/variables.h"

#include <cstdio>
#include <span>

namespace kove {

namespace {

template <typename T>
void DumpBank(std::string& out, char letter, std::span<const T> bank) {
    char buf[40];
    for (size_t i = 0; i < bank.size(); ++i) {
        // Each value is widened to int before printing, so a B element holding 200 prints as 200
        // rather than as a character.
        if (bank[i] == 0) continue;
        std::snprintf(buf, sizeof buf, "%c%zu=%d\n", letter, i, int(bank[i]));
        out += buf;
    }
}

}  // namespace

std::string DumpNonZeroVariables(const VariableBanks& b) {
    std::string out;
    DumpBank<int16_t>(out, 'V', b.V);
    DumpBank<uint8_t>(out, 'B', b.B);
    DumpBank<uint8_t>(out, 'F', b.F);
    DumpBank<uint8_t>(out, 'E', b.E);
    DumpBank<int32_t>(out, 'D', b.D);
    DumpBank<int32_t>(out, 'R', b.R);
    DumpBank<int32_t>(out, 'S', b.S);
    DumpBank<int16_t>(out, 'L', b.L);
    DumpBank<int32_t>(out, 'G', b.G);
    return out;
}

}  // namespace kove
