#pragma once
// The boot block a previous production left on the flash: found by its signature,
// erased, and the controller's flash interface set up again.

#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "format/format_state.h"
#include "sorting/sorting_state.h"

namespace velmira {

// Searches from block (TotalBlocks & 0xFF00) - 1 down to 0 for a block whose first
// sectors begin with 5A A5 A5 5A. Found: system.BootBlock is set, the block is erased
// and the flash interface set up again; 1. Not found, stopped or a failed read: 0.
// With recoverLastSetting the setting of the last production is taken from the boot
// sector into `sorting` and `allocation` before the block is erased.
int FindBootBlock(CDrive& drive, SystemBlocks& system, SortingState& sorting, AllocationOptions& allocation,
                  bool recoverLastSetting);

} // namespace velmira
