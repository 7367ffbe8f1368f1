#pragma once
// The on-card sorting: for every batch of blocks one test command, the controller's
// error count per tested page folded into the run's PageErrorMap, and from that map
// the page mode, the page list and the good-block map (through the conversion
// steps). Runs inside the low-level format on the job's thread.

#include <cstdint>

#include "sorting/sorting_run.h"
#include "sorting/sorting_steps.h"

namespace velmira {

// The entry of the low-level format. Marks the tests as run and the old table as
// none, then: 3 for a controller below 0xA0 with pages over 4 sectors (nothing
// done); 0 when SortingMethodIndex is not a sorting method; else SortingTest with the
// method's page step and loops. The format looks at UserBreak and the drive's
// ErrorCode afterwards.
int RunSorting(SortingRun& run, uint32_t sectorsPerPage, SortingSteps& steps);

// One run: the test passes (patterns x loops), the final erase, the page-mode choice
// and conversion, and the half-page re-sort when too few blocks are good in an
// automatic page mode. Returns the drive's ErrorCode (5 after a stop).
int SortingTest(SortingRun& run, int step, int loops, int logDigit, SortingSteps& steps);

// Bytes of the PageErrorMap for `totalPages` pages: rounded up to the next MiB, a
// whole MiB more when already on one.
std::size_t PageErrorMapBytes(uint64_t totalPages);

} // namespace velmira
