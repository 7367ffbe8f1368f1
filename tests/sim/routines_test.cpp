// Controller routines (FF 40) as the station drives them.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/scsi_commands.h"
#include "sim_fixture.h"
#include "station_side.h"

namespace velmira::sim::test {
namespace {

// Uploads controller routines to simulated disks as the data phase of FF 40 commands and checks
// what they did to the NAND. A test builds a routine page, patches in a page list, mode bytes or
// patterns where needed, and sends it with a command block. Effects are read back through a block
// scan, the result bytes at RAM 0xA000 or the NAND model itself. Pattern bytes step by 37 modulo
// 256, so two seeds differ at every position and a page shows which upload it holds.
std::vector<uint8_t> Pattern(uint8_t seed)
{
    std::vector<uint8_t> p(1536);
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(i * 37 + seed);
    return p;
}

class RoutinesTest : public SimFixture {
protected:
    // Each chip enable has 4096 blocks, so block n of CE 1 is block 4096 + n in scans and sector
    // addresses. The firmware byte decides which image family is accepted: an A4 disk refuses the
    // a6 erase image.
    SimDiskModel Mlc(uint8_t firmware)
    {
        SimDiskModel m;
        m.firmwareByte = firmware;
        m.chipId = {0xEC, 0xD3, 0x14, 0x25, 0x64};  // 2 KB pages, 128 pages per block, 4096 blocks
        m.ceCount = 2;
        m.errors.spread = 2;
        m.errors.weakPages = WeakPages::Odd;
        m.errors.weakExtra = 5;
        return m;
    }
    // Gives 0x55 for a block holding data and 0x00 for an erased one. The buffer starts as zeros,
    // so a failed scan could pass for an erased block; the EXPECT on the reply reports it. ASSERT
    // would not compile here, as it needs a void function.
    uint8_t Scan(DeviceHandle h, uint16_t block)
    {
        std::vector<uint8_t> s(512);
        EXPECT_EQ(SendIn(h, ScanCdb(block, 1), s), 1);
        return s[0];
    }
};

TEST_F(RoutinesTest, PageSizeProbeAnswersOnlyForTheTruePageSize)
{
    const DeviceHandle two = PlugModel(1);
    SimDiskModel big;
    big.chipId = {0xEC, 0xD5, 0x14, 0xB6, 0x74};
    const DeviceHandle four = PlugModel(2, big);
    const Cdb probe{0xFF, 0x40, 0, 0, 0, 0, 0, 0x40, 0x01};
    for (uint32_t length : {2048u, 4096u}) {
        auto page = RoutinePage("routine-page-probe.bin", length);
        EXPECT_EQ(SendOut(two, probe, page), length == 2048 ? 1 : 0) << length;
        EXPECT_EQ(SendOut(four, probe, page), length == 4096 ? 1 : 0) << length;
    }
}

TEST_F(RoutinesTest, MultiBlockEraseErasesTheRunOnItsChipEnable)
{
    const DeviceHandle h = PlugModel(1, Mlc(0xA4));
    std::vector<uint8_t> data(2560, 0);
    // Four blocks get data but the erase covers three, so block 13 shows that the run stopped in
    // time. A block starts at sector block * 128 * 4, for example 4106 * 512 = 2102272.
    for (uint32_t b : {4096u + 10, 4096u + 11, 4096u + 12, 4096u + 13})
        ASSERT_EQ(SendOut(h, SectorCdb(0x09, true, 4, b * 128 * 4), data), 1);
    auto page = RoutinePage("routine-erase-read-a4.bin", 2048);
    // CE 1, blocks 10..12 (relative), k = 0, n = 3.
    ASSERT_EQ(SendOut(h, TestCdb(0x00, 0x01, 10 * 128, 128, 0, 0, 3), page), 1);
    EXPECT_EQ(Scan(h, 4096 + 10), 0x00);
    EXPECT_EQ(Scan(h, 4096 + 12), 0x00);
    EXPECT_EQ(Scan(h, 4096 + 13), 0x55);

    // The rows with the high CE bit and with zero blocks aim at block 13, which still holds data,
    // so the scan after the loop would show an erase hidden behind a 0 reply. The run past the
    // chip enable asks for 2 blocks from 4095, the last one.
    struct Bad {
        const char* what;
        Cdb cdb;
        const char* image;
    } bad[] = {
        {"wrong family image", TestCdb(0x00, 0x01, 10 * 128, 128, 0, 0, 1), "routine-erase-read-a6.bin"},
        {"pages per block byte", TestCdb(0x00, 0x01, 10 * 128, 64, 0, 0, 1), "routine-erase-read-a4.bin"},
        {"not a block start", TestCdb(0x00, 0x01, 10 * 128 + 1, 128, 0, 0, 1), "routine-erase-read-a4.bin"},
        {"no such chip enable", TestCdb(0x00, 0x02, 0, 128, 0, 0, 1), "routine-erase-read-a4.bin"},
        {"high CE bit on 2 KB pages", TestCdb(0x00, 0x81, 13 * 128, 128, 0, 0, 1), "routine-erase-read-a4.bin"},
        {"run past the chip enable", TestCdb(0x00, 0x01, 4095 * 128, 128, 0, 0, 2), "routine-erase-read-a4.bin"},
        {"zero blocks", TestCdb(0x00, 0x01, 13 * 128, 128, 0, 0, 0), "routine-erase-read-a4.bin"},
    };
    for (const auto& b : bad) {
        auto p = RoutinePage(b.image, 2048);
        EXPECT_EQ(SendOut(h, b.cdb, p), 0) << b.what;
    }
    EXPECT_EQ(Scan(h, 4096 + 13), 0x55);  // nothing erased by the refused commands
    auto shortPage = RoutinePage("routine-erase-read-a4.bin", 1536);
    EXPECT_EQ(SendOut(h, TestCdb(0x00, 0x01, 13 * 128, 128, 0, 0, 1), shortPage), 0);
}

// The steps share one disk and build on each other: the counts need the program run before them,
// and the later passes need pages that already hold a pattern.
TEST_F(RoutinesTest, SortingTestsEraseProgramAndReportCountsInCommandOrder)
{
    const DeviceHandle h = PlugModel(1, Mlc(0xA6));
    auto disk = bus_->DiskAt(1);
    const std::vector<uint8_t> pages = {0, 1, 2, 3, 64, 65, 126, 127};

    // Test 1 over blocks 0..7 of CE 0.
    auto erase = RoutinePage("routine-erase-read-a6.bin", 2048);
    ASSERT_EQ(SendOut(h, TestCdb(0x00, 0x00, 0, 128, 0, 0, 8), erase), 1);

    // Test 2, mode 0: blocks 0, 3, 6 with one pattern.
    ASSERT_TRUE(UploadPattern(h, Pattern(1)));
    auto program = RoutinePage("routine-program-a6.bin", 2048);
    PutModeBytes(program, 0);
    PutBe24(program.data() + 1908, (0 + 2048) * 128);
    PutTestPages(program, pages);
    // The final 3 is a count of blocks, taken at a step of 3 from block 0, hence 0, 3 and 6. The 8
    // is the length of the page list.
    ASSERT_EQ(SendOut(h, TestCdb(0x00, 0x00, 0, 128, 8, 0, 3), program), 1);
    EXPECT_EQ(Scan(h, 0), 0x55);
    EXPECT_EQ(Scan(h, 1), 0x00);
    EXPECT_EQ(Scan(h, 3), 0x55);
    EXPECT_EQ(Scan(h, 6), 0x55);
    // The programmed pages hold the pattern.
    std::vector<uint8_t> back(2560);
    // Page 64 of block 3 is on the list: (3 * 128 + 64) * 4 = sector 1792. The 1536-byte pattern
    // starts over to fill the 2048 data bytes.
    ASSERT_EQ(SendIn(h, SectorCdb(0x0A, true, 4, (3 * 128 + 64) * 4), back), 1);
    const auto p1 = Pattern(1);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(back[i], p1[i % 1536]) << i;

    // Test 3 over blocks 0..3: counts at 0xA000, block by block, pages in list order.
    auto read = RoutinePage("routine-erase-read-a6.bin", 2048);
    PutTestPages(read, pages);
    ASSERT_EQ(SendOut(h, TestCdb(0x01, 0x00, 0, 128, 8, 0, 4), read), 1);
    const auto r = ReadRam(h, 0xA000);
    std::vector<uint8_t> expected;
    // The model's own counts are gathered block first, then page, 4 * 8 = 32 in all. Page 64 is
    // fifth on the list, so for block 3 its count must sit at 3 * 8 + 4 = 28.
    disk->WithNand([&](NandArray& n) {
        for (uint32_t b = 0; b < 4; ++b)
            for (uint8_t p : pages)
                expected.push_back(n.ErrorCount(b, p));
    });
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 32), expected);
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(r[8 + j], 0) << "block 1 was not programmed";
    // Odd (weak) pages of a programmed block read higher than even ones.
    EXPECT_GT(r[1] + r[3] + r[5] + r[7], r[0] + r[2] + r[4] + r[6]);

    // A second pass (byte 9 = 1) with another pattern erases first: no unreadable page.
    ASSERT_TRUE(UploadPattern(h, Pattern(2)));
    ASSERT_EQ(SendOut(h, TestCdb(0x00, 0x00, 0, 128, 8, 1, 3), program), 1);
    ASSERT_EQ(SendOut(h, TestCdb(0x01, 0x00, 0, 128, 8, 0, 1), read), 1);
    const auto second = ReadRam(h, 0xA000);
    for (int j = 0; j < 8; ++j)
        EXPECT_LT(second[j], kUnreadableCount) << j;
    // Without the erase a different pattern corrupts the pages.
    ASSERT_TRUE(UploadPattern(h, Pattern(3)));
    // Byte 9 is 0 and block 0 still holds pattern 2, so pattern 3 lands on pages that are already
    // programmed.
    ASSERT_EQ(SendOut(h, TestCdb(0x00, 0x00, 0, 128, 8, 0, 1), program), 1);
    ASSERT_EQ(SendOut(h, TestCdb(0x01, 0x00, 0, 128, 8, 0, 1), read), 1);
    EXPECT_EQ(ReadRam(h, 0xA000)[0], kUnreadableCount);

    // More than 1024 results, or a wrong mode's NAND bytes, are refused.
    std::vector<uint8_t> many(128);
    // Listing all 128 pages makes the limit exact: 9 blocks give 1152 results and are refused, 8
    // give 1024 and pass.
    for (int i = 0; i < 128; ++i)
        many[i] = static_cast<uint8_t>(i);
    auto readAll = RoutinePage("routine-erase-read-a6.bin", 2048);
    PutTestPages(readAll, many);
    EXPECT_EQ(SendOut(h, TestCdb(0x01, 0x00, 0, 128, 128, 0, 9), readAll), 0);
    EXPECT_EQ(SendOut(h, TestCdb(0x01, 0x00, 0, 128, 128, 0, 8), readAll), 1);
    PutModeBytes(program, 1);
    EXPECT_EQ(SendOut(h, TestCdb(0x00, 0x00, 0, 128, 8, 0, 1), program), 0);
}

TEST_F(RoutinesTest, ProgramModesCoverTheirBlockSets)
{
    // Modes 0 and 1 step by 3 blocks, mode 2 by 4. Mode 1 repeats the run from the second block,
    // giving 2048 and 2051; mode 2 pairs each first block with its neighbour, 0 with 1 and 4 with
    // 5. Mode 0 leaves block 2048 alone.
    struct Case {
        uint8_t mode;
        uint32_t second;  // block named at data 1908
        uint8_t units;
        std::vector<uint32_t> programmed;
    } cases[] = {
        {0, 2048, 2, {0, 3}},
        {1, 2048, 2, {0, 3, 2048, 2051}},
        {2, 1, 2, {0, 1, 4, 5}},
        {3, 1, 1, {0, 1}},
    };
    int port = 1;
    for (const auto& c : cases) {
        // A new disk for each case keeps blocks programmed by one mode out of the next one's scan.
        const DeviceHandle h = PlugModel(port++, Mlc(0xA4));
        ASSERT_TRUE(UploadPattern(h, Pattern(c.mode)));
        auto program = RoutinePage("routine-program-a4.bin", 2048);
        PutModeBytes(program, c.mode);
        PutBe24(program.data() + 1908, c.second * 128);
        PutTestPages(program, {0, 5});
        ASSERT_EQ(SendOut(h, TestCdb(c.mode, 0x00, 0, 128, 2, 0, c.units), program), 1) << int(c.mode);
        std::vector<uint8_t> s(512);
        std::vector<uint32_t> found;
        for (uint16_t first : {uint16_t(0), uint16_t(2048)}) {
            ASSERT_EQ(SendIn(h, ScanCdb(first, 16), s), 1);
            for (uint32_t i = 0; i < 16; ++i)
                if (s[i] == 0x55)
                    found.push_back(first + i);
        }
        EXPECT_EQ(found, c.programmed) << "mode " << int(c.mode);
    }
}

TEST_F(RoutinesTest, BlockPageTestLeavesTwoCountsPerPageAndTheBlockErased)
{
    const DeviceHandle h = PlugModel(1, Mlc(0xA6));
    auto disk = bus_->DiskAt(1);
    auto page = RoutinePage("routine-block-test-a6.bin", 2048);
    std::memset(page.data() + 1792, 0x05, 32);
    std::memset(page.data() + 1824, 0xFA, 32);
    const std::vector<uint8_t> pages = {0, 1, 2, 3, 4, 5, 6, 7};
    PutTestPages(page, pages);
    Cdb cdb{0xFF, 0x40, 128, 0x00};
    PutBe24(&cdb[4], 20 * 128);
    cdb[7] = 2;
    cdb[8] = 8;
    cdb[9] = 1;
    cdb[10] = 1;
    ASSERT_EQ(SendOut(h, cdb, page), 1);
    const auto r = ReadRam(h, 0xA000);
    for (int j = 0; j < 8; ++j) {
        EXPECT_LT(r[j], kUnreadableCount);
        EXPECT_LT(r[8 + j], kUnreadableCount);
    }
    EXPECT_GT(r[1] + r[3], r[0] + r[2]);  // odd pages are the weak ones
    EXPECT_EQ(Scan(h, 20), 0x00);
    uint32_t erases = 0;
    // The callback has to run before WithNand returns, as the count is compared right after. Three
    // erases fit one before each of the two patterns and one at the end, which leaves the block
    // blank.
    disk->WithNand([&](NandArray& n) { erases = n.EraseCount(20); });
    EXPECT_EQ(erases, 3u);

    page[1792] = 0x04;  // the first pattern must be 0x05
    EXPECT_EQ(SendOut(h, cdb, page), 0);
}

TEST_F(RoutinesTest, FourKilobytePagesOnA6NeedTheHighChipEnableBit)
{
    SimDiskModel m;
    m.firmwareByte = 0xA6;
    m.chipId = {0xEC, 0xD5, 0x14, 0xB6, 0x74};
    const DeviceHandle h = PlugModel(1, m);
    auto erase = RoutinePage("routine-erase-read-a6.bin", 4096);
    // The two commands differ only in the CE byte. With 2 KB pages on A4 firmware it is the other
    // way round: there 0x81 is refused.
    EXPECT_EQ(SendOut(h, TestCdb(0x00, 0x00, 0, 128, 0, 0, 1), erase), 0);
    EXPECT_EQ(SendOut(h, TestCdb(0x00, 0x80, 0, 128, 0, 0, 1), erase), 1);
}

TEST_F(RoutinesTest, LastReadAddressNamesTheChipEnableAndPage)
{
    const DeviceHandle h = PlugModel(1, Mlc(0xA6));
    // The plain area maps linearly: 4 sectors per page, 128 pages per block, 4096 blocks per CE.
    const uint32_t lba = (4096 * 128 + 300) * 4 + 2;  // CE 1, page 300
    uint8_t sector[512];
    // No other sector read may come between this one and the routine, which reports the latest.
    // Worked back, 2098354 / 4 is page 524588; less the 524288 pages of CE 0 that is page 300 of
    // CE 1, reported as 01 00 01 2C.
    ASSERT_TRUE(Read10(h, lba, 1, sector));
    auto page = RoutinePage("routine-last-read-address.bin", 2048);
    ASSERT_EQ(SendOut(h, Cdb{0xFF, 0x40}, page), 1);
    const auto r = ReadRam(h, 0xA000);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ((r[1] << 16) | (r[2] << 8) | r[3], 300);
}

TEST_F(RoutinesTest, ForceCEAndUnknownCode)
{
    const DeviceHandle h = PlugModel(1);
    // Both pages go out with the same command block, so it is the page's content that decides:
    // 2048 bytes of 0x90 are refused, the real image is run.
    auto unknown = std::vector<uint8_t>(2048, 0x90);
    EXPECT_EQ(SendOut(h, Cdb{0xFF, 0x40, 0x80}, unknown), 0);
    auto fce = RoutinePage("routine-force-ce.bin", 2048);
    EXPECT_EQ(SendOut(h, Cdb{0xFF, 0x40, 0x80}, fce), 1);
    EXPECT_TRUE(bus_->DiskAt(1)->ForceCE());
}

} // namespace
} // namespace velmira::sim::test
