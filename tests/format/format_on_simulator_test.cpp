// The format with this build's own steps on a simulated disk: it runs from the flash
// check through the scan, the backup of the defect tables and the block allocation,
// and stops at the first step this build lacks (the card information), without
// passing the disk.

#include <gtest/gtest.h>

#include "drive/drive_test_support.h"
#include "format/r743_byte.h"
#include "format/serial_number_source.h"
#include "sim/sim_model_file.h"
#include "sim/sim_transport.h"

namespace velmira {
namespace {

TEST(FormatOnSimulator, RunsThroughTheAllocationAndStopsAtTheFirstMissingStep)
{
    auto bus = std::make_shared<sim::SimBus>();
    test::TransportScope scope(std::make_shared<sim::SimTransport>(bus));
    test::FastClockScope clock;
    std::string error;
    const auto model =
        sim::LoadModelFile(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/sim/samsung-slc-1g.ini", &error);
    ASSERT_TRUE(model) << error;
    std::atomic<DeviceHandle> device{bus->Plug(1, std::make_shared<sim::SimDisk>(*model))};
    DriveContext context;
    context.Controller = ControllerData::Load(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/controller");
    CR743Byte drive(device, context);
    StringLog log;
    SlotBoard board;
    drive.Log = &log;
    drive.LiveDevice = &device;
    drive.Display = SlotDisplay(&board, 0);
    drive.Settings.SortingMethodIndex = 0;
    drive.Settings.Card.Serials = std::make_shared<SerialNumberSource>(std::filesystem::path{}, 1);

    EXPECT_EQ(drive.Format(), 0);
    // Nothing here hands the drive the handle of the disk that comes back from the
    // reset before the card information, so that write fails.
    EXPECT_EQ(drive.ErrorCode, kResultWriteFailed);
    const std::string& text = log.Text();
    std::size_t at = 0;
    for (const char* line : {"   Check Disk is formatted ?\r\n", "   A4:Byte Mode(2K) F/W Scan blocks ...\r\n",
                             "   Total good blocks after SCAN: 8149 / 8192\r\n",
                             "   [ Page/block=64, Sector/Page=4 ]\r\n", "   Write BACKUP block = ",
                             "   ==> Defect Table show 8148 / 8192 Good blocks\r\n",
                             "   Sorting Stage BootBlock = 1FFE-0\r\n", "   >>> SysBootBlock = 0x1FFE <<<\r\n",
                             "   >>> Boot Block is at (0x1FFE:0) <<<\r\n", "   SN=", "   Write CIS data.\r\n",
                             "   ### Error: CIS write failed\r\n", "   --> Erase All Block Activated.\r\n"}) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        at = found;
    }
}

} // namespace
} // namespace velmira
