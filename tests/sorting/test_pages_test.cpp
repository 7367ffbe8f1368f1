// Which pages the sorting tests use, how many blocks one command covers, the method
// table and the data patterns.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sorting/sorting_methods.h"
#include "sorting/test_pages.h"
#include "sorting/test_pattern.h"

namespace velmira {
namespace {

std::vector<int> Listed(const PageListArray& list, int count)
{
    return std::vector<int>(list.begin(), list.begin() + count);
}

std::vector<int> Range(int first, int end, int stride = 1)
{
    std::vector<int> v;
    for (int p = first; p < end; p += stride)
        v.push_back(p);
    return v;
}

TEST(SelectTestPages, PagesByModeStepAndBlockSize)
{
    struct Case {
        const char* name;
        int pageMode, step, count;
        uint32_t pagesPerBlock;
        std::vector<int> pages;
    };
    const std::vector<int> step8 = {0, 4, 11, 14, 26, 32, 39, 45, 54, 60, 63, 69, 92, 93, 126, 127};
    const std::vector<int> step4 = {0,  2,  4,  8,  11, 14, 18, 19, 26, 31, 32, 37, 39, 42,  45,  48,
                                    51, 54, 57, 60, 63, 67, 69, 73, 90, 91, 92, 93, 124, 125, 126, 127};
    // The expected lists for modes 2 to 5 keep one page in 128 / count of their set, giving count
    // / 2 pages before the cut at the block's end. Even pages with count 32 are every fourth of
    // 64, so 0, 8 up to 120; count 64 on 64-page blocks takes every second one, 0, 4 up to 60.
    const Case cases[] = {
        {"step 1 tests every page", 0, 1, 128, 128, Range(0, 128)},
        {"step 16 tests the first pages", 0, 16, 8, 128, Range(0, 8)},
        {"step 16 on 64-page blocks", 1, 16, 4, 64, Range(0, 4)},
        {"step 8 table", 0, 8, 16, 128, step8},
        {"step 8 table cut at the block's end", 0, 8, 8, 64, {0, 4, 11, 14, 26, 32, 39, 45}},
        {"step 4 table", 6, 4, 32, 128, step4},
        {"step 4 on 64 pages stops at the first page past the block", 7, 4, 16, 64,
         {0, 2, 4, 8, 11, 14, 18, 19, 26, 31, 32, 37, 39, 42, 45, 48}},
        {"even pages, every one", 2, 1, 128, 128, Range(0, 128, 2)},
        {"even pages thinned to count / 2", 2, 4, 32, 128, Range(0, 128, 8)},
        {"odd pages", 3, 2, 64, 128, Range(1, 128, 4)},
        {"SLC set", 4, 1, 128, 128, [] {
             // Pages 0 to 3 are followed by 6, 7, 10, 11 and so on to 122, 123, which makes 4 + 60
             // = 64 pages, half of the count.
             std::vector<int> v{0, 1, 2, 3};
             for (int k = 1; k <= 30; ++k) {
                 v.push_back(4 * k + 2);
                 v.push_back(4 * k + 3);
             }
             return v;
         }()},
        {"IM set thinned: every eighth of 0, 1, 6, 7, 10, ...", 5, 8, 16, 128, {0, 18, 34, 50, 66, 82, 98, 114}},
        {"even set on 64-page blocks cut at page 64", 2, 1, 64, 64, Range(0, 64, 4)},
    };
    for (const Case& c : cases) {
        PageListArray list;
        // The 0xEE filling exposes an entry the call neither sets nor clears: a list shorter than
        // 128 pages has to end in 0, and only the full one ends in page 127.
        list.fill(0xEE);
        const int n = TestPagesFor(c.pageMode, c.step, c.count, c.pagesPerBlock, list);
        EXPECT_EQ(Listed(list, n), c.pages) << c.name;
        EXPECT_EQ(list[127], c.pages.size() == 128 ? 127 : 0) << c.name << ": the list is cleared first";
    }
}

// The result is 1024 / pages rounded down, but at most 250. Four pages would allow 256 and get
// 250, 5 pages give 204, 100 pages give 10, and 0 pages get the limit of 250.
TEST(SelectTestPages, BlocksPerCommandKeepsEachCommandWithin1024Counts)
{
    struct Case {
        uint32_t pages, blocks;
    };
    const Case cases[] = {{1, 250}, {2, 250}, {4, 250}, {5, 204}, {8, 128}, {16, 64},
                          {32, 32}, {64, 16}, {100, 10}, {128, 8}, {0, 250}};
    for (const Case& c : cases) {
        EXPECT_EQ(BlocksPerCommand(c.pages), c.blocks) << c.pages << " pages";
        if (c.pages != 0) {
            EXPECT_LE(BlocksPerCommand(c.pages) * c.pages, 1024u) << c.pages << " pages";
        }
    }
}

TEST(SortingMethods, StepLoopsAndLogDigitByMethod)
{
    struct Case {
        int method, step, loops, digit;
        const char* name;
    };
    // The digits in brackets in a name are the log digit, the page step and the loops, so 142
    // means digit 1, step 4, two loops. A step of 16 is written as 8, as in 081 and 082.
    const Case cases[] = {
        {1, 16, 1, 0, "0A-Ultra Faster Test(081)"}, {2, 16, 2, 0, "0B-Ultra Fast Test(082)"},
        {3, 8, 1, 1, "1-Super Fastest Test(181)"},  {6, 4, 2, 1, "4-Fastest Test(142)"},
        {8, 2, 2, 1, "6-Fast Test(122)"},           {9, 1, 1, 1, "7-Normal Test(111)"},
        {12, 1, 8, 1, "10-Slowest Test(118)"},      {13, 1, 1, 1, "11-Brenmoor Method"},
    };
    for (const Case& c : cases) {
        const auto m = FindSortingMethod(c.method);
        ASSERT_TRUE(m) << c.method;
        EXPECT_EQ(m->PageStep, c.step) << c.method;
        EXPECT_EQ(m->Loops, c.loops) << c.method;
        EXPECT_EQ(m->LogDigit, c.digit) << c.method;
        EXPECT_STREQ(m->Name, c.name);
    }
    for (int none : {0, -1, 14, 20})
        EXPECT_FALSE(FindSortingMethod(none)) << none;
}

TEST(TestPatterns, DerivedFromTheBaseTableByPassAndSubPattern)
{
    const auto& base = PatternBaseTable();
    EXPECT_GT(std::set<uint8_t>(base.begin(), base.end()).size(), 200u) << "pseudo-random bytes";
    struct Case {
        int pass, sub;
        uint8_t mask;
    };
    // The mask depends on whether the pass is odd and on the sub-pattern modulo 3: odd passes use
    // 0x00, 0xFF, 0x55, even ones the complements. Pass 6, sub 5 is even with 5 % 3 = 2, so its
    // mask is 0xAA and its offset 6 >> 1 = 3.
    const Case cases[] = {{1, 0, 0x00}, {1, 1, 0xFF}, {1, 2, 0x55}, {0, 0, 0xFF}, {0, 1, 0x00}, {0, 2, 0xAA},
                          {5, 3, 0x00}, {6, 5, 0xAA}, {63, 1, 0xFF}};
    for (const Case& c : cases) {
        const auto bytes = TestPattern(c.pass, c.sub);
        for (std::size_t i = 0; i < kPatternBaseBytes; ++i)
            ASSERT_EQ(bytes[i], static_cast<uint8_t>((base[i] + (c.pass >> 1)) ^ c.mask))
                << "pass " << c.pass << " sub " << c.sub << " byte " << i;
        for (std::size_t i = 0; i < 512; ++i)
            ASSERT_EQ(bytes[1024 + i], static_cast<uint8_t>(~bytes[i])) << i;
    }
    // Both passes are even and share the mask 0xFF, so only the offset, 0 against 1, can make them
    // differ.
    EXPECT_NE(TestPattern(0, 0), TestPattern(2, 0)) << "the offset moves with every second pass";
}

} // namespace
} // namespace velmira
