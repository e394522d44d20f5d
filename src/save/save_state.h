// Fields of the engine state that outlive one game and are kept with the
// system data: which message lines the player has read.
#pragma once

#include <array>
#include <cstdint>

namespace kove {

// One flag per message line of the game, by its global line number (its
// source line plus the read base of its script). Numbers outside the
// bitmap are never read and cannot be marked.
class ReadFlags {
public:
    static constexpr uint32_t kBytes = 65536;
    static constexpr uint32_t kFlags = kBytes * 8;

    static constexpr bool InRange(int64_t line) { return line >= 0 && line < int64_t(kFlags); }
    bool Test(int64_t line) const {
        return InRange(line) && (bits_[size_t(line >> 3)] >> (line & 7) & 1) != 0;
    }
    void Set(int64_t line) {
        if (InRange(line)) bits_[size_t(line >> 3)] |= uint8_t(1u << (line & 7));
    }
    void Clear(int64_t line) {
        if (InRange(line)) bits_[size_t(line >> 3)] &= uint8_t(~(1u << (line & 7)));
    }
    std::array<uint8_t, kBytes>& Bytes() { return bits_; }
    const std::array<uint8_t, kBytes>& Bytes() const { return bits_; }

private:
    std::array<uint8_t, kBytes> bits_{};
};

struct SaveState {
    ReadFlags readFlags;
};

}  // namespace kove
