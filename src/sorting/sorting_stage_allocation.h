#pragma once
// Placing the boot block and the two firmware (ISP) copies by writing and reading
// back ("sorting stage"): on a sorted flash a block the map calls bad may still hold
// these structures when the pages they use work, so candidates are tried on the
// flash itself, blocks the map calls usable first. The block allocation calls these
// at its start.
//
// The map argument is the allocation's good-block map (set = usable). A block placed
// here is cleared in it (GoodBlocks goes down when the block was counted) and every
// best-block entry naming it is emptied.

#include <cstdint>

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "sorting/sorting_state.h"

namespace velmira {

// Where a firmware copy lies in its block: the header page at page Index, image page
// i (0..15) at page Stride x (i + 16) + Index.
struct IspPlacement {
    uint32_t Stride = 4;  // 4 or 2
    uint32_t Index = 0;   // 0 .. Stride - 1
};

// 1 with the boot block in `boot`; 0 with kNoBlock when no candidate passed
// TestBootBlock or the operator stopped (ErrorCode 5).
int AllocateBootInSortingStage(CDrive& drive, SortingState& sorting, const SystemBlocks& system, uint16_t& boot,
                               BlockMap& map);

// Six rounds of: erase, write pages 0..2 with random bytes (inverted every other
// round), read back and compare; the block is erased again afterwards. 1 when every
// round matched, with `bootPage` the page (0..2) whose read-back matched; 0 for the
// backup block of the defect tables.
int TestBootBlock(CDrive& drive, const SystemBlocks& system, uint32_t halfPageMode, uint16_t block,
                  uint32_t& bootPage);

// Firmware 0xA6 and above: two blocks of chip enable 0, of one residue mod 4, that
// each took a verified firmware copy. 1 with both blocks and system.IspCopyIndex /
// IspCopyStride set; 0 with kNoBlock in both when no placement was found, on earlier
// firmware, or after a stop (ErrorCode 5).
int AllocateIspInSortingStage(CDrive& drive, SortingState& sorting, SystemBlocks& system, BlockMap& map,
                              uint16_t& first, uint16_t& second);

// Erases `block` and writes one firmware copy (the 0xA6 image with its patches) at
// `placement`, then reads the image pages back. 1 when the copy verified.
int WriteIspInSortingStage(CDrive& drive, const IspPlacement& placement, uint16_t block);

// Shared by the two searches: whether the block holds the defect tables or a sorting
// table (never a candidate: trying it would erase them), and taking a placed block
// out of the map and the best-block list.
bool HoldsSystemTables(const CDrive& drive, const SystemBlocks& system, uint32_t block);
void ClaimSortingStageBlock(CDrive& drive, SortingState& sorting, BlockMap& map, uint16_t block);

} // namespace velmira
