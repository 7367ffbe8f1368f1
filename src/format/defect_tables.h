#pragma once
// The defect tables kept on the flash: GoodBlockMap stored in a backup block before
// the allocation and read back through the card information page on the next run,
// so a block found bad once stays excluded.

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "format/format_state.h"
#include "sorting/sorting_state.h"

namespace velmira {

// Loads the old tables into GoodBlockMap and sets system.BackupBlockAddress.
// 1 = a backup block was found through the card information page, 0 = none.
int GetDefectTables(CDrive& drive, BlockMaps& maps, SystemBlocks& system);

// Writes the backup block (the "BAK" page and the four table pages at the pages of
// `pages`, chosen by sorting.HalfPageMode), replacing a block that cannot be written.
// 1 = written (or given up after its attempts), 0 = no usable block.
int CreateBackup(CDrive& drive, BlockMaps& maps, SystemBlocks& system, const PagePlan& pages,
                 const SortingState& sorting);

// Recounts drive.Flash.GoodBlocks from GoodBlockMap and logs the bad blocks.
void ShowDefectTable(CDrive& drive, const BlockMaps& maps);

// Recounts drive.Flash.GoodBlocks from GoodBlockMap and logs the count only.
void ShowDefectTableGoodCount(CDrive& drive, const BlockMaps& maps);

} // namespace velmira
