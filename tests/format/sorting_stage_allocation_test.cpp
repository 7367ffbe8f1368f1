// The sorting-stage allocation on simulated disks: where the boot block and the two
// firmware copies land, that they land only on blocks that took their pages, and the
// refusals when no block does.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "format/block_accounting.h"
#include "format/sorting_stage_allocation.h"
#include "platform/log_format.h"
#include "support/sim_drive.h"

namespace velmira {
namespace {

// No random defects or errors: every page works unless a case says otherwise.
void CleanFlash(sim::SimDiskModel& m)
{
    m.errors.spread = 0;
    m.errors.weakPages = sim::WeakPages::None;
    m.errors.weakBlockPermille = 0;
    m.errors.wearPer1000 = 0;
    m.errors.unreadablePpm = 0;
    m.faults = sim::FaultModel{};
}

// Odd pages read back damaged (more errors than the ECC corrects).
void OddPagesBroken(sim::SimDiskModel& m)
{
    CleanFlash(m);
    m.errors.weakPages = sim::WeakPages::Odd;
    m.errors.weakExtra = 15;
    m.errors.eccLimit = 8;
}

// Every page reads back damaged.
void EveryPageBroken(sim::SimDiskModel& m)
{
    CleanFlash(m);
    m.errors.weakBlockPermille = 1000;
    m.errors.weakBlockExtra = 15;
    m.errors.eccLimit = 8;
}

BlockMap MapWith(uint32_t total, bool usable)
{
    BlockMap map{};
    for (uint32_t b = 0; b < total; ++b)
        if (usable)
            MarkBlockUsable(map, b);
    return map;
}

struct BootCase {
    const char* name;
    const char* model;
    void (*flash)(sim::SimDiskModel&);
    uint8_t firmware;  // 0 = the model's
    uint32_t halfPageMode;
    // Blocks [unusableFrom, unusableTo) are bad in the map; all others usable.
    uint32_t unusableFrom, unusableTo;
    int result;
    uint32_t boot;
    int bootPage;
};

TEST(SortingStageBoot, PlacesTheBootBlockOnABlockThatPassesTheTest)
{
    const BootCase cases[] = {
        // 0xA6: the top 64 blocks of the last chip enable first.
        {"A6, top block", "samsung-mlc-1g", CleanFlash, 0, 0, 0, 0, 1, 4095, 0},
        // Top window of CE 3 bad in the map: the next window is half a chip enable lower.
        {"A6, next window", "samsung-slc-4g-4ce", CleanFlash, 0, 0, 32768 - 64, 32768, 1, 32768 - 4096 - 1, 0},
        // Nothing usable on CE 3 at all: CE 2's top block.
        {"A6, next chip enable", "samsung-slc-4g-4ce", CleanFlash, 0, 0, 24576, 32768, 1, 24575, 0},
        // Nothing the map calls usable: the test decides, from the top again.
        {"A6, map-bad block that works", "samsung-mlc-1g", CleanFlash, 0, 0, 0, 4096, 1, 4095, 0},
        // Other controllers: the last blocks of the flash, usable ones first.
        {"A7, usable below map-bad top", "samsung-mlc-8g-8ce", CleanFlash, 0, 0, 32768 - 100, 32768, 1,
         32768 - 101, 0},
        // 0xA7 looks at 349 blocks: beyond them the map-bad top block is taken.
        {"A7, limit 350", "samsung-mlc-8g-8ce", CleanFlash, 0, 0, 32768 - 349, 32768, 1, 32767, 0},
        {"A4 searches the whole flash", "samsung-slc-512m", CleanFlash, 0, 0, 100, 4096, 1, 99, 0},
        {"A5 limit 350", "samsung-slc-512m", CleanFlash, 0xA5, 0, 4096 - 349, 4096, 1, 4095, 0},
        // Full pages compare pages 0 and 1; a reduced page mode takes the first page
        // that matches.
        {"A6, odd pages broken, full pages", "samsung-mlc-1g", OddPagesBroken, 0, 0, 0, 0, 0, kNoBlock, 0},
        {"A6, odd pages broken, half pages", "samsung-mlc-1g", OddPagesBroken, 0, 1, 0, 0, 1, 4095, 0},
        {"A7, nothing works", "samsung-mlc-4k-2g", EveryPageBroken, 0, 1, 0, 0, 0, kNoBlock, 0},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimDrive sim(c.model, [&](sim::SimDiskModel& m) {
            c.flash(m);
            if (c.firmware != 0)
                m.firmwareByte = c.firmware;
        });
        auto drive = sim.MakeDrive();
        const uint32_t total = drive->Flash.TotalBlocks;
        BlockMap map = MapWith(total, true);
        for (uint32_t b = c.unusableFrom; b < c.unusableTo; ++b)
            ExcludeBlock(*drive, map, b);
        const uint32_t goodBefore = drive->Flash.GoodBlocks;
        SortingState sorting;
        sorting.HalfPageMode = c.halfPageMode;
        sorting.BestBlocks.Entries[0] = BestBlockEntry{static_cast<uint16_t>(c.boot), 1, 0, kNoBlock};
        SystemBlocks system;
        uint16_t boot = 0;
        sim.log.Clear();

        EXPECT_EQ(AllocateBootInSortingStage(*drive, sorting, system, boot, map), c.result);
        EXPECT_EQ(boot, c.boot);
        if (c.result == 0) {
            EXPECT_EQ(sim.log.Text(), "");
            continue;
        }
        EXPECT_EQ(sim.log.Text(), StrPrintf("   Sorting Stage BootBlock = %04X-%d\r\n", c.boot, c.bootPage));
        EXPECT_FALSE(BlockUsable(map, boot));
        const bool wasUsable = c.boot < c.unusableFrom || c.boot >= c.unusableTo;
        EXPECT_EQ(drive->Flash.GoodBlocks, goodBefore - (wasUsable ? 1 : 0));
        EXPECT_EQ(sorting.BestBlocks.Entries[0].Block, kNoBlock) << "dropped from the best blocks";
        EXPECT_FALSE(sim.HoldsData(boot)) << "the test erases the block afterwards";
    }
}

TEST(SortingStageBoot, KeepsOffTheDefectTablesAndStopsOnRequest)
{
    test::SimDrive sim("samsung-mlc-1g", CleanFlash);
    auto drive = sim.MakeDrive();
    SortingState sorting;
    BlockMap map = MapWith(4096, true);

    // The backup block at the top and a sorting table below it keep their contents.
    SystemBlocks system;
    system.BackupBlockAddress = static_cast<int32_t>(BlockSectorAddress(*drive, 4095));
    system.TableBlocks[0] = 4094;
    std::array<uint8_t, 2560> page{};
    page.fill(0x3C);
    for (uint32_t b : {4094u, 4095u})
        drive->WriteSectors(BlockSectorAddress(*drive, b), 4, page, true);
    uint16_t boot = 0;
    EXPECT_EQ(AllocateBootInSortingStage(*drive, sorting, system, boot, map), 1);
    EXPECT_EQ(boot, 4093);
    uint32_t bootPage = 0;
    EXPECT_EQ(TestBootBlock(*drive, system, 0, 4095, bootPage), 0);
    for (uint32_t b : {4094u, 4095u})
        EXPECT_EQ(sim.Page(b, 0)[0], 0x3C) << b;

    sim.stop = true;
    drive->ErrorCode = 0;
    EXPECT_EQ(AllocateBootInSortingStage(*drive, sorting, system, boot, map), 0);
    EXPECT_EQ(boot, kNoBlock);
    EXPECT_EQ(drive->ErrorCode, kResultUserBreak);
}

} // namespace
} // namespace velmira
