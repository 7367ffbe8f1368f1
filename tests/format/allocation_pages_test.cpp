// The window, information, spare and tag pages against their layouts, read back
// byte by byte.

#include <gtest/gtest.h>

#include <vector>

#include "drive/block_maps.h"
#include "format/allocation_pages.h"

namespace velmira {
namespace {

// Each test passes small hand-picked block numbers to one page builder and compares the returned
// image byte by byte with literal offsets, so a shifted field shows up as a wrong byte. The data
// area runs from byte 0 to 2047 and the spare bytes start at 0x800. Block numbers are stored high
// byte first, which is how this helper reads them. The builders work on memory alone, so no drive
// is needed and the tests share no state.
uint16_t Be16(const PageImage& page, std::size_t at) { return static_cast<uint16_t>(page[at] << 8 | page[at + 1]); }

TEST(AllocationPages, WindowPageTableInfoAndSpare)
{
    WindowTable table;
    table.fill(kNoBlock);
    table[0] = 0x0010;
    table[1] = 0x0011;
    table[2] = 0x1234;
    table[3] = 0x1235;
    const WindowInfo info = BuildWindowInfo({0x0020, 0x0021, 0x0030, 0x0031}, 0x0042, kNoBlock);
    const PageImage page = BuildWindowPage(table, info, 0x1A2B);

    EXPECT_EQ(Be16(page, 0), 0x0010);
    EXPECT_EQ(Be16(page, 2), 0x0011);
    EXPECT_EQ(Be16(page, 4), 0x1234);
    EXPECT_EQ(Be16(page, 6), 0x1235);
    EXPECT_EQ(Be16(page, 8), 0xFFFF);
    // The table has 512 entries of two bytes, so offset 1022 is its last one. The 0xFF bytes from
    // 1024 to 1535 separate it from the information area.
    EXPECT_EQ(Be16(page, 1022), 0xFFFF);
    for (std::size_t i = 1024; i < 1536; ++i)
        ASSERT_EQ(page[i], 0xFF) << i;
    // The information area from page byte 1536.
    const std::size_t w = 1536;
    // The four-block list lands at 450 to 457 and block 0x0042 at 467 and 468. The absent last
    // argument leaves 0xFFFF at 478 and 479.
    const std::vector<std::pair<std::size_t, uint8_t>> infoBytes = {
        {450, 0x00}, {451, 0x20}, {452, 0x00}, {453, 0x21}, {454, 0x00}, {455, 0x30}, {456, 0x00}, {457, 0x31},
        {458, 0xFF}, {462, 0x00}, {463, 0xFF}, {465, 0x00}, {466, 0x00}, {467, 0x00}, {468, 0x42}, {473, 0xFF},
        {475, 0xFF}, {476, 0x00}, {477, 0x00}, {478, 0xFF}, {479, 0xFF}, {495, 0xFF}, {496, 0x00}, {511, 0xFF},
        {0, 0xFF},
    };
    for (const auto& [offset, value] : infoBytes)
        EXPECT_EQ(page[w + offset], value) << "information byte " << offset;
    // The window's own spare layout: 0x2B low, 0x1A high.
    const std::vector<std::pair<std::size_t, uint8_t>> spare = {
        {0x800, 0x10}, {0x801, 0x00}, {0x802, 0xF0}, {0x810, 0x10}, {0x811, 0x2B}, {0x812, 0x2B ^ 0x10},
        {0x820, 0x10}, {0x821, 0x1A}, {0x822, 0x1A ^ 0x10}, {0x830, 0x10}, {0x831, 0x00}, {0x832, 0x10},
    };
    for (const auto& [offset, value] : spare)
        EXPECT_EQ(page[offset], value) << "spare byte " << std::hex << offset;

    // Here the last argument is a real block: 0x0ABC must split into 0x0A at 478 and 0xBC at 479.
    const WindowInfo withDirc = BuildWindowInfo({1, 2, 3, 4}, 5, 0x0ABC);
    EXPECT_EQ(withDirc[478], 0x0A);
    EXPECT_EQ(withDirc[479], 0xBC);
}

TEST(AllocationPages, InformationPageListsWindowsAndDirectoryCache)
{
    const std::vector<uint16_t> windows = {0x0100, 0x0203, 0x7FFE};
    std::array<uint16_t, 16> dirc;
    dirc.fill(kNoBlock);
    dirc[0] = 0x0011;
    dirc[7] = 0x0022;
    const PageImage page = BuildInfoPage(windows, dirc);
    EXPECT_EQ(Be16(page, 0), 0x0100);
    EXPECT_EQ(Be16(page, 2), 0x0203);
    EXPECT_EQ(Be16(page, 4), 0x7FFE);
    for (std::size_t i = 6; i < 512; ++i)
        ASSERT_EQ(page[i], 0xFF) << i;
    EXPECT_EQ(Be16(page, 512), 0x0011);
    // Entry 7 of the directory list lies 2 x 7 = 14 bytes into it. Its 16 entries end at byte 543,
    // so 544 must be filler again.
    EXPECT_EQ(Be16(page, 512 + 14), 0x0022);
    EXPECT_EQ(Be16(page, 512 + 16), 0xFFFF);
    EXPECT_EQ(page[544], 0xFF);
    EXPECT_EQ(page[0x800], 0x40);
    EXPECT_EQ(page[0x802], 0xF0);
    EXPECT_EQ(page[0x830], 0x40);
    EXPECT_EQ(page[0x832], 0x40);
}

TEST(AllocationPages, SparePageHeaderRepeatedAndList)
{
    // 300 spares are more than the list holds, which forces the cut to 256: the last one kept is
    // 0x0400 + 255 = 0x04FF, at 512 + 2 x 255 = 1022.
    std::vector<uint16_t> spares(300);
    for (std::size_t i = 0; i < spares.size(); ++i)
        spares[i] = static_cast<uint16_t>(0x0400 + i);
    std::array<uint16_t, 17> fat;
    fat.fill(kNoBlock);
    fat[0] = 0x0102;
    fat[16] = 0x0304;
    const PageImage page = BuildSparePage(spares, fat, 0x0506);
    for (std::size_t copy = 0; copy < 8; ++copy) {
        const std::size_t h = copy * 64;
        EXPECT_EQ(Be16(page, h), 0) << copy;
        EXPECT_EQ(Be16(page, h + 2), 256) << "at most 256 entries, copy " << copy;
        for (std::size_t i = 4; i < 12; ++i)
            EXPECT_EQ(page[h + i], 0) << copy;
        EXPECT_EQ(Be16(page, h + 12), 0x0102) << copy;
        EXPECT_EQ(Be16(page, h + 14), 0xFFFF) << copy;
        // The 17 entries start at header byte 12, so entry 16 lies at 12 + 32 = 44 and the
        // separate block number follows directly at 46.
        EXPECT_EQ(Be16(page, h + 44), 0x0304) << copy;
        EXPECT_EQ(Be16(page, h + 46), 0x0506) << copy;
        for (std::size_t i = 48; i < 64; ++i)
            EXPECT_EQ(page[h + i], 0) << copy;
    }
    EXPECT_EQ(Be16(page, 512), 0x0400);
    EXPECT_EQ(Be16(page, 1022), 0x04FF);
    for (std::size_t i = 1024; i < 2048; ++i)
        ASSERT_EQ(page[i], 0) << i;
    EXPECT_EQ(page[0x800], 0x20);

    // A short list shows that the count follows the input and that unused entries are zero here,
    // unlike the 0xFFFF of the window and information pages.
    const PageImage few = BuildSparePage(std::vector<uint16_t>{0x0001, 0x0002}, fat, kNoBlock);
    EXPECT_EQ(Be16(few, 2), 2);
    EXPECT_EQ(Be16(few, 516), 0) << "the rest of the list is zero";
}

TEST(AllocationPages, TagPages)
{
    // The tag value appears in the spare bytes only; the data area keeps 0xFF from its first byte
    // to its last.
    const PageImage fat = BuildTagPage(3);
    EXPECT_EQ(fat[0], 0xFF);
    EXPECT_EQ(fat[2047], 0xFF);
    EXPECT_EQ(fat[0x800], 3);
    EXPECT_EQ(fat[0x810], 3);
    EXPECT_EQ(fat[0x812], 3);
    EXPECT_EQ(fat[0x803], 0xFF) << "other spare bytes untouched";

    // Pair 0x105 keeps its low 8 bits: tag 0x05F0, field check byte 0x05 ^ 0xF0.
    const PageImage data = BuildDataBlockTagPage(0x105);
    EXPECT_EQ(data[0x800], 0xF0);
    EXPECT_EQ(data[0x801], 0x05);
    EXPECT_EQ(data[0x802], 0xF0);
    EXPECT_EQ(data[0x810], 0xF0);
    EXPECT_EQ(data[0x811], 0x05);
    EXPECT_EQ(data[0x812], 0xF5);
    EXPECT_EQ(data[0x822], 0xF5);
    EXPECT_EQ(data[0x832], 0x00) << "the last check byte of a data block is zero";
}

} // namespace
} // namespace velmira
