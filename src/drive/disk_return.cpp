/*
 * Polls the disk with short commands, sleeping between tries, until one succeeds.
 */
#include "drive/disk_return.h"

#include "device/scsi_commands.h"
#include "platform/clock.h"

namespace velmira {

bool WaitForDiskReturn(const CDrive& drive, uint32_t maxMs)
{
    constexpr uint32_t kPollMs = 100;
    for (uint32_t waited = 0;; waited += kPollMs) {
        // Read again each round, since the handle can change during the sleep.
        const DeviceHandle device = drive.CurrentDevice();
        if (TestUnitReady(device) || RequestSense(device))
            return true;
        if (waited >= maxMs || drive.Context().StopRequested())
            return false;
        StationClock().SleepMs(kPollMs);
    }
}

} // namespace velmira
