#pragma once
// The simulated bus as a device backend: commands go to its disks through a
// SimTransport, and a SimDeviceTree shows them with letters and arrival notices.

#include <memory>

#include "device/device_backend.h"
#include "sim/sim_bus.h"

namespace velmira::sim {

DeviceBackend SimulatedBackend(std::shared_ptr<SimBus> bus);

} // namespace velmira::sim
