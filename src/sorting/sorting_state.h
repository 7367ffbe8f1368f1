#pragma once
// What the sorting learns about the pages and blocks of the flash and hands to the
// format: the page mode, the page list, the per-page error map and the best blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "drive/block_maps.h"

namespace velmira {

inline constexpr std::size_t kPageListEntries = 128;
inline constexpr std::size_t kBestBlockEntries = 100;
inline constexpr int32_t kBestBlockUnfilled = 255;  // error value of an entry not yet filled

using PageListArray = std::array<uint8_t, kPageListEntries>;

// 0, 1, ..., 127.
inline PageListArray EveryPage()
{
    PageListArray list{};
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i] = static_cast<uint8_t>(i);
    return list;
}

// One entry of the best-block list.
struct BestBlockEntry {
    uint16_t Block = kNoBlock;
    int32_t ErrorValue = kBestBlockUnfilled;
    // 1 = taken for a sorting-table block or by the block allocation.
    int32_t Used = 0;
    // Set by ShowBestBlocks: the block while the entry is not used, else kNoBlock.
    uint16_t FreeCopy = kNoBlock;
};

// The blocks with the lowest error counts, kept apart from the ordinary data blocks
// for the sorting table and the system structures.
struct BestBlockList {
    std::array<BestBlockEntry, kBestBlockEntries> Entries{};
    int32_t EntryCount = 0;
    int32_t FreeCount = 0;
};

// What the last sorting table found on the flash was made with. The engine resets it
// to "none" (method -1, timing 100) when a run starts; a table search starts from
// method 0, timing 16, pattern 0.
struct OldTableParameters {
    int Method = -1;
    int Timing = 100;
    int Pattern = 0;
};

struct SortingState {
    // The page-mode code handed to the firmware: 0 = full pages, 1..15 half, 16..31
    // a quarter, 32 and above an eighth. Set by the page-mode choice or the
    // downgrade presets of the format.
    uint32_t HalfPageMode = 0;
    // Errors per page the firmware's ECC corrects (setting SortingECCIndex, 0..8): a
    // page is good while its count does not exceed it. Set at the start of the format.
    int SortingECCIndex = 2;
    // The pages every block is judged on and used at; 0..127 at the start.
    PageListArray TestPageList = EveryPage();
    // Entries of TestPageList the sorting tests use (at least 1 during a run).
    uint32_t TestPageCount = 0;
    // Worst error count per flash page seen by the sorting tests, block-major over the
    // global block numbers (entry = block x pages per block + page). Held only while a
    // sorting run lasts; empty otherwise.
    std::vector<uint8_t> PageErrorMap;
    // The three digits of the flash catalogue line (the second one is the program mode
    // of the sorting's program pass), copied from the drive when the format starts.
    std::array<int32_t, 3> MPDigits{};
    // Sorting tests run; read by the job after the format.
    uint32_t SortingTestsRun = 0;
    // The best-block reserve (best_blocks.h).
    BestBlockList BestBlocks;
    // The parameters of the sorting table the last search found (old_defect_table.h).
    OldTableParameters OldTable;
};

} // namespace velmira
