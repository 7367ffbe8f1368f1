/*
 * Repeats the tree's eject request until one is done or the attempts run out.
 */
#include "device/disk_eject.h"

#include "platform/clock.h"

namespace velmira {

EjectAttempts EjectDisk(DeviceTree& tree, const RemovableDisk& disk)
{
    EjectAttempts result;
    while (result.attempts < kEjectAttempts) {
        // The first request goes out at once, so three refusals cost two pauses.
        if (result.attempts > 0)
            StationClock().SleepMs(kEjectRetryPauseMs);
        result.reply = tree.RequestEject(disk);
        ++result.attempts;
        if (result.reply.Done())
            break;
    }
    return result;
}

} // namespace velmira
