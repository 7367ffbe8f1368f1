#pragma once
// Disk signatures and volume serial numbers: (r1 x 65536) + r2 with r1, r2 pseudo-random
// in 0..32767. One generator serves the whole process, so volumes built on different
// job threads in the same millisecond still get different numbers.

#include <cstdint>

namespace velmira {

uint32_t DrawVolumeSerial();

} // namespace velmira
