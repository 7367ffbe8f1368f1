#pragma once
// One attempt of the block allocation: it places the boot block and the firmware,
// groups two-plane pairs, reserves the FAT-cache, directory-cache, information,
// auxiliary and spare blocks, builds the windows, chooses the disk size, keeps the
// rest as spares and writes the system pages and the boot block last. A failed
// write takes its block out of SavedBlockMap and leaves code 25, so that the format
// tries again without it; the boot block is then erased, so the controller never
// boots from structures that were not all written.

#include <cstdint>

#include "drive/drive.h"
#include "format/allocation_blocks.h"
#include "format/format_settings.h"
#include "format/format_state.h"

namespace velmira {

// The pages of every block the structures use: the sorting's list in a reduced page
// mode; in full-page mode the SLC set (Toshiba and SanDisk planes, MLC), the ABL set
// or pages 0..63 (SLC), with page 0 first on controllers 0xA0..0xA3.
PagePlan ChooseAllocationPages(const FlashParams& flash, uint8_t firmwareVersion, const SortingState& sorting);

// 1 when the structures were written (ErrorCode may still be 25 from a failed
// write), 0 on a hard failure with ErrorCode set (5 stopped, 8 disk size not met,
// 50 no boot block, 60 no firmware blocks).
int AllocateBlocks(CDrive& drive, FormatState& state, const FormatSettings& settings, uint32_t& binNumber,
                   AllocationSources& sources);

} // namespace velmira
