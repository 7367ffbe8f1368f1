#pragma once
// A sorting run's records for tests: a drive on no device (every command fails, so
// nothing but the records changes) or on a simulated disk, a page error map and a
// builder of maps with chosen bad pages.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "drive/drive.h"
#include "drive/drive_log.h"
#include "sorting/sorting_run.h"

namespace velmira::test {

// The records besides the drive (the maps are large, so they live on the heap).
struct RunRecords {
    BlockMaps Maps;
    SortingState Sorting;
    SystemBlocks System;
};

// A page error map of `blocks` blocks of `pages` pages, all 0.
class ErrorMap {
public:
    ErrorMap(uint32_t blocks, uint32_t pages) : pages_(pages), bytes_(std::size_t{blocks} * pages, 0) {}
    ErrorMap& Set(uint32_t block, uint32_t page, uint8_t errors)
    {
        bytes_[std::size_t{block} * pages_ + page] = errors;
        return *this;
    }
    // The blocks [first, first + count) get `errors` on `page`.
    ErrorMap& SetRange(uint32_t first, uint32_t count, uint32_t page, uint8_t errors)
    {
        for (uint32_t b = first; b < first + count; ++b)
            Set(b, page, errors);
        return *this;
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    uint32_t pages_;
    std::vector<uint8_t> bytes_;
};

// A drive without a device, with one chip enable of `blocks` blocks of `pages` pages,
// every block counted good.
class OfflineRun {
public:
    OfflineRun(uint32_t blocks, uint32_t pages, SortingSettings settings = {},
               std::shared_ptr<SharedSortingStatistics> statistics = nullptr)
        : settings_(settings)
    {
        context_.UserBreak = &stop;
        context_.Statistics = std::move(statistics);
        drive = std::make_unique<CDrive>(kNoDevice, context_);
        drive->Log = &log;
        drive->Flash.PagesPerBlock = static_cast<uint16_t>(pages);
        drive->Flash.BlocksPerCE[0] = static_cast<uint16_t>(blocks);
        drive->Flash.CECount = 1;
        drive->Flash.TotalBlocks = blocks;
        drive->Flash.GoodBlocks = blocks;
        records->Sorting.SortingECCIndex = settings.SortingECCIndex;
    }
    SortingRun Run() { return SortingRun{*drive, records->Maps, records->Sorting, records->System, settings_}; }

    std::atomic<bool> stop{false};
    StringLog log;
    std::unique_ptr<CDrive> drive;
    std::unique_ptr<RunRecords> records = std::make_unique<RunRecords>();

private:
    DriveContext context_;
    SortingSettings settings_;
};

} // namespace velmira::test
