#pragma once
// The per-slot production record, sixteen of them in a fixed array for the whole run.

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>

#include "device/device_handle.h"
#include "results/result_codes.h"
#include "results/slot_log.h"

namespace velmira {

// What a job learned about its disk, for the job's production record. The job thread
// writes it; the window thread reads it while the job waits for its finish notice.
struct JobFacts {
    bool Clean = false;              // an erase-all job (else a production mode)
    std::time_t Start = 0;           // station time at the job's start and end
    std::time_t End = 0;
    std::array<uint8_t, 5> FlashId{};  // as read from the disk (zero = not read)
    int ChipEnables = 0;
    uint32_t GoodBlocks = 0;
    uint32_t PageMode = 0;           // the page-mode code given to the firmware
    std::string SerialNumber;        // the number the disk got (empty = none)
    // The verdict as the job left it, taken on the job thread before the finish notice (a
    // disk pulled meanwhile empties the slot's lines and code on the window thread).
    bool Passed = false;
    uint8_t ResultCode = 0;
    std::string StatusText;
};

struct SlotJob {
    std::atomic<uint8_t> SettleCount{0};
    std::atomic<char> DriveLetter{' '};
    int32_t DiskSizeMB = 0;
    uint8_t SlotIndex = 0;
    // Written whole by the window thread when the disk leaves and comes back; a job
    // reads it anew for every command.
    std::atomic<DeviceHandle> Device{kNoDevice};
    std::atomic<uint8_t> ResultCode{0};
    SlotLog* Log = nullptr;
    std::atomic<uint8_t> FirmwareVersion{0};
    uint32_t Capacity = 0;
    int32_t SortingDone = 0;
    int32_t CECount = 0;
    int32_t PageKB = 0;
    int32_t BlockKB = 0;
    std::array<uint8_t, 3> MPDigits{};
    uint32_t BinNumber = 0;
    uint8_t ForceCEUsed = 0;
    int32_t NewID = 0;
    JobFacts Facts;
};

// Station-wide state shared by all jobs.
struct StationFlags {
    std::atomic<uint16_t> RunningMask{0};
    std::atomic<bool> UserBreak{false};
    std::atomic<int> DetailLogLevel{0};

    void SetRunning(int slot) { RunningMask.fetch_or(static_cast<uint16_t>(1u << slot)); }
    void ClearRunning(int slot) { RunningMask.fetch_and(static_cast<uint16_t>(~(1u << slot))); }
    bool IsRunning(int slot) const { return (RunningMask.load() >> slot) & 1u; }
    bool Busy() const { return RunningMask.load() != 0; }
};

} // namespace velmira
