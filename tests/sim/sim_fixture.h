#pragma once
// A bus with the simulator installed as the station's transport, for tests that
// drive simulated disks through the station's own command functions.

#include <gtest/gtest.h>

#include <memory>

#include "platform/clock.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"

namespace velmira::sim::test {

class SimFixture : public ::testing::Test {
protected:
    SimFixture()
        : bus_(std::make_shared<SimBus>()), scope_(std::make_shared<SimTransport>(bus_))
    {
    }

    DeviceHandle PlugModel(int port, SimDiskModel model = DefaultModel())
    {
        return bus_->Plug(port, std::make_shared<SimDisk>(std::move(model)));
    }

    std::shared_ptr<SimBus> bus_;
    velmira::test::TransportScope scope_;
};

// Installs a fast station clock for the life of a test.
class ClockScope {
public:
    explicit ClockScope(double scale) : clock_(std::make_shared<ScaledClock>(scale)) { SetStationClock(clock_); }
    ~ClockScope() { SetStationClock(nullptr); }
    ScaledClock& Clock() { return *clock_; }

private:
    std::shared_ptr<ScaledClock> clock_;
};

} // namespace velmira::sim::test
