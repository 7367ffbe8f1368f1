// The controller's flash, RAM and information-page commands: data lengths and results.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim_fixture.h"
#include "station_side.h"
#include "sim/disk_report.h"
#include "support/temp_dir.h"

namespace velmira::sim::test {
namespace {

// Fixture with a default disk on port 1. Tests that need another chip plug in their own model, on
// port 2 or after unplugging this one.
class FlashCommandsTest : public SimFixture {
protected:
    FlashCommandsTest()
    {
        h = PlugModel(1);
        disk = bus_->DiskAt(1);
    }
    DeviceHandle h;
    std::shared_ptr<SimDisk> disk;
    // Default model: 2 KB pages, 64 pages per block, so 256 sectors per block.
    static constexpr uint32_t kSectorsPerBlock = 256;
};

TEST_F(FlashCommandsTest, SectorTransfersHaveTheirDataLengths)
{
    // A length is good when it is 512 bytes per sector plus, with spare, one 512-byte block per
    // full four sectors: 4 sectors need 2560 bytes, 8 need 5120, but 2 need just 1024. A write
    // without spare also accepts the spare block's length, and a count of 0 is refused.
    struct Case {
        bool write;
        bool spare;
        uint8_t count;
        uint32_t length;
        bool good;
    } cases[] = {
        {true, true, 4, 2560, true},   {true, true, 8, 5120, true},   {true, true, 2, 1024, true},
        {true, false, 4, 2048, true},  {true, false, 4, 2560, true},  {true, true, 4, 2048, false},
        {true, true, 4, 2561, false},  {true, true, 0, 0, false},     {false, true, 4, 2560, true},
        {false, true, 8, 5120, true},  {false, false, 4, 2048, true}, {false, true, 4, 2048, false},
        {false, true, 1, 512, true},
    };
    // Each case gets a block of its own, so no write meets a page that an earlier case has
    // programmed.
    uint32_t block = 1;
    for (const auto& c : cases) {
        std::vector<uint8_t> data(c.length, 0x42);
        const Cdb cdb = SectorCdb(c.write ? 0x09 : 0x0A, c.spare, c.count, block * kSectorsPerBlock);
        // A zero length has no data phase, so it is sent without a buffer. The other cases pick
        // the direction from the write flag.
        const int result = c.length == 0 ? SendNone(h, cdb) : c.write ? SendOut(h, cdb, data) : SendIn(h, cdb, data);
        EXPECT_EQ(result == 1, c.good) << (c.write ? "write " : "read ") << int(c.count) << " " << c.length;
        ++block;
    }
}

TEST_F(FlashCommandsTest, WriteAndReadWithSpareKeepTheFourSpareAreas)
{
    // Eight sectors with spare: 4096 data bytes for two pages, followed by one 512-byte spare
    // block for each page.
    std::vector<uint8_t> page(5120);
    for (std::size_t i = 0; i < 4096; ++i)
        page[i] = static_cast<uint8_t>(i * 31 + 7);
    // Spare blocks: the first 64 bytes of each are the four 16-byte areas of its 2 KB.
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 64; ++i)
            page[4096 + s * 512 + i] = static_cast<uint8_t>(0xA0 + s * 64 + i);
    std::memset(page.data() + 4096 + 64, 0x11, 448);  // ignored on the way in
    // Sector 2 * 256 + 28 = 540. The eight sectors run from here over pages 7 and 8.
    const uint32_t address = 2 * kSectorsPerBlock + 4 * 7;  // block 2, page 7
    ASSERT_EQ(SendOut(h, SectorCdb(0x09, true, 8, address), page), 1);

    std::vector<uint8_t> back(5120, 0);
    ASSERT_EQ(SendIn(h, SectorCdb(0x0A, true, 8, address), back), 1);
    EXPECT_EQ(0, std::memcmp(back.data(), page.data(), 4096));
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(0, std::memcmp(back.data() + 4096 + s * 512, page.data() + 4096 + s * 512, 64)) << s;
        // Just the first 64 bytes of a spare block are stored. The other 448 read back as 0xFF,
        // even where 0x11 was sent.
        EXPECT_EQ(std::vector<uint8_t>(back.begin() + 4096 + s * 512 + 64, back.begin() + 4096 + (s + 1) * 512),
                  std::vector<uint8_t>(448, 0xFF));
    }
    // Misaligned spare writes and addresses past the flash fail and change nothing.
    EXPECT_EQ(SendOut(h, SectorCdb(0x09, true, 4, address + 1), page = std::vector<uint8_t>(2560)), 0);
    // Blocks run from 0 to 8191, so this address is the first sector behind the flash.
    EXPECT_EQ(SendOut(h, SectorCdb(0x09, true, 4, 8192 * kSectorsPerBlock), page), 0);
    ASSERT_EQ(SendIn(h, SectorCdb(0x0A, true, 8, address), back), 1);
    // The first byte of the original pattern is 0 * 31 + 7. The refused writes carried zeros,
    // which would show here.
    EXPECT_EQ(back[0], static_cast<uint8_t>(7));
}

TEST_F(FlashCommandsTest, EraseScanAndBadBlocks)
{
    SimDiskModel m;
    m.faults.factoryBadPermille = 30;
    // Port 1 already holds the fixture's disk, which has to go before the model with bad blocks
    // takes its place.
    bus_->Unplug(1);
    h = PlugModel(1, m);
    std::vector<uint8_t> sector(2560, 0x00);
    ASSERT_EQ(SendOut(h, SectorCdb(0x09, true, 4, 3 * kSectorsPerBlock), sector), 1);

    std::vector<uint8_t> status(512);
    // The scan returns one status byte per block, starting with the first block asked for: 0x00
    // for an erased good block, 0x55 for one holding data and 0xF0 for a bad one. The transfer is
    // 512 bytes even for fewer blocks.
    ASSERT_EQ(SendIn(h, ScanCdb(0, 256), status), 1);
    EXPECT_EQ(status[0], 0x00);
    EXPECT_EQ(status[3], 0x55);
    int bad = 0;
    for (int i = 0; i < 256; ++i)
        bad += status[i] == 0xF0;
    EXPECT_GT(bad, 0);  // 3 % of 256 blocks
    EXPECT_EQ(SendIn(h, ScanCdb(8192 - 255, 256), status), 0);  // past the last block
    // This range ends exactly with block 8191, while the one before reached one block too far.
    ASSERT_EQ(SendIn(h, ScanCdb(8192 - 256, 256), status), 1);

    // Four sectors on is page 1 of the block, and an erase address must be that of page 0.
    EXPECT_EQ(SendNone(h, EraseCdb(3 * kSectorsPerBlock + 4)), 0);  // not a block start
    ASSERT_EQ(SendNone(h, EraseCdb(3 * kSectorsPerBlock)), 1);
    ASSERT_EQ(SendIn(h, ScanCdb(3, 1), status), 1);
    EXPECT_EQ(status[0], 0x00);
    std::vector<uint8_t> back(2560);
    ASSERT_EQ(SendIn(h, SectorCdb(0x0A, true, 4, 3 * kSectorsPerBlock), back), 1);
    // The spare block is erased along with the data, so all 2560 bytes read 0xFF.
    EXPECT_EQ(back, std::vector<uint8_t>(2560, 0xFF));

    for (uint32_t b = 1; b < 256; ++b) {
        // The status is cleared before the scan, so a failed scan cannot pass off the previous
        // answer as a bad block. The first bad block found must refuse its erase, and the search
        // ends there.
        if (status[0] = 0, SendIn(h, ScanCdb(static_cast<uint16_t>(b), 1), status), status[0] == 0xF0) {
            EXPECT_EQ(SendNone(h, EraseCdb(b * kSectorsPerBlock)), 0);
            break;
        }
    }
}

// The block the information page names scans as the backup block while its page
// carries the "BAK" mark, also after the disk went through its file.
TEST_F(FlashCommandsTest, TheBackupBlockOfTheInformationPageScansAsItsOwn)
{
    // Block 8000 is hexadecimal 1F40, the form in which the inspection text below names it.
    const uint32_t block = 8000, page = 2;
    const uint32_t address = block * kSectorsPerBlock + page * 4;
    std::vector<uint8_t> info(2048, 0);
    std::memcpy(info.data(), "USBC", 4);
    // The information page keeps the sector address of the backup page at offset 393, low byte
    // first: 8000 * 256 + 8 = 2048008.
    PutLe32(&info[393], address);
    ASSERT_EQ(SendOut(h, Cdb{0xFF, 0x1C}, info), 1);
    // Scans the named block with a neighbour on each side. The 0xEE filling makes a status byte
    // that was never delivered differ from the expected values.
    auto scan = [&](DeviceHandle on) {
        std::vector<uint8_t> status(512, 0xEE);
        EXPECT_EQ(SendIn(on, ScanCdb(block - 1, 3), status), 1);
        return std::vector<uint8_t>(status.begin(), status.begin() + 3);
    };
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(scan(h), (Bytes{0x00, 0x00, 0x00}));  // named but erased: plain good

    std::vector<uint8_t> plain(2560, 0xFF);
    ASSERT_EQ(SendOut(h, SectorCdb(0x09, true, 4, address), plain), 1);
    EXPECT_EQ(scan(h), (Bytes{0x00, 0x55, 0x00}));  // data without the mark

    // The page has been programmed with plain data, so the block is erased before the marked page
    // is written.
    ASSERT_EQ(SendNone(h, EraseCdb(block * kSectorsPerBlock)), 1);
    std::vector<uint8_t> marked(2560, 0xFF);
    // The spare block begins at 0x800, behind the 2048 data bytes, and the mark goes to the start
    // of each of its four 16-byte areas.
    for (int area = 0; area < 4; ++area)
        std::memcpy(&marked[0x800 + area * 0x10], "BAK", 3);
    ASSERT_EQ(SendOut(h, SectorCdb(0x09, true, 4, address), marked), 1);
    EXPECT_EQ(scan(h), (Bytes{0x00, 0xBA, 0x00}));

    velmira::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(disk->Save(dir / "d.vsd", &error)) << error;
    auto back = SimDisk::Load(dir / "d.vsd", &error);
    ASSERT_NE(back, nullptr) << error;
    // The loaded copy goes to port 2, while the original stays on port 1 for the last check.
    EXPECT_EQ(scan(bus_->Plug(2, back)), (Bytes{0x00, 0xBA, 0x00}));
    EXPECT_NE(InspectDisk(*back).find("Info page:    written (USBC), defect tables in block 1F40\n"),
              std::string::npos)
        << InspectDisk(*back);

    // The low address byte is 0x08, so adding 4 gives 0x0C without a carry and names page 3 of the
    // same block. The block still holds data, so it scans as 0x55.
    info[393] = static_cast<uint8_t>(info[393] + 4);  // the next page: no mark there
    ASSERT_EQ(SendOut(h, Cdb{0xFF, 0x1C}, info), 1);
    EXPECT_EQ(scan(h), (Bytes{0x00, 0x55, 0x00}));
}

TEST_F(FlashCommandsTest, RamWindowAndInformationPage)
{
    std::vector<uint8_t> block(512);
    for (int i = 0; i < 512; ++i)
        block[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(WriteRam(h, 0xA200, block.data()));
    EXPECT_EQ(ReadRam(h, 0xA200), block);
    // RAM that has not been written reads as zeros.
    EXPECT_EQ(ReadRam(h, 0x0800), std::vector<uint8_t>(512, 0));
    Cdb wrongHigh = RamCdb(false, 0xA000);
    // The address bytes no longer describe a valid window, and the controller must refuse the
    // command.
    wrongHigh[2] = 0;
    std::vector<uint8_t> in(512);
    EXPECT_EQ(SendIn(h, wrongHigh, in), 0);
    // 0xFF00 + 512 is 0x10100, which lies 256 bytes beyond the end of the RAM.
    EXPECT_EQ(SendIn(h, RamCdb(false, 0xFF00), in), 0);  // runs past the 64 KB

    std::vector<uint8_t> info(2048, 0xFF);
    ASSERT_EQ(SendIn(h, Cdb{0xFF, 0x1B}, info), 1);
    EXPECT_EQ(info, std::vector<uint8_t>(2048, 0xFF));
    std::memcpy(info.data(), "USBC", 4);
    info[393] = 0x12;
    ASSERT_EQ(SendOut(h, Cdb{0xFF, 0x1C}, info), 1);
    std::vector<uint8_t> back(2048);
    ASSERT_EQ(SendIn(h, Cdb{0xFF, 0x1B}, back), 1);
    EXPECT_EQ(back, info);
    std::vector<uint8_t> shortPage(512);
    // The information page is taken as a whole 2048 bytes or not at all.
    EXPECT_EQ(SendOut(h, Cdb{0xFF, 0x1C}, shortPage), 0);

    // A reset clears the RAM but keeps the information page.
    ASSERT_EQ(SendNone(h, Cdb{0xFF, 0x1D}), 1);
    auto state = disk->State();
    EXPECT_TRUE(state.infoPageWritten);
    EXPECT_EQ(0, std::memcmp(state.infoPage.data(), "USBC", 4));
    // The byte at this address was 5 before the reset, so reading 0 shows that the RAM was
    // cleared.
    EXPECT_EQ(disk->Ram()[0xA200 + 5], 0);
}

TEST_F(FlashCommandsTest, OptionsPacketsAndLayoutRecordsAreKept)
{
    EXPECT_EQ(SendNone(h, Cdb{0xFF, 0x03, 0x7B, 0x01}), 1);
    // A value of 2 is refused and must not replace the 1 set just before, which the state check at
    // the end confirms.
    EXPECT_EQ(SendNone(h, Cdb{0xFF, 0x03, 0x7B, 0x02}), 0);
    EXPECT_EQ(SendNone(h, Cdb{0xFF, 0x1F, 0x02}), 1);
    EXPECT_EQ(SendNone(h, Cdb{0xFF, 0xAF, 0xCF}), 1);
    // The sector count is stored low byte first from byte 2 on, so 00 00 20 00 is 0x200000.
    EXPECT_EQ(SendNone(h, Cdb{0xFF, 0x0C, 0x00, 0x00, 0x20, 0x00}), 1);

    std::vector<uint8_t> packet(512, 0);
    // Byte 3 is the number the packet is kept under, here 5, and byte 4 the length of its content,
    // here 20.
    const uint8_t head[] = {'S', 'C', 0xA0, 5, 20};
    std::memcpy(packet.data(), head, 5);
    for (int i = 0; i < 20; ++i)
        packet[5 + i] = static_cast<uint8_t>(i + 1);
    uint8_t check = 0;
    // The check byte is the exclusive or of the 5 header and 20 content bytes, and it follows them
    // at offset 25.
    for (int i = 0; i < 25; ++i)
        check ^= packet[i];
    // One flipped bit makes the check byte wrong, so the packet must be refused before the same
    // packet with the right one is accepted.
    packet[25] = static_cast<uint8_t>(check ^ 1);
    EXPECT_EQ(SendOut(h, Cdb{0xFF, 0xA0}, packet), 0);
    packet[25] = check;
    EXPECT_EQ(SendOut(h, Cdb{0xFF, 0xA0}, packet), 1);

    std::vector<uint8_t> pw(512, 0x5A);
    EXPECT_EQ(SendOut(h, Cdb{0xFF, 0x31, 0xFF, 0x00, 0x10}, pw), 1);
    EXPECT_EQ(SendOut(h, Cdb{0xFF, 0x1A, 0, 0, 0, 0, 0, 0, 1}, pw), 1);
    // The same data without the 1 in byte 8 is refused.
    EXPECT_EQ(SendOut(h, Cdb{0xFF, 0x1A}, pw), 0);

    const auto s = disk->State();
    EXPECT_EQ(s.flashOption, 1);
    EXPECT_EQ(s.flashInterface, 2);
    EXPECT_EQ(s.baudCode, 0xCF);
    EXPECT_EQ(s.layoutSectors, 0x200000);
    ASSERT_EQ(s.packets.count(5), 1u);
    EXPECT_EQ(s.packets.at(5).size(), 20u);
    // The block is kept under the number from command bytes 3 and 4, high byte first: 00 10 is
    // 0x0010.
    EXPECT_EQ(s.passwordBlocks.count(0x0010), 1u);
    EXPECT_EQ(s.hintBlock.size(), 512u);
}

TEST_F(FlashCommandsTest, ExtendedInformationMarksToshibaAbl)
{
    SimDiskModel m;
    m.chipId = {0x98, 0xD5, 0x94, 0xBA, 0x54};
    m.extCode = 0x01;
    m.abl = true;
    // With two chip enables the reply has two filled records of 8 bytes, at offsets 0 and 8, and
    // the next one starts at 16.
    m.ceCount = 2;
    const DeviceHandle t = PlugModel(2, m);
    std::vector<uint8_t> ext(512);
    ASSERT_EQ(SendIn(t, Cdb{0xFF, 0x03, 0x7A}, ext), 1);
    EXPECT_EQ(ext[6], 0x01);
    EXPECT_EQ(ext[7] & 0x08, 0x08);
    EXPECT_EQ(ext[8 + 6], 0x01);
    // The flag bit is expected in the first record only, although the extended code is in both.
    EXPECT_EQ(ext[8 + 7] & 0x08, 0x00);
    EXPECT_EQ(ext[16], 0xFF);  // CE 2 absent
}

} // namespace
} // namespace velmira::sim::test

namespace velmira::sim::test {
namespace {

// The catalogue gives New-ID flash half its real page (2 KB for a 4 KB page, 128 pages
// of a 512 KB block); the station's sector addresses count in those units.
TEST_F(FlashCommandsTest, NewIdFlashIsAddressedInHalfPages)
{
    SimDiskModel m;
    m.firmwareByte = 0xA6;
    m.chipId = {0xEC, 0xD5, 0x94, 0x29, 0x34};  // 4 KB pages, 128 pages per block, 4096 blocks
    m.newId = true;
    const DeviceHandle n = PlugModel(2, m);
    auto newId = bus_->DiskAt(2);
    // Sector address of a page in the station's units: 128 pages per block and 4 sectors per page.
    // Block 5, page 3 gives (5 * 128 + 3) * 4 = 2572.
    const auto address = [](uint32_t block, uint32_t page) { return (block * 128 + page) * 4; };

    std::vector<uint8_t> page(2560);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 7 + 1);
    // The address is (4095 * 128 + 127) * 4 = 2097148, and its four sectors end exactly at the
    // 4096 * 512 sectors of the flash.
    ASSERT_EQ(SendOut(n, SectorCdb(0x09, true, 4, address(4095, 127)), page), 1);  // the last page of the flash
    ASSERT_EQ(SendOut(n, SectorCdb(0x09, true, 4, address(5, 3)), page), 1);
    std::vector<uint8_t> back(2560);
    ASSERT_EQ(SendIn(n, SectorCdb(0x0A, true, 4, address(5, 3)), back), 1);
    EXPECT_EQ(0, std::memcmp(back.data(), page.data(), 2048));
    // Of the spare block only the first 64 bytes are compared, as the rest is not stored.
    EXPECT_EQ(0, std::memcmp(back.data() + 2048, page.data() + 2048, 64));

    // The data is in the first half of real page 3 of block 5; the second half stays erased.
    newId->WithNand([&](NandArray& nand) {
        std::vector<uint8_t> real(4096), spare(128);
        // Reads all 8 sectors of the real 4 KB page directly from the array, past the station's
        // half-page view.
        nand.Read(5, 3, 0, 8, real.data(), spare.data());
        EXPECT_EQ(0, std::memcmp(real.data(), page.data(), 2048));
        EXPECT_EQ(std::vector<uint8_t>(real.begin() + 2048, real.end()), std::vector<uint8_t>(2048, 0xFF));
        EXPECT_TRUE(nand.HoldsData(4095));
        // Block 4095 was written as block 4095. Data in block 2047 would mean that the address had
        // been halved by block instead of by page.
        EXPECT_FALSE(nand.HoldsData(2047));
    });

    // Erase takes a block's first address in these units; the next block is untouched.
    EXPECT_EQ(SendNone(n, EraseCdb(address(5, 0) + 4)), 0);
    ASSERT_EQ(SendNone(n, EraseCdb(address(5, 0))), 1);
    std::vector<uint8_t> status(512);
    ASSERT_EQ(SendIn(n, ScanCdb(5, 1), status), 1);
    EXPECT_EQ(status[0], 0x00);
    // Block 4096 is the first one that does not exist, so its page 0 must be refused.
    EXPECT_EQ(SendOut(n, SectorCdb(0x09, true, 4, address(4096, 0)), page), 0);  // past the flash
}

} // namespace
} // namespace velmira::sim::test
