#pragma once
// Which disk each slot's job works on, known by the USB serial numbers it may report:
// the one it had when it arrived and every one a job wrote into its card information
// since (the low-level format gives the disk a new serial number, which it reports from
// its next controller restart on). A disk that comes back to the port of a running job
// is that job's disk only when it reports one of them. A disk that reports no serial
// number, or a slot whose disk never reported one, can only be told by timing: it
// counts as the job's disk.
//
// The window thread records arrivals and asks; a job's thread adds the numbers it
// writes. Thread-safe.

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "results/slot_board.h"

namespace velmira {

class JobDiskIdentities {
public:
    // A new disk in the slot (an arrival that is not a running job's disk coming back,
    // or the start-up scan): its serial number replaces whatever the slot knew.
    void DiskArrived(int slot, const std::string& serial);
    // One more serial number the slot's disk may report (written by its job, or seen
    // when its disk came back).
    void Accept(int slot, const std::string& serial);
    bool IsJobDisk(int slot, const std::string& serial) const;

private:
    mutable std::mutex mutex_;
    std::array<std::vector<std::string>, kSlotCount> serials_;
};

} // namespace velmira
