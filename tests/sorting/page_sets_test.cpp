// The fixed page sets of the reduced page modes.

#include <gtest/gtest.h>

#include "sorting/page_sets.h"

namespace velmira {
namespace {

// Compares generated page sets with literal page numbers. Each row fixes a set's size, its first
// pages and its last pages, so a slip at either end of the block shows without spelling out the
// whole set.
TEST(PageSets, SetsOf128And64PageBlocks)
{
    const struct {
        const char* name;
        std::vector<uint8_t> set;
        std::size_t size;
        std::vector<uint8_t> head, tail;
    } cases[] = {
        {"even 128", EvenPageSet(128), 64, {0, 2, 4}, {124, 126}},
        {"odd 128", OddPageSet(128), 64, {1, 3, 5}, {125, 127}},
        {"SLC 128", SlcPageSet(128), 64, {0, 1, 2, 3, 6, 7, 10, 11}, {118, 119, 122, 123}},
        {"IM 128", ImPageSet(128), 64, {0, 1, 6, 7, 10, 11}, {122, 123, 126, 127}},
        {"SLC 64", SlcPageSet(64), 32, {0, 1, 2, 3, 6, 7}, {54, 55, 58, 59}},
        {"IM 64", ImPageSet(64), 32, {0, 1, 6, 7}, {58, 59, 62, 63}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.set.size(), c.size) << c.name;
        EXPECT_TRUE(std::equal(c.head.begin(), c.head.end(), c.set.begin())) << c.name;
        // Compares backwards from the last element, so the tails can be written in ascending
        // order.
        EXPECT_TRUE(std::equal(c.tail.rbegin(), c.tail.rend(), c.set.rbegin())) << c.name;
    }
}

TEST(PageSets, PageListKeepsTheRestOfItsEntries)
{
    // The two given pages replace entries 0 and 1; the later entries keep the base list's pages.
    const PageListArray list = PageListOf({9, 8}, EveryPage());
    EXPECT_EQ(list[0], 9);
    EXPECT_EQ(list[1], 8);
    EXPECT_EQ(list[2], 2);
    EXPECT_EQ(list[127], 127);
}

} // namespace
} // namespace velmira
