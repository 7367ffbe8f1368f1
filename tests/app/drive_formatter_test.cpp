#include "app/drive_formatter.h"

#include <gtest/gtest.h>

#include "config/station_setup.h"
#include "sim/sim_bus.h"
#include "sim/sim_model.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

// The formatter builds the drive on the slot's device and logs into the slot's log;
// the format pipeline itself is not part of this build, so the drive's own error
// comes back and no disk passes.
TEST(DriveFormatter, RunsTheDriveOnTheSlotsDeviceAndReturnsItsVerdict)
{
    auto bus = std::make_shared<sim::SimBus>();
    const DeviceHandle device = bus->Plug(1, std::make_shared<sim::SimDisk>(sim::DefaultModel()));
    test::TransportScope scope(std::make_shared<sim::SimTransport>(bus));
    StationValues values;
    StationFlags flags;
    DriveFormatter formatter(values, flags, SharedControllerData(DefaultDataDir() / "controller"));
    SlotLog log;
    SlotJob job;
    job.Device = device;
    DriveSetup setup;
    setup.job = &job;
    setup.log = &log;
    setup.sectorsPerPage = 4;
    setup.blockKB = 128;

    const FormatOutcome format = formatter.Format(setup);
    EXPECT_FALSE(format.ok);
    EXPECT_EQ(format.errorCode, kResultNotAvailable);
    EXPECT_NE(log.Text().find("not available in this build"), std::string::npos) << log.Text();

    log.Clear();
    const EraseOutcome erase = formatter.EraseAll(setup);
    EXPECT_FALSE(erase.done);
    EXPECT_EQ(erase.errorCode, kResultNotAvailable);
    EXPECT_FALSE(log.Empty());
}

} // namespace
} // namespace velmira
