// The copy test against simulated disks: which chunks it writes and reads, and how it
// traces blocks that give back other data than they were given.

#include <gtest/gtest.h>

#include "device/scsi_commands.h"
#include "platform/byte_order.h"
#include "drive/drive_test_support.h"
#include "format/copy_test.h"
#include "sim/sim_transport.h"
#include "support/hand_written_layout.h"

namespace velmira {
namespace {

// Runs CopyTest on simulated disks and judges it by the commands the disk recorded, the log text
// and the saved block map. Plug gives each case a new disk and drive and a full map, and clears
// the recorded commands last, so that Transfers sees what the copy test sent and not the setup.
// The log is not reset by Plug, so a test with several cases has to replace it itself. Disks with
// structures are needed where a failing sector must be traced to a physical block.
class CopyTestTest : public ::testing::Test {
protected:
    void Plug(sim::SimDiskModel model, bool structures)
    {
        disk_ = std::make_shared<sim::SimDisk>(std::move(model));
        // The reset makes the disk start up again on the layout just written, which is where its
        // logical size then comes from; its order relative to WriteLayout therefore matters.
        if (structures) {
            sim::test::WriteLayout(*disk_);
            ScsiCommand reset;
            reset.cdb = Cdb{0xFF, 0x1D};
            ASSERT_TRUE(disk_->Execute(reset));
            disk_->TakeBusRequest();  // powered up before it is plugged in
        }
        bus_->Unplug(1);
        device_ = bus_->Plug(1, disk_);
        context_.Controller = ControllerData::Load(std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/controller");
        drive_ = std::make_unique<CDrive>(device_.load(), context_);
        drive_->Log = &log_;
        drive_->Flash.PagesPerBlock = 64;
        drive_->Flash.SectorsPerPage = 4;
        drive_->Flash.BlocksPerCE[0] = 8192;
        // Set bits mean usable blocks. The count has to agree with the map, because taking a block
        // out clears its bit and lowers the count by one.
        maps_.SavedBlockMap.fill(0xFF);
        maps_.SavedGoodBlocks = 8192;
        disk_->ClearCommands();
    }
    // (first sector, count) of every command of one kind.
    std::vector<std::pair<uint32_t, uint32_t>> Transfers(uint8_t op) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        // READ(10) and WRITE(10) share this form: the first sector is big-endian in bytes 2 to 5,
        // the sector count in bytes 7 and 8.
        for (const auto& c : disk_->Commands())
            if (c.cdb[0] == op)
                out.emplace_back(GetBe32(&c.cdb[2]), c.cdb[7] << 8 | c.cdb[8]);
        return out;
    }

    std::shared_ptr<sim::SimBus> bus_ = std::make_shared<sim::SimBus>();
    test::TransportScope scope_{std::make_shared<sim::SimTransport>(bus_)};
    test::FastClockScope clock_;
    std::shared_ptr<sim::SimDisk> disk_;
    std::atomic<DeviceHandle> device_{};
    DriveContext context_;
    std::unique_ptr<CDrive> drive_;
    StringLog log_;
    BlockMaps maps_;
};

TEST_F(CopyTestTest, ChunksFollowTheStepAndEndShort)
{
    // A chunk is 64 sectors and the percentage widens the step between chunks. At 1 % the step is
    // 6400, so 20000 sectors give chunks at 0, 6400, 12800 and 19200. With 1300 sectors at 100 %,
    // twenty full chunks cover 1280 and the last takes 20.
    struct Case {
        uint32_t capacity;
        int percent;
        uint32_t chunks, secondStart, lastCount;
        bool quiet;
    } cases[] = {
        {20480, 100, 320, 64, 64, true},    // the normal test: every sector, no time lines
        {1300, 100, 21, 64, 20, false},     // 20 sectors left for the last chunk
        {1024, 50, 8, 128, 64, false},      // every other chunk
        {20000, 1, 4, 6400, 64, false},
        {1024, 250, 16, 64, 64, false},     // above 100 counts as 100
    };
    for (const Case& c : cases) {
        sim::SimDiskModel m;
        m.logicalSectors = c.capacity;
        Plug(m, false);
        EXPECT_EQ(CopyTest(*drive_, maps_, 0, c.capacity, c.percent, 0), 1) << log_.Text();
        const auto writes = Transfers(0x2A), reads = Transfers(0x28);
        ASSERT_EQ(writes.size(), c.chunks) << c.capacity << " " << c.percent;
        EXPECT_EQ(writes, reads);
        EXPECT_EQ(writes[1].first, c.secondStart);
        EXPECT_EQ(writes.back().second, c.lastCount);
        EXPECT_EQ(log_.Text().find("CopyTest activate") == std::string::npos, c.quiet) << log_.Text();
        log_ = StringLog();
    }
}

TEST_F(CopyTestTest, NothingToTestPassesWithoutACommand)
{
    Plug(sim::SimDiskModel{}, false);
    EXPECT_EQ(CopyTest(*drive_, maps_, 0, 20480, 0, 1), 1);
    EXPECT_TRUE(disk_->Commands().empty());
}

TEST_F(CopyTestTest, AutoRepairClearsEachBadBlockOnce)
{
    sim::SimDiskModel m;
    // These are physical blocks 103 and 105 (0x67 and 0x69 in the log). With 64 x 4 = 256 sectors
    // per block, logical block 3 starts at sector 768, the 0x300 expected below.
    m.faults.silentBadBlocks = {sim::test::DataBlock(3), sim::test::DataBlock(5)};
    Plug(m, true);
    ASSERT_EQ(disk_->LogicalSectors(), sim::test::kMaxLba + 1) << disk_->PowerUpNote();
    EXPECT_EQ(CopyTest(*drive_, maps_, 0, 20480, 100, 1), 0);
    const std::string& text = log_.Text();
    EXPECT_NE(text.find("      ### CPTest: Compare Fail(LBA=0x00000300)-(00-0019C0), Block-0067:00)\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(", Block-0069:00)\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("      ### Total 2 Error Blocks found ###\r\n"), std::string::npos);
    EXPECT_FALSE(BlockUsable(maps_.SavedBlockMap, 103));
    EXPECT_FALSE(BlockUsable(maps_.SavedBlockMap, 105));
    EXPECT_TRUE(BlockUsable(maps_.SavedBlockMap, 104));
    EXPECT_EQ(maps_.SavedGoodBlocks, 8190u);
    MarkBadInSavedMap(maps_, 103);
    EXPECT_EQ(maps_.SavedGoodBlocks, 8190u) << "a block already out is not counted again";
}

TEST_F(CopyTestTest, WithoutRepairItStopsAfterElevenDifferences)
{
    sim::SimDiskModel m;
    m.faults.silentBadBlocks = {sim::test::DataBlock(3)};
    Plug(m, true);
    EXPECT_EQ(CopyTest(*drive_, maps_, 0, 20480, 100, 0), 0);
    const std::string& text = log_.Text();
    std::size_t lines = 0;
    // Stepping one past each match keeps the search from finding the same line again.
    for (std::size_t at = 0; (at = text.find("CopyTest Compare Data Fail", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 11u) << "the eleventh difference ends the test";
    EXPECT_NE(text.find("(LBA=0x00000300)"), std::string::npos);
    EXPECT_EQ(Transfers(0x28).back().first, 768u) << "no chunk after the one that failed";
    EXPECT_EQ(maps_.SavedGoodBlocks, 8192u);
}

} // namespace
} // namespace velmira
