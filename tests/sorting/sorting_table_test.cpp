// The sorting table: how many blocks it takes, the page layout, and on a simulated
// disk the round trip from the conversion's store to the next production's search,
// the old-parameter comparison, a table met out of sequence, and the display of the
// last sorting parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "drive/block_addresses.h"
#include "platform/log_format.h"
#include "sorting/conversion.h"
#include "sorting/old_defect_table.h"
#include "sorting/page_mode.h"
#include "sorting/page_sets.h"
#include "sorting/sorting_run_fixture.h"
#include "sorting/sorting_table.h"
#include "support/sim_drive.h"

namespace velmira {
namespace {

using test::ErrorMap;

// The expected counts are blocks times D over 4096, rounded up, with D being 1 for mode 0, 2 for
// modes 1 and 2, 4 for mode 16 and 8 for mode 32. So 4097 blocks in mode 2 need 8194 / 4096,
// rounded up to 3, while 8192 blocks in mode 1 fill exactly 4.
TEST(SortingTable, BlockCount)
{
    struct Case {
        uint32_t blocks, halfPageMode, tables;
    } cases[] = {
        {4096, 0, 1}, {1000, 0, 1}, {4097, 0, 2}, {4097, 2, 3}, {8192, 0, 2}, {8192, 1, 4}, {4096, 16, 4},
        {32768, 32, 64}, {0, 0, 0},
        // Above the plain "(blocks / 4096) x D + 1": 2048 blocks in eighth pages need
        // four blocks, 5000 half-page blocks three.
        {2048, 32, 4}, {5000, 2, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SortingTableBlockCount(c.blocks, c.halfPageMode), c.tables) << c.blocks << ", mode " << c.halfPageMode;
}

TEST(SortingTable, PageLayout)
{
    std::vector<uint8_t> entries(kTableEntriesPerPage, 0);
    // Two counts share a data byte, the even entry in the high nibble. 20 does not fit in 4 bits
    // and is stored as 15, so entries 0 and 1 make 0x3F, entries 2 and 3 make 0xF0, and entries
    // 4094 and 4095 make 0x07.
    entries[0] = 3, entries[1] = 20, entries[2] = 15, entries[4095] = 7;
    SortingSettings s;
    s.FlashTypeIndex = 2, s.SortingMethodIndex = 9, s.SortingPageMode = 6, s.SortingPatternNumber = 3;
    s.FlashTimingIndex = 4, s.SortingECCIndex = 5;
    const PageImage page = BuildSortingTablePage(entries, s, 0x123, 0x0ABC, 3);
    EXPECT_EQ(page[0], 0x3F);
    EXPECT_EQ(page[1], 0xF0);
    EXPECT_EQ(page[2047], 0x07);
    const uint8_t* spare = page.data() + 2048;
    EXPECT_EQ(std::string(spare, spare + 3), "DEF");
    // Byte 32 packs pattern 3 into the high nibble and timing 4 into the low one. Byte 34 takes
    // only the low byte of page number 0x123, bytes 48 and 49 hold block 0x0ABC with the low byte
    // first, and byte 50 is the number of table blocks.
    const std::pair<std::size_t, uint8_t> fields[] = {{16, 2},  {17, 9},    {18, 6},    {32, 0x34},
                                                       {33, 5}, {34, 0x23}, {48, 0xBC}, {49, 0x0A}, {50, 3}};
    for (auto [at, value] : fields)
        EXPECT_EQ(spare[at], value) << "spare byte " << at;
    // The bytes are unsigned, so this sum is 0 only when each spare byte outside the marker and
    // the listed fields is 0. The high byte of 0x123 must therefore appear nowhere.
    std::size_t others = 0;
    for (std::size_t i = 0; i < 512; ++i)
        others += (i < 3 || std::any_of(std::begin(fields), std::end(fields), [&](auto f) { return f.first == i; }))
                      ? 0
                      : spare[i];
    EXPECT_EQ(others, 0u);

    std::array<uint8_t, kTableEntriesPerPage> back{};
    UnpackSortingTablePage(std::span<const uint8_t, 2048>(page.data(), 2048), back);
    EXPECT_EQ(back[0], 3);
    EXPECT_EQ(back[1], 15);
    EXPECT_EQ(back[4095], 7);
}

// A sorted production on a simulated disk of 4096 blocks of 128 pages (no errors of
// its own), and the next production's search.
class SortingTableOnDisk : public ::testing::Test {
protected:
    static constexpr uint32_t kBlocks = 4096;
    static constexpr uint32_t kPages = 128;

    SortingTableOnDisk() : sim_("samsung-mlc-1g", test::CleanFlash), drive_(sim_.MakeDrive()) {}

    // SortingTestsRun starts at 1, meaning the sorting is still to be done. A search that accepts
    // the stored table sets it to 0, which is how the tests below tell reuse from a fresh sort.
    SortingRun Run(test::RunRecords& records, const SortingSettings& settings)
    {
        records.Sorting.SortingECCIndex = settings.SortingECCIndex;
        records.Sorting.SortingTestsRun = 1;
        return SortingRun{*drive_, records.Maps, records.Sorting, records.System, settings};
    }

    // Stores `map` as a table of the run's page mode, on best blocks in `order`.
    void Store(const SortingSettings& settings, uint32_t halfPageMode, std::vector<uint8_t>& map,
               const std::vector<uint16_t>& order)
    {
        // The store gets records of its own, so a later search with new records can learn of the
        // table only from the simulated disk.
        auto records = std::make_unique<test::RunRecords>();
        SortingRun run = Run(*records, settings);
        run.Sorting.HalfPageMode = halfPageMode;
        for (std::size_t i = 0; i < order.size(); ++i)
            run.Sorting.BestBlocks.Entries[i] = BestBlockEntry{order[i], 0, 0, kNoBlock};
        StoreSortingTable(run, kBlocks, map, EveryPage());
        stored_ = run.System.TableBlocks;
    }

    static SortingSettings Settings(int method, int timing, int pattern)
    {
        SortingSettings s;
        s.FlashTypeIndex = 2;
        s.SortingMethodIndex = method;
        s.FlashTimingIndex = timing;
        s.SortingPatternNumber = pattern;
        s.UseOldTable = 1;
        return s;
    }

    // drive_ is made from sim_, so sim_ has to be declared first: members are constructed in this
    // order and destroyed in the reverse one.
    test::SimDrive sim_;
    std::unique_ptr<CDrive> drive_;
    std::array<uint16_t, kTableBlockEntries> stored_{};
};

// The stored run is 9,1,1. It serves a run whose method and pattern are not higher and whose
// timing index is not lower, so timing counts the other way: 7,2,0 is lighter, but 9,0,1 is
// heavier because of its timing 0.
TEST_F(SortingTableOnDisk, ASecondProductionLoadsTheTableWhenTheStoredRunWasAtLeastAsThorough)
{
    ErrorMap sorted(kBlocks, kPages);
    sorted.Set(5, 17, 6).Set(300, 0, 40).Set(4095, 127, 3);
    // 4096 blocks of 128 pages at 4 bits each are 262144 bytes, or 128 pages of 2048 bytes. The
    // table thus fills one block, and the second best block offered stays out of it.
    Store(Settings(9, 1, 1), 0, sorted.Bytes(), {0x0100, 0x0200});
    ASSERT_EQ(stored_[0], 0x0100);
    EXPECT_EQ(stored_[1], kNoBlock);
    const std::vector<uint8_t> page0 = sim_.Page(0x0100, 0);
    EXPECT_EQ(std::string(page0.begin() + 2048, page0.begin() + 2051), "DEF");

    struct Case {
        int method, timing, pattern;
        bool reused;
    } cases[] = {
        {9, 1, 1, true}, {7, 2, 0, true}, {1, 4, 0, true},  // the same or lighter
        {10, 1, 1, false}, {9, 0, 1, false}, {9, 1, 2, false},  // heavier: sorted again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.method << "," << c.timing << "," << c.pattern);
        sim_.log.Clear();
        auto records = std::make_unique<test::RunRecords>();
        SortingRun run = Run(*records, Settings(c.method, c.timing, c.pattern));
        // A search takes the table's bad blocks off GoodBlocks, three here, and the cases share
        // one drive. Without this reset the second case would end at kBlocks - 6.
        drive_->Flash.GoodBlocks = kBlocks;
        std::vector<uint8_t> map(std::size_t{kBlocks} * kPages, 0);
        // The result is 1 in all six cases, so it does not say whether the table is reused;
        // SortingTestsRun does. The bad blocks are counted and the map is filled even when the
        // disk has to be sorted again.
        EXPECT_EQ(SearchOldDefectTable(run, map), 1);
        const std::string& log = sim_.log.Text();
        // 17 is 0x11, the byte with pattern 1 in its high nibble and timing 1 in its low one.
        EXPECT_NE(log.find("      >>> Block-0100,P0: 2,9,0,17,2,0 <<<\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("      <0005:17 ,e06>,<012C:0  ,e15>,<0FFF:127,e03>,\r\n"), std::string::npos) << log;
        EXPECT_EQ(drive_->Flash.GoodBlocks, kBlocks - 3);
        EXPECT_NE(log.find(StrPrintf("      >>> Table Index(9,1,1) - Current(%d,%d,%d) <<<\r\n", c.method, c.timing,
                                     c.pattern)),
                  std::string::npos);
        EXPECT_EQ(run.Sorting.SortingTestsRun, c.reused ? 0u : 1u);
        EXPECT_EQ(log.find("Great !!! No need to re-sort") != std::string::npos, c.reused);
        if (c.reused) {
            EXPECT_NE(log.find(StrPrintf("   ====================================\r\n"
                                         "   Great !!! No need to re-sort (9,%d)\r\n"
                                         "      Old Sorting Parameter = 9,1,1\r\n"
                                         "   ====================================\r\n",
                                         c.method)),
                      std::string::npos)
                << log;
        }
        // The map holds the stored counts (4 bits each) and the table block is known.
        EXPECT_EQ(map[5 * kPages + 17], 6);
        EXPECT_EQ(map[300 * kPages], 15);
        EXPECT_EQ(run.System.TableBlocks[0], 0x0100);
    }
}

TEST_F(SortingTableOnDisk, ATableWrittenOutOfSequenceIsReportedCorrupt)
{
    // A two-block full-page table (as for 8192 blocks) whose second block lies below
    // its first, as a station that wrote the blocks in best-block order left it.
    const SortingSettings settings = Settings(9, 1, 1);
    // Block 0x0300 gets page numbers 0 to 127 and block 0x0200 gets 128 to 255. A search going up
    // through the blocks meets 0x0200 first, expects page number 0 and finds 128, as the log line
    // reports.
    for (auto [block, k] : {std::pair<uint16_t, uint32_t>{0x0300, 0}, {0x0200, 1}}) {
        drive_->EraseBlock(BlockSectorAddress(*drive_, block));
        for (uint32_t i = 0; i < kPages; ++i) {
            const PageImage page = BuildSortingTablePage({}, settings, k * kPages + i, block, 2);
            drive_->WriteSectors(PageSectorAddress(*drive_, block, i), 4, page, true);
        }
    }
    auto records = std::make_unique<test::RunRecords>();
    SortingRun run = Run(*records, settings);
    std::vector<uint8_t> map(std::size_t{kBlocks} * kPages, 0);
    sim_.log.Clear();
    // A corrupt table gives 0, unlike a missing one, which gives 1. The stored 9,1,1 would match
    // this run, yet it must not be used.
    EXPECT_EQ(SearchOldDefectTable(run, map), 0);
    EXPECT_NE(sim_.log.Text().find("      ### Err: old defect table was corrupt (0200:0)-0,128\r\n"),
              std::string::npos)
        << sim_.log.Text();
    EXPECT_EQ(run.Sorting.SortingTestsRun, 1u) << "the disk is sorted afresh";
    EXPECT_EQ(sim_.log.Text().find("Great !!!"), std::string::npos);
}

TEST_F(SortingTableOnDisk, BestBlocksInAnyOrderGiveATableInSequence)
{
    ErrorMap sorted(kBlocks, kPages);
    sorted.Set(4000, 3, 9);
    // An eighth-page table of eight blocks, the best blocks not in block order.
    const std::vector<uint16_t> order = {0x0900, 0x0200, 0x0400, 0x0300, 0x0600, 0x0800, 0x0700, 0x0500};
    Store(Settings(12, 0, 7), 32, sorted.Bytes(), order);

    auto records = std::make_unique<test::RunRecords>();
    // This run is not told of HalfPageMode 32, which was set only on the records inside Store. The
    // stored 12,0,7 is more thorough than 9,1,1 in all three values, so the table is accepted.
    SortingRun run = Run(*records, Settings(9, 1, 1));
    std::vector<uint8_t> map(std::size_t{kBlocks} * kPages, 0);
    EXPECT_EQ(SearchOldDefectTable(run, map), 1);
    EXPECT_EQ(run.Sorting.SortingTestsRun, 0u);
    EXPECT_EQ(map[4000 * kPages + 3], 9);
    // The blocks come back as 0x0200, 0x0300 and so on to 0x0900, whatever the best-block order
    // was. The store has to place the table in ascending blocks, because a search reading upwards
    // must meet the page numbers in sequence.
    for (std::size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(run.System.TableBlocks[k], 0x0200 + 0x100 * k);
}

// Method 13 reserves no best blocks for the allocation, but its table needs blocks:
// the conversion chooses them, stores the table on them and then lets the rest go; the
// table covers the selected pages only.
TEST_F(SortingTableOnDisk, APageByPageConversionStoresItsTableForTheNextProduction)
{
    ErrorMap sorted(kBlocks, kPages);
    sorted.Set(7, 2, 9).Set(7, 3, 9);  // bad on an even page
    // The selection is the 64 pages 0, 2, 4 up to 126. Page 3 of block 7 is also bad in the map
    // but is not selected, so its 9 must not reach the table.
    const PageListArray even = PageListOf(EvenPageSet(kPages), {});
    auto records = std::make_unique<test::RunRecords>();
    SortingRun run = Run(*records, Settings(13, 0, 0));
    MarkAllUsable(run.Maps.GoodBlockMap);
    EXPECT_EQ(ConvertSelectedPages(run, kBlocks, sorted.Bytes(), 64, even), 1);
    const std::string log = sim_.log.Text();
    EXPECT_EQ(log.find("not enought MEMORY"), std::string::npos) << log;
    EXPECT_NE(log.find("   Store SORTING table ... 2 blocks\r\n"), std::string::npos) << log;
    const uint16_t first = run.System.TableBlocks[0], second = run.System.TableBlocks[1];
    ASSERT_NE(first, kNoBlock);
    ASSERT_NE(second, kNoBlock);
    // Both table blocks leave the good blocks; left in, they could be handed out for data and the
    // table lost. Block 7 goes because of its errors on page 2. These three are the ones missing
    // from the count below, 4096 - 3 = 4093.
    EXPECT_FALSE(BlockUsable(run.Maps.GoodBlockMap, first));
    EXPECT_FALSE(BlockUsable(run.Maps.GoodBlockMap, second));
    EXPECT_FALSE(BlockUsable(run.Maps.GoodBlockMap, 7));
    for (const BestBlockEntry& entry : run.Sorting.BestBlocks.Entries)
        EXPECT_EQ(entry.Block, kNoBlock) << "no best blocks are left for the allocation";
    uint32_t usable = 0;
    for (uint32_t b = 0; b < kBlocks; ++b)
        usable += BlockUsable(run.Maps.GoodBlockMap, b) ? 1 : 0;
    EXPECT_EQ(usable, kBlocks - 3) << "the best blocks the table left are good blocks again";

    sim_.log.Clear();
    auto next = std::make_unique<test::RunRecords>();
    SortingRun again = Run(*next, Settings(13, 0, 0));
    std::vector<uint8_t> map(std::size_t{kBlocks} * kPages, 0);
    EXPECT_EQ(SearchOldDefectTable(again, map), 1);
    EXPECT_NE(sim_.log.Text().find("   Great !!! No need to re-sort (13,13)\r\n"), std::string::npos)
        << sim_.log.Text();
    EXPECT_EQ(map[7 * kPages + 2], 9);
    // The pages the selection left out were never tested: the table has them unreadable,
    // so a lighter method that loads it cannot take them for good pages.
    EXPECT_EQ(map[7 * kPages + 3], 15);
    EXPECT_EQ(map[100 * kPages + 0], 0);
    EXPECT_EQ(map[100 * kPages + 1], 15);
    EXPECT_EQ(map[4095 * kPages + 127], 15);
}

// With an empty map the search notes the table's blocks and parameters in the records but makes no
// comparison, so no Table Index line is logged.
TEST_F(SortingTableOnDisk, WithoutAMapOnlyTheBlocksAndParametersAreRead)
{
    ErrorMap sorted(kBlocks, kPages);
    Store(Settings(5, 3, 2), 0, sorted.Bytes(), {0x0777});
    auto records = std::make_unique<test::RunRecords>();
    EXPECT_EQ(SearchOldDefectTable(*drive_, records->Sorting, records->System, SortingSettings{}, {}), 1);
    EXPECT_EQ(records->System.TableBlocks[0], 0x0777);
    EXPECT_EQ(records->Sorting.OldTable.Method, 5);
    EXPECT_EQ(records->Sorting.OldTable.Timing, 3);
    EXPECT_EQ(records->Sorting.OldTable.Pattern, 2);
    EXPECT_EQ(sim_.log.Text().find("Table Index"), std::string::npos);
}

// Even 1,4,0, light enough to accept the 9,1,1 table of an earlier test, keeps SortingTestsRun at
// 1 when the disk has no table. The result is still 1, as finding none is not an error.
TEST_F(SortingTableOnDisk, NoTableMeansNoMatch)
{
    auto records = std::make_unique<test::RunRecords>();
    SortingRun run = Run(*records, Settings(1, 4, 0));
    std::vector<uint8_t> map(std::size_t{kBlocks} * kPages, 0);
    EXPECT_EQ(SearchOldDefectTable(run, map), 1);
    EXPECT_NE(sim_.log.Text().find("      *** No table found ***\r\n"), std::string::npos);
    EXPECT_EQ(run.Sorting.SortingTestsRun, 1u);
    EXPECT_EQ(run.System.TableBlocks[0], kNoBlock);
}

// The whole log is compared, so each line break counts. The display turns indices into words:
// method index 9 is the one named 7-Normal Test(111), timing index 2 shows as 50ns, and pattern
// index 1 is shown counted from 1, as 2.
TEST_F(SortingTableOnDisk, TheLastSortingParametersAreShown)
{
    sim_.log.Clear();
    ShowLastSortingParameters(*drive_);
    EXPECT_EQ(sim_.log.Text(), "\r\n\r\n   Searching OLD defect table ... ...\r\n"
                               "   #######################\r\n"
                               "    No Defect Table found \r\n"
                               "   #######################\r\n");

    ErrorMap sorted(kBlocks, kPages);
    Store(Settings(9, 2, 1), 0, sorted.Bytes(), {0x0123});
    sim_.log.Clear();
    ShowLastSortingParameters(*drive_);
    EXPECT_EQ(sim_.log.Text(), "\r\n\r\n   Searching OLD defect table ... ...\r\n"
                               "   Velmira Defect Table found:\r\n\r\n"
                               "   Last Sorting Parameters:\r\n"
                               "   ---------------------------------\r\n"
                               "   Method = 7-Normal Test(111)\r\n"
                               "   Timing = 50ns\r\n"
                               "   Pattern Number = 2\r\n"
                               "   ---------------------------------\r\n");
}

} // namespace
} // namespace velmira
