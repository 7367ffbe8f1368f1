#include "app/drive_formatter.h"

#include <gtest/gtest.h>

#include "config/station_setup.h"
#include "format/serial_number_source.h"
#include "results/slot_board.h"
#include "sim/sim_bus.h"
#include "sim/sim_model.h"
#include "sim/sim_transport.h"
#include "support/scripted_transport.h"

namespace velmira {
namespace {

// The formatter builds the drive on the slot's device, logs into the slot's log and
// shows its progress on the slot's lines. The format stops at the first step this
// build lacks, so the drive's own error comes back and no disk passes; the erase-all
// runs to its end.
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
    SlotBoard board;
    job.SlotIndex = 3;
    setup.job = &job;
    setup.log = &log;
    setup.board = &board;
    setup.sectorsPerPage = 4;
    setup.blockKB = 128;

    formatter.SetCardSource(std::make_shared<SerialNumberSource>(std::filesystem::path{}, 0), "test version");
    const FormatOutcome format = formatter.Format(setup);
    EXPECT_FALSE(format.ok);
    // The disk does not come back from the reset before the card information here (no
    // window thread hands the drive its new handle): the drive's own code comes back.
    EXPECT_EQ(format.errorCode, kResultWriteFailed);
    EXPECT_NE(log.Text().find("   Write CIS data.\r\n"), std::string::npos) << log.Text();

    // The format got as far as the controller restart, which takes the disk off the
    // bus for a while: the erase runs on a second disk.
    log.Clear();
    job.Device = bus->Plug(2, std::make_shared<sim::SimDisk>(sim::DefaultModel()));
    const EraseOutcome erase = formatter.EraseAll(setup);
    EXPECT_TRUE(erase.done) << log.Text();
    EXPECT_EQ(erase.errorCode, kResultPassed);
    EXPECT_NE(log.Text().find("   $$$ Erase All takes "), std::string::npos) << log.Text();
    EXPECT_EQ(board.Snapshot(3).statusText, "100 % - Erase All(Done) ...");
}

} // namespace
} // namespace velmira
