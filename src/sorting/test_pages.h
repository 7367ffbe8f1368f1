#pragma once
// Which pages of every block the sorting tests use, and how many blocks one test
// command covers.

#include <cstdint>

#include "drive/drive.h"
#include "sorting/sorting_state.h"

namespace velmira {

// The test pages for page mode `pageMode` (SortingPageMode coding) and page step
// `step`, `count` = pages per block / step: the fixed half-page sets thinned to
// count / 2 entries for modes 2..5, else the page table of the step (every page for
// steps 1 and 16). The list is cleared first; the result is cut at the first entry
// that is not below `pagesPerBlock`. Returns the number of entries.
int TestPagesFor(int pageMode, int step, int count, uint32_t pagesPerBlock, PageListArray& list);

// TestPagesFor on the drive's geometry, logged as "   Select Page(step,0,count) ...".
int SelectTestPages(CDrive& drive, int pageMode, int step, int count, PageListArray& list);

// Blocks per test-2 and test-3 command: 1024 / pageCount, at least 1, and 250 from a
// quotient of 256 on (the controller returns at most 1024 counts per command).
uint32_t BlocksPerCommand(uint32_t pageCount);

} // namespace velmira
