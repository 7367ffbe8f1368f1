#pragma once
// The best-block list: the blocks with the lowest error counts, kept in the sorting
// state as a reserve for the sorting tables and the system blocks of the allocation.

#include <cstdint>
#include <span>

#include "drive/drive.h"
#include "sorting/sorting_state.h"

namespace velmira {

// The first entry that is neither empty nor used, marked used; kNoBlock when none.
uint16_t GetBestBlock(CDrive& drive, SortingState& sorting);
// The last free entry (searching from the end of the list), marked used; kNoBlock
// when none. The allocation's reserve once the map is exhausted.
uint16_t TakeLastFreeBestBlock(CDrive& drive, SortingState& sorting);
// Worst error sum of the block's pages, 0 when not above the threshold, 255 when
// the controller has no block-test program.
uint32_t TestBlockPages(CDrive& drive, const SortingState& sorting, uint16_t block, std::span<const uint8_t> list,
                        uint32_t& worstPage, uint32_t pageCount);

} // namespace velmira
