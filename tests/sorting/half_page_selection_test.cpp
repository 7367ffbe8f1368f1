// Page-by-page selection against simulated flashes that program-disturb in each
// layout: the pages found, the snap to the known layouts, the early end on a flash
// whose every page works, the stop, and the probe write.
#include <gtest/gtest.h>

#include <string>

#include "platform/half_page_layouts.h"
#include "platform/log_format.h"
#include "sorting/hp_probe.h"
#include "sorting/page_by_page.h"
#include "support/sim_drive.h"
#include "sorting_run_fixture.h"

namespace velmira {
namespace {

// 200 blocks of the 1 GB MLC chip: sample blocks 0 and 131.
constexpr uint16_t kTestBlocks = 200;

struct Selection {
    uint32_t result = 0;
    uint32_t count = 0;
    PageListArray list{};
    std::string log;
    uint8_t errorCode = 0;
};

Selection Select(const std::string& layout, bool stop = false, int detail = 0)
{
    test::SimDrive sim("samsung-mlc-1g", [&](sim::SimDiskModel& m) {
        test::CleanFlash(m);
        m.disturb.layout = layout;
    });
    sim.context.DetailLogLevel = detail;
    auto drive = sim.MakeDrive();
    drive->Flash.BlocksPerCE[0] = kTestBlocks;
    sim.stop = stop;
    test::RunRecords records;
    SortingRun run{*drive, records.Maps, records.Sorting, records.System, SortingSettings{}};
    Selection s;
    s.list.fill(0xEE);
    s.result = AutoSelectTestPages(run, s.count, s.list);
    s.log = sim.log.Text();
    s.errorCode = drive->ErrorCode;
    return s;
}

std::string MaskOfList(const Selection& s)
{
    std::string mask(128, 'X');
    for (uint32_t i = 0; i < s.count; ++i)
        mask[s.list[i]] = '.';
    return mask;
}

TEST(PageByPageSelection, FindsTheLayoutOfEveryModel)
{
    std::string quarter(128, 'X');
    for (int p = 0; p < 128; p += 4)
        quarter[p] = '.';
    const struct {
        const char* layout;
        std::string expected;
        const char* found;  // the block line of the first sample block
        const char* match;  // the snap line, or none
    } cases[] = {
        {"even", std::string(HalfPageMask(0)), "   Block-0000: find  64 good pages, Total 64 pages good.\r\n",
         "      0: Match=128 (100%)\r\n      1: Match=  0 (0%)\r\n"},
        // Page 0 has nothing below it to disturb: 65 pages measured, snapped to the odd layout.
        {"odd", std::string(HalfPageMask(1)), "   Block-0000: find  65 good pages, Total 65 pages good.\r\n",
         "      1: Match=127 (99%)\r\n"},
        {"slc", std::string(HalfPageMask(2)), "find  64 good pages", "      2: Match=128 (100%)\r\n"},
        {"im", std::string(HalfPageMask(3)), "find  64 good pages", "      3: Match=128 (100%)\r\n"},
        // A layout of its own stays as measured: 96 of 128 (75 %) against the even layout.
        {quarter.c_str(), quarter, "find  32 good pages", "      0: Match= 96 (75%)\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        const Selection s = Select(c.layout);
        EXPECT_EQ(s.result, s.count);
        EXPECT_EQ(MaskOfList(s), c.expected);
        EXPECT_NE(s.log.find(c.found), std::string::npos) << s.log;
        EXPECT_NE(s.log.find(c.match), std::string::npos) << s.log;
        EXPECT_NE(s.log.find("   Block-0083: find "), std::string::npos) << s.log;  // the second sample block
        const bool known = c.expected != quarter;
        EXPECT_EQ(s.log.find("   >>> Half-Page Table Match-") != std::string::npos, known) << s.log;
        EXPECT_NE(s.log.find(StrPrintf("   Selected Page[%u]:%u,", s.count, s.list[0])), std::string::npos);
        EXPECT_NE(s.log.find(" sec $$$\r\n\r\n"), std::string::npos);
    }
}

TEST(PageByPageSelection, EveryPageGoodStopsAfterTheFirstSampleBlock)
{
    const Selection s = Select("none", false, 1);
    EXPECT_EQ(s.count, 128u);
    EXPECT_EQ(MaskOfList(s), std::string(128, '.'));
    EXPECT_NE(s.log.find("   Block-0000: find 128 good pages, Total 128 pages good.\r\n"
                         "   >>> All pages good, no more test <<<\r\n"),
              std::string::npos)
        << s.log;
    EXPECT_EQ(s.log.find("Block-0083"), std::string::npos);
    EXPECT_NE(s.log.find("   >>> Full Pages Used (128) <<<\r\n"), std::string::npos);
    EXPECT_EQ(s.log.find("Match="), std::string::npos);
    EXPECT_NE(s.log.find("      Possible Good Page[]=" + std::string(128, '.') + "\r\n"), std::string::npos);
    EXPECT_NE(s.log.find("\r\n   >>> Auto test and select good page <<\r\n      Possible"), std::string::npos);
}

TEST(PageByPageSelection, DetailLinesShowTheComparison)
{
    const Selection s = Select("even", false, 1);
    EXPECT_NE(s.log.find("      1: Match=  0 (0%)" + std::string(128, 'Z') + "\r\n"), std::string::npos) << s.log;
    EXPECT_NE(s.log.find("   Page[]=" + std::string(HalfPageMask(0)) + "\r\n"), std::string::npos);
}

TEST(PageByPageSelection, AStopLeavesAnEmptyList)
{
    const Selection s = Select("even", true);
    EXPECT_EQ(s.result, 1u);
    EXPECT_EQ(s.count, 0u);
    EXPECT_EQ(s.errorCode, kResultUserBreak);
    for (uint8_t page : s.list)
        EXPECT_EQ(page, 0);
    EXPECT_EQ(s.log.find("Block-0000"), std::string::npos);
}

TEST(PageByPageSelection, ProbeWriteComparesWhatComesBack)
{
    test::SimDrive sim("samsung-mlc-1g", test::CleanFlash);
    auto drive = sim.MakeDrive();
    std::array<uint8_t, kProbeBytes> a{}, b{};
    FillProbePage(1, 2, a);
    FillProbePage(3, 4, b);
    const uint32_t sector = (7 * 128 + 5) * drive->Flash.SectorsPerPage;
    drive->EraseBlock(7 * 128 * drive->Flash.SectorsPerPage);
    EXPECT_EQ(ProbePageWrite(*drive, sector, 4, a), 1);
    // Written again without an erase the page holds the AND of both.
    EXPECT_EQ(ProbePageWrite(*drive, sector, 4, b), 0);
    // A read that fails (past the flash) is a bad page.
    EXPECT_EQ(ProbePageWrite(*drive, 0xFFFFFF00u, 4, a), 0);
}

} // namespace
} // namespace velmira
