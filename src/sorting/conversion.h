#pragma once
// The last step of a sorting run: the page error map becomes the drive's GoodBlockMap
// and good-block count, the best-block list is filled, the sorting table is written to
// the flash and the statistics are updated.
//
// `map` as in page_mode.h. Both return 1, or 0 after a stop (ErrorCode 5, nothing
// stored).

#include <cstdint>
#include <span>

#include "sorting/sorting_run.h"
#include "sorting/sorting_state.h"

namespace velmira {

// Judges every block on the first UsablePagesPerBlock(HalfPageMode) pages of `list`.
// Without UseOldTable the map starts all usable; with it a block already bad stays bad.
// Logs the bad blocks and "Sorting result"; with any good block left the sorting table
// is stored and the statistics updated. Every best block is usable in the map after.
int ConvertToGoodBlockMap(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list);

// The same for the page-by-page method: HalfPageMode from the number of selected
// pages `count` (all pages 0, at least a half 5, a quarter 16, an eighth 32, else 0);
// the table is stored only for more than 100 blocks' worth of usable pages, and the
// best-block list is emptied.
int ConvertSelectedPages(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, uint32_t count,
                         const PageListArray& list);

} // namespace velmira
