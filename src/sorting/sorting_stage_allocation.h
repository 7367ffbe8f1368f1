#pragma once
// Placing the boot block and the firmware (ISP) copies by writing and reading back,
// for controllers that boot from a sorted flash ("sorting stage").

#include <cstdint>

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "sorting/sorting_state.h"

namespace velmira {

// 1 with the boot block (cleared in map, removed from the best-block list), 0 when
// none (ErrorCode 5 after a stop).
int AllocateBootInSortingStage(CDrive& drive, SortingState& sorting, const SystemBlocks& system, uint16_t& boot,
                               BlockMap& map);
// 1 with two firmware blocks written and verified (cleared in map, removed from the
// best-block list) and system.IspCopyIndex / IspCopyStride set; 0 when no placement
// was found.
int AllocateIspInSortingStage(CDrive& drive, SortingState& sorting, SystemBlocks& system, BlockMap& map,
                              uint16_t& first, uint16_t& second);

} // namespace velmira
