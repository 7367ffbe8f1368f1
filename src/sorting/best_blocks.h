#pragma once
// The best-block list (BestBlockList in sorting_state.h): blocks with the lowest error
// counts, reserved for the sorting table and the system structures. The sorting fills
// it; the sorting table and the block allocation take from it; the block-page test
// re-tests one block with the controller's block-test program.

#include <cstdint>
#include <span>

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "sorting/sorting_run.h"
#include "sorting/sorting_state.h"

namespace velmira {

// Entries of the list for a flash of `blocks` blocks in page mode `halfPageMode`:
// 2 x (blocks / 512 + D x (blocks / 4096)) + 9, at most 100, D = 8, 4, 2, 1 for
// modes >= 32, >= 16, other non-zero, 0.
int BestBlockEntryCount(uint32_t blocks, uint32_t halfPageMode);

// Fills the best-block list at the start of every conversion from the page error map
// (`map` as in page_mode.h), judged on the first `pageCount` pages of `list`; sorted
// by error value, lowest first.
void AllocateBestBlocks(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list,
                        uint32_t pageCount);

// The first entry that is neither empty nor used, marked used; kNoBlock when none.
// At detail log level logs "      Get Best Block(%04X)".
uint16_t GetBestBlock(CDrive& drive, SortingState& sorting);

// Before each allocation attempt: clears every listed block in `goodBlockMap` (the
// allocation takes them only through the list), fills the free copies and the free
// count; at detail log level logs the list.
void ShowBestBlocks(CDrive& drive, SortingState& sorting, BlockMap& goodBlockMap);

// The reserve of last resort once the map is exhausted: the last entry whose free
// copy is set and that is not used, marked used; kNoBlock when none.
uint16_t TakeLastFreeBestBlock(CDrive& drive, SortingState& sorting);

// Empties every entry that names `block` (a block placed elsewhere).
void DropBestBlock(BestBlockList& list, uint16_t block);

// Tests the pages of one block with the controller's block-test program (erase,
// program and read, with two patterns). The pages are 0..pageCount - 1, or the first
// pageCount of `list` when sorting.HalfPageMode is not 0. Returns the worst error
// sum of a page (two counts) when it exceeds sorting.SortingECCIndex - 1 (at least
// 2), else 0; `worstPage` = the page of that sum. 255 without a block-test program
// for the firmware byte (0xA4..0xA7 have one) or when the test could not run.
uint32_t TestBlockPages(CDrive& drive, const SortingState& sorting, uint16_t block, std::span<const uint8_t> list,
                        uint32_t& worstPage, uint32_t pageCount);

} // namespace velmira
