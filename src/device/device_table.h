#pragma once
// The open device of each slot. Entries 0..15 belong to slots 0..15; entries 16..23
// are never filled by discovery and are only closed and emptied. The window thread
// fills and empties entries; job threads read the handle and the firmware byte,
// which are therefore atomic.

#include <array>
#include <atomic>
#include <cstdint>

#include "device/device_handle.h"

namespace velmira {

inline constexpr int kDeviceEntries = 24;
inline constexpr int kSlotEntries = 16;

struct DeviceEntry {
    std::atomic<DeviceHandle> Handle{kNoDevice};
    uint32_t LetterMask = 0;               // 1 << (letter - 'A'); 0 = empty
    std::atomic<uint8_t> FirmwareVersion{0};
    char DriveLetter = ' ';

    bool Filled() const { return Handle.load() != kNoDevice; }
};

using DeviceTable = std::array<DeviceEntry, kDeviceEntries>;

// The letter of a one-letter mask ('A' + the lowest bit set), a blank for 0.
char LetterOfMask(uint32_t mask);

} // namespace velmira
