#pragma once
// The boot block a previous production left on the flash: found by its signature,
// erased, and the controller's flash interface set up again. For "Last MP setting" the
// setting of that production is read back from its boot sector first.

#include <array>
#include <cstdint>

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "format/format_state.h"
#include "sorting/sorting_state.h"

namespace velmira {

// Searches from block (TotalBlocks & 0xFF00) - 1 down to 0 for a block whose first
// sectors begin with 5A A5 A5 5A. Found: system.BootBlock is set, the block is erased
// and the flash interface set up again; 1. Not found, stopped or a failed read: 0.
// With recoverLastSetting the setting of the last production is taken from the boot
// sector into the drive's flash options, `sorting` and `allocation` before the block is
// erased, and the good-block count of `maps` is shown.
int FindBootBlock(CDrive& drive, SystemBlocks& system, SortingState& sorting, AllocationOptions& allocation,
                  const BlockMaps& maps, bool recoverLastSetting);

// The setting of the last production from the first 2048 bytes of its boot page
// (boot sector at 0, page list at 512): page mode and page list, flash timing, FAT and
// directory caches, the flash option bits, copy back. Logged as it is taken.
void RecoverLastSetting(CDrive& drive, const std::array<uint8_t, 2048>& bootPage, SortingState& sorting,
                        AllocationOptions& allocation);

} // namespace velmira
