#pragma once
// Page-by-page selection: which pages of a block can be programmed without disturbing
// the others, found by experiment on sample blocks spread over the first chip
// enables. For every page p of a sample block, the block is erased, the pages found
// usable so far and p itself are written with probe words for p, and every usable page
// is read back; p is usable while nothing read differs in 4 words or more. The best
// block's mask is snapped to a known half-page layout when it matches one in more than
// 90 % of the pages. Failures of single commands only mark pages unusable.

#include <cstdint>
#include <span>

#include "sorting/sorting_run.h"
#include "sorting/sorting_state.h"

namespace velmira {

// Writes `sectorCount` sectors (with an empty spare block per 4) and reads them back:
// 1 when the read worked and gave back `data` (sectorCount x 512 bytes), else 0. The
// write's status is not looked at; without memory for the read-back the page counts
// as good.
int ProbePageWrite(CDrive& drive, uint32_t sector, uint32_t sectorCount, std::span<const uint8_t> data);

// Fills `list` with the usable pages in ascending order and returns their number (also
// in `count`). After a stop: ErrorCode 5, `count` 0, the list all zeros, and 1.
uint32_t AutoSelectTestPages(SortingRun& run, uint32_t& count, PageListArray& list);

} // namespace velmira
