#include "drive/disk_return.h"

#include "device/scsi_commands.h"
#include "platform/clock.h"

namespace velmira {

namespace {

constexpr uint32_t kReturnPollMs = 100;

} // namespace

bool WaitForDisk(const CDrive& drive, uint32_t waitMs)
{
    for (uint32_t waited = 0;; waited += kReturnPollMs) {
        const DeviceHandle device = drive.CurrentDevice();
        if (TestUnitReady(device) || RequestSense(device))
            return true;
        if (waited >= waitMs || drive.Context().StopRequested())
            return false;
        StationClock().SleepMs(kReturnPollMs);
    }
}

} // namespace velmira
