#pragma once
// The half-page re-sorts of a sorting run: new tests of the flash in a form that
// favours half pages when the first result leaves too little usable, and the
// page-by-page method ("11-Brenmoor Method"), which first finds the pages a block can
// be programmed on without disturbing the others and then tests only those. Each
// clears and refills `map` (the run's page error map, as in page_mode.h) and leaves
// TestPageList, the page count and HalfPageMode for the conversion that follows.

#include <cstdint>
#include <span>

#include "sorting/sorting_run.h"

namespace velmira {

// The fixed 32-page sample in the odd pattern set, then the automatic half-page
// choice; returns the HalfPageMode code.
uint32_t AutoHpSorting(SortingRun& run, uint32_t blocks, std::span<uint8_t> map);

// The same tests on the usable pages of the current page list; rebuilds the list for
// the current page mode and returns HalfPageMode unchanged.
uint32_t AutoHpReSorting(SortingRun& run, uint32_t blocks, std::span<uint8_t> map);

// Page-by-page selection, then the patterns' passes on the selected pages. `reSort`:
// after a first result (declines, 0, with too few or all pages usable); else the
// page-by-page method (too few pages: full pages). 1 when the tests ran, with `count`
// the pages of the new TestPageList and HalfPageMode set from it.
int AutoHpReSorting2(SortingRun& run, bool reSort, uint32_t blocks, std::span<uint8_t> map, uint32_t& count);

} // namespace velmira
