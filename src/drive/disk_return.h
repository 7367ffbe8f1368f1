#pragma once
// After a controller reset the disk leaves the bus for a while and comes back under a
// new handle, which the drive follows (CDrive::LiveDevice). Steps that send commands
// right after a reset wait for it here.

#include <cstdint>

#include "drive/drive.h"

namespace velmira {

inline constexpr uint32_t kDiskReturnWaitMs = 10000;

// Polls TEST UNIT READY (or REQUEST SENSE) every 100 ms of station time until the disk
// answers: true; false after `maxMs` or a stop request.
bool WaitForDiskReturn(const CDrive& drive, uint32_t maxMs = kDiskReturnWaitMs);

} // namespace velmira
