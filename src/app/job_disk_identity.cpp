/*
 * Keeps, for each slot, the serial numbers its disk may report, and answers whether a disk seen
 * there fits one of them. An arrival resets the slot's list, Accept extends it and IsJobDisk
 * searches it, all under one mutex.
 */
#include "app/job_disk_identity.h"

#include <algorithm>

namespace velmira {

namespace {
bool InRange(int slot) { return slot >= 0 && slot < kSlotCount; }
} // namespace

void JobDiskIdentities::DiskArrived(int slot, const std::string& serial)
{
    if (!InRange(slot))
        return;
    std::lock_guard lock(mutex_);
    // Cleared even when the new serial is empty; the empty list then makes IsJobDisk accept
    // whatever is reported.
    serials_[slot].clear();
    if (!serial.empty())
        serials_[slot].push_back(serial);
}

void JobDiskIdentities::Accept(int slot, const std::string& serial)
{
    if (!InRange(slot) || serial.empty())
        return;
    std::lock_guard lock(mutex_);
    std::vector<std::string>& known = serials_[slot];
    if (std::find(known.begin(), known.end(), serial) == known.end())
        known.push_back(serial);
}

bool JobDiskIdentities::IsJobDisk(int slot, const std::string& serial) const
{
    if (!InRange(slot))
        return false;
    if (serial.empty())
        return true;
    std::lock_guard lock(mutex_);
    const std::vector<std::string>& known = serials_[slot];
    return known.empty() || std::find(known.begin(), known.end(), serial) != known.end();
}

} // namespace velmira
