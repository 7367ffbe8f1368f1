#pragma once
// The page-mode choice of a sorting run: which pages of every block the firmware uses
// (all, a half, a quarter or an eighth), chosen from the worst error count of every
// page, and the page list that goes with it.
//
// `map` is the run's page error map: one byte per flash page, block-major (entry =
// block x pages per block + page), at least blocks x pages per block entries. A page
// is good while its entry does not exceed run.Sorting.SortingECCIndex; a block is good
// for a page set when every page of the set is.

#include <cstdint>
#include <span>

#include "sorting/sorting_run.h"
#include "sorting/sorting_state.h"

namespace velmira {

// D of the page-mode code: 8 for codes >= 32 (an eighth), 4 for >= 16 (a quarter),
// 2 for other non-zero codes (a half), 1 for 0 (full pages).
uint32_t PageModeFactor(uint32_t halfPageMode);

// Pages of every block the page-mode code uses: pagesPerBlock / PageModeFactor.
uint32_t UsablePagesPerBlock(uint32_t pagesPerBlock, uint32_t halfPageMode);

// The page-mode code (HalfPageMode) of a SortingPageMode choice 1..8
// (1 -> 0, 2 -> 2, 3 -> 1, 4 -> 3, 5 -> 4, 6 -> 5, 7 -> 16, 8 -> 32, others 0).
uint32_t HalfPageModeOf(int sortingPageMode);

// Where the best-pages sets (6, 7, 8) put the pages the run's tests did not read (the
// lighter methods read a page step's share of every block). An unread page has no
// errors on record in any block: a set of such pages would call every block good, the
// factory's bad blocks too.
enum class UnreadPages {
    // After every page the tests read, bad ones too: the count of a set says what the
    // tests measured (the automatic choice compares sets by their counts).
    Last,
    // After the pages the tests read and found good, before those they found bad in more
    // than half of the blocks (a page mode the operator fixed: the set likeliest to hold).
    BeforeWeakPages,
};

// Good blocks for page set k (0 and 1 every page, 2 even, 3 odd, 4 SLC, 5 IM, 6/7/8 the
// half/quarter/eighth of the pages that are good in the most blocks, lowest page first
// on a tie, the unread pages placed by `unread`). Writes the set's pages ascending to
// `list` (its other entries 0) and logs the count line of the set.
uint32_t PageSetCount(SortingRun& run, int k, uint32_t blocks, std::span<const uint8_t> map, PageListArray& list,
                      UnreadPages unread = UnreadPages::Last);

// The page mode for the SortingPageMode `pageMode` (0 = automatic choice; 6 = the
// automatic choice without the full-page count; 2..5, 7 and 8 fixed, a fixed quarter or
// eighth ranked with UnreadPages::BeforeWeakPages): logs the counts and the choice,
// rebuilds run.Sorting.TestPageList and returns the page-mode code the caller stores
// in HalfPageMode. `allowFine` lets methods 8 and above ("6-Fast Test(122)" and
// slower) choose the best half, a quarter or an eighth.
uint32_t AutoSelectPageMode(SortingRun& run, int pageMode, uint32_t blocks, std::span<const uint8_t> map,
                            bool allowFine);

} // namespace velmira
