#pragma once
// After a controller reset (FF 1D) the disk leaves the bus for a while and comes back
// under a new handle, which the drive follows (CDrive::LiveDevice).

#include <cstdint>

#include "drive/drive.h"

namespace velmira {

inline constexpr uint32_t kDiskReturnWaitMs = 10000;

// Polls TEST UNIT READY / REQUEST SENSE every 100 ms until the disk answers: true;
// false after `waitMs` or on a stop request.
bool WaitForDisk(const CDrive& drive, uint32_t waitMs = kDiskReturnWaitMs);

} // namespace velmira
