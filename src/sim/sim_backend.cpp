/*
 * Builds a device backend whose transport and tree share one bus; the tree comes last because it
 * moves the pointer.
 */
#include "sim/sim_backend.h"

#include "sim/sim_device_tree.h"
#include "sim/sim_transport.h"

namespace velmira::sim {

DeviceBackend SimulatedBackend(std::shared_ptr<SimBus> bus)
{
    DeviceBackend backend;
    backend.transport = std::make_shared<SimTransport>(bus);
    backend.tree = std::make_unique<SimDeviceTree>(std::move(bus));
    backend.edition = "Simulator";
    return backend;
}

} // namespace velmira::sim
