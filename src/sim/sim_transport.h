#pragma once
// The simulator as the station's transport backend: every command goes to the
// simulated disk behind the handle on a SimBus.

#include <memory>

#include "device/scsi_transport.h"
#include "sim/sim_bus.h"

namespace velmira::sim {

class SimTransport final : public ScsiTransport {
public:
    explicit SimTransport(std::shared_ptr<SimBus> bus) : bus_(std::move(bus)) {}
    bool Execute(DeviceHandle device, ScsiCommand& command) override { return bus_->Execute(device, command); }
    const char* Name() const override { return "simulator"; }
    SimBus& Bus() { return *bus_; }

private:
    std::shared_ptr<SimBus> bus_;
};

// N disks of a model, plugged into ports 1..N of the bus (N at most SimBus::kMaxPort).
// Disk i gets seed model.seed + i, so the disks differ in their defects but each is
// the same from run to run. Returns how many were plugged.
int PlugModelDisks(SimBus& bus, const SimDiskModel& model, int count);

} // namespace velmira::sim
