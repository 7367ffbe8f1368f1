// The whole low-level format on a simulated disk whose flash has blocks that only a
// write-and-compare test finds: the copy test traces them, auto-repair builds the disk
// again without them and the next test passes; with auto-repair off the format fails.

#include <gtest/gtest.h>

#include <set>

#include "drive/drive_test_support.h"
#include "format/r743_byte.h"
#include "format/serial_number_source.h"
#include "platform/log_format.h"
#include "sim/sim_model_file.h"
#include "sim/sim_transport.h"

namespace velmira {
namespace {

class CopyTestRepair : public ::testing::Test {
protected:
    // Formats a fresh disk of the 1 GB SLC model with these blocks silently bad.
    int Format(std::vector<uint32_t> silentBad, int readWriteTest, int autoRepair)
    {
        std::string error;
        auto model =
            sim::LoadModelFile(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/sim/samsung-slc-1g.ini", &error);
        EXPECT_TRUE(model) << error;
        model->faults.silentBadBlocks = std::move(silentBad);
        disk_ = std::make_shared<sim::SimDisk>(*model);
        bus_->SetListener([this](const sim::SimBusEvent& e) {
            if (e.kind == sim::SimBusEvent::Kind::Arrived)
                device_ = e.disk.handle;
        });
        device_ = bus_->Plug(1, disk_);
        DriveContext context;
        context.Controller = ControllerData::Load(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/controller");
        CR743Byte drive(device_, context);
        log_ = StringLog();
        drive.Log = &log_;
        drive.LiveDevice = &device_;
        drive.Settings.SortingMethodIndex = 0;
        drive.Settings.FlashTypeIndex = 0;
        drive.Settings.ReadWriteTest = readWriteTest;
        drive.Settings.ReadWriteTest_AutoRepair = autoRepair;
        drive.Settings.ReadWriteTest_AutoRepair_RetryCount = 10;
        drive.Settings.Card.Serials = std::make_shared<SerialNumberSource>(std::filesystem::path{}, 1);
        const int result = drive.Format();
        errorCode_ = drive.ErrorCode;
        bus_->Unplug(1);
        return result;
    }
    // The physical blocks of the logical disk.
    std::set<uint32_t> DiskBlocks() const
    {
        std::set<uint32_t> blocks;
        for (uint64_t lba = 0; lba < disk_->LogicalSectors(); lba += 256)
            blocks.insert(disk_->LogicalPlace(lba)->block);
        return blocks;
    }

    std::shared_ptr<sim::SimBus> bus_ = std::make_shared<sim::SimBus>();
    test::TransportScope scope_{std::make_shared<sim::SimTransport>(bus_)};
    test::FastClockScope clock_;
    std::shared_ptr<sim::SimDisk> disk_;
    std::atomic<DeviceHandle> device_{};
    StringLog log_;
    uint8_t errorCode_ = 0;
};

TEST_F(CopyTestRepair, BlocksOnlyTheCopyTestSeesAreRepairedAwayOrFailTheFormat)
{
    ASSERT_EQ(Format({}, 0, 0), 1) << log_.Text();
    ASSERT_GT(disk_->LogicalSectors(), 20480u) << disk_->PowerUpNote();
    // Two blocks the short test covers, each the second of its pair (the first blocks
    // carry the pair tags, whose verified write already finds them): logical blocks 25
    // and 51. The 1 % test reaches the first one (sector 6400).
    const uint32_t a = disk_->LogicalPlace(6400)->block, b = disk_->LogicalPlace(51 * 256)->block;

    ASSERT_EQ(Format({a, b}, 0, 0), 1) << log_.Text();
    const std::string& text = log_.Text();
    EXPECT_NE(text.find(StrPrintf(", Block-%04X:", a)), std::string::npos) << text;
    EXPECT_NE(text.find(StrPrintf(", Block-%04X:", b)), std::string::npos) << text;
    EXPECT_NE(text.find("      ### Total 2 Error Blocks found ###\r\n"), std::string::npos) << text;
    const std::set<uint32_t> blocks = DiskBlocks();
    EXPECT_EQ(blocks.count(a) + blocks.count(b), 0u) << "the rebuilt disk leaves them out";
    EXPECT_GT(disk_->LogicalSectors(), 20480u);

    EXPECT_EQ(Format({a, b}, 1, 0), 0);
    EXPECT_EQ(errorCode_, kResultCopyTestFailed);
    EXPECT_NE(log_.Text().find("   ### Error: CopyTest fail\r\n"), std::string::npos) << log_.Text();
    EXPECT_NE(log_.Text().find(StrPrintf("(LBA=0x%08X)", 6400)), std::string::npos);
}

} // namespace
} // namespace velmira
