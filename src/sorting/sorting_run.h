#pragma once
// One sorting run: the settings it reads and the records it works on. The engine
// (sorting_engine.h), the page-mode choice and conversions, the tables on the flash
// and the best-block search all take a SortingRun, so each of them sees the same
// drive, maps and state.

#include <cstdint>
#include <optional>

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "sorting/sorting_state.h"

namespace velmira {

// What the sorting reads of the production settings; made by the format from its own
// settings record and read-only during the run.
struct SortingSettings {
    int FlashTypeIndex = 0;
    int SortingMethodIndex = 0;    // 1..13 sort; 0 = no sorting
    int SortingPatternNumber = 0;  // number of patterns minus one, 0..7
    int SortingPageMode = 0;       // 0 auto, 1 full, 2 even, 3 odd, 4 SLC, 5 IM, 6 half auto, 7 quarter, 8 eighth
    int SortingECCIndex = 2;       // a page is good while its error count does not exceed it
    int FlashTimingIndex = 0;      // 0 auto, 1 33ns, 2 50ns, 3 66ns, 4 100ns
    int UseOldTable = 0;           // "Keep Flash Defect": search and reuse the table on the flash
    int AutoHPMode = 0;            // 2 = the page-by-page half-page re-sort
};

struct SortingRun {
    CDrive& Drive;
    BlockMaps& Maps;
    SortingState& Sorting;
    SystemBlocks& System;
    const SortingSettings& Settings;

    const FlashParams& Flash() const { return Drive.Flash; }
    bool Detail() const { return Drive.Context().DetailLogLevel != 0; }
    bool StopRequested() const { return Drive.Context().StopRequested(); }
};

// One row of the sorting methods: every `PageStep`-th page of a block is tested
// (which ones: SelectTestPages), the patterns are repeated `Loops` times, and
// `LogDigit` is the first number of the "Sorting Method" log line.
struct SortingMethod {
    const char* Name;
    int PageStep;
    int Loops;
    int LogDigit;
};

// Methods 1..13 ("0A-Ultra Faster Test(081)" .. "11-Brenmoor Method", the names of
// config/setting_names.h); none for 0 and for numbers outside 1..13.
std::optional<SortingMethod> FindSortingMethod(int methodIndex);

// Page-mode divisor of a page-mode code: 8 from 32, 4 from 16, 2 for other non-zero
// codes, 1 for full pages.
inline uint32_t PageModeDivisor(uint32_t halfPageMode)
{
    return halfPageMode >= 32 ? 8 : halfPageMode >= 16 ? 4 : halfPageMode != 0 ? 2 : 1;
}

// Pages of a block the firmware uses in that page mode.
inline uint32_t UsablePagesPerBlock(uint32_t pagesPerBlock, uint32_t halfPageMode)
{
    return pagesPerBlock / PageModeDivisor(halfPageMode);
}

// Sum of the blocks of the eight chip-enable slots.
uint32_t TotalSortingBlocks(const FlashParams& flash);

} // namespace velmira
