// Power-up from on-flash structures written here by hand, page by page, as the
// station lays them out: the disk they describe, and no disk when one of them is wrong.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "sim/sim_disk.h"
#include "sim/disk_report.h"
#include "support/hand_written_layout.h"
#include "support/temp_dir.h"

namespace velmira::sim {
namespace {

using namespace velmira::sim::test;

// Each test starts with a new disk that still has its plain area. Commands go through Run as SCSI
// command blocks, while WithNand reaches the flash beneath the disk, so a test can damage a
// structure and then see what the next reset makes of it.
class PowerUpTest : public ::testing::Test {
protected:
    PowerUpTest() : disk_(std::make_shared<SimDisk>(DefaultModel())) {}

    // Writes the layout, with `change` applied first, and resets the controller.
    void WriteAndReset(const std::function<void(Layout&)>& change = {})
    {
        // The structures must be on the flash before the reset, since the reset is what makes the
        // controller read them. A failed ASSERT here leaves only this helper; the calling test
        // continues.
        WriteLayout(*disk_, change);
        ASSERT_TRUE(Run({0xFF, 0x1D}, DataDirection::None, nullptr, 0));
    }

    bool Run(Cdb cdb, DataDirection dir, uint8_t* data, uint32_t length)
    {
        ScsiCommand c;
        c.cdb = cdb;
        c.direction = dir;
        c.data = data;
        c.length = length;
        const bool ok = disk_->Execute(c);
        // The command object ends with this call, so its sense key (byte 2) and additional sense
        // code (byte 12) are kept for the test. They are overwritten by every command, including
        // successful ones.
        senseKey_ = c.sense[2], asc_ = c.sense[12];
        return ok;
    }
    static Cdb Rw(uint8_t op, uint32_t lba, uint16_t count)
    {
        // The ten-byte SCSI read and write commands carry the address big-endian in bytes 2 to 5
        // and the sector count in bytes 7 and 8. LBA 131136, which is 0x20040, becomes 00 02 00
        // 40.
        return {op, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8),
                static_cast<uint8_t>(lba), 0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    }
    bool Write(uint32_t lba, std::vector<uint8_t> bytes)
    {
        // The sector count comes from the length, so the data must be a whole number of sectors.
        // It is taken by value because Run needs a writable pointer.
        return Run(Rw(0x2A, lba, static_cast<uint16_t>(bytes.size() / 512)), DataDirection::Out, bytes.data(),
                   static_cast<uint32_t>(bytes.size()));
    }
    std::vector<uint8_t> Read(uint32_t lba, uint16_t count)
    {
        std::vector<uint8_t> bytes(count * 512u);
        // A refused read is recorded as a failure, but the buffer is still returned and the test
        // goes on.
        EXPECT_TRUE(Run(Rw(0x28, lba, count), DataDirection::In, bytes.data(), count * 512u));
        return bytes;
    }
    std::vector<uint8_t> FlashSectors(uint32_t block, uint32_t page, uint32_t sector, uint32_t count)
    {
        std::vector<uint8_t> bytes(count * 512u);
        // The address is a physical one: this goes past the disk's mapping and shows what a block
        // itself holds.
        disk_->WithNand([&](NandArray& n) { n.Read(block, page, sector, count, bytes.data(), nullptr); });
        return bytes;
    }

    // Tests replace this pointer to get another model, a fresh disk or one loaded from a file, so
    // take no reference to the disk across such a change.
    std::shared_ptr<SimDisk> disk_;
    uint8_t senseKey_ = 0, asc_ = 0;
};

TEST_F(PowerUpTest, TheStructuresGiveADiskWhoseSectorsLieInTheWindowBlocks)
{
    WriteAndReset();
    EXPECT_FALSE(disk_->PlainArea());
    ASSERT_EQ(disk_->LogicalSectors(), kMaxLba + 1) << disk_->PowerUpNote();

    // Logical block j is entry j of the windows in order; 256 sectors per block.
    struct Case {
        // A block has 64 pages of four sectors. LBA 511 * 256 + 6 is therefore logical block 511,
        // found at block 611, and sector 6 within it is page 1, sector 2. Logical block 512 is the
        // first of the second window, at block 700.
        uint32_t lba, block, page, sector;
    } cases[] = {{0, 100, 0, 0}, {255, 100, 63, 3}, {256, 101, 0, 0}, {511 * 256 + 6, 611, 1, 2},
                 {512 * 256, 700, 0, 0}, {kMaxLba, 719, 63, 3}};
    for (const Case& c : cases) {
        const auto at = disk_->LogicalPlace(c.lba);
        ASSERT_TRUE(at) << c.lba;
        EXPECT_EQ(at->block, c.block) << c.lba;
        EXPECT_EQ(at->page, c.page) << c.lba;
        EXPECT_EQ(at->sector, c.sector) << c.lba;
    }
    EXPECT_FALSE(disk_->LogicalPlace(kMaxLba + 1));

    // A write lands on those pages; writing the same sectors again replaces them.
    std::vector<uint8_t> first(64 * 512), second(64 * 512);
    // The two patterns differ by 6 * i + 1, which is odd and so never 0 modulo 256. Every byte
    // changes between the writes, and a leftover of the first cannot pass for the second.
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint8_t>(i * 7), second[i] = static_cast<uint8_t>(i * 13 + 1);
    const uint32_t lba = 512 * 256 + 64;  // block 700, pages 16..31
    ASSERT_TRUE(Write(lba, first));
    EXPECT_EQ(FlashSectors(700, 16, 0, 4), std::vector<uint8_t>(first.begin(), first.begin() + 2048));
    // Programming over the old pages without an erase would leave the AND of both patterns, so the
    // disk has to replace the contents to pass the read below.
    ASSERT_TRUE(Write(lba, second));
    EXPECT_EQ(Read(lba, 64), second);
    EXPECT_EQ(Read(0, 1), std::vector<uint8_t>(512, 0xFF)) << "the tag page holds 0xFF data";
    // LBA 300 is sector 44 of logical block 1, which is page 11, away from the tag page and the
    // pages written above.
    EXPECT_EQ(Read(300, 1), std::vector<uint8_t>(512, 0)) << "a page never programmed reads as zeros";

    // The tag of the rewritten block survives the rewrite, so the disk comes up again.
    ASSERT_TRUE(Run({0xFF, 0x1D}, DataDirection::None, nullptr, 0));
    EXPECT_EQ(disk_->LogicalSectors(), kMaxLba + 1) << disk_->PowerUpNote();
    EXPECT_EQ(Read(lba, 64), second);
}

TEST_F(PowerUpTest, WrongStructuresGiveNoMedium)
{
    struct Case {
        const char* what;
        std::function<void(Layout&)> change;
    };
    // Rows that change boot.data and then call Repeat keep the copies equal, so the disk is
    // refused for the changed value. The first row leaves Repeat out, because differing copies are
    // its subject. Window 1 normally ends at entry 19, byte offset 38, which is why one row blanks
    // entries 18 and 19 and another fills 20 and 21.
    const Case cases[] = {
        {"boot sector copies differ", [](Layout& l) { l.boot.data[64 * 3 + 21] = 3; }},
        {"boot page without its spare tag", [](Layout& l) { l.boot.spare[0] = 0x40; }},
        {"boot page of another controller", [](Layout& l) { l.boot.data[43] = 0xA2, l.Repeat(); }},
        {"two chip enables named", [](Layout& l) { l.boot.data[30] = 1, l.Repeat(); }},
        {"no window pairs", [](Layout& l) { l.boot.Be16(22, 0), l.Repeat(); }},
        {"page sector without tag", [](Layout& l) { l.pageSector.spare[2] = 0; }},
        {"information page without tag", [](Layout& l) { l.info.spare[16] = 0; }},
        {"window 1 missing from the information page", [](Layout& l) { l.info.Be16(2, 0xFFFF); }},
        {"window mark of another block", [](Layout& l) { l.window[1].spare[0x11] ^= 1; }},
        {"window with a pair fewer", [](Layout& l) { l.window[1].Be16(2 * 19, 0xFFFF), l.window[1].Be16(2 * 18, 0xFFFF); }},
        {"window with a pair more", [](Layout& l) { l.window[1].Be16(40, 900), l.window[1].Be16(42, 901); }},
        {"data block that is the information block", [](Layout& l) { l.window[0].Be16(6, kInfo); }},
        {"data block listed twice", [](Layout& l) { l.window[1].Be16(2, 100); }},
        {"MaxLba past the windows", [](Layout& l) { l.boot.data[8] = 0x10, l.Repeat(); }},
        {"no firmware copy", [](Layout& l) { l.ispImage.spare[0] = 0; }},
    };
    for (const Case& c : cases) {
        // A new disk for each row, so no damage carries over from the row before.
        disk_ = std::make_shared<SimDisk>(DefaultModel());
        disk_->WithNand([](NandArray& n) { n.Erase(7000); });  // the station has taken the flash over
        WriteAndReset(c.change);
        EXPECT_EQ(disk_->LogicalSectors(), 0u) << c.what;
        uint8_t capacity[8];
        // 0x25 asks for the capacity, which takes eight bytes. Without a medium it must fail with
        // sense key 0x02, not ready, and code 0x3A, medium not present.
        EXPECT_FALSE(Run({0x25}, DataDirection::In, capacity, 8)) << c.what;
        EXPECT_EQ(senseKey_, 0x02) << c.what;
        EXPECT_EQ(asc_, 0x3A) << c.what;
        EXPECT_FALSE(disk_->PowerUpNote().empty()) << c.what;
    }
}

TEST_F(PowerUpTest, ATagMissingOnADataBlockGivesNoMedium)
{
    WriteAndReset();
    // The disk was good until here. Erasing the block removes its tag along with its data, and the
    // reset below must notice.
    disk_->WithNand([](NandArray& n) { n.Erase(DataBlock(300)); });
    ASSERT_TRUE(Run({0xFF, 0x1D}, DataDirection::None, nullptr, 0));
    EXPECT_EQ(disk_->LogicalSectors(), 0u);
    // Logical block 300 lies at block 100 + 300 = 400, which the note names in hex as 0190.
    EXPECT_NE(disk_->PowerUpNote().find("0190"), std::string::npos) << disk_->PowerUpNote();
}

TEST_F(PowerUpTest, OneIntactFirmwareCopyIsEnough)
{
    WriteAndReset();
    // Only the first copy is wiped; the others stay as WriteLayout left them.
    disk_->WithNand([](NandArray& n) { n.Erase(kIsp[0]); });
    ASSERT_TRUE(Run({0xFF, 0x1D}, DataDirection::None, nullptr, 0));
    EXPECT_EQ(disk_->LogicalSectors(), kMaxLba + 1) << disk_->PowerUpNote();
}

TEST_F(PowerUpTest, ThePlainAreaLastsUntilAResetAfterTheFlashWasTouched)
{
    const uint32_t plain = disk_->LogicalSectors();
    ASSERT_GT(plain, 0u);
    // A write through the disk does not count as touching the flash, so the plain area and this
    // sector must survive the reset.
    ASSERT_TRUE(Write(5, std::vector<uint8_t>(512, 0x11)));
    ASSERT_TRUE(Run({0xFF, 0x1D}, DataDirection::None, nullptr, 0));
    EXPECT_TRUE(disk_->PlainArea()) << "an untouched flash keeps the plain area";
    EXPECT_EQ(Read(5, 1), std::vector<uint8_t>(512, 0x11));

    // A direct erase is enough to count as touching, even of a block that no structure uses. With
    // nothing written by hand, the next reset finds no boot block.
    disk_->WithNand([](NandArray& n) { n.Erase(10); });
    ASSERT_TRUE(Run({0xFF, 0x1D}, DataDirection::None, nullptr, 0));
    EXPECT_FALSE(disk_->PlainArea());
    EXPECT_EQ(disk_->LogicalSectors(), 0u);
    EXPECT_EQ(disk_->PowerUpNote(), "no boot block");
    std::vector<uint8_t> sector(512);
    EXPECT_FALSE(Run(Rw(0x28, 5, 1), DataDirection::In, sector.data(), 512));
    EXPECT_EQ(asc_, 0x3A);
}

TEST_F(PowerUpTest, ADiskFileKeepsTheDiskOfItsStructures)
{
    WriteAndReset();
    std::vector<uint8_t> bytes(8 * 512);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i ^ 0xA5);
    // LBA 1000 is sector 232 of logical block 3, so the eight sectors fill pages 58 and 59 of
    // block 103.
    ASSERT_TRUE(Write(1000, bytes));
    velmira::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(disk_->Save(dir / "d.vsd", &error)) << error;
    // The loaded disk replaces the saved one, so the checks below see only what the file carried.
    // No reset is sent: the capacity must be there right after loading.
    disk_ = SimDisk::Load(dir / "d.vsd", &error);
    ASSERT_NE(disk_, nullptr) << error;
    EXPECT_EQ(disk_->LogicalSectors(), kMaxLba + 1);
    EXPECT_EQ(Read(1000, 8), bytes);
}

TEST_F(PowerUpTest, ASilentBadBlockGivesBackDamagedData)
{
    SimDiskModel m = DefaultModel();
    // The fault belongs to the model, so it has to be set before the disk is built from it.
    m.faults.silentBadBlocks = {DataBlock(3)};
    disk_ = std::make_shared<SimDisk>(m);
    disk_->WithNand([](NandArray& n) { n.Erase(7000); });
    WriteAndReset();
    ASSERT_EQ(disk_->LogicalSectors(), kMaxLba + 1);
    std::vector<uint8_t> bytes(512, 0x42);
    ASSERT_TRUE(Write(2 * 256 + 10, bytes));
    // Logical block 3 holds the damaged block and logical block 2 is the control. Both writes must
    // report success.
    ASSERT_TRUE(Write(3 * 256 + 10, bytes));
    EXPECT_EQ(Read(2 * 256 + 10, 1), bytes);
    EXPECT_NE(Read(3 * 256 + 10, 1), bytes);
    // The scan sees an ordinary block with data, so the damage shows only when the contents are
    // compared.
    disk_->WithNand([](NandArray& n) { EXPECT_EQ(n.ScanStatus(DataBlock(3)), kScanHoldsData); });
}

} // namespace
} // namespace velmira::sim

namespace velmira::sim {
namespace {

std::string ReadAll(const std::filesystem::path& file)
{
    // Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that
    // cannot be opened gives an empty string, which the size checks then catch.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(PowerUpTest, RawPagesAndTheExportShowWhatTheFlashHolds)
{
    WriteAndReset();
    velmira::test::TempDir dir;
    std::string error;
    // After the chip enable and block come the first and last page, both included: 0 to 1 gives
    // two pages of 2048 data and 64 spare bytes.
    ASSERT_TRUE(ExportRawPages(*disk_, 0, kBoot, 0, 1, dir / "boot.bin", &error)) << error;
    const std::string raw = ReadAll(dir / "boot.bin");
    ASSERT_EQ(raw.size(), 2u * (2048 + 64));
    // A default Layout equals what WriteAndReset wrote, since no change was passed to it.
    const Layout l;
    EXPECT_EQ(0, std::memcmp(raw.data(), l.boot.data.data(), 2048));
    EXPECT_EQ(0, std::memcmp(raw.data() + 2048, l.boot.spare.data(), 64));
    EXPECT_EQ(0, std::memcmp(raw.data() + 2112, l.pageSector.data.data(), 2048));
    EXPECT_FALSE(ExportRawPages(*disk_, 1, 0, 0, 0, dir / "x.bin", &error)) << "one chip enable only";
    // Pages run from 0 to 63, so a range ending at 64 is refused.
    EXPECT_FALSE(ExportRawPages(*disk_, 0, 0, 3, 64, dir / "x.bin", &error));

    std::vector<uint8_t> bytes(512, 0x6B);
    ASSERT_TRUE(Write(kMaxLba, bytes));
    ASSERT_TRUE(ExportLogicalDisk(*disk_, dir / "disk.img", &error)) << error;
    const std::string image = ReadAll(dir / "disk.img");
    ASSERT_EQ(image.size(), (kMaxLba + 1) * 512ull);
    // The last sector starts at kMaxLba * 512 and runs to the end of the image, so the substring
    // is exactly one sector.
    EXPECT_EQ(image.substr(kMaxLba * 512ull), std::string(512, '\x6B'));
    EXPECT_EQ(image.substr(300 * 512, 512), std::string(512, '\0'));
}

} // namespace
} // namespace velmira::sim
