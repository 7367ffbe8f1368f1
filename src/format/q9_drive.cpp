/*
 * Turns the count of finished blocks into per-mille progress, on one scale or split unevenly over
 * two passes.
 */
#include "format/q9_drive.h"

namespace velmira {

CQ9Drive::CQ9Drive(DeviceHandle device, const DriveContext& context) : CDrive(device, context)
{
    // The name text stays "CDrive" at this level.
    ReadFirmwareByte();
    ProgressDone = 0;
}

uint32_t CQ9Drive::GetProgress()
{
    const uint32_t total = Flash.TotalBlocks;
    if (total == 0)
        return 0;
    if (!TwoPassProgress)
        return ProgressDone * 1000 / total;
    if (ProgressDone <= total)
        return ProgressDone * 50 / total;
    // With 1000 blocks and 1500 done, this gives 500 * 950 / 1000 + 50 = 525.
    return (ProgressDone - total) * 950 / total + 50;
}

} // namespace velmira
