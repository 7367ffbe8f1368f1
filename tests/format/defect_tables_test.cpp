// The defect tables on a simulated disk: the backup block written and read back, the
// tables found through the card information page, the count of good blocks, and a
// disk that keeps its bad blocks from one production run to the next.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drive/drive_log.h"
#include "format/defect_scan.h"
#include "format/defect_tables.h"
#include "platform/byte_order.h"
#include "platform/log_format.h"
#include "scripted_flash.h"
#include "sim/sim_transport.h"
#include "support/temp_dir.h"

namespace velmira {
namespace {

using test::kSectorsPerBlock;

constexpr uint32_t kBlocks = 8192;  // the default model: 8192 blocks of 64 x 2 KB pages

std::vector<uint8_t> InfoPageNaming(uint32_t backupAddress)
{
    std::vector<uint8_t> info(2048, 0);
    std::memcpy(info.data(), "USBC", 4);
    Put32(&info[393], backupAddress);
    return info;
}

class DefectTables : public ::testing::Test {
protected:
    DefectTables() : bus_(std::make_shared<sim::SimBus>()), scope_(std::make_shared<sim::SimTransport>(bus_))
    {
        handle_ = bus_->Plug(1, std::make_shared<sim::SimDisk>(sim::DefaultModel()));
    }

    std::unique_ptr<CDrive> MakeDrive(int detail = 0)
    {
        DriveContext context;
        context.DetailLogLevel = detail;
        auto drive = std::make_unique<CDrive>(handle_, context);
        test::SetGeometry(*drive, {kBlocks});
        drive->Log = &log;
        return drive;
    }

    int Send(const Cdb& cdb, std::vector<uint8_t>& data, int direction)
    {
        return SendScsi(handle_, cdb.data(), data.data(), static_cast<uint32_t>(data.size()), direction);
    }
    void WriteInfoPage(uint32_t backupAddress)
    {
        auto info = InfoPageNaming(backupAddress);
        ASSERT_EQ(Send(Cdb{0xFF, 0x1C}, info, kFlagDataOut), 1);
    }
    // One 2 KB page with its four spare areas, as the drive writes them.
    void WritePage(uint32_t block, uint32_t page, uint8_t fill, const char* spareMark)
    {
        std::vector<uint8_t> image(2560, 0xFF);
        std::memset(image.data(), fill, 2048);
        for (int area = 0; area < 4; ++area)
            std::memcpy(&image[2048 + area * 16], spareMark, 3);
        const uint32_t address = (block * 64 + page) * 4;
        Cdb cdb{0xFF, 0x09, 1, 4};
        Put32(&cdb[4], address);
        ASSERT_EQ(Send(cdb, image, kFlagDataOut), 1);
    }
    std::vector<uint8_t> ReadPage(uint32_t block, uint32_t page)
    {
        std::vector<uint8_t> image(2560);
        Cdb cdb{0xFF, 0x0A, 1, 4};
        Put32(&cdb[4], (block * 64 + page) * 4);
        EXPECT_EQ(Send(cdb, image, kFlagDataIn), 1);
        return image;
    }

    std::shared_ptr<sim::SimBus> bus_;
    test::TransportScope scope_;
    DeviceHandle handle_;
    StringLog log;
    BlockMaps maps;
    SystemBlocks system;
};

TEST_F(DefectTables, ThreeTablePagesAmongTheSixteenLoadThreeTables)
{
    const uint32_t block = 8000, address = block * kSectorsPerBlock;
    WriteInfoPage(address);
    WritePage(block, 0, 0xFF, "BAK");
    WritePage(block, 1, 0xFF, "BAK");  // table 0: every block usable
    WritePage(block, 3, 0x00, "BAK");  // table 1: blocks 16384.. bad
    WritePage(block, 4, 0x00, "XYZ");  // not a table page
    WritePage(block, 5, 0x0F, "BAK");  // table 2
    WritePage(block, 20, 0x00, "BAK");  // beyond the sixteen pages searched
    auto drive = MakeDrive();
    ASSERT_EQ(GetDefectTables(*drive, maps, system), 1);
    EXPECT_EQ(system.BackupBlockAddress, static_cast<int32_t>(address));
    EXPECT_EQ(log.Text(), "\r\n   Found BACKUP block = 001F4000(1F40)\r\n"
                          "      1. Get Table-0 (001F4004)\r\n"
                          "      3. Get Table-1 (001F400C)\r\n"
                          "      5. Get Table-2 (001F4014)\r\n"
                          "   ### Not all defect table been retrieved (3) ###\r\n"
                          "   ==> Defect Table show 8192 / 8192 Good blocks\r\n");
    const BlockMap& map = maps.GoodBlockMap;
    EXPECT_EQ(map[0], 0xFF);
    EXPECT_EQ(map[2047], 0xFF);
    EXPECT_EQ(map[2048], 0x00);
    EXPECT_EQ(map[4096], 0x0F);
    EXPECT_EQ(map[6144], 0xFF);  // table 3 not found: its blocks are left to the scan
}

TEST_F(DefectTables, NoBackupBlockWithoutAUsableInformationPage)
{
    struct Case {
        const char* name;
        bool write;
        std::vector<uint8_t> info;
        const char* log;
    };
    std::vector<uint8_t> notUsbc = InfoPageNaming(1000 * kSectorsPerBlock);
    notUsbc[0] = 'X';
    const Case cases[] = {
        {"never written", false, {}, ""},
        {"not USBC", true, notUsbc, ""},
        {"no address", true, InfoPageNaming(0), ""},
        {"a block without tables", true, InfoPageNaming(1000 * kSectorsPerBlock),
         "\r\n   Found BACKUP block = 0003E800(03E8)\r\n   ### Not all defect table been retrieved (0) ###\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.write) {
            auto info = c.info;
            ASSERT_EQ(Send(Cdb{0xFF, 0x1C}, info, kFlagDataOut), 1);
        }
        log.Clear();
        system = SystemBlocks{};
        auto drive = MakeDrive();
        EXPECT_EQ(GetDefectTables(*drive, maps, system), 0);
        EXPECT_EQ(system.BackupBlockAddress, -1);
        EXPECT_EQ(log.Text(), c.log);
    }
}

TEST_F(DefectTables, TheBackupBlockHoldsTheMapAndComesBack)
{
    auto drive = MakeDrive();
    MarkAllUsable(maps.GoodBlockMap);
    for (uint32_t b : {7u, 808u, 8191u})
        MarkBlockBad(maps.GoodBlockMap, b);
    system.BootBlock = 7;  // stored as good, then kept out of the map
    system.IspBlocks = {12, kNoBlock};
    BlockMap expected = maps.GoodBlockMap;
    MarkBlockUsable(expected, 7);

    ASSERT_EQ(CreateBackup(*drive, maps, system, PagePlan{}, SortingState{}), 1);
    const uint32_t block = 8190;  // the highest usable block
    EXPECT_EQ(system.BackupBlockAddress, static_cast<int32_t>(block * kSectorsPerBlock));
    EXPECT_EQ(log.Text(), "   Write BACKUP block = 001FFE00(1FFE)\r\n"
                          "   1 ==> Write BACKUP block = 001FFE00(1FFE)\r\n");
    for (uint32_t b : {7u, 12u, block})
        EXPECT_FALSE(BlockUsable(maps.GoodBlockMap, b)) << b;

    // On the flash: the "BAK" page, then table t with t, t, t in its second spare area.
    const auto mark = ReadPage(block, 0);
    EXPECT_EQ(mark[0], 0xFF);
    for (int area = 0; area < 4; ++area)
        EXPECT_EQ(0, std::memcmp(&mark[2048 + area * 16], "BAK", 3)) << area;
    for (uint8_t t = 0; t < 4; ++t) {
        const auto table = ReadPage(block, t + 1u);
        EXPECT_EQ(0, std::memcmp(table.data(), expected.data() + t * 2048, 2048)) << int(t);
        EXPECT_EQ(0, std::memcmp(&table[2048], "BAK", 3));
        EXPECT_EQ(table[2048 + 16], t);
        EXPECT_EQ(table[2048 + 18], t);
        EXPECT_EQ(0, std::memcmp(&table[2048 + 32], "BAK", 3));
    }

    WriteInfoPage(static_cast<uint32_t>(system.BackupBlockAddress));
    BlockMaps back;
    SystemBlocks found;
    auto next = MakeDrive();
    ASSERT_EQ(GetDefectTables(*next, back, found), 1);
    EXPECT_EQ(found.BackupBlockAddress, system.BackupBlockAddress);
    EXPECT_EQ(0, std::memcmp(back.GoodBlockMap.data(), expected.data(), 8192));
    EXPECT_EQ(next->Flash.GoodBlocks, kBlocks - 2);  // 808 and 8191
}

// In a reduced page mode the tables follow the page list, and writing the same block
// again starts from an erased block.
TEST_F(DefectTables, AReducedPageModeUsesTheListPagesAndRewritesTheSameBlock)
{
    PagePlan pages;
    for (std::size_t i = 0; i < 64; ++i)
        pages.PageList[i] = static_cast<uint8_t>(2 * i + 1);
    pages.FirstListPage = 1;
    SortingState sorting;
    sorting.HalfPageMode = 1;
    auto drive = MakeDrive();
    MarkAllUsable(maps.GoodBlockMap);
    ASSERT_EQ(CreateBackup(*drive, maps, system, pages, sorting), 1);
    const uint32_t address = (8191 * 64 + 1) * 4;
    ASSERT_EQ(system.BackupBlockAddress, static_cast<int32_t>(address));
    EXPECT_EQ(ReadPage(8191, 2)[2048], 0xFF);  // not a list page
    EXPECT_EQ(ReadPage(8191, 9)[2048 + 16], 3);

    // The next run finds the tables, marks more blocks bad and writes them again.
    WriteInfoPage(address);
    BlockMaps second;
    SystemBlocks secondSystem;
    auto again = MakeDrive();
    ASSERT_EQ(GetDefectTables(*again, second, secondSystem), 1);
    EXPECT_NE(log.Text().find("      8. Get Table-3 (001FFF24)\r\n"), std::string::npos) << log.Text();
    MarkBlockBad(second.GoodBlockMap, 100);
    log.Clear();
    ASSERT_EQ(CreateBackup(*again, second, secondSystem, pages, sorting), 1);
    EXPECT_EQ(log.Text(), "   Re-Write BACKUP block = 001FFF04(1FFF)\r\n"
                          "   1 ==> Write BACKUP block = 001FFF04(1FFF)\r\n");
    EXPECT_EQ(ReadPage(8191, 3)[12], 0xEF);  // block 100 = bit 4 of byte 12
}

TEST_F(DefectTables, ABackupBlockThatWillNotTakeTheTablesIsReplacedNineTimes)
{
    // Read-backs of the scripted controller come back as zeros: no page verifies.
    auto flash = std::make_shared<test::ScriptedFlash>();
    test::TransportScope scripted(test::MakeFlashTransport(flash));
    auto drive = MakeDrive();
    test::SetGeometry(*drive, {20});
    MarkAllUsable(maps.GoodBlockMap);
    ASSERT_EQ(CreateBackup(*drive, maps, system, PagePlan{}, SortingState{}), 1);
    std::string tries;
    std::size_t from = 0;
    for (std::size_t end; (end = log.Text().find("\r\n", from)) != std::string::npos; from = end + 2) {
        const std::string line = log.Text().substr(from, end - from);
        if (line.find("BACKUP") != std::string::npos || line.find("Allocate") != std::string::npos)
            tries += line + "|";
    }
    std::string expected = StrPrintf("   Write BACKUP block = %08X(%04X)|", 19 * kSectorsPerBlock, 19);
    for (uint32_t k = 0; k < 10; ++k) {
        if (k > 0)
            expected += StrPrintf("   ==> Allocate New Block = %04X|", 19 - k);
        expected += StrPrintf("   %u ==> Write BACKUP block = %08X(%04X)|", k + 1, (19 - k) * kSectorsPerBlock, 19 - k);
    }
    EXPECT_EQ(tries, expected);
    for (uint32_t b = 0; b < 20; ++b)
        EXPECT_EQ(BlockUsable(maps.GoodBlockMap, b), b < 10) << b;
    EXPECT_EQ(drive->Flash.GoodBlocks, 11u);  // nine replaced blocks counted out
    EXPECT_EQ(system.BackupBlockAddress, static_cast<int32_t>(10 * kSectorsPerBlock));

    // No usable block: nothing is written.
    maps.GoodBlockMap.fill(0);
    system = SystemBlocks{};
    EXPECT_EQ(CreateBackup(*drive, maps, system, PagePlan{}, SortingState{}), 0);
    EXPECT_EQ(system.BackupBlockAddress, -1);
}

TEST_F(DefectTables, ShowDefectTableCountsAndListsTheBadBlocks)
{
    auto drive = MakeDrive();
    MarkAllUsable(maps.GoodBlockMap);
    for (uint32_t k = 0; k < 40; ++k)
        MarkBlockBad(maps.GoodBlockMap, k * 200 + 3);
    drive->Flash.GoodBlocks = 0;
    ShowDefectTable(*drive, maps);
    EXPECT_EQ(drive->Flash.GoodBlocks, 8152u);
    EXPECT_EQ(log.Text(), "   ==> Defect Table show 8152 / 8192 Good blocks\r\n");

    // With the detail log: sixteen blocks to a line.
    log.Clear();
    auto detailed = MakeDrive(1);
    test::SetGeometry(*detailed, {40});
    MarkAllUsable(maps.GoodBlockMap);
    for (uint32_t b = 0; b < 17; ++b)
        MarkBlockBad(maps.GoodBlockMap, b + 20);
    ShowDefectTable(*detailed, maps);
    EXPECT_EQ(log.Text(), "   Defect Table:\r\n"
                          "      0014,0015,0016,0017,0018,0019,001A,001B,001C,001D,001E,001F,0020,0021,0022,0023,\r\n"
                          "      0024,\r\n"
                          "   ==> Defect Table show 23 / 40 Good blocks\r\n");

    // Seven blocks or fewer are not walked.
    log.Clear();
    test::SetGeometry(*drive, {7});
    MarkBlockBad(maps.GoodBlockMap, 2);
    ShowDefectTable(*drive, maps);
    EXPECT_EQ(drive->Flash.GoodBlocks, 7u);
}

// A disk keeps what a run found bad: the second run on the same disk file reads its
// tables from the backup block, and a run of blocks the controller could not scan the
// first time stays out even though the scan now answers for it.
TEST_F(DefectTables, ASecondRunOfTheSameDiskFileKeepsItsBadBlocks)
{
    test::TempDir dir;
    std::string error;
    uint32_t goodAfterFirst = 0;
    int32_t backupAddress = -1;
    {
        auto drive = MakeDrive();
        MarkAllUsable(maps.GoodBlockMap);
        bus_->DiskAt(1)->FailNext(0xFF037C, 2);  // the first run of blocks cannot be scanned
        ASSERT_EQ(ScanAllBlocks(*drive, maps, system), 1);
        goodAfterFirst = drive->Flash.GoodBlocks;
        ASSERT_EQ(CreateBackup(*drive, maps, system, PagePlan{}, SortingState{}), 1);
        backupAddress = system.BackupBlockAddress;
        WriteInfoPage(static_cast<uint32_t>(backupAddress));  // what the card information step stores
        ASSERT_TRUE(bus_->DiskAt(1)->Save(dir / "disk-01.vsd", &error)) << error;
    }
    EXPECT_LE(goodAfterFirst, kBlocks - 256);

    auto disk = sim::SimDisk::Load(dir / "disk-01.vsd", &error);
    ASSERT_NE(disk, nullptr) << error;
    bus_->Unplug(1);
    handle_ = bus_->Plug(1, disk);
    disk->ClearCommands();
    log.Clear();
    BlockMaps second;
    SystemBlocks secondSystem;
    auto drive = MakeDrive();
    ASSERT_EQ(GetDefectTables(*drive, second, secondSystem), 1);
    EXPECT_EQ(secondSystem.BackupBlockAddress, backupAddress);
    ASSERT_EQ(ScanAllBlocks(*drive, second, secondSystem), 1);
    for (uint32_t b = 0; b < 256; ++b)
        ASSERT_FALSE(BlockUsable(second.GoodBlockMap, b)) << b;
    EXPECT_EQ(drive->Flash.GoodBlocks, goodAfterFirst);
    const std::string text = log.Text();
    EXPECT_EQ(text.rfind(StrPrintf("\r\n   Found BACKUP block = %08X(%04X)\r\n", backupAddress,
                                   backupAddress / kSectorsPerBlock),
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("      1. Get Table-0 "), std::string::npos);
    // The scan leaves the backup block alone: no bad-block line and no erase for it.
    const uint32_t backupBlock = static_cast<uint32_t>(backupAddress) / kSectorsPerBlock;
    EXPECT_EQ(text.find(StrPrintf("block-0x%04X\r\n", backupBlock)), std::string::npos);
    for (const auto& c : disk->Commands())
        EXPECT_FALSE(c.cdb[1] == 0x03 && c.cdb[2] == 0x66 && Get32(&c.cdb[4]) / kSectorsPerBlock == backupBlock);
}

} // namespace
} // namespace velmira
