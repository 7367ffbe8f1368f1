#pragma once
// The two wrappers of the USB Bulk-Only Transport: the 31-byte Command Block Wrapper a
// host sends before each command and the 13-byte Command Status Wrapper the device
// answers after it. Both little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velmira::usbfront {

inline constexpr std::size_t kCbwSize = 31;
inline constexpr std::size_t kCswSize = 13;
inline constexpr uint32_t kCbwSignature = 0x43425355;  // "USBC"
inline constexpr uint32_t kCswSignature = 0x53425355;  // "USBS"

struct CommandBlockWrapper {
    uint32_t tag = 0;
    uint32_t dataLength = 0;  // bytes the host expects to move
    bool dataIn = false;      // flags bit 7: device to host
    uint8_t lun = 0;
    uint8_t cdbLength = 0;    // 1..16 in a meaningful wrapper
    std::array<uint8_t, 16> cdb{};
};

// A valid wrapper: exactly 31 bytes with the signature. Anything else is nullopt (the
// device then stalls both bulk pipes until the host resets it).
std::optional<CommandBlockWrapper> ParseCbw(std::span<const uint8_t> bytes);

enum class CswStatus : uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };

std::array<uint8_t, kCswSize> BuildCsw(uint32_t tag, uint32_t residue, CswStatus status);
std::array<uint8_t, kCbwSize> BuildCbw(const CommandBlockWrapper& cbw);

} // namespace velmira::usbfront
