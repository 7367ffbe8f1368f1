// The low-level format on a simulated disk, twice over the same disk file: the second
// format loads its defect tables from the backup block, so blocks found bad once stay
// out; and a disk that leaves in the middle of the scan ends the format with a code.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "drive/drive_test_support.h"
#include "format/format_steps.h"
#include "format/r743_byte.h"
#include "platform/byte_order.h"
#include "platform/log_format.h"
#include "sim/sim_transport.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The steps of this build, with stand-ins for the allocation and the copy test; the
// card information step stores the backup block's address in the information page,
// as the real one does (straight into the disk: the drive's handle is gone with the
// controller restart before it).
struct StandInSteps : FormatSteps {
    std::shared_ptr<sim::SimDisk> disk;

    void ShowBestBlocks(CDrive&, SortingState&, BlockMaps&) override {}
    int AllocateBlocks(CDrive& drive, FormatState&, const FormatSettings&, uint32_t& bin) override
    {
        drive.ErrorCode = kResultPassed;
        bin = 1;
        return 1;
    }
    int WriteCis(CDrive&, const FormatState& state, const FormatSettings&) override
    {
        std::vector<uint8_t> info(2048, 0);
        std::memcpy(info.data(), "USBC", 4);
        Put32(&info[393], static_cast<uint32_t>(state.System.BackupBlockAddress));
        ScsiCommand c;
        c.cdb = Cdb{0xFF, 0x1C};
        c.direction = DataDirection::Out;
        c.data = info.data();
        c.length = 2048;
        return disk->Execute(c) ? 1 : 0;
    }
    int CopyTest(CDrive&, BlockMaps&, uint32_t, uint32_t, int, int) override { return 1; }
};

class DefectTablesAcrossFormats : public ::testing::Test {
protected:
    DefectTablesAcrossFormats() : bus_(std::make_shared<sim::SimBus>()), scope_(std::make_shared<sim::SimTransport>(bus_))
    {
        context_.Controller = ControllerData::Load(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/controller");
        model_.faults.factoryBadPermille = 5;
    }

    // Formats the disk on port 1 with the scan; returns the format's result.
    int Format(const std::shared_ptr<sim::SimDisk>& disk, StringLog& log, CR743Byte** kept = nullptr)
    {
        bus_->Unplug(1);
        const DeviceHandle handle = bus_->Plug(1, disk);
        steps_.disk = disk;
        drive_ = std::make_unique<CR743Byte>(handle, context_);
        drive_->Log = &log;
        drive_->Steps = &steps_;
        drive_->Settings.SortingMethodIndex = 0;
        if (kept)
            *kept = drive_.get();
        return drive_->Format();
    }

    std::shared_ptr<sim::SimBus> bus_;
    test::TransportScope scope_;
    test::FastClockScope clock_;
    DriveContext context_;
    sim::SimDiskModel model_ = sim::DefaultModel();
    StandInSteps steps_;
    std::unique_ptr<CR743Byte> drive_;
};

std::string LineWith(const std::string& text, const std::string& part)
{
    const std::size_t at = text.find(part);
    if (at == std::string::npos)
        return "";
    const std::size_t start = text.rfind('\n', at) + 1;
    return text.substr(start, text.find("\r\n", at) - start);
}

TEST_F(DefectTablesAcrossFormats, TheSecondFormatOfADiskFileKeepsWhatTheFirstFoundBad)
{
    test::TempDir dir;
    std::string error;
    auto disk = std::make_shared<sim::SimDisk>(model_);
    disk->FailNext(0xFF037C, 2);  // the controller cannot scan the first 256 blocks
    StringLog first;
    CR743Byte* drive = nullptr;
    Format(disk, first, &drive);
    const std::string firstTotal = LineWith(first.Text(), "Total good blocks after SCAN");
    const int32_t backup = drive->State.System.BackupBlockAddress;
    ASSERT_GT(backup, 0) << first.Text();
    EXPECT_FALSE(Contains(first.Text(), "Found BACKUP block")) << first.Text();
    EXPECT_TRUE(Contains(first.Text(), "   Write BACKUP block = ")) << first.Text();
    ASSERT_TRUE(disk->Save(dir / "disk-01.vsd", &error)) << error;

    // Another run of the station: the disk comes back from its file.
    auto again = sim::SimDisk::Load(dir / "disk-01.vsd", &error);
    ASSERT_NE(again, nullptr) << error;
    StringLog second;
    Format(again, second, &drive);
    const std::string text = second.Text();
    EXPECT_TRUE(Contains(text, StrPrintf("\r\n   Found BACKUP block = %08X(%04X)\r\n", backup, backup / 256))) << text;
    EXPECT_TRUE(Contains(text, StrPrintf("      1. Get Table-0 (%08X)\r\n", backup + 4))) << text;
    EXPECT_TRUE(Contains(text, StrPrintf("   Re-Write BACKUP block = %08X(%04X)\r\n", backup, backup / 256))) << text;
    // The scan answers for the first blocks now, but they stay out, and the count
    // after the scan is the first run's.
    EXPECT_FALSE(Contains(text, "block-0x0000\r\n")) << text;
    EXPECT_EQ(LineWith(text, "Total good blocks after SCAN"), firstTotal);
    for (uint32_t b = 0; b < 256; ++b)
        ASSERT_FALSE(BlockUsable(drive->State.Maps.SavedBlockMap, b)) << b;
}

TEST_F(DefectTablesAcrossFormats, ADiskThatLeavesDuringTheScanEndsTheFormatWithCode52)
{
    // Where the scan begins on this disk, from a format that runs through.
    auto probe = std::make_shared<sim::SimDisk>(model_);
    StringLog log;
    Format(probe, log);
    const auto records = probe->Commands();
    const auto scan = std::find_if(records.begin(), records.end(),
                                   [](const sim::CommandRecord& r) { return sim::CommandKind(r.cdb) == 0xFF037C; });
    ASSERT_NE(scan, records.end());

    model_.faults.vanishAtCommand = scan->sequence + 1 + 10;  // the eleventh run of blocks
    auto disk = std::make_shared<sim::SimDisk>(model_);
    log.Clear();
    CR743Byte* drive = nullptr;
    EXPECT_EQ(Format(disk, log, &drive), 0);
    EXPECT_EQ(drive->GetErrorCode(), kResultLostConnection);
    EXPECT_TRUE(Contains(log.Text(), "   ### Err: Device lost connection at block-0x0A00 ###\r\n")) << log.Text();
    EXPECT_FALSE(Contains(log.Text(), "Total good blocks after SCAN")) << log.Text();
    EXPECT_FALSE(Contains(log.Text(), "bad block: Found at block-0x0A")) << log.Text();
}

} // namespace
} // namespace velmira
