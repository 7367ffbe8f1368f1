// The sorting board's table on a simulated disk: found plain or scrambled, its bad
// blocks and the table block marked in the page error map, and what counts as a
// title page.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "drive/block_addresses.h"
#include "drive/page_spare.h"
#include "platform/sorting_board_key.h"
#include "sorting/old_defect_table.h"
#include "sorting/sorting_board.h"
#include "sorting/sorting_run_fixture.h"
#include "support/sim_drive.h"

namespace velmira {
namespace {

// Writes board tables through the drive onto a simulated disk and checks what the table search
// makes of them: its result, the blocks it marks in the page error map and its log. The fixture's
// helpers place a title page and a bad-block bitmap in one block, plain or scrambled, and read the
// map back as block numbers. A table has to be in place before the search runs. The last test
// checks the scrambling alone, without a disk.
constexpr uint32_t kBlocks = 4096;
constexpr uint32_t kPages = 128;

class SortingBoardOnDisk : public ::testing::Test {
protected:
    SortingBoardOnDisk() : sim_("samsung-mlc-1g", test::CleanFlash), drive_(sim_.MakeDrive()) {}

    // `data` is taken by value because scrambling changes it in place.
    void WritePage(uint32_t block, uint32_t page, std::array<uint8_t, 2048> data, bool scrambled)
    {
        if (scrambled)
            ScrambleSortingBoardPage(data, block, page);
        PageImage image = ErasedPageImage();
        std::copy(data.begin(), data.end(), image.begin());
        ASSERT_EQ(drive_->WriteSectors(PageSectorAddress(*drive_, block, page), 4, image, true), 1);
    }

    // The board's table in `block`: title page at P - 3, bitmap with every block good
    // but `bad`.
    void PlaceTable(uint32_t block, uint8_t dip, bool scrambled, std::array<uint8_t, 2048> title,
                    std::initializer_list<uint32_t> bad)
    {
        // Flash pages must be erased before they are written again, and one test places two tables
        // in block 4095 in turn.
        drive_->EraseBlock(BlockSectorAddress(*drive_, block));
        WritePage(block, kPages - 3, title, scrambled);
        std::array<uint8_t, 2048> bitmap{};
        bitmap.fill(0xFF);
        // A cleared bit means bad: block 7 clears bit 7 of byte 0, block 2000 bit 0 of byte 250.
        for (uint32_t b : bad)
            bitmap[b / 8] = static_cast<uint8_t>(bitmap[b / 8] & ~(1u << (b % 8)));
        WritePage(block, SortingBoardBitmapPage(kPages, dip), bitmap, scrambled);
    }

    std::vector<uint32_t> MarkedBlocks(const std::vector<uint8_t>& map) const
    {
        std::vector<uint32_t> marked;
        // A block counts only when all 128 of its entries are 255; a partly marked block is left
        // out.
        for (uint32_t b = 0; b < kBlocks; ++b)
            if (std::all_of(map.begin() + b * kPages, map.begin() + (b + 1) * kPages, [](uint8_t e) { return e == 255; }))
                marked.push_back(b);
        return marked;
    }

    // Declared before drive_, which is made from it and destroyed first.
    test::SimDrive sim_;
    std::unique_ptr<CDrive> drive_;
};

TEST_F(SortingBoardOnDisk, PlainAndScrambledTablesMarkTheirBadBlocksAndTheTableBlock)
{
    for (bool scrambled : {false, true}) {
        SCOPED_TRACE(scrambled ? "scrambled" : "plain");
        const uint32_t block = scrambled ? 4093 : 4094;
        PlaceTable(block, scrambled ? 0x0D : 0x20, scrambled, SortingBoardTitlePage(0, scrambled ? 0x0D : 0x20),
                   {7, 2000});
        std::vector<uint8_t> map(std::size_t{kBlocks} * kPages, 0);
        sim_.log.Clear();
        EXPECT_EQ(CheckSortingBoardTable(*drive_, map), 1);
        // The table's own block is marked along with the two bad ones, which gives the 3 bad
        // blocks of the log.
        EXPECT_EQ(MarkedBlocks(map), (std::vector<uint32_t>{7, 2000, block}));
        const std::string expected =
            scrambled ? "   Check Sortingboard Table ...\r\n"
                        "      CE-0, Block-0x0FFD:125\r\n"
                        "      Table:Quenw ick-S orter1 (V1.0) (E)\r\n"
                        "      --> DIP=0D, Result=0 (P123)\r\n"
                        "      3 bad blocks of 4096\r\n"
                      : "   Check Sortingboard Table ...\r\n"
                        "      CE-0, Block-0x0FFE:125\r\n"
                        "      Table:Quenw ick-S orter1 (V1.0)\r\n"
                        "      --> DIP=20, Result=0 (P124)\r\n"
                        "      3 bad blocks of 4096\r\n";
        EXPECT_EQ(sim_.log.Text(), expected);
        // Removes the plain table from block 4094, so the second round can find only the scrambled
        // one in 4093.
        drive_->EraseBlock(BlockSectorAddress(*drive_, block));
    }
}

TEST_F(SortingBoardOnDisk, TitlePagesAreKnownByAnyOneOfTheirFourFields)
{
    // Zeros except for the result mark at offset 128, so that one field alone must identify the
    // page.
    std::array<uint8_t, 2048> onlyResult{};
    std::copy(kSortingBoardResultMark.begin(), kSortingBoardResultMark.end(), onlyResult.begin() + 128);
    PlaceTable(4095, 0, false, onlyResult, {});
    std::vector<uint8_t> map(std::size_t{kBlocks} * kPages, 0);
    EXPECT_EQ(CheckSortingBoardTable(*drive_, map), 1);
    EXPECT_EQ(MarkedBlocks(map), (std::vector<uint32_t>{4095}));

    std::array<uint8_t, 2048> none{};
    none.fill('x');
    PlaceTable(4095, 0, false, none, {});
    // The first search left block 4095 marked, which would fail the empty check below.
    std::fill(map.begin(), map.end(), 0);
    sim_.log.Clear();
    EXPECT_EQ(CheckSortingBoardTable(*drive_, map), 0);
    EXPECT_EQ(sim_.log.Text(), "   Check Sortingboard Table ...\r\n");
    EXPECT_TRUE(MarkedBlocks(map).empty());
}

TEST_F(SortingBoardOnDisk, DowngradeSortedFlashNeedsNoTestsWithABoardTable)
{
    PlaceTable(4090, 0x70, true, SortingBoardTitlePage(1, 0x70), {12});
    for (int flashType : {2, 3, 4}) {
        SCOPED_TRACE(flashType);
        SortingSettings settings;
        settings.FlashTypeIndex = flashType;
        settings.SortingMethodIndex = 9;
        test::RunRecords records;
        // Starts at 1 so that clearing it shows. Type 2 leaves map and flag alone, type 3 marks
        // the blocks and drops the tests, type 4 marks the blocks but keeps the tests; the search
        // returns 1 for all three.
        records.Sorting.SortingTestsRun = 1;
        std::vector<uint8_t> map(std::size_t{kBlocks} * kPages, 0);
        sim_.log.Clear();
        EXPECT_EQ(SearchOldDefectTable(*drive_, records.Sorting, records.System, settings, map), 1);
        EXPECT_EQ(records.Sorting.SortingTestsRun, flashType == 3 ? 0u : 1u);
        EXPECT_EQ(MarkedBlocks(map).size(), flashType >= 3 ? 2u : 0u);
        EXPECT_EQ(sim_.log.Text().find("   Great !!! No need to re-sort (0,9)\r\n") != std::string::npos,
                  flashType == 3)
            << sim_.log.Text();
    }
}

TEST(SortingBoardKey, ScramblingIsUndone)
{
    std::array<uint8_t, 2048> page = SortingBoardTitlePage(3, 0x6C);
    const auto original = page;
    ScrambleSortingBoardPage(page, 4093, 125);
    // Without this check a scramble that changed nothing would pass the round trip.
    EXPECT_NE(page, original);
    UnscrambleSortingBoardPage(page, 4093, 125);
    EXPECT_EQ(page, original);
    // Byte 0 of a zero page: ((0 + 0) XOR K[0]) + s, s = K[125 mod 41] + 4093 + 125.
    std::array<uint8_t, 2048> zero{};
    ScrambleSortingBoardPage(zero, 4093, 125);
    // 125 mod 41 is 2 and 4093 + 125 = 4218, which is 122 in the low byte, so the result is K[0] +
    // K[2] + 122 modulo 256.
    EXPECT_EQ(zero[0], static_cast<uint8_t>(kSortingBoardKeyText[0] + kSortingBoardKeyText[125 % 41] + 4093 + 125));
}

} // namespace
} // namespace velmira
