#pragma once
// The sorting statistics of the station (config/flash_statistics.h): every conversion
// adds the error counts of the pages it judged, by sorting method, maker class and page.

#include <cstdint>
#include <span>

#include "config/flash_statistics.h"
#include "drive/flash_params.h"
#include "sorting/sorting_run.h"
#include "sorting/sorting_state.h"

namespace velmira {

// 0 Toshiba, 1 Samsung, 2 Intel or Micron, 3 Hynix or ST, 4 any other maker (tested in
// that order).
int StatisticsMakerClass(const FlashParams& flash);

// What one run adds, before it is merged: for every page position of `list` its sum of
// low nibbles (13 and 15 left out) and its count of unreadable pages (low nibble 15).
struct StatisticsAddition {
    int Method = 0;
    int MakerClass = 4;
    std::array<uint64_t, SortingStatistics::kPages> Sum{};
    std::array<uint32_t, SortingStatistics::kPages> Unreadable{};
};

// The addition of the first `usablePages` pages of `list` over `blocks` blocks.
StatisticsAddition CollectStatistics(int method, int makerClass, uint32_t blocks, uint32_t pagesPerBlock,
                                     uint32_t usablePages, std::span<const uint8_t> map, const PageListArray& list);

// Adds to the tables exactly as page by page additions would: ErrorSum that passes
// 0x0FFFFFFF becomes 0 and its wrap count goes up. `map` and the geometry are read
// again only for a page whose sum wraps.
void MergeStatistics(SortingStatistics& tables, const StatisticsAddition& addition, uint32_t blocks,
                     uint32_t pagesPerBlock, uint32_t usablePages, std::span<const uint8_t> map,
                     const PageListArray& list);

// Adds the run's counts to the station's statistics (the drive context's; none =
// nothing): collected without the lock, merged under it, so slots that convert at the
// same time lose nothing and tear no counter.
void UpdateSortingStatistics(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list);

} // namespace velmira
