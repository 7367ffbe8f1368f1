// The best-block list: its size, taking from the front and from the end, reserving
// the listed blocks before an allocation attempt, and the block-page test against
// the simulated controller's block-test program.

#include <gtest/gtest.h>

#include <vector>

#include "sorting/best_blocks.h"
#include "support/sim_drive.h"

namespace velmira {
namespace {

// Holds the parts of a list entry that the tests vary. WithList sets the free copy to kNoBlock
// itself, as it is before ShowBestBlocks has run.
struct Entry {
    uint16_t block;
    int error;
    int used;
};

// Fills the list from its front and sets the entry count to match. Entries behind the given ones
// keep their default state, which GetBestBlock must treat as empty.
SortingState WithList(std::initializer_list<Entry> entries)
{
    SortingState sorting;
    std::size_t i = 0;
    for (const Entry& e : entries)
        sorting.BestBlocks.Entries[i++] = BestBlockEntry{e.block, e.error, e.used, kNoBlock};
    sorting.BestBlocks.EntryCount = static_cast<int32_t>(entries.size());
    return sorting;
}

TEST(BestBlockList, EntryCountByFlashSizeAndPageMode)
{
    struct Case {
        uint32_t blocks, halfPageMode;
        int count;
    };
    // The table pins the edges of the rule: no blocks at all still gives 9 entries, large flashes
    // stop at 100, and 4095 blocks give 23 where 4096 give 27. With 8192 blocks, modes 1 and 15
    // agree on 49, and the count rises at mode 16 and again at mode 32.
    const Case cases[] = {
        {1024, 0, 13},  {4096, 0, 27},   {8192, 1, 49},   {8192, 15, 49}, {8192, 16, 57},
        {8192, 32, 73}, {4095, 0, 23},   {0, 0, 9},       {16384, 0, 81}, {32768, 2, 100},
        {65536, 0, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BestBlockEntryCount(c.blocks, c.halfPageMode), c.count) << c.blocks << " blocks, mode " << c.halfPageMode;
}

TEST(BestBlockList, GetBestBlockTakesTheFirstFreeEntryInListOrder)
{
    struct Case {
        const char* name;
        SortingState sorting;
        uint16_t expected;
        // A value of kBestBlockEntries means that no entry may change, since the loop below never
        // reaches that index.
        std::size_t markedEntry;  // the entry that becomes used
    };
    Case cases[] = {
        {"first entry", WithList({{0x0100, 0, 0}, {0x0200, 0, 0}}), 0x0100, 0},
        {"skips used", WithList({{0x0100, 0, 1}, {0x0200, 5, 0}}), 0x0200, 1},
        {"skips empty", WithList({{kNoBlock, 255, 0}, {0x0300, 3, 0}}), 0x0300, 1},
        {"list order, not error order", WithList({{0x0400, 8, 0}, {0x0500, 1, 0}}), 0x0400, 0},
        {"block 0 is a block", WithList({{0x0000, 2, 0}}), 0x0000, 0},
        {"all used", WithList({{0x0100, 0, 1}, {0x0200, 0, 1}}), kNoBlock, kBestBlockEntries},
        {"empty list", SortingState{}, kNoBlock, kBestBlockEntries},
    };
    test::SimDrive sim("samsung-slc-1g");
    auto drive = sim.MakeDrive();
    for (Case& c : cases) {
        // The copy lets the loop compare the Used mark of each entry, so a call that marks a
        // second one is caught as well.
        const SortingState before = c.sorting;
        EXPECT_EQ(GetBestBlock(*drive, c.sorting), c.expected) << c.name;
        for (std::size_t i = 0; i < kBestBlockEntries; ++i)
            EXPECT_EQ(c.sorting.BestBlocks.Entries[i].Used, i == c.markedEntry ? 1 : before.BestBlocks.Entries[i].Used)
                << c.name << " entry " << i;
    }
    // Taking again moves on.
    SortingState sorting = WithList({{0x0100, 0, 0}, {0x0200, 0, 0}});
    EXPECT_EQ(GetBestBlock(*drive, sorting), 0x0100);
    EXPECT_EQ(GetBestBlock(*drive, sorting), 0x0200);
    EXPECT_EQ(GetBestBlock(*drive, sorting), kNoBlock);
}

TEST(BestBlockList, GetBestBlockLogsAtDetailLevel)
{
    test::SimDrive sim("samsung-slc-1g");
    sim.context.DetailLogLevel = 1;
    auto drive = sim.MakeDrive();
    // Clearing the log after the drive is made leaves just the lines of the calls under test. When
    // nothing is free, the line shows FFFF, which is kNoBlock.
    sim.log.Clear();
    SortingState sorting = WithList({{0x0ABC, 0, 0}});
    GetBestBlock(*drive, sorting);
    GetBestBlock(*drive, sorting);
    EXPECT_EQ(sim.log.Text(), "      Get Best Block(0ABC)\r\n      Get Best Block(FFFF)\r\n");
}

TEST(BestBlockList, ShowBestBlocksReservesEveryListedBlockAndFillsTheFreeCopies)
{
    test::SimDrive sim("samsung-slc-1g");
    sim.context.DetailLogLevel = 1;
    auto drive = sim.MakeDrive();
    sim.log.Clear();
    SortingState sorting = WithList({{0x0010, 0, 0}, {0x0011, 2, 1}, {kNoBlock, 255, 0}, {0x0020, 1, 0}});
    BlockMap map{};
    // All blocks start out usable, so those found reserved below were reserved by ShowBestBlocks.
    // It reserves used entries too, as block 0x11 shows.
    MarkAllUsable(map);
    ShowBestBlocks(*drive, sorting, map);

    for (uint32_t b : {0x10u, 0x11u, 0x20u})
        EXPECT_FALSE(BlockUsable(map, b)) << b;
    EXPECT_TRUE(BlockUsable(map, 0x12));
    const auto& e = sorting.BestBlocks.Entries;
    EXPECT_EQ(e[0].FreeCopy, 0x0010);
    EXPECT_EQ(e[1].FreeCopy, kNoBlock);  // used
    EXPECT_EQ(e[2].FreeCopy, kNoBlock);  // empty
    EXPECT_EQ(e[3].FreeCopy, 0x0020);
    EXPECT_EQ(sorting.BestBlocks.FreeCount, 2);
    // Each listed block shows its error count and then O if free or X if used. The empty third
    // entry is left out.
    EXPECT_EQ(sim.log.Text(), "   Best Block:0010(0-O),0011(2-X),0020(1-O),\r\n");
}

TEST(BestBlockList, TheLastResortTakesFreeEntriesFromTheEndAndNeverOneTakenSince)
{
    test::SimDrive sim("samsung-slc-1g");
    auto drive = sim.MakeDrive();
    SortingState sorting = WithList({{0x0010, 0, 0}, {0x0011, 0, 1}, {0x0012, 0, 0}, {0x0013, 0, 0}});
    BlockMap map{};
    // This call has to come first, because TakeLastFreeBestBlock works from the free copies made
    // here.
    ShowBestBlocks(*drive, sorting, map);
    // The front taker takes 0x10 after the free copies were made: its copy is stale.
    EXPECT_EQ(GetBestBlock(*drive, sorting), 0x0010);

    EXPECT_EQ(TakeLastFreeBestBlock(*drive, sorting), 0x0013);
    EXPECT_EQ(TakeLastFreeBestBlock(*drive, sorting), 0x0012);
    EXPECT_EQ(TakeLastFreeBestBlock(*drive, sorting), kNoBlock) << "0x10 and 0x11 are taken";
    // Taking from the end sets the same Used mark that GetBestBlock looks at. So neither way hands
    // out a block that the other has already taken.
    EXPECT_EQ(sorting.BestBlocks.Entries[3].Used, 1);
    EXPECT_EQ(GetBestBlock(*drive, sorting), kNoBlock);
}

TEST(BestBlockList, DroppingABlockEmptiesEveryEntryNamingIt)
{
    test::SimDrive sim("samsung-slc-1g");
    auto drive = sim.MakeDrive();
    SortingState sorting = WithList({{0x0010, 0, 0}, {0x0020, 0, 0}, {0x0010, 4, 0}});
    BlockMap map{};
    // All three entries are free at this point. Dropping 0x10 clears two of them, and the free
    // count has to fall by both, to 1.
    ShowBestBlocks(*drive, sorting, map);
    DropBestBlock(sorting.BestBlocks, 0x0010);
    EXPECT_EQ(sorting.BestBlocks.Entries[0].Block, kNoBlock);
    EXPECT_EQ(sorting.BestBlocks.Entries[2].Block, kNoBlock);
    EXPECT_EQ(sorting.BestBlocks.FreeCount, 1);
    EXPECT_EQ(TakeLastFreeBestBlock(*drive, sorting), 0x0020);
    EXPECT_EQ(TakeLastFreeBestBlock(*drive, sorting), kNoBlock);
}

// A flash whose odd pages read two errors per pass and whose even pages read none:
// the block test's sum (two passes) is 4 on odd pages.
void OddPagesReadTwo(sim::SimDiskModel& m)
{
    // The clean flash comes first, and the weak odd pages are then set on top of it as the one
    // source of errors.
    test::CleanFlash(m);
    m.errors.weakPages = sim::WeakPages::Odd;
    m.errors.weakExtra = 2;
}

TEST(BlockPageTest, ReportsTheWorstPageOnlyAboveTheThreshold)
{
    struct Case {
        const char* model;
        int ecc;
        uint32_t halfPageMode;
        uint32_t block;
        uint32_t result;
        uint32_t worstPage;
    };
    // A result of 4 needs a sum above the threshold, not equal to it: index 4 gives 3 and reports
    // 4, while index 5 gives 4 and reports 0. The worst page is filled in either way, which is why
    // page 1 is still expected with a result of 0.
    const Case cases[] = {
        // Threshold = SortingECCIndex - 1, at least 2.
        {"samsung-mlc-1g", 0, 0, 5, 4, 1},
        {"samsung-mlc-1g", 2, 0, 5, 4, 1},
        {"samsung-mlc-1g", 3, 0, 5, 4, 1},
        {"samsung-mlc-1g", 4, 0, 5, 4, 1},
        {"samsung-mlc-1g", 5, 0, 5, 0, 1},
        {"samsung-mlc-1g", 8, 0, 5, 0, 1},
        // In a reduced page mode only the listed (even) pages are tested.
        {"samsung-mlc-1g", 2, 1, 5, 0, 0},
        // 0xA4/0xA5 run their own program; a block of the second chip enable.
        {"samsung-slc-2g-2ce", 2, 0, 8192 + 17, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " ecc " + std::to_string(c.ecc) + " block " + std::to_string(c.block));
        test::SimDrive sim(c.model, OddPagesReadTwo);
        auto drive = sim.MakeDrive();
        SortingState sorting;
        sorting.SortingECCIndex = c.ecc;
        sorting.HalfPageMode = c.halfPageMode;
        std::vector<uint8_t> evenPages;
        // The list runs from page 0 to page 126, so each number fits in one byte.
        for (uint8_t p = 0; p < 64; ++p)
            evenPages.push_back(static_cast<uint8_t>(2 * p));
        // No case expects 99, so a call that leaves the worst page unset fails.
        uint32_t worst = 99;
        // In a reduced page mode the count is that of the listed pages; otherwise it is the whole
        // block.
        const uint32_t pages = c.halfPageMode != 0 ? 64 : drive->Flash.PagesPerBlock;
        EXPECT_EQ(TestBlockPages(*drive, sorting, static_cast<uint16_t>(c.block), evenPages, worst, pages), c.result)
            << sim.log.Text();
        EXPECT_EQ(worst, c.worstPage);
        EXPECT_FALSE(sim.HoldsData(c.block)) << "the program leaves the block erased";
    }
}

// Without best blocks (a "Last MP setting" production) the allocation takes each
// reserved block from at most 16 candidates that pass the block test on every page:
// on a normal-grade flash most blocks pass it.
TEST(BlockPageTest, MostBlocksOfANormalGradeMlcFlashPassOnFullPages)
{
    for (const char* model : {"samsung-mlc-1g", "hynix-mlc-1g", "toshiba-mlc-abl-2g", "samsung-mlc-4k-2g"}) {
        SCOPED_TRACE(model);
        test::SimDrive sim(model);
        auto drive = sim.MakeDrive();
        SortingState sorting;
        // Index 2 gives the lowest threshold, 2, so this is the strictest setting of the block
        // test.
        sorting.SortingECCIndex = 2;
        uint32_t passed = 0;
        for (uint16_t block = 1; block <= 32; ++block) {
            uint32_t worst = 0;
            // A block passes when the result is 0, meaning that no page went above the threshold.
            // The empty page list goes with a count of all pages in the block. Passing 16 of 32
            // blocks means that at least half are usable.
            passed += TestBlockPages(*drive, sorting, block, {}, worst, drive->Flash.PagesPerBlock) == 0 ? 1 : 0;
        }
        EXPECT_GE(passed, 16u);
    }
}

TEST(BlockPageTest, ControllersWithoutTheProgramSendNothing)
{
    test::SimDrive sim("samsung-slc-1g", [](sim::SimDiskModel& m) { m.firmwareByte = 0xA2; });
    auto drive = sim.MakeDrive();
    // The count is taken after the drive is made, so commands sent while making it do not matter.
    const uint64_t before = sim.disk->CommandCount();
    SortingState sorting;
    uint32_t worst = 7;
    // Without the program, the result is 255, which cannot be mistaken for a pass because a pass
    // is 0. The worst page keeps the caller's value, so it must not be read after this result.
    EXPECT_EQ(TestBlockPages(*drive, sorting, 3, EveryPage(), worst, 64), 255u);
    EXPECT_EQ(worst, 7u);
    EXPECT_EQ(sim.disk->CommandCount(), before);
}

} // namespace
} // namespace velmira
