#pragma once
// The 96-byte controller option block, stored at offset 0 of the setting sector. The
// station fills it from section FEATURE_SETTING of MP.INI (and a few settings replace
// some values); the controller firmware interprets the values, the station mostly
// passes them on. Multi-byte values are little-endian.

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmira {

struct FeatureOptions {
    static constexpr std::size_t kSize = 96;

    // Offsets of the values with a meaning on the station side.
    static constexpr std::size_t kId13 = 0;             // 4 bytes
    static constexpr std::size_t kId14 = 4;             // 4 bytes
    static constexpr std::size_t kTiming = 8;           // 1 byte (key ID0)
    static constexpr std::size_t kHighPower = 9;        // 1 byte, 0x55 when HIGH_POWER_ENABLE exists
    static constexpr std::size_t kBoundaryClip = 12;    // 4 bytes
    static constexpr std::size_t kTest = 16;            // 4 bytes
    static constexpr std::size_t kTestAllBlock = 20;    // 4 bytes
    static constexpr std::size_t kFat32 = 56;           // 4 bytes
    static constexpr std::size_t kId15 = 60;            // 4 bytes
    static constexpr std::size_t kId16 = 64;            // 4 bytes
    static constexpr std::size_t kId17 = 68;            // 4 bytes
    static constexpr std::size_t kId18 = 72;            // 4 bytes
    static constexpr std::size_t kId19 = 76;            // 4 bytes
    static constexpr std::size_t kId20 = 80;            // 4 bytes
    static constexpr std::size_t kId22 = 85;            // 1 byte, the special option byte
    static constexpr std::size_t kFlags88 = 88;         // ID25 (bits 0-1), ID29, ID30, ID31, ID33
    static constexpr std::size_t kFlags90 = 90;         // ID27 (bits 0-1), ID28
    static constexpr std::size_t kFlags93 = 93;         // ID35, ID36
    static constexpr uint8_t kBitId29 = 0x04;
    static constexpr uint8_t kBitId28 = 0x04;

    std::array<uint8_t, kSize> bytes{};

    uint8_t U8(std::size_t at) const { return bytes[at]; }
    uint16_t U16(std::size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
    uint32_t U32(std::size_t at) const
    {
        return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
               static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
    }
    void SetU8(std::size_t at, uint32_t v) { bytes[at] = static_cast<uint8_t>(v); }
    void SetU16(std::size_t at, uint32_t v)
    {
        SetU8(at, v);
        SetU8(at + 1, v >> 8);
    }
    void SetU32(std::size_t at, uint32_t v)
    {
        SetU16(at, v);
        SetU16(at + 2, v >> 16);
    }
    void SetBit(std::size_t at, uint8_t bit, bool on)
    {
        bytes[at] = static_cast<uint8_t>(on ? (bytes[at] | bit) : (bytes[at] & ~bit));
    }
    bool Bit(std::size_t at, uint8_t bit) const { return (bytes[at] & bit) != 0; }
};

} // namespace velmira
