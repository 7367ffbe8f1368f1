#pragma once
// The search that fills the best-block list at the start of every conversion: the
// blocks whose worst tested page has the lowest error count, promising ones
// re-tested on the flash with the controller's block-test program.

#include <cstdint>
#include <span>

#include "sorting/sorting_run.h"

namespace velmira {

// Fills run.Sorting.BestBlocks with up to BestBlockEntryCount entries, judged on the
// first `pageCount` pages of `list` in `map`, then sorts them by error value, lowest
// first. Leaves the list empty when fewer than 100 blocks' worth of pages are good.
// The backup block and the sorting-table blocks are never taken. A stop ends the
// search with what it has (ErrorCode 5).
void AllocateBestBlocks(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list,
                        uint32_t pageCount);

} // namespace velmira
