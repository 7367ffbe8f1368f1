// Power-up from on-flash structures written here by hand, page by page, as the
// station lays them out: the disk they describe, and no disk when one of them is wrong.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "sim/sim_disk.h"
#include "support/temp_dir.h"

namespace velmira::sim {
namespace {

constexpr uint32_t kBoot = 8000, kInfo = 8001, kWindow0 = 8002, kWindow1 = 8003, kAux = 8004, kSpare = 8005;
constexpr uint32_t kIsp[2] = {4, 8188};
constexpr uint32_t kLastPairs = 10;
constexpr uint32_t kDataBlocks = 2 * (256 + kLastPairs);
constexpr uint32_t kMaxLba = kDataBlocks * 64 * 4 - 1;

uint32_t DataBlock(uint32_t j) { return j < 512 ? 100 + j : 700 + (j - 512); }

struct Page {
    std::array<uint8_t, 2048> data;
    std::array<uint8_t, 64> spare;
    Page() { data.fill(0xFF), spare.fill(0xFF); }
    void Be16(std::size_t at, uint32_t v) { data[at] = static_cast<uint8_t>(v >> 8), data[at + 1] = v & 0xFF; }
    void Tag(uint16_t tag, uint16_t field)
    {
        spare[0] = tag & 0xFF, spare[1] = static_cast<uint8_t>(tag >> 8), spare[2] = 0xF0;
        for (int a = 1; a < 4; ++a) {
            spare[16 * a] = field & 0xFF;
            spare[16 * a + 1] = static_cast<uint8_t>(field >> 8);
            spare[16 * a + 2] = static_cast<uint8_t>((field >> 8) ^ (field & 0xFF));
        }
    }
};

// What the station writes for a 0xA4 controller on the default model (one chip
// enable, 8192 blocks of 64 pages of 2 KB): two windows, 266 pairs.
struct Layout {
    Page boot, pageSector, info, window[2], ispHeader, ispImage;
    std::vector<std::pair<uint32_t, Page>> extra;  // further pages (block, page in `extraPage`)
    std::vector<uint32_t> extraPage;

    Layout()
    {
        uint8_t* b = boot.data.data();
        std::fill(b, b + 64, 0);
        const uint8_t sig[4] = {0x5A, 0xA5, 0xA5, 0x5A};
        std::memcpy(b, sig, 4);
        b[8] = kMaxLba >> 24, b[9] = (kMaxLba >> 16) & 0xFF, b[10] = (kMaxLba >> 8) & 0xFF, b[11] = kMaxLba & 0xFF;
        boot.Be16(12, kAux);
        b[21] = 2;
        boot.Be16(22, kLastPairs);
        b[25] = 0;
        b[30] = 0;
        boot.Be16(34, kInfo);
        b[43] = 0xA4;
        boot.Be16(46, kSpare);
        b[49] = 0x11;  // k = 1, N = 2
        boot.Be16(52, kIsp[0] >> 2);
        boot.Be16(54, kIsp[1] >> 2);
        Repeat();
        boot.Tag(0x80, 0x80);

        for (int i = 0; i < 64; ++i)
            pageSector.data[i] = static_cast<uint8_t>(i);
        pageSector.Tag(0x80, 0x80);

        info.Be16(0, kWindow0);
        info.Be16(2, kWindow1);
        info.Tag(0x40, 0x40);

        for (int w = 0; w < 2; ++w) {
            const uint32_t block = w == 0 ? kWindow0 : kWindow1;
            const uint32_t entries = w == 0 ? 512 : 2 * kLastPairs;
            for (uint32_t e = 0; e < entries; ++e)
                window[w].Be16(2 * e, DataBlock(512 * w + e));
            uint8_t* s = window[w].spare.data();
            const uint8_t lo = block & 0xFF, hi = static_cast<uint8_t>(block >> 8);
            const uint8_t mark[4][3] = {{0x10, 0, 0xF0}, {0x10, lo, static_cast<uint8_t>(lo ^ 0x10)},
                                        {0x10, hi, static_cast<uint8_t>(hi ^ 0x10)}, {0x10, 0, 0x10}};
            for (int a = 0; a < 4; ++a)
                std::memcpy(s + 16 * a, mark[a], 3);
        }
        std::memset(ispHeader.data.data(), 0, 2048);
        std::memcpy(ispHeader.data.data(), "Quenwick, USB Product-R390(0xA4), Ver A4.00", 43);
        ispHeader.Tag(117, 117);
        ispImage.data.fill(0x3C);
        ispImage.Tag(117, 117);
    }
    void Repeat()
    {
        for (int c = 1; c < 8; ++c)
            std::memcpy(boot.data.data() + 64 * c, boot.data.data(), 64);
    }
};

class PowerUpTest : public ::testing::Test {
protected:
    PowerUpTest() : disk_(std::make_shared<SimDisk>(DefaultModel())) {}

    void Put(uint32_t block, uint32_t page, const Page& p)
    {
        disk_->WithNand([&](NandArray& n) {
            std::array<uint8_t, 128> spare;
            spare.fill(0xFF);
            std::memcpy(spare.data(), p.spare.data(), 64);
            ASSERT_TRUE(n.Program(block, page, 0, 4, p.data.data(), spare.data()));
        });
    }

    // Writes the layout, with `change` applied first, and resets the controller.
    void WriteAndReset(const std::function<void(Layout&)>& change = {})
    {
        Layout l;
        if (change)
            change(l);
        Put(kBoot, 0, l.boot);
        Put(kBoot, 1, l.pageSector);
        Put(kInfo, 0, l.info);
        Put(kWindow0, 0, l.window[0]);
        Put(kWindow1, 0, l.window[1]);
        for (uint32_t isp : kIsp) {
            Put(isp, 1, l.ispHeader);
            for (uint32_t i = 0; i < 16; ++i)
                Put(isp, (i + 16) * 2 + 1, l.ispImage);
        }
        for (uint32_t j = 0; j < kDataBlocks; j += 2) {
            Page tag;
            tag.Tag(static_cast<uint16_t>((j % 512 / 2) << 8 | 0xF0), static_cast<uint16_t>((j % 512 / 2) << 8 | 0xF0));
            tag.spare[0x32] = 0;
            Put(DataBlock(j), 0, tag);
        }
        for (std::size_t i = 0; i < l.extra.size(); ++i)
            Put(l.extra[i].first, l.extraPage[i], l.extra[i].second);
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
        senseKey_ = c.sense[2], asc_ = c.sense[12];
        return ok;
    }
    static Cdb Rw(uint8_t op, uint32_t lba, uint16_t count)
    {
        return {op, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8),
                static_cast<uint8_t>(lba), 0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    }
    bool Write(uint32_t lba, std::vector<uint8_t> bytes)
    {
        return Run(Rw(0x2A, lba, static_cast<uint16_t>(bytes.size() / 512)), DataDirection::Out, bytes.data(),
                   static_cast<uint32_t>(bytes.size()));
    }
    std::vector<uint8_t> Read(uint32_t lba, uint16_t count)
    {
        std::vector<uint8_t> bytes(count * 512u);
        EXPECT_TRUE(Run(Rw(0x28, lba, count), DataDirection::In, bytes.data(), count * 512u));
        return bytes;
    }
    std::vector<uint8_t> FlashSectors(uint32_t block, uint32_t page, uint32_t sector, uint32_t count)
    {
        std::vector<uint8_t> bytes(count * 512u);
        disk_->WithNand([&](NandArray& n) { n.Read(block, page, sector, count, bytes.data(), nullptr); });
        return bytes;
    }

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
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint8_t>(i * 7), second[i] = static_cast<uint8_t>(i * 13 + 1);
    const uint32_t lba = 512 * 256 + 64;  // block 700, pages 16..31
    ASSERT_TRUE(Write(lba, first));
    EXPECT_EQ(FlashSectors(700, 16, 0, 4), std::vector<uint8_t>(first.begin(), first.begin() + 2048));
    ASSERT_TRUE(Write(lba, second));
    EXPECT_EQ(Read(lba, 64), second);
    EXPECT_EQ(Read(0, 1), std::vector<uint8_t>(512, 0xFF)) << "the tag page holds 0xFF data";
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
        disk_ = std::make_shared<SimDisk>(DefaultModel());
        disk_->WithNand([](NandArray& n) { n.Erase(7000); });  // the station has taken the flash over
        WriteAndReset(c.change);
        EXPECT_EQ(disk_->LogicalSectors(), 0u) << c.what;
        uint8_t capacity[8];
        EXPECT_FALSE(Run({0x25}, DataDirection::In, capacity, 8)) << c.what;
        EXPECT_EQ(senseKey_, 0x02) << c.what;
        EXPECT_EQ(asc_, 0x3A) << c.what;
        EXPECT_FALSE(disk_->PowerUpNote().empty()) << c.what;
    }
}

TEST_F(PowerUpTest, ATagMissingOnADataBlockGivesNoMedium)
{
    WriteAndReset();
    disk_->WithNand([](NandArray& n) { n.Erase(DataBlock(300)); });
    ASSERT_TRUE(Run({0xFF, 0x1D}, DataDirection::None, nullptr, 0));
    EXPECT_EQ(disk_->LogicalSectors(), 0u);
    EXPECT_NE(disk_->PowerUpNote().find("0190"), std::string::npos) << disk_->PowerUpNote();
}

TEST_F(PowerUpTest, OneIntactFirmwareCopyIsEnough)
{
    WriteAndReset();
    disk_->WithNand([](NandArray& n) { n.Erase(kIsp[0]); });
    ASSERT_TRUE(Run({0xFF, 0x1D}, DataDirection::None, nullptr, 0));
    EXPECT_EQ(disk_->LogicalSectors(), kMaxLba + 1) << disk_->PowerUpNote();
}

TEST_F(PowerUpTest, ThePlainAreaLastsUntilAResetAfterTheFlashWasTouched)
{
    const uint32_t plain = disk_->LogicalSectors();
    ASSERT_GT(plain, 0u);
    ASSERT_TRUE(Write(5, std::vector<uint8_t>(512, 0x11)));
    ASSERT_TRUE(Run({0xFF, 0x1D}, DataDirection::None, nullptr, 0));
    EXPECT_TRUE(disk_->PlainArea()) << "an untouched flash keeps the plain area";
    EXPECT_EQ(Read(5, 1), std::vector<uint8_t>(512, 0x11));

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
    ASSERT_TRUE(Write(1000, bytes));
    velmira::test::TempDir dir;
    std::string error;
    ASSERT_TRUE(disk_->Save(dir / "d.vsd", &error)) << error;
    disk_ = SimDisk::Load(dir / "d.vsd", &error);
    ASSERT_NE(disk_, nullptr) << error;
    EXPECT_EQ(disk_->LogicalSectors(), kMaxLba + 1);
    EXPECT_EQ(Read(1000, 8), bytes);
}

TEST_F(PowerUpTest, ASilentBadBlockGivesBackDamagedData)
{
    SimDiskModel m = DefaultModel();
    m.faults.silentBadBlocks = {DataBlock(3)};
    disk_ = std::make_shared<SimDisk>(m);
    disk_->WithNand([](NandArray& n) { n.Erase(7000); });
    WriteAndReset();
    ASSERT_EQ(disk_->LogicalSectors(), kMaxLba + 1);
    std::vector<uint8_t> bytes(512, 0x42);
    ASSERT_TRUE(Write(2 * 256 + 10, bytes));
    ASSERT_TRUE(Write(3 * 256 + 10, bytes));
    EXPECT_EQ(Read(2 * 256 + 10, 1), bytes);
    EXPECT_NE(Read(3 * 256 + 10, 1), bytes);
    disk_->WithNand([](NandArray& n) { EXPECT_EQ(n.ScanStatus(DataBlock(3)), kScanHoldsData); });
}

} // namespace
} // namespace velmira::sim
