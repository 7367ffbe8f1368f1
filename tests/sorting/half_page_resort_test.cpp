// The page-by-page re-sort on simulated flashes: its decisions by the number of pages
// found (too few, all, a half, an eighth), the tests it runs on them and the page mode
// it leaves; and the half-page re-sort of the first result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/half_page_layouts.h"
#include "platform/log_format.h"
#include "sorting/half_page_sorting.h"
#include "support/sim_drive.h"
#include "sorting_run_fixture.h"

namespace velmira {
namespace {

constexpr uint16_t kTestBlocks = 200;

// Every `step`-th page usable: 8 gives 16 pages, 9 gives 15.
std::string EveryNth(int step)
{
    std::string mask(128, 'X');
    for (int p = 0; p < 128; p += step)
        mask[p] = '.';
    return mask;
}

struct Outcome {
    int result = 0;
    uint32_t count = 0;
    uint32_t mode = 0;
    PageListArray list{};
    std::string log;
    std::vector<uint8_t> map;
};

// `loaded`: the map as the old-table search loaded it from the page-by-page method's own
// table (the sorting's tests are then not run); otherwise 9 everywhere, for the tests to
// replace.
Outcome ReSort(const std::string& layout, bool reSort, const std::vector<uint8_t>* loaded = nullptr)
{
    test::SimDrive sim("samsung-mlc-1g", [&](sim::SimDiskModel& m) {
        test::CleanFlash(m);
        m.disturb.layout = layout;
    });
    auto drive = sim.MakeDrive();
    drive->Flash.BlocksPerCE[0] = kTestBlocks;
    test::RunRecords records;
    records.Sorting.HalfPageMode = 77;
    records.Sorting.SortingTestsRun = loaded ? 0 : 1;
    if (loaded)
        records.Sorting.PageErrorMap = *loaded;
    else
        records.Sorting.PageErrorMap.assign(std::size_t{kTestBlocks} * 128, 9);
    SortingRun run{*drive, records.Maps, records.Sorting, records.System, SortingSettings{}};
    Outcome o;
    o.count = 5;
    o.result = AutoHpReSorting2(run, reSort, kTestBlocks, records.Sorting.PageErrorMap, o.count);
    o.mode = records.Sorting.HalfPageMode;
    o.list = records.Sorting.TestPageList;
    o.log = sim.log.Text();
    o.map = records.Sorting.PageErrorMap;
    return o;
}

TEST(PageByPageReSort, DecidesByThePagesFound)
{
    const struct {
        const char* what;
        std::string layout;
        bool reSort;
        int result;
        uint32_t count;
        uint32_t mode;
        const char* logged;
    } cases[] = {
        {"method 13, 16 pages: an eighth", EveryNth(8), false, 1, 16, 32, "   ===> Half Page Mode = 32\r\n"},
        {"method 13, 15 pages: full pages", EveryNth(9), false, 1, 128, 0,
         "   ### Usable Page too little (15), change to FULL page ###\r\n"},
        {"method 13, the even layout: a half", std::string(HalfPageMask(0)), false, 1, 64, 5,
         "   ===> Half Page Mode = 5\r\n"},
        {"re-sort, 15 pages: declined", EveryNth(9), true, 0, 15, 77,
         "   ### Usable Page too little (15), Not necessary to Auto HP test ###\r\n"},
        {"re-sort, every page: declined", "none", true, 0, 128, 77,
         "   ### All Pages seems good (128), no need to test again ###\r\n"},
        {"re-sort, the odd layout: a half", std::string(HalfPageMask(1)), true, 1, 64, 5,
         "   *** Sorting Parameters (Page=64,Block=8) ***\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = ReSort(c.layout, c.reSort);
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.count, c.count);
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_NE(o.log.find(c.logged), std::string::npos) << o.log;
        EXPECT_NE(o.log.find("\r\n   ### Auto HP ReSorting Method-2 ###\r\n"), std::string::npos);
        if (c.result == 1) {
            // The tests ran on the clean flash: every block good, the map refilled.
            EXPECT_NE(o.log.find(StrPrintf("\r\n   ===> Find %u Good Blocks\r\n", kTestBlocks)), std::string::npos)
                << o.log;
            EXPECT_NE(o.log.find("\t$$$ Test-3 takes"), std::string::npos);
            EXPECT_NE(o.log.find("   *** Setting ECC=2 ***\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(o.log.find("Test-1 takes"), std::string::npos);
        }
    }
}

TEST(PageByPageReSort, KeepsTheFirstPagesOfTheList)
{
    const Outcome o = ReSort(EveryNth(8), false);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(o.list[i], i * 8) << i;
}

TEST(PageByPageReSort, ALoadedTableOfItsOwnStandsForTheTests)
{
    // The table of an even-layout disk: even pages read 1 (block 7: 9 on page 4), the
    // odd ones, left out by that selection, unreadable.
    std::vector<uint8_t> table(std::size_t{kTestBlocks} * 128);
    for (std::size_t at = 0; at < table.size(); ++at)
        table[at] = at % 2 == 0 ? 1 : 15;
    table[7 * 128 + 4] = 9;
    const Outcome o = ReSort(std::string(HalfPageMask(0)), false, &table);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.mode, 5u);
    EXPECT_EQ(o.log.find("Test-2 takes"), std::string::npos) << o.log;
    EXPECT_EQ(o.map, table) << "the loaded counts are kept";
    EXPECT_NE(o.log.find(StrPrintf("\r\n      0007:04-09,\r\n   ===> Find %u Good Blocks\r\n", kTestBlocks - 1)),
              std::string::npos)
        << o.log;
}

} // namespace
} // namespace velmira
