/*
 * Builds 512-byte flash ID tables in memory and runs them through CheckFlashTable, either against
 * a catalogue parsed from one string literal or against none. The tests share only constants and
 * the table builder, so they can run in any order. The third argument of the check is a catalogue
 * line number, so inserting a line in the middle of the literal shifts the numbers several tests
 * rely on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "config/flash_check.h"

namespace velmira {
namespace {

// Chips fill the slots from CE 0 upwards. Each slot is 6 bytes with the ID at offset 1, so the
// second chip's ID starts at byte 7. At most eight chips fit: a ninth would overwrite the 55 AA
// mark at bytes 48 and 49.
std::array<uint8_t, 512> Table(std::initializer_list<std::array<uint8_t, 5>> chips)
{
    std::array<uint8_t, 512> table{};
    for (int ce = 0; ce < 8; ++ce)
        std::memset(&table[ce * 6 + 1], 0xFF, 5);
    int ce = 0;
    for (const auto& id : chips)
        std::memcpy(&table[ce++ * 6 + 1], id.data(), 5);
    table[48] = 0x55;
    table[49] = 0xAA;
    return table;
}

constexpr std::array<uint8_t, 5> kSamsungSlc{0xEC, 0xD3, 0x51, 0x95, 0x58};  // 8 Gb, 2 KB pages, 128 KB blocks

const char* kCatalogue = "; Velmira flash catalogue\r\n"
                         "[FLASH]\r\n"
                         "K9F1G08U0A,1,5,ECF1001540,2,128,MP111\r\n"
                         ";K9K8G08U0A,1,5,ECD3519558,2,128,MP999\r\n"
                         "K9K8G08U0A,1,5,ECD3519558,2,128,MP123\r\n"
                         "K9WAG08U1A,2,2,ECD3\r\n"
                         "K9GAG08U0M,1,5,ECD514B674,,NewID\r\n"
                         "TC58NVG1S3,0,3,98DA00\r\n";

TEST(FlashCheck, CatalogueLines)
{
    const auto lines = ParseCatalogue(kCatalogue);
    // Fatal on purpose, as the checks below index up to lines[4].
    ASSERT_EQ(lines.size(), 5u) << "comments and lines without a comma do not count";
    EXPECT_EQ(lines[1].name, "K9K8G08U0A");
    EXPECT_EQ(lines[1].number, 2);
    EXPECT_EQ(lines[1].pageKB, 2);
    EXPECT_EQ(lines[1].blockKB, 128);
    EXPECT_EQ(lines[1].mpDigits, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_FALSE(lines[2].pageKB);
    EXPECT_EQ(lines[2].ceCount, 2);
    EXPECT_EQ(lines[2].idBytes, 2);
    EXPECT_TRUE(lines[3].newId);
    EXPECT_FALSE(lines[3].pageKB);
    EXPECT_EQ(lines[4].ceCount, 0);
}

TEST(FlashCheck, CatalogueMatchAndTheSelectedFlash)
{
    const auto catalogue = ParseCatalogue(kCatalogue);
    const auto table = Table({kSamsungSlc});
    const FlashCheck selected = CheckFlashTable(table.data(), catalogue, 2);
    EXPECT_TRUE(selected.ok);
    EXPECT_EQ(selected.summaryName, "K9K8G08U0A");
    // 8 Gb is 1024 MB, which makes 8192 blocks of 128 KB on one chip.
    EXPECT_EQ(selected.statusText, "EC-D3-51-95-58(8192 x 1)");
    EXPECT_EQ(selected.ceCount, 1);
    EXPECT_EQ(selected.pageKB, 2);
    EXPECT_EQ(selected.blockKB, 128);
    EXPECT_EQ(selected.mpDigits, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(selected.newId, 0);

    EXPECT_TRUE(CheckFlashTable(table.data(), catalogue, 0).ok) << "no flash selected: any catalogued flash";
    const FlashCheck other = CheckFlashTable(table.data(), catalogue, 1);
    EXPECT_FALSE(other.ok) << "another flash is selected";
    // A mismatch with the selection is kept apart from an empty station: the chip is still named.
    EXPECT_FALSE(other.noFlash);
    EXPECT_EQ(other.summaryName, "K9K8G08U0A");
}

TEST(FlashCheck, CeCountOfTheLineAndShortIds)
{
    const auto catalogue = ParseCatalogue(kCatalogue);
    // Two chips: the second is counted as CE 2, and the 2-byte line for two CEs takes it.
    const auto two = CheckFlashTable(Table({kSamsungSlc, kSamsungSlc}).data(), catalogue, 3);
    EXPECT_TRUE(two.ok);
    EXPECT_EQ(two.summaryName, "K9WAG08U1A");
    EXPECT_EQ(two.ceCount, 2);
    EXPECT_EQ(two.pageKB, 2) << "no page size in the line: from the ID";
    EXPECT_EQ(two.blockKB, 128);
    EXPECT_EQ(two.mpDigits, (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(two.statusText, "EC-D3-51-95-58(8192 x 2)");
    EXPECT_EQ(two.totalMB, 2048);
}

TEST(FlashCheck, LineWithCeCountZeroNamesTheFlashButFails)
{
    const auto catalogue = ParseCatalogue(kCatalogue);
    // Toshiba with bit 1 of the fifth byte: 256 MB + 1/64.
    const auto check = CheckFlashTable(Table({{0x98, 0xDA, 0x00, 0x15, 0x02}}).data(), catalogue, 0);
    EXPECT_EQ(check.summaryName, "TC58NVG1S3");
    // 256 MB plus 4 MB is 260 MB, or 2080 blocks of 128 KB. The line lists three ID bytes, so 15
    // and 02 play no part in the match.
    EXPECT_EQ(check.statusText, "98-DA-00-15-02(2080 x 1)");
    EXPECT_EQ(check.totalMB, 260);
    EXPECT_FALSE(check.ok);
    EXPECT_FALSE(check.noFlash);
}

TEST(FlashCheck, NewIdLineHalvesTheBlockCount)
{
    const auto catalogue = ParseCatalogue(kCatalogue);
    const auto check = CheckFlashTable(Table({{0xEC, 0xD5, 0x14, 0xB6, 0x74}}).data(), catalogue, 4);
    EXPECT_TRUE(check.ok);
    EXPECT_EQ(check.summaryName, "K9GAG08U0M");
    // 2048 is the halved count; 4096 blocks of 512 KB would be 2 GB.
    EXPECT_EQ(check.statusText, "EC-D5-14-B6-74(2048 x 1), NewID");
    EXPECT_EQ(check.newId, 1);
    EXPECT_EQ(check.pageKB, 4);
    EXPECT_EQ(check.blockKB, 512);
}

TEST(FlashCheck, MissingCatalogueDescribesTheChipFromItsId)
{
    const auto table = Table({kSamsungSlc});
    // std::nullopt stands for no catalogue at all, so the name is composed from the ID.
    const FlashCheck any = CheckFlashTable(table.data(), std::nullopt, 0);
    EXPECT_TRUE(any.ok);
    EXPECT_EQ(any.summaryName, "Samsung 8Gb LB-SLC");
    EXPECT_EQ(any.statusText, "EC-D3-51-95-58(8192 x 1)");
    const FlashCheck mlc = CheckFlashTable(Table({{0xAD, 0xDC, 0x84, 0x25, 0x00}}).data(), std::nullopt, 0);
    EXPECT_EQ(mlc.summaryName, "Hynix  4Gb LB-MLC") << "4th byte 0x25: 2 KB pages, 256 KB blocks";
    // With a flash selected, every flash fails without the catalogue.
    EXPECT_FALSE(CheckFlashTable(table.data(), std::nullopt, 2).ok);
}

TEST(FlashCheck, NoFlashAtAll)
{
    std::array<uint8_t, 512> zeros{};  // maker equal to device code: skipped
    // The first table has FF in all eight slots, the last a device code that is not known.
    for (const auto& table : {Table({}), zeros, Table({{0xEC, 0x12, 0, 0, 0}})}) {
        const FlashCheck check = CheckFlashTable(table.data(), ParseCatalogue(kCatalogue), 0);
        EXPECT_TRUE(check.noFlash);
        EXPECT_FALSE(check.ok);
    }
    const auto unknown = CheckFlashTable(Table({{0xEC, 0x12, 0, 0, 0}}).data(), std::nullopt, 0);
    EXPECT_EQ(unknown.ceCount, 0) << "an unknown device code leaves the record alone";
    EXPECT_FALSE(unknown.recordSet);
}

TEST(FlashCheck, EightChipEnables)
{
    const auto check = CheckFlashTable(
        Table({kSamsungSlc, kSamsungSlc, kSamsungSlc, kSamsungSlc, kSamsungSlc, kSamsungSlc, kSamsungSlc, kSamsungSlc})
            .data(),
        std::nullopt, 0);
    EXPECT_EQ(check.ceCount, 8);
    // Eight times 1024 MB. The 8192 in the status text is blocks per chip and only happens to be
    // the same figure.
    EXPECT_EQ(check.totalMB, 8192);
    EXPECT_EQ(check.statusText, "EC-D3-51-95-58(8192 x 8)");
}

} // namespace
} // namespace velmira
