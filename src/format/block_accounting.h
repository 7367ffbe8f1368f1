#pragma once
// Small pieces the defect scan, the bulk erases and the defect tables share: the
// block arithmetic of drive/block_addresses.h, and telling a disk that has left the
// bus from one whose command failed.

#include "device/scsi_commands.h"
#include "drive/block_addresses.h"
#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "results/result_codes.h"

namespace velmira {

// True when the disk answers neither TEST UNIT READY nor REQUEST SENSE (a disk that
// is there answers the second even while the first reports a condition).
inline bool DiskLost(const CDrive& drive)
{
    return !TestUnitReady(drive.CurrentDevice()) && !RequestSense(drive.CurrentDevice());
}

} // namespace velmira
