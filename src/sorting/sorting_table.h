#pragma once
// The sorting table on the flash: the whole page error map, 4 bits a page, written
// over one or more table blocks with the settings that produced it, so that a later
// production of the same disk can load it instead of testing again.
//
// Table page: 2048 bytes of packed counts (byte j = min(e[2j],15) << 4 | min(e[2j+1],15)
// for 4096 consecutive map entries), then the spare block: "DEF" at 0, FlashTypeIndex
// at 16, SortingMethodIndex 17, SortingPageMode 18, pattern << 4 | timing 32,
// SortingECCIndex 33, the page's sequence number in the table 34, its table block
// (16-bit little-endian) 48, the table's block count 50, every other byte 0. Page i of
// table block k lies at page list[i] of the block and holds sequence k x u + i.

#include <cstdint>
#include <span>

#include "drive/page_spare.h"
#include "sorting/sorting_run.h"
#include "sorting/sorting_settings.h"
#include "sorting/sorting_state.h"

namespace velmira {

inline constexpr std::size_t kTableEntriesPerPage = 4096;

// T: (blocks / 4096) x D, one more when blocks is not a multiple of 4096
// (D = PageModeFactor(halfPageMode)).
uint32_t SortingTableBlockCount(uint32_t totalBlocks, uint32_t halfPageMode);

// One table page from up to 4096 entries (missing entries count 0).
PageImage BuildSortingTablePage(std::span<const uint8_t> entries, const SortingSettings& settings, uint32_t sequence,
                                uint16_t block, uint32_t tableBlocks);

// The 4096 entries of a table page's first 2048 bytes, high nibble first.
void UnpackSortingTablePage(std::span<const uint8_t, kPageDataBytes> data, std::span<uint8_t, kTableEntriesPerPage> out);

// Writes the table: blocks from the best-block list (or those of the old table found
// by the search when its tests were skipped), in block order, each cleared in
// GoodBlockMap, erased and written at the pages of `list`. Too many blocks for the best-block list: logs the
// error and writes nothing. Write and erase status are not checked.
void StoreSortingTable(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list);

} // namespace velmira
