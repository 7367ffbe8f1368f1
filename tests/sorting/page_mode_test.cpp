// The page-mode choice: the counts of the page sets and the automatic choice with its
// floating-point thresholds, ties and the methods that may choose the finer sets.

#include <gtest/gtest.h>

#include <string>

#include "sorting/page_mode.h"
#include "sorting/sorting_run_fixture.h"

namespace velmira {
namespace {

using test::ErrorMap;
using test::OfflineRun;

constexpr uint32_t kPages = 64;

std::vector<uint8_t> ListHead(const PageListArray& list, std::size_t n) { return {list.begin(), list.begin() + n}; }

std::vector<uint8_t> Range(uint8_t from, uint8_t to)
{
    std::vector<uint8_t> v;
    for (uint32_t p = from; p <= to; ++p)
        v.push_back(static_cast<uint8_t>(p));
    return v;
}

TEST(PageSetCount, CountsEachSetAndWritesItsPages)
{
    // Ten blocks: pages 0 and 1 bad everywhere (3 errors, ECC 2), block 9 also bad on
    // page 40; page 50 reads exactly the ECC level (good).
    ErrorMap map(10, kPages);
    map.SetRange(0, 10, 0, 3).SetRange(0, 10, 1, 3).Set(9, 40, 9).SetRange(0, 10, 50, 2);
    struct Case {
        int k;
        uint32_t good;
        std::vector<uint8_t> head;  // the first entries of the list
        const char* line;
    } cases[] = {
        {0, 0, Range(0, 127), "   (Full-Page)       0/   10 Block are Good, 0%\r\n"},
        {2, 0, {0, 2, 4, 6}, "   (Half-Page-2)     0/   10 Block are Good, 0%\r\n"},
        {3, 0, {1, 3, 5, 7}, "   (Half-Page-3)     0/   10 Block are Good, 0%\r\n"},
        // The most-good pages, lowest first on a tie: 0 and 1 are worst, 40 is one down.
        {6, 10, Range(2, 33), "   (Half-Page-6)    10/   10 Block are Good, 50%\r\n"},
        {7, 10, Range(2, 17), "   (1/4-Page)       10/   10 Block are Good, 25%\r\n"},
        {8, 10, Range(2, 9), "   (1/8-Page)       10/   10 Block are Good, 12%\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        OfflineRun r(10, kPages);
        SortingRun run = r.Run();
        PageListArray list{};
        list.fill(0xEE);
        EXPECT_EQ(PageSetCount(run, c.k, 10, map.Bytes(), list), c.good);
        EXPECT_EQ(ListHead(list, c.head.size()), c.head);
        if (c.k != 0) {
            EXPECT_EQ(list[kPages / 2], 0) << "entries after the set are cleared";
        }
        EXPECT_EQ(r.log.Text(), c.line);
    }
}

TEST(PageSetCount, AutoSetsPreferPagesGoodInMoreBlocks)
{
    // Page 63 is good in all four blocks, pages 0..61 only in three: the eighth takes 63
    // and the seven lowest of the rest.
    ErrorMap map(4, kPages);
    for (uint32_t p = 0; p < 63; ++p)
        map.Set(p % 4, p, 5);
    OfflineRun r(4, kPages);
    SortingRun run = r.Run();
    PageListArray list{};
    PageSetCount(run, 8, 4, map.Bytes(), list);
    EXPECT_EQ(ListHead(list, 8), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 63}));
}

TEST(PageSetCount, AutoSetsTakeThePagesTheTestsReadFirst)
{
    // The tests read every fourth page; they found pages 4 and 8 bad in every block. The
    // unread pages have no errors on record, yet a set of them would call every block
    // good. The eighth takes 8 of the 14 good tested pages; the quarter needs all 16
    // tested pages, the two bad ones too, before any unread one: no block is good for it.
    ErrorMap map(6, kPages);
    map.SetRange(0, 6, 4, 9).SetRange(0, 6, 8, 9);
    OfflineRun r(6, kPages);
    SortingRun run = r.Run();
    run.Sorting.TestPageList.fill(0);
    for (uint32_t i = 0; i < 16; ++i)
        run.Sorting.TestPageList[i] = static_cast<uint8_t>(4 * i);
    run.Sorting.TestPageCount = 16;
    PageListArray list{};
    EXPECT_EQ(PageSetCount(run, 8, 6, map.Bytes(), list), 6u);
    EXPECT_EQ(ListHead(list, 8), (std::vector<uint8_t>{0, 12, 16, 20, 24, 28, 32, 36}));
    EXPECT_EQ(PageSetCount(run, 7, 6, map.Bytes(), list), 0u);
    std::vector<uint8_t> everyFourth;
    for (uint8_t p = 0; p < kPages; p += 4)
        everyFourth.push_back(p);
    EXPECT_EQ(ListHead(list, 16), everyFourth);
}

TEST(AutoSelectPageMode, AFixedQuarterOrEighthTakesUnreadPagesBeforeWeakOnes)
{
    // A quarter-page flash read by a light method: the tests read every third page and
    // found pages 16 and above bad in every block, block 5 bad everywhere (a factory
    // bad block). Pages 0..15 hold, but the tests read only 0, 3, 6, 9, 12 and 15 of
    // them. The automatic choice cannot vouch for unread pages: its quarter and eighth
    // are filled with pages the tests found bad and keep no block. A quarter or eighth
    // the operator fixed takes the good tested pages, then the lowest unread ones, never
    // the weak ones, and still judges every block on the pages the tests read.
    ErrorMap map(6, kPages);
    for (uint32_t p = 18; p < kPages; p += 3)
        map.SetRange(0, 6, p, 9);
    for (uint32_t p = 0; p < 16; p += 3)
        map.Set(5, p, 15);
    struct Case {
        int pageMode;
        uint32_t code;
        std::vector<uint8_t> head;
        const char* line;
    } cases[] = {
        {7, 16, Range(0, 15), "   (1/4-Page)        5/    6 Block are Good, 20%\r\n"},
        {8, 32, {0, 1, 2, 3, 6, 9, 12, 15}, "   (1/8-Page)        5/    6 Block are Good, 10%\r\n"},
        {0, 0, Range(0, 63), "   (1/4-Page)        0/    6 Block are Good, 0%\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pageMode);
        SortingSettings settings;
        settings.SortingMethodIndex = 8;  // "6-Fast Test(122)": the automatic choice may take a quarter
        OfflineRun r(6, kPages, settings);
        SortingRun run = r.Run();
        run.Sorting.TestPageList.fill(0);
        for (uint32_t i = 0; i < 22; ++i)
            run.Sorting.TestPageList[i] = static_cast<uint8_t>(3 * i);
        run.Sorting.TestPageCount = 22;
        EXPECT_EQ(AutoSelectPageMode(run, c.pageMode, 6, map.Bytes(), true), c.code);
        EXPECT_EQ(ListHead(run.Sorting.TestPageList, c.head.size()), c.head);
        EXPECT_NE(r.log.Text().find(c.line), std::string::npos) << r.log.Text();
    }
}

// A map over a + b + c blocks: the first a are good only for the even set, the next b
// only for the SLC set, the last c only for the IM set.
ErrorMap HalfSetMap(uint32_t a, uint32_t b, uint32_t c)
{
    ErrorMap map(a + b + c, kPages);
    for (uint32_t i = 0; i < a; ++i)
        map.Set(i, 3, 9).Set(i, 63, 9);  // 3: odd and SLC; 63: odd and IM
    for (uint32_t i = a; i < a + b; ++i)
        map.Set(i, 62, 9).Set(i, 5, 9);  // 62: even and IM; 5: odd
    for (uint32_t i = a + b; i < a + b + c; ++i)
        map.Set(i, 2, 9).Set(i, 3, 9);  // 2: even and SLC; 3: odd and SLC
    return map;
}

TEST(AutoSelectPageMode, ThresholdsAreFloatingPointAndTiesKeepTheEarlierChoice)
{
    struct Case {
        const char* name;
        uint32_t even, slc, im;
        uint32_t code;
        const char* choice;
    } cases[] = {
        // 50 x 1.1 is a little above 55 in binary floating point: the SLC set wins;
        // 40 x 1.1 is exactly 44: a tie keeps the even set.
        {"slc by the float product", 55, 50, 0, 3, "   ==> (Auto Select) Mode=4, 50 Block are Good, 23%\r\n"},
        {"slc tie", 44, 40, 0, 2, "   ==> (Auto Select) Mode=2, 44 Block are Good, 26%\r\n"},
        // 20 x 1.05 is exactly 21: a tie keeps the even set.
        {"im tie", 21, 0, 20, 2, "   ==> (Auto Select) Mode=2, 21 Block are Good, 25%\r\n"},
        {"im ahead", 21, 0, 21, 4, "   ==> (Auto Select) Mode=5, 21 Block are Good, 25%\r\n"},
        {"nothing good", 0, 0, 0, 0, "   ==> (Auto Select) Mode=0, 0 Block are Good, 0%\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t blocks = std::max(c.even + c.slc + c.im, 3u);
        ErrorMap map = HalfSetMap(c.even, c.slc, c.im);
        map.Bytes().resize(std::size_t{blocks} * kPages);
        if (c.even + c.slc + c.im == 0)
            map.SetRange(0, blocks, 0, 9).SetRange(0, blocks, 1, 9);
        OfflineRun r(blocks, kPages);
        SortingRun run = r.Run();
        EXPECT_EQ(AutoSelectPageMode(run, 0, blocks, map.Bytes(), true), c.code);
        EXPECT_NE(r.log.Text().find(c.choice), std::string::npos) << r.log.Text();
    }
}

// 110 blocks: pages 0..7 good everywhere, 8..15 good in blocks 0..39 only, every
// other page bad everywhere. Only the quarter (40 good) and the eighth (110) sets
// have good blocks.
ErrorMap FineSetMap()
{
    ErrorMap map(110, kPages);
    map.SetRange(40, 70, 8, 9);
    for (uint32_t p = 9; p < 16; ++p)
        map.SetRange(40, 70, p, 9);
    for (uint32_t p = 16; p < kPages; ++p)
        map.SetRange(0, 110, p, 9);
    return map;
}

TEST(AutoSelectPageMode, TheEighthIsComparedWithTheRawQuarterCount)
{
    ErrorMap map = FineSetMap();
    SortingSettings settings;
    settings.SortingMethodIndex = 8;  // "6-Fast Test(122)"
    OfflineRun r(110, kPages, settings);
    SortingRun run = r.Run();
    // Quarter: 0 < (40 / 2) x 0.9 -> 40. Eighth: 40 < (110 / 4) x 0.8 = 21.6 fails (it
    // would win against the halved 20).
    EXPECT_EQ(AutoSelectPageMode(run, 0, 110, map.Bytes(), true), 16u);
    EXPECT_NE(r.log.Text().find("   ==> (Auto Select) Mode=7, 40 Block are Good, 9%\r\n"), std::string::npos)
        << r.log.Text();
    EXPECT_EQ(ListHead(run.Sorting.TestPageList, 16), Range(0, 15));
}

TEST(AutoSelectPageMode, LighterMethodsAndNoFineChoiceKeepToTheFixedSets)
{
    ErrorMap map = FineSetMap();
    for (auto [method, allowFine] : {std::pair{7, true}, std::pair{12, false}}) {
        SCOPED_TRACE(method);
        SortingSettings settings;
        settings.SortingMethodIndex = method;
        OfflineRun r(110, kPages, settings);
        SortingRun run = r.Run();
        EXPECT_EQ(AutoSelectPageMode(run, 0, 110, map.Bytes(), allowFine), 0u);
        EXPECT_EQ(r.log.Text().find("1/4-Page"), std::string::npos);
        EXPECT_EQ(r.log.Text().find("Half-Page-6"), std::string::npos);
    }
}

TEST(AutoSelectPageMode, FullPageRules)
{
    // Ten blocks, block 0 bad on page 1 only.
    ErrorMap mostlyGood(10, kPages);
    mostlyGood.Set(0, 1, 9);
    // Ten blocks, every block bad on pages 0 and 1: no set of the automatic choice has a good block.
    ErrorMap allBad(10, kPages);
    allBad.SetRange(0, 10, 0, 9).SetRange(0, 10, 1, 9);
    struct Case {
        const char* name;
        int pageMode;
        ErrorMap* map;
        uint32_t code;
        bool halfSetsCounted;
        std::vector<uint8_t> head;
    } cases[] = {
        {"full page forced", 1, &allBad, 0, false, Range(0, 63)},
        {"half the blocks full: no half set counted", 0, &mostlyGood, 0, false, Range(0, 63)},
        {"Half-Page(Auto) skips the full count", 6, &mostlyGood, 2, true, {0, 2, 4}},
        {"Half-Page(Auto) falls back to full pages", 6, &allBad, 0, true, Range(0, 63)},
        {"fixed odd", 3, &mostlyGood, 1, true, {1, 3, 5}},
        {"fixed eighth", 8, &mostlyGood, 32, false, {0, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineRun r(10, kPages);
        SortingRun run = r.Run();
        EXPECT_EQ(AutoSelectPageMode(run, c.pageMode, 10, c.map->Bytes(), true), c.code);
        EXPECT_EQ(r.log.Text().find("(Half-Page-") != std::string::npos, c.halfSetsCounted) << r.log.Text();
        EXPECT_EQ(r.log.Text().find("   (Full-Page)   ") != std::string::npos, c.pageMode <= 1 || c.code == 0)
            << r.log.Text();
        EXPECT_EQ(ListHead(run.Sorting.TestPageList, c.head.size()), c.head);
    }
}

TEST(AutoSelectPageMode, DetailLogListsThePagesUsed)
{
    ErrorMap map(10, kPages);
    map.Set(0, 1, 9);
    OfflineRun r(10, kPages);
    DriveContext context = r.drive->Context();
    context.DetailLogLevel = 1;
    CDrive detailed(kNoDevice, context);
    detailed.Log = &r.log;
    detailed.Flash = r.drive->Flash;
    SortingRun run{detailed, r.records->Maps, r.records->Sorting, r.records->System, {}};
    EXPECT_EQ(AutoSelectPageMode(run, 2, 10, map.Bytes(), true), 2u);
    std::string expected = "   >>> Page used:";
    for (int p = 0; p < 64; p += 2)
        expected += std::to_string(p) + ",";
    EXPECT_NE(r.log.Text().find(expected + "\r\n"), std::string::npos) << r.log.Text();
}

TEST(PageModes, CodesFactorsAndUsablePages)
{
    const int modes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t codes[] = {0, 0, 2, 1, 3, 4, 5, 16, 32};
    const uint32_t usable[] = {128, 128, 64, 64, 64, 64, 64, 32, 16};
    for (std::size_t i = 0; i < std::size(modes); ++i) {
        EXPECT_EQ(HalfPageModeOf(modes[i]), codes[i]) << modes[i];
        EXPECT_EQ(UsablePagesPerBlock(128, codes[i]), usable[i]) << modes[i];
    }
    EXPECT_EQ(PageModeFactor(15), 2u);
    EXPECT_EQ(PageModeFactor(31), 4u);
    EXPECT_EQ(PageModeFactor(33), 8u);
}

} // namespace
} // namespace velmira
