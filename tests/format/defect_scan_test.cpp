// The defect scan and the bulk erases against a scripted controller: which blocks are
// marked bad, which are erased, how failures and the stop request end them.

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "drive/drive_log.h"
#include "format/defect_scan.h"
#include "platform/log_format.h"
#include "scripted_flash.h"

namespace velmira {
namespace {

using test::kSectorsPerBlock;
using test::ScriptedFlash;
using Blocks = std::set<uint32_t>;

// Checks the scans and the bulk erase against a controller whose answers are scripted. MakeDrive
// supplies a new drive and a fully usable map, while the script, log, stop flag and system blocks
// belong to the fixture and carry over between cases unless a test resets them. Results are read
// from several sides that must agree: BadBlocks turns the map into a set of block numbers, the
// flash reports what was erased, and GoodBlocks, the log and the error code tell how the run was
// accounted for.
std::set<uint32_t> BadBlocks(const BlockMap& map, uint32_t total)
{
    std::set<uint32_t> bad;
    for (uint32_t b = 0; b < total; ++b)
        if (!BlockUsable(map, b))
            bad.insert(b);
    return bad;
}

class DefectScan : public ::testing::Test {
protected:
    DefectScan()
        : flash(std::make_shared<ScriptedFlash>()), transport_(test::MakeFlashTransport(flash)), scope_(transport_)
    {
    }

    // Marks the whole map usable, so blocks that a test wants excluded beforehand must be marked
    // after this call. The drive keeps pointers to the fixture's stop flag and log, which
    // therefore have to outlive it.
    std::unique_ptr<CDrive> MakeDrive(uint8_t firmware, std::initializer_list<uint16_t> blocksPerCe)
    {
        flash->firmware = firmware;
        DriveContext context;
        context.UserBreak = &stop;
        auto drive = std::make_unique<CDrive>(7, context);
        test::SetGeometry(*drive, blocksPerCe);
        drive->Log = &log;
        MarkAllUsable(maps.GoodBlockMap);
        return drive;
    }

    // Members are constructed in the order declared here: the transport is built from flash and
    // the scope from the transport, so these three must keep their order.
    std::shared_ptr<ScriptedFlash> flash;
    std::shared_ptr<test::ScriptedTransport> transport_;
    test::TransportScope scope_;
    std::atomic<bool> stop{false};
    StringLog log;
    BlockMaps maps;
    SystemBlocks system;
};

// The status bytes answer for blocks 0, 1 and 2 in turn; erased and bad hold block numbers, not
// sector addresses.
struct ScanCase {
    const char* name;
    bool withErase;          // ScanAllBlocks, else ScanBlocksFirmware
    uint8_t firmware;
    std::vector<uint8_t> status;
    int32_t backupBlock;     // -1 = none
    Blocks erased, bad;
};

TEST_F(DefectScan, StatusBytesDecideBadAndErasedBlocks)
{
    const ScanCase cases[] = {
        {"later firmware erases only 'U'", true, 0xA4, {0x00, 0x55, 0x01}, -1, {1}, {2}},
        {"0xA0 erases every good block", true, 0xA0, {0x00, 0x55, 0x01}, -1, {0, 1}, {2}},
        {"the backup block is never bad", true, 0xA4, {0x00, 0xBA, 0xF0}, 1, {}, {2}},
        {"0xA0 erases the backup block too", true, 0xA0, {0x00, 0xBA, 0xF0}, 1, {0, 1}, {2}},
        {"block 0 is no backup block without an address", true, 0xA4, {0xF0, 0x00, 0x00}, -1, {}, {0}},
        {"the flash check takes 'U' as bad and erases nothing", false, 0xA0, {0x00, 0x55, 0x01}, 1, {}, {1, 2}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        flash->erased.clear();
        flash->status = c.status;
        log.Clear();
        auto drive = MakeDrive(c.firmware, {3});
        // The address is a sector inside the block, not its start: block 1 gives 256 + 8 = 264,
        // which must still lead back to block 1. For none it stays -1; in C++ -1 / 256 is 0, so
        // division alone would mistake block 0 for the backup block, which the fifth case rules
        // out.
        system.BackupBlockAddress = c.backupBlock < 0 ? -1 : c.backupBlock * kSectorsPerBlock + 8;
        const int done = c.withErase ? ScanAllBlocks(*drive, maps, system) : ScanBlocksFirmware(*drive, maps);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(flash->ErasedBlocks(kSectorsPerBlock), c.erased);
        EXPECT_EQ(BadBlocks(maps.GoodBlockMap, 3), c.bad);
        EXPECT_EQ(drive->Flash.GoodBlocks, 3 - c.bad.size());
        // The whole log is compared, so the order counts too: the set yields its blocks in
        // ascending order, as the scan reports them.
        std::string lines = StrPrintf("   %02X:Byte Mode(2K) F/W Scan blocks ...\r\n", c.firmware);
        for (uint32_t b : c.bad)
            lines += StrPrintf("   ### bad block: Found at block-0x%04X\r\n", b);
        EXPECT_EQ(log.Text(), lines);
    }
}

TEST_F(DefectScan, RunsOfTwoHundredFiftySixBlocksPerChipEnable)
{
    auto drive = MakeDrive(0xA4, {300, 300});
    SlotBoard board;
    drive->Display = SlotDisplay(&board, 3);
    std::vector<int> percents;
    // Sampled as each run is answered, so the bar still shows the position of that run's first
    // block. The scan fills 90 of the bar: with 600 blocks, block 256 gives 38 and block 300 gives
    // 45.
    flash->afterScan = [&] { percents.push_back(board.Snapshot(3).barPercent); };
    ASSERT_EQ(ScanAllBlocks(*drive, maps, system), 1);
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // first block, count
    for (const auto& c : transport_->Sent())
        if (c.cdb[1] == 0x03 && c.cdb[2] == 0x7C)
            runs.emplace_back(c.cdb[3] | c.cdb[4] << 8, c.cdb[5] == 0 ? 256 : c.cdb[5]);
    using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(runs, (Runs{{0, 256}, {256, 44}, {300, 256}, {556, 44}}));
    EXPECT_EQ(percents, (std::vector<int>{0, 256 * 90 / 600, 300 * 90 / 600, 556 * 90 / 600}));
    EXPECT_NE(board.Snapshot(3).statusText.find("Scan Flash Defect ..."), std::string::npos);
}

TEST_F(DefectScan, ARunThatFailsTwiceIsBadThroughout)
{
    auto drive = MakeDrive(0xA4, {512});
    flash->scanFailures = 1;  // the first run answers on its second try
    ASSERT_EQ(ScanAllBlocks(*drive, maps, system), 1);
    EXPECT_TRUE(BadBlocks(maps.GoodBlockMap, 512).empty());
    // Two tries for the first run and one for the second.
    EXPECT_EQ(flash->scans, 3);

    flash->scans = 0;
    // Both tries of the first run fail now, so its 256 blocks are given up together and the scan
    // goes on with the second run.
    flash->scanFailures = 2;
    MarkAllUsable(maps.GoodBlockMap);
    ASSERT_EQ(ScanAllBlocks(*drive, maps, system), 1);
    const Blocks bad = BadBlocks(maps.GoodBlockMap, 512);
    EXPECT_EQ(bad.size(), 256u);
    EXPECT_EQ(*bad.begin(), 0u);
    EXPECT_EQ(*bad.rbegin(), 255u);
    EXPECT_EQ(drive->Flash.GoodBlocks, 256u);
    EXPECT_EQ(flash->scans, 3);
}

TEST_F(DefectScan, HynixAndStKeepTheLastBlockOfA4096BlockChipEnable)
{
    // With the flag set, the last block of each 4096-block chip enable goes out: 4095 and 4096 +
    // 4095 = 8191. The third has 2048 blocks and keeps its last one, 10239.
    for (const auto& [maker, excluded] : {std::pair<uint8_t, Blocks>{1, {4095, 8191}}, {0, {}}}) {
        auto drive = MakeDrive(0xA4, {4096, 4096, 2048});
        drive->Flash.IsHynixSt = maker;
        ASSERT_EQ(ScanAllBlocks(*drive, maps, system), 1);
        EXPECT_EQ(BadBlocks(maps.GoodBlockMap, 10240), excluded);
        EXPECT_EQ(drive->Flash.GoodBlocks, 10240 - excluded.size());
    }
}

TEST_F(DefectScan, ABlockAlreadyExcludedIsNotCountedTwice)
{
    flash->status = {0x00, 0xF0, 0x55};
    auto drive = MakeDrive(0xA4, {3});
    drive->FlashRegisterCheck = 1;
    flash->failingErases = {2 * kSectorsPerBlock};
    MarkBlockBad(maps.GoodBlockMap, 1);  // bad in the old tables
    // Block 1 is already missing from this count, so reading it as bad again must not lower it.
    // Block 2 is erased for its 'U', fails at sector 2 x 256 = 0x200 and brings the count from 2
    // to 1.
    drive->Flash.GoodBlocks = 2;
    ASSERT_EQ(ScanAllBlocks(*drive, maps, system), 1);
    EXPECT_EQ(BadBlocks(maps.GoodBlockMap, 3), (Blocks{1, 2}));
    EXPECT_EQ(drive->Flash.GoodBlocks, 1u);
    EXPECT_NE(log.Text().find("   ### Err: Erase fail at 00000200\r\n"), std::string::npos) << log.Text();
}

TEST_F(DefectScan, AStopEndsTheScanBetweenRuns)
{
    auto drive = MakeDrive(0xA4, {1024});
    flash->afterScan = [this] { stop = true; };
    EXPECT_EQ(ScanAllBlocks(*drive, maps, system), 0);
    EXPECT_EQ(flash->scans, 1);
    // The stop returns 0 like a failure, but leaves the error code alone; callers can tell the two
    // apart by it.
    EXPECT_EQ(drive->ErrorCode, kResultPassed);
}

TEST_F(DefectScan, ADiskThatLeavesEndsTheScanWithCode52)
{
    auto drive = MakeDrive(0xA4, {1024});
    flash->afterScan = [this] { flash->gone = true; };
    EXPECT_EQ(ScanAllBlocks(*drive, maps, system), 0);
    EXPECT_EQ(drive->ErrorCode, kResultLostConnection);
    // Counted from the commands sent, so that tries the departed disk never answered are included.
    int scans = 0;
    for (const auto& c : transport_->Sent())
        scans += c.cdb[0] == 0xFF && c.cdb[1] == 0x03 && c.cdb[2] == 0x7C;
    EXPECT_EQ(scans, 3);  // the second run and its one retry, nothing after
    EXPECT_NE(log.Text().find("   ### Err: Device lost connection at block-0x0100 ###\r\n"), std::string::npos)
        << log.Text();
    // Nothing is called bad for a disk that is gone.
    EXPECT_TRUE(BadBlocks(maps.GoodBlockMap, 1024).empty());
}

struct EraseCase {
    const char* name;
    EraseMode mode;
    Blocks erased;
};

TEST_F(DefectScan, EraseAllBlocksKeepsWhatItsModeKeeps)
{
    // Ten blocks: 3 and 6 bad, the backup block 8 (its tables on page 2, as in a
    // reduced page mode), table blocks 1 and 9 in the first eight entries, 5 only ninth.
    const EraseCase cases[] = {
        {"every block", EraseMode::EveryBlock, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"keep system blocks", EraseMode::KeepSystemBlocks, {0, 2, 3, 4, 5, 6, 7}},
        {"usable blocks", EraseMode::UsableBlocks, {0, 2, 4, 5, 7}},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.name);
        flash->erased.clear();
        log.Clear();
        auto drive = MakeDrive(0xA4, {10});
        MarkBlockBad(maps.GoodBlockMap, 3);
        MarkBlockBad(maps.GoodBlockMap, 6);
        // Sector 2056, which lies in block 8 (8 x 256 = 2048) but not at its start.
        system.BackupBlockAddress = (8 * 64 + 2) * 4;
        system.TableBlocks.fill(kNoBlock);
        system.TableBlocks[0] = 9;
        // Index 7 is the last entry that protects a block; index 8 below is past the limit, so
        // block 5 is erased in each mode.
        system.TableBlocks[7] = 1;
        system.TableBlocks[8] = 5;
        ASSERT_EQ(EraseAllBlocks(*drive, maps, system, c.mode), 1);
        EXPECT_EQ(flash->ErasedBlocks(kSectorsPerBlock), c.erased);
        // The raw addresses are checked as well, because each erase has to name the first sector
        // of its block.
        for (uint32_t a : flash->erased)
            EXPECT_EQ(a % kSectorsPerBlock, 0u);
        EXPECT_EQ(log.Text(), "   --> Erase All Block Activated.\r\n");
    }
}

TEST_F(DefectScan, AFailedEraseTakesTheBlockOutOnce)
{
    auto drive = MakeDrive(0xA4, {3, 3});
    drive->FlashRegisterCheck = 1;
    // Block 4 is the second block of the second chip enable; numbers and addresses run on through
    // both. It is already out and the count is 5, so its failure is logged without being counted,
    // and block 1 alone brings the count to 4.
    flash->failingErases = {1 * kSectorsPerBlock, 4 * kSectorsPerBlock};
    MarkBlockBad(maps.GoodBlockMap, 4);
    drive->Flash.GoodBlocks = 5;
    ASSERT_EQ(EraseAllBlocks(*drive, maps, system, EraseMode::EveryBlock), 1);
    EXPECT_EQ(BadBlocks(maps.GoodBlockMap, 6), (Blocks{1, 4}));
    EXPECT_EQ(drive->Flash.GoodBlocks, 4u);
    EXPECT_EQ(log.Text(), "   --> Erase All Block Activated.\r\n"
                          "   ### Err: Erase fail at Block-0001(00000100)\r\n"
                          "   ### Err: Erase fail at Block-0004(00000400)\r\n");
    // Without the register check the controller's answer is not trusted.
    drive->FlashRegisterCheck = 0;
    MarkAllUsable(maps.GoodBlockMap);
    ASSERT_EQ(EraseAllBlocks(*drive, maps, system, EraseMode::EveryBlock), 1);
    EXPECT_TRUE(BadBlocks(maps.GoodBlockMap, 6).empty());
}

TEST_F(DefectScan, AnEraseAllOnADiskThatLeftStopsAtTheFirstFailure)
{
    auto drive = MakeDrive(0xA4, {100});
    drive->FlashRegisterCheck = 1;
    flash->gone = true;
    EXPECT_EQ(EraseAllBlocks(*drive, maps, system, EraseMode::UsableBlocks), 0);
    EXPECT_EQ(drive->ErrorCode, kResultLostConnection);
    EXPECT_EQ(log.Text(), "   --> Erase All Block Activated.\r\n"
                          "   ### Err: Device lost connection at block-0x0000 ###\r\n");
    // A failure caused by the missing disk says nothing about the flash, so block 0 must stay
    // usable.
    EXPECT_TRUE(BadBlocks(maps.GoodBlockMap, 100).empty());
}

TEST_F(DefectScan, TheEraseAllShowsItsBlockEverySixtyFourAndStopsOnRequest)
{
    auto drive = MakeDrive(0xA4, {100, 100});
    SlotBoard board;
    drive->Display = SlotDisplay(&board, 2);
    ASSERT_EQ(EraseAllBlocks(*drive, maps, system, EraseMode::EveryBlock), 1);
    // 192 is the last multiple of 64 below 200, which shows that the number runs on across both
    // chip enables; counted within one of 100 blocks it would end at 64.
    EXPECT_EQ(board.Snapshot(2).statusText, "0 % - Erase All Activate ... 192");

    // Forget the first pass, so that an empty list proves the stop is seen before block 0 is
    // erased.
    flash->erased.clear();
    stop = true;
    EXPECT_EQ(EraseAllBlocks(*drive, maps, system, EraseMode::EveryBlock), 0);
    EXPECT_TRUE(flash->erased.empty());
}

} // namespace
} // namespace velmira
