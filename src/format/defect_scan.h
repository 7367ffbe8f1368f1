#pragma once
// The controller-side defect scan of every block and the bulk erases of the format.
// They keep GoodBlockMap and the good-block count (drive.Flash.GoodBlocks) in step,
// poll the stop request between commands and show their progress on the slot.

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"

namespace velmira {

// Which blocks EraseAllBlocks erases.
enum class EraseMode : int {
    EveryBlock = 0,        // every block of every chip enable
    KeepSystemBlocks = 1,  // all but the backup block and the first eight table blocks
    UsableBlocks = 2,      // as 1, and only blocks set in GoodBlockMap
};

// The scan with erase of step "LLF(Scan All Blocks)": bad blocks are cleared in the
// map (the backup block excepted), good ones erased as the firmware byte and their
// status want. 1 = every block scanned, 0 = stopped or could not run.
int ScanAllBlocks(CDrive& drive, BlockMaps& maps, const SystemBlocks& system);

// The same scan without erasing (the flash check): every non-zero status clears the
// block. 1 = every block scanned, 0 = stopped or could not run.
int ScanBlocksFirmware(CDrive& drive, BlockMaps& maps);

// Erases blocks in bulk; a failed erase clears the block. 1 = done, 0 = stopped or
// could not run. A disk that no longer answers ends a scan or erase with ErrorCode 52.
int EraseAllBlocks(CDrive& drive, BlockMaps& maps, const SystemBlocks& system, EraseMode mode);

} // namespace velmira
