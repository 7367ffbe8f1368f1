#pragma once
#include <cstdint>

namespace velmira {

// A slot's open device as the transport knows it: a file descriptor on Linux, a
// volume handle on Windows, a disk number in the simulator. -1 is no device.
using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle kNoDevice = -1;

} // namespace velmira
