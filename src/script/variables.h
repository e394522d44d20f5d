// The script variable banks. Bank S doubles as engine state and bank G as
// the player's settings; other subsystems read and write them by number.
//
// Every variable also has one flat index, the number the bytecode carries
// (bases kBankV.. in compile/expression.h):
//   V      0..9999    signed 16-bit        B  10000..39999  unsigned 8-bit
//   F  40000..49999   flags                E  50000..50999  flags
//   D  51000..51999   signed 32-bit        R  52000..52999  signed 32-bit
//   S  53000..53999   signed 32-bit        L  54000..54999  signed 16-bit
//   G  55000..55099   signed 32-bit        Q  55100 + n     random 0..n-1
// Writing stores the low bits the element holds; a flag is set by any
// non-zero value, F is cleared by 0 while E keeps its state (an E flag is
// never cleared by a script). Q cannot be written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "compile/expression.h"

namespace kove {

// The random numbers behind Q: a small permuted congruential generator,
// seeded from --seed (or the clock) before the first number is drawn.
struct RandomGenerator {
    uint64_t state = 0;
    bool seeded = false;

    void Seed(uint32_t seed) {
        state = 0;
        seeded = true;
        Next();
        state += seed;
        Next();
    }
    uint32_t Next() {
        uint64_t old = state;
        state = old * 6364136223846793005ull + 1442695040888963407ull;
        uint32_t xorshifted = uint32_t(((old >> 18u) ^ old) >> 27u);
        uint32_t rot = uint32_t(old >> 59u);
        return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
    }
    // 0..n-1 for n >= 1.
    uint32_t Below(uint32_t n) { return uint32_t((uint64_t(Next()) * n) >> 32); }
};

struct VariableBanks {
    std::array<int16_t, 10000> V{};
    std::array<uint8_t, 30000> B{};
    std::array<uint8_t, 10000> F{};  // flags, 0 or 1
    std::array<uint8_t, 1000> E{};   // flags, 0 or 1
    std::array<int32_t, 1000> D{};
    std::array<int32_t, 1000> R{};
    std::array<int32_t, 1000> S{};
    std::array<int16_t, 1000> L{};
    std::array<int32_t, 100> G{};
    RandomGenerator random;

    // The variable at a flat index of the banks V..G. False (value
    // untouched) for Q and every index outside the banks.
    bool Read(int flat, int32_t* value) const {
        if (flat < 0) return false;
        if (flat < kBankB) *value = V[size_t(flat)];
        else if (flat < kBankF) *value = B[size_t(flat - kBankB)];
        else if (flat < kBankE) *value = F[size_t(flat - kBankF)];
        else if (flat < kBankD) *value = E[size_t(flat - kBankE)];
        else if (flat < kBankR) *value = D[size_t(flat - kBankD)];
        else if (flat < kBankS) *value = R[size_t(flat - kBankR)];
        else if (flat < kBankL) *value = S[size_t(flat - kBankS)];
        else if (flat < kBankG) *value = L[size_t(flat - kBankL)];
        else if (flat < kBankQ) *value = G[size_t(flat - kBankG)];
        else return false;
        return true;
    }

    // Stores a value by flat index as the table above says. False (nothing
    // changed) for Q and every index outside the banks.
    bool Write(int flat, int32_t value) {
        if (flat < 0) return false;
        if (flat < kBankB) V[size_t(flat)] = int16_t(uint16_t(uint32_t(value)));
        else if (flat < kBankF) B[size_t(flat - kBankB)] = uint8_t(uint32_t(value));
        else if (flat < kBankE) F[size_t(flat - kBankF)] = value != 0;
        else if (flat < kBankD) {
            if (value != 0) E[size_t(flat - kBankE)] = 1;
        } else if (flat < kBankR) D[size_t(flat - kBankD)] = value;
        else if (flat < kBankS) R[size_t(flat - kBankR)] = value;
        else if (flat < kBankL) S[size_t(flat - kBankS)] = value;
        else if (flat < kBankG) L[size_t(flat - kBankL)] = int16_t(uint16_t(uint32_t(value)));
        else if (flat < kBankQ) G[size_t(flat - kBankG)] = value;
        else return false;
        return true;
    }
};

// Every non-zero variable, one "NAME=VALUE" a line ("V12=5", "S16=60"),
// by bank (V, B, F, E, D, R, S, L, G) and then by number.
std::string DumpNonZeroVariables(const VariableBanks& banks);

}  // namespace kove
