#pragma once
// The station-wide values a drive object reads. The job fills one record from the
// production settings and the station file before it builds its drive; all of it is
// read-only while jobs run, except the stop request, which is polled live.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "drive/controller_data.h"

namespace velmira {

// The 96-byte controller option block (offset 0 of the setting sector), as bytes.
using FeatureOptionBytes = std::array<uint8_t, 96>;

// Offsets of the option values the drive reads.
inline constexpr std::size_t kOptionID13 = 0;
inline constexpr std::size_t kOptionID14 = 4;
inline constexpr std::size_t kOptionID15 = 60;
inline constexpr std::size_t kOptionID16 = 64;
inline constexpr std::size_t kOptionID17 = 68;
inline constexpr std::size_t kOptionID18 = 72;
inline constexpr std::size_t kOptionID19 = 76;
inline constexpr std::size_t kOptionID20 = 80;
inline constexpr std::size_t kOptionSpecial2 = 85;  // ID22
inline constexpr std::size_t kOptionSpecial3 = 88;  // bit field of ID25, ID29, ID30, ID31, ID33

inline uint32_t OptionValue(const FeatureOptionBytes& options, std::size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | options[offset + static_cast<std::size_t>(i)];
    return v;
}

struct DriveContext {
    // Flash expectations (key FLASH of the station file, FlashCEIndex of the settings); 0 = any.
    uint8_t ExpectedFlashMaker = 0;
    int ExpectedChipMB = 0;
    int ExpectedCECount = 0;
    // Setting "Enable Force CE".
    bool ForceCE = true;
    // Setting VendorName: a 0x72 controller whose inquiry names it reports 0x77.
    std::string VendorName;
    FeatureOptionBytes FeatureOptions{};
    // Extra log detail (0, 1, 2), chosen at Start.
    int DetailLogLevel = 0;
    // The station's stop request; absent = never stopped.
    const std::atomic<bool>* UserBreak = nullptr;
    // The maker's routine images, loaded once per process.
    std::shared_ptr<const ControllerData> Controller;

    bool StopRequested() const { return UserBreak != nullptr && UserBreak->load(std::memory_order_relaxed); }
};

} // namespace velmira
