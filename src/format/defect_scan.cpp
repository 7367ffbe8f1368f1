#include "format/defect_scan.h"

#include "format/unavailable_step.h"

namespace velmira {

int ScanAllBlocks(CDrive& drive, BlockMaps&, const SystemBlocks&) { return FailUnavailableStep(drive, "Defect scan"); }

int ScanBlocksFirmware(CDrive& drive, BlockMaps&) { return FailUnavailableStep(drive, "Firmware defect scan"); }

int EraseAllBlocks(CDrive& drive, BlockMaps&, const SystemBlocks&, EraseMode)
{
    return FailUnavailableStep(drive, "Erase of all blocks");
}

} // namespace velmira
