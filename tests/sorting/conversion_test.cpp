// The conversion of a page error map into the good-block map: which blocks are bad on
// the pages of the page mode, their log lines, "Keep Flash Defect", a stop, and the
// page-by-page method's page mode.

#include <gtest/gtest.h>

#include <string>

#include "sorting/conversion.h"
#include "sorting/page_sets.h"
#include "sorting/sorting_run_fixture.h"

namespace velmira {
namespace {

using test::ErrorMap;
using test::OfflineRun;

constexpr uint32_t kPages = 64;

// The "Sorting result" line of the log.
std::string SortingResult(const std::string& log)
{
    const std::size_t at = log.find("   Sorting result");
    return at == std::string::npos ? std::string() : log.substr(at, log.find("\r\n", at) + 2 - at);
}

TEST(ConvertToGoodBlockMap, JudgesTheModesPagesAndLogsTheWorstPage)
{
    // Block 3: 4 errors on page 5, 7 on pages 9 and 10 (page 9 is named). Block 6: bad
    // on odd page 7 only. Block 8: 2 errors (the ECC level) on every page.
    ErrorMap map(10, kPages);
    map.Set(3, 5, 4).Set(3, 9, 7).Set(3, 10, 7).Set(6, 7, 3);
    for (uint32_t p = 0; p < kPages; ++p)
        map.Set(8, p, 2);
    struct Case {
        const char* name;
        uint32_t halfPageMode;
        PageListArray list;
        const char* badLines;
        uint32_t good;
    } cases[] = {
        {"full pages", 0, EveryPage(), "    (0003:09-07),(0006:07-03),", 8},
        // Even pages: page 10 is the first even page with 7; block 6 is good.
        {"even pages", 2, PageListOf(EvenPageSet(kPages), {}), "    (0003:0A-07),", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineRun r(10, kPages);
        r.drive->Flash.GoodBlocks = 7;  // shown as the count before the conversion
        SortingRun run = r.Run();
        run.Sorting.HalfPageMode = c.halfPageMode;
        EXPECT_EQ(ConvertToGoodBlockMap(run, 10, map.Bytes(), c.list), 1);
        EXPECT_NE(r.log.Text().find("   Total Block=0x000A, Total Checking Block=7\r\n"), std::string::npos);
        EXPECT_NE(r.log.Text().find(std::string(c.badLines) + "\r\n   Sorting result: "), std::string::npos)
            << r.log.Text();
        EXPECT_EQ(r.drive->Flash.GoodBlocks, c.good);
        EXPECT_FALSE(BlockUsable(run.Maps.GoodBlockMap, 3));
        EXPECT_TRUE(BlockUsable(run.Maps.GoodBlockMap, 8));
        EXPECT_EQ(BlockUsable(run.Maps.GoodBlockMap, 6), c.halfPageMode != 0);
    }
}

TEST(ConvertToGoodBlockMap, BadBlocksAreLoggedEightToALine)
{
    ErrorMap map(20, kPages);
    map.SetRange(0, 9, 0, 5);
    OfflineRun r(20, kPages);
    SortingRun run = r.Run();
    ConvertToGoodBlockMap(run, 20, map.Bytes(), EveryPage());
    EXPECT_NE(r.log.Text().find("    (0000:00-05),(0001:00-05),(0002:00-05),(0003:00-05),(0004:00-05),"
                                "(0005:00-05),(0006:00-05),(0007:00-05),\r\n    (0008:00-05),\r\n"
                                "   Sorting result: 11/20, 9 bad\r\n"),
              std::string::npos)
        << r.log.Text();
}

TEST(ConvertToGoodBlockMap, KeepFlashDefectKeepsLoadedBadBlocksWithoutLoggingThem)
{
    ErrorMap map(10, kPages);
    map.Set(4, 0, 9);
    SortingSettings settings;
    settings.UseOldTable = 1;
    OfflineRun r(10, kPages, settings);
    SortingRun run = r.Run();
    MarkAllUsable(run.Maps.GoodBlockMap);
    MarkBlockBad(run.Maps.GoodBlockMap, 2);  // bad in the loaded defect table
    ConvertToGoodBlockMap(run, 10, map.Bytes(), EveryPage());
    EXPECT_FALSE(BlockUsable(run.Maps.GoodBlockMap, 2));
    EXPECT_FALSE(BlockUsable(run.Maps.GoodBlockMap, 4));
    EXPECT_EQ(SortingResult(r.log.Text()), "   Sorting result: 8/10, 1 bad\r\n") << r.log.Text();
    EXPECT_EQ(r.log.Text().find("(0002:"), std::string::npos);
}

TEST(ConvertToGoodBlockMap, AStopEndsWithCode5AndStoresNothing)
{
    ErrorMap map(10, kPages);
    OfflineRun r(10, kPages);
    r.stop = true;
    SortingRun run = r.Run();
    EXPECT_EQ(ConvertToGoodBlockMap(run, 10, map.Bytes(), EveryPage()), 0);
    EXPECT_EQ(r.drive->ErrorCode, kResultUserBreak);
    EXPECT_EQ(r.log.Text().find("Sorting result"), std::string::npos);
    EXPECT_EQ(r.log.Text().find("Store SORTING table"), std::string::npos);
}

TEST(ConvertSelectedPages, PageModeFollowsTheSelectedCount)
{
    struct Case {
        uint32_t count, mode, usable;
    } cases[] = {{128, 0, 128}, {64, 5, 64}, {63, 16, 32}, {32, 16, 32}, {16, 32, 16}, {15, 0, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ErrorMap map(4, 128);
        OfflineRun r(4, 128);
        SortingRun run = r.Run();
        run.Sorting.BestBlocks.Entries[0].Block = 9;
        EXPECT_EQ(ConvertSelectedPages(run, 4, map.Bytes(), c.count, EveryPage()), 1);
        EXPECT_EQ(run.Sorting.HalfPageMode, c.mode);
        EXPECT_NE(r.log.Text().find("   Total Block=0x0004, Selected Pages=" + std::to_string(c.usable) + "\r\n"),
                  std::string::npos);
        // 4 good blocks are never more than 100 blocks' worth: no table.
        EXPECT_EQ(r.log.Text().find("Store SORTING table"), std::string::npos);
        EXPECT_EQ(run.Sorting.BestBlocks.Entries[0].Block, kNoBlock) << "no best blocks kept";
    }
}

TEST(ConvertSelectedPages, EveryBadBlockIsLoggedIncludingThoseBadBefore)
{
    ErrorMap map(300, 64);
    map.Set(7, 40, 6);  // outside the 32 pages judged
    map.Set(9, 3, 6);
    SortingSettings settings;
    settings.UseOldTable = 1;
    OfflineRun r(300, 64, settings);
    SortingRun run = r.Run();
    MarkAllUsable(run.Maps.GoodBlockMap);
    MarkBlockBad(run.Maps.GoodBlockMap, 2);
    EXPECT_EQ(ConvertSelectedPages(run, 300, map.Bytes(), 32, EveryPage()), 1);
    EXPECT_NE(r.log.Text().find("    (0002:00-00),(0009:03-06),\r\n   Sorting result: 298/300, 2 bad\r\n"),
              std::string::npos)
        << r.log.Text();
    // 32 x 298 / 64 = 149 blocks' worth: the table is stored (no best blocks: refused).
    EXPECT_NE(r.log.Text().find("   Store SORTING table ... 1 blocks\r\n"), std::string::npos);
}

} // namespace
} // namespace velmira
