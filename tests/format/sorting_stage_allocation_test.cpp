// The sorting-stage allocation on simulated disks: where the boot block and the two
// firmware copies land, that they land only on blocks that took their pages, and the
// refusals when no block does.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drive/block_addresses.h"
#include "drive/firmware_image.h"
#include "sorting/sorting_stage_allocation.h"
#include "platform/log_format.h"
#include "support/sim_drive.h"

namespace velmira {
namespace {

using test::CleanFlash;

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
    drive->ErrorCode = kResultPassed;
    EXPECT_EQ(AllocateBootInSortingStage(*drive, sorting, system, boot, map), 0);
    EXPECT_EQ(boot, kNoBlock);
    EXPECT_EQ(drive->ErrorCode, kResultUserBreak);
}

struct IspCase {
    const char* name;
    const char* model;
    void (*flash)(sim::SimDiskModel&);
    bool mapUsable;  // every block of the map usable, or none
    uint32_t stride, index;
    uint16_t first, second;
};

TEST(SortingStageFirmware, PlacesTwoVerifiedCopiesOfOneResidue)
{
    const IspCase cases[] = {
        {"A6 MLC, 128 pages", "samsung-mlc-1g", CleanFlash, true, 4, 3, 0, 4},
        {"A7, 4 KB pages", "samsung-mlc-4k-2g", CleanFlash, true, 4, 3, 0, 4},
        // 64 pages a block never take the stride of 4.
        {"A6 SLC, 64 pages", "samsung-slc-4g-4ce", CleanFlash, true, 2, 1, 0, 4},
        // Odd pages do not hold data: the first placement on even pages.
        {"A6, odd pages broken", "samsung-mlc-1g", OddPagesBroken, true, 4, 2, 0, 4},
        // Blocks the map calls bad, whose pages for the copy work.
        {"A6, map-bad blocks", "samsung-mlc-1g", OddPagesBroken, false, 4, 2, 0, 4},
        {"A6 SLC, map-bad, odd broken", "samsung-slc-4g-4ce", OddPagesBroken, false, 2, 0, 0, 4},
    };
    for (const IspCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimDrive sim(c.model, c.flash);
        auto drive = sim.MakeDrive();
        BlockMap map = MapWith(drive->Flash.TotalBlocks, c.mapUsable);
        SortingState sorting;
        sorting.BestBlocks.Entries[0] = BestBlockEntry{c.second, 1, 0, kNoBlock};
        SystemBlocks system;
        uint16_t first = 1, second = 1;
        const uint32_t goodBefore = drive->Flash.GoodBlocks;

        ASSERT_EQ(AllocateIspInSortingStage(*drive, sorting, system, map, first, second), 1) << sim.log.Text();
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_NE(sim.log.Text().find(StrPrintf("\r\n   +++ ISP=%dN+%d, 0x%04X,0x%04X +++\r\n", c.stride, c.index,
                                                c.first, c.second)),
                  std::string::npos)
            << sim.log.Text();
        EXPECT_EQ(system.IspCopyStride, c.stride);
        EXPECT_EQ(system.IspCopyIndex, c.index);
        EXPECT_FALSE(BlockUsable(map, first));
        EXPECT_FALSE(BlockUsable(map, second));
        EXPECT_EQ(drive->Flash.GoodBlocks, goodBefore - (c.mapUsable ? 2 : 0));
        EXPECT_EQ(sorting.BestBlocks.Entries[0].Block, kNoBlock);
        // Blocks tried at placements that failed are left erased.
        EXPECT_FALSE(sim.HoldsData(8));

        // What the controller reads back at power-up: the header page with its tag and
        // the image pages at their places, in both blocks.
        FirmwareImage firmware;
        ASSERT_TRUE(BuildFirmwareImage(*drive, FirmwarePatchLog::SortingStage, firmware));
        const FirmwareImage* image = &firmware;
        for (uint16_t block : {first, second}) {
            const auto header = sim.Page(block, c.index);
            const uint32_t sectors = drive->Flash.SectorsPerPage;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data())), image->HeaderText);
            EXPECT_EQ(image->HeaderText.rfind("Quenwick, USB Product-R390(0xA6), Ver A6.0", 0), 0u) << image->HeaderText;
            const uint8_t* spare = header.data() + sectors * 512;
            const uint8_t expectedSpare[] = {117, 0, 0xF0};
            EXPECT_EQ(std::memcmp(spare, expectedSpare, 3), 0);
            for (int area = 1; area < 4; ++area) {
                const uint8_t field[] = {117, 0, 117};
                EXPECT_EQ(std::memcmp(spare + 16 * area, field, 3), 0) << area;
            }
            for (uint32_t i = 0; i < 16; ++i) {
                const auto code = sim.Page(block, c.stride * (i + 16) + c.index);
                EXPECT_EQ(std::memcmp(code.data(), image->Page(i).data(), 2048), 0) << "image page " << i;
            }
        }
    }
}

TEST(SortingStageFirmware, RefusesWhenNoPlacementWorks)
{
    {
        SCOPED_TRACE("every page broken");
        test::SimDrive sim("samsung-slc-512m", [](sim::SimDiskModel& m) {
            EveryPageBroken(m);
            m.firmwareByte = 0xA6;
        });
        auto drive = sim.MakeDrive();
        BlockMap map = MapWith(drive->Flash.TotalBlocks, true);
        SortingState sorting;
        SystemBlocks system;
        uint16_t first = 1, second = 1;
        EXPECT_EQ(AllocateIspInSortingStage(*drive, sorting, system, map, first, second), 0);
        EXPECT_EQ(first, kNoBlock);
        EXPECT_EQ(second, kNoBlock);
        EXPECT_NE(sim.log.Text().find("\r\n   ### Err: Could not allocate ISP in sorting stage\r\n"), std::string::npos);
        EXPECT_TRUE(BlockUsable(map, 0));
    }
    {
        SCOPED_TRACE("controllers below 0xA6 install elsewhere, without a word");
        test::SimDrive sim("samsung-slc-1g", CleanFlash);
        auto drive = sim.MakeDrive();
        BlockMap map = MapWith(drive->Flash.TotalBlocks, true);
        SortingState sorting;
        SystemBlocks system;
        uint16_t first = 1, second = 1;
        const uint64_t before = sim.disk->CommandCount();
        sim.log.Clear();
        EXPECT_EQ(AllocateIspInSortingStage(*drive, sorting, system, map, first, second), 0);
        EXPECT_EQ(first, kNoBlock);
        EXPECT_EQ(second, kNoBlock);
        EXPECT_EQ(sim.log.Text(), "");
        EXPECT_EQ(sim.disk->CommandCount(), before);
    }
}

TEST(SortingStageFirmware, KeepsOffTheBackupBlockAndStopsOnRequest)
{
    test::SimDrive sim("samsung-mlc-1g", CleanFlash);
    auto drive = sim.MakeDrive();
    BlockMap map = MapWith(drive->Flash.TotalBlocks, true);
    SortingState sorting;
    SystemBlocks system;
    system.BackupBlockAddress = static_cast<int32_t>(BlockSectorAddress(*drive, 0));
    uint16_t first = 1, second = 1;
    EXPECT_EQ(AllocateIspInSortingStage(*drive, sorting, system, map, first, second), 1);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(second, 8);

    sim.stop = true;
    EXPECT_EQ(AllocateIspInSortingStage(*drive, sorting, system, map, first, second), 0);
    EXPECT_EQ(drive->ErrorCode, kResultUserBreak);
    EXPECT_EQ(first, kNoBlock);
}

} // namespace
} // namespace velmira
