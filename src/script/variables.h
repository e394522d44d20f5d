// The script variable banks. Bank S doubles as engine state and bank G as
// the player's settings; other subsystems read and write them by number.
#pragma once

#include <array>
#include <cstdint>

namespace kove {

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
};

}  // namespace kove
