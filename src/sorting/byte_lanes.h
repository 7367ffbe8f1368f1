#pragma once
// Eight map entries at a time: the page error map is read as 64-bit words of eight
// byte lanes (lane i = the entry at byte i, least significant first), so the passes of
// the page-mode choice, the conversion and the statistics cost a few operations per
// eight pages.

#include <bit>
#include <cstdint>
#include <cstring>

namespace velmira::lanes {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHigh = 0x8080808080808080ull;
inline constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

inline uint64_t Load(const uint8_t* bytes)
{
    uint64_t x;
    std::memcpy(&x, bytes, sizeof x);
    if constexpr (std::endian::native == std::endian::big)
        x = __builtin_bswap64(x);
    return x;
}

// 1 in every lane whose byte is above `limit`, else 0.
inline uint64_t Above(uint64_t x, uint8_t limit)
{
    const uint64_t high = x & kHigh;
    const uint64_t low = x & kLow7;
    if (limit < 0x80) {
        const uint64_t t = low + kOnes * (0x7Fu - limit);  // a lane's bit 7 set iff low > limit
        return ((t | high) & kHigh) >> 7;
    }
    const uint64_t t = low + kOnes * (0x7Fu - (limit - 0x80u));
    return (t & high & kHigh) >> 7;
}

// The lanes' low bits (each 0 or 1) as the bits of one byte, lane i -> bit i.
inline uint32_t Pack(uint64_t ones) { return static_cast<uint32_t>((ones * 0x0102040810204080ull) >> 56); }

// The lanes' low nibbles.
inline uint64_t Nibbles(uint64_t x) { return x & (kOnes * 0x0F); }

// 1 in every lane whose nibble (0..15) is 15.
inline uint64_t NibbleIs15(uint64_t nibbles) { return ((nibbles + kOnes) & (kOnes * 0x10)) >> 4; }

} // namespace velmira::lanes
