#pragma once
// The station-wide values a drive object reads. The job fills one record from the
// production settings and the station file before it builds its drive; all of it is
// read-only while jobs run, except the stop request, which is polled live.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "config/feature_options.h"
#include "config/flash_statistics.h"
#include "drive/controller_data.h"

namespace velmira {

struct DriveContext {
    // Flash expectations (key FLASH of the station file, FlashCEIndex of the settings); 0 = any.
    uint8_t ExpectedFlashMaker = 0;
    int ExpectedChipMB = 0;
    int ExpectedCECount = 0;
    // Setting "Enable Force CE".
    bool ForceCE = true;
    // Setting VendorName: a 0x72 controller whose inquiry names it reports 0x77.
    std::string VendorName;
    // The controller option block (ID13..ID20, ID22, the bit field at byte 88).
    FeatureOptions Options;
    // Extra log detail (0, 1, 2), chosen at Start.
    int DetailLogLevel = 0;
    // The station's stop request; absent = never stopped.
    const std::atomic<bool>* UserBreak = nullptr;
    // The maker's routine images, loaded once per process.
    std::shared_ptr<const ControllerData> Controller;
    // The station's sorting statistics, added to by every sorting run (the one piece
    // of state all jobs change); absent = nothing is kept.
    std::shared_ptr<SharedSortingStatistics> Statistics;

    bool StopRequested() const { return UserBreak != nullptr && UserBreak->load(std::memory_order_relaxed); }
};

struct StationValues;
struct StationFlags;

// The context of a job's drive from the station's values and flags (flags may be
// absent: no stop request, detail level 0).
DriveContext MakeDriveContext(const StationValues& values, const StationFlags* flags,
                              std::shared_ptr<const ControllerData> controller);

} // namespace velmira
