// Flash identification over scripted ID tables: chip enables, geometry, maker and
// the station's expectations, each with the log lines it writes.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "drive/drive.h"
#include "drive_test_support.h"

namespace velmira {
namespace {

using test::FakeController;
using test::TransportScope;

using Id = std::array<uint8_t, 5>;

// One row of the identification table: what the controller and the station are set to, then what
// must come out. The rows use designated initializers, which must follow the order of these
// members, so moving a member means reordering the rows. A result field left out stays 0 and is
// compared only under the conditions in the test's loop.
struct IdCase {
    const char* name;
    std::vector<Id> chips;  // CE 0, 1, ...; an all-0xFF entry is an absent chip
    // presets and station values
    uint32_t newId = 0;
    // Zero in this and the next two fields means that the station expects nothing in particular:
    // rows that leave them out accept chips of several makers, sizes and counts.
    uint8_t expectedMaker = 0;
    int expectedMB = 0;
    int expectedCount = 0;
    bool forceCE = false;
    // results
    int result = 1;
    int ceCount = 0;
    // Blocks of one chip. With chips of different sizes it is that of the last chip read.
    uint32_t chipBlocks = 0;
    // Compared only when result is 1, so rejected rows leave it out.
    uint32_t totalBlocks = 0;
    // In units of 512 bytes: 4 stands for the 2K page of the log.
    uint32_t sectorsPerPage = 0;
    uint32_t blockKB = 0;
    uint32_t pagesPerBlock = 0;
    // Must not be 0 in a row with result 1, because the test divides by it.
    uint32_t diesPerCE = 0;
    int forceCEEnabled = 0;
    // An empty string differs from unset: it demands that nothing is logged.
    std::optional<std::string> log;  // unset = not checked here
};

// The transport answers from controller_, so a test changes the ID table or the number of failing
// reads simply by setting its fields. controller_ has to be declared before scope_, whose
// transport is built from it. The fast clock shortens the pause between table reads.
class FlashIdentification : public ::testing::Test {
protected:
    FlashIdentification() : controller_(std::make_shared<FakeController>()), scope_(test::MakeControllerTransport(controller_)) {}

    // Rebuilds the whole ID table from the row, so nothing of an earlier row remains, and runs
    // identification on a new drive. The failure counter of the controller is left alone, which
    // lets a test set it beforehand. The returned drive still logs to log_.
    std::unique_ptr<CDrive> Identify(const IdCase& c, int& result)
    {
        controller_->idTable.fill(0xFF);
        // An entry is six bytes, a zero and the five ID bytes, and the signature starts at byte
        // 48. A row can therefore hold at most eight chips.
        for (std::size_t i = 0; i < c.chips.size(); ++i) {
            const Id& id = c.chips[i];
            controller_->SetChip(static_cast<int>(i), {id[0], id[1], id[2], id[3], id[4]});
        }
        controller_->SetSignature(0x55, 0xAA);
        DriveContext context;
        context.ExpectedFlashMaker = c.expectedMaker;
        context.ExpectedChipMB = c.expectedMB;
        context.ExpectedCECount = c.expectedCount;
        context.ForceCE = c.forceCE;
        auto drive = std::make_unique<CDrive>(1, context);
        drive->Log = &log_;
        drive->Flash.SectorsPerPage = 0;  // no preset geometry: it comes from the ID bytes
        drive->Flash.BlockKB = 0;
        drive->Flash.NewIdFlash = c.newId;
        // Cleared after construction, so that the text compared holds the lines of IdentifyFlash
        // alone.
        log_.Clear();
        result = drive->IdentifyFlash();
        return drive;
    }

    std::shared_ptr<FakeController> controller_;
    TransportScope scope_;
    test::FastClockScope clock_;
    StringLog log_;
};

// A 1024 MB chip by its second byte. The fourth, 0x95, gives the geometry: the low two bits (1)
// make a page of 1 KB << 1 = 2 KB, bits 4 and 5 (1) a block of 64 KB << 1 = 128 KB. That is 64
// pages per block and 1024 MB / 128 KB = 8192 blocks.
const Id kSamsung1G{0xEC, 0xD3, 0x51, 0x95, 0x58};
const Id kAbsent{0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

TEST_F(FlashIdentification, IdTables)
{
    const std::string samsungCe0 = "   CE-0 Flash ID=EC-D3-51-95-58 (Page=2K, Block=128K,64,8192-0)\r\n";
    const std::string samsungCe1 = "   CE-1 Flash ID=EC-D3-51-95-58 (Page=2K, Block=128K,64,8192-0)\r\n";
    // Blocks per chip are chip size over block size, and the total multiplies them by the chips
    // found. New-ID flash counts in 256 KB blocks, so 8192 becomes 4096, although SectorsPerPage
    // and BlockKB keep the values of the ID bytes. Three chips of 16384 blocks make 49152, which
    // is cut to 0x8000, but four make 65536, which is refused. A wrong maker or size ends
    // identification before the chip is counted, a wrong count or unequal sizes after it. Force-CE
    // needs a single chip, and either the setting or a SanDisk ID.
    const IdCase cases[] = {
        {.name = "two CEs of EC D3 51 95 58",
         .chips = {kSamsung1G, kSamsung1G},
         .ceCount = 2, .chipBlocks = 8192, .totalBlocks = 16384, .sectorsPerPage = 4, .blockKB = 128,
         .pagesPerBlock = 64, .diesPerCE = 2,
         .log = samsungCe0 + samsungCe1 + "   Samsung Flash:MP,CB,\r\n"},
        {.name = "the same as New-ID flash halves the blocks",
         .chips = {kSamsung1G, kSamsung1G}, .newId = 1,
         .ceCount = 2, .chipBlocks = 4096, .totalBlocks = 8192, .sectorsPerPage = 4, .blockKB = 128,
         .pagesPerBlock = 64, .diesPerCE = 2,
         .log = "   CE-0 Flash ID=EC-D3-51-95-58 (New ID Flash, Page=4K, Block=256K,64,4096)\r\n"
                "   CE-1 Flash ID=EC-D3-51-95-58 (New ID Flash, Page=4K, Block=256K,64,4096)\r\n"
                "   Samsung Flash:MP,CB,\r\n"},
        {.name = "device code 0x76 clears ID bytes 3 and 4",
         .chips = {{0xEC, 0x76, 0xA5, 0xC0, 0x3F}},
         .ceCount = 1, .chipBlocks = 1024, .totalBlocks = 1024, .sectorsPerPage = 2, .blockKB = 64,
         .pagesPerBlock = 64, .diesPerCE = 1,
         .log = "   CE-0 Flash ID=EC-76-A5-C0-3F (Page=1K, Block=64K,64,1024-0)\r\n   Samsung Flash:\r\n"},
        {.name = "expected maker 0x2C accepts Intel",
         .chips = {{0x89, 0xD3, 0x94, 0xA5, 0x64}}, .expectedMaker = 0x2C,
         .ceCount = 1, .chipBlocks = 4096, .totalBlocks = 4096, .sectorsPerPage = 4, .blockKB = 256,
         .pagesPerBlock = 128, .diesPerCE = 1,
         .log = "   CE-0 Flash ID=89-D3-94-A5-64 (Page=2K, Block=256K,128,4096-0)\r\n"
                "   Intel/Micron Flash\r\n   Hynix/ST/Intel/Micron Flash 05-E0 must be OFF\r\n"},
        {.name = "expected maker 0xEC rejects Intel",
         .chips = {{0x89, 0xD3, 0x94, 0xA5, 0x64}}, .expectedMaker = 0xEC, .result = 0,
         .log = "   CE-0 Flash ID=89-D3-94-A5-64 \r\n   ### Error: Wrong flash mfr (0xEC,0x89)\r\n"},
        {.name = "a single SanDisk CE forces Force-CE with the setting off",
         .chips = {{0x45, 0xDA, 0x14, 0x15, 0x00}},
         .ceCount = 1, .chipBlocks = 2048, .totalBlocks = 2048, .sectorsPerPage = 4, .blockKB = 128,
         .pagesPerBlock = 64, .diesPerCE = 1, .forceCEEnabled = 1,
         .log = "   CE-0 Flash ID=45-DA-14-15-00 (Page=2K, Block=128K,64,2048-0)\r\n"
                "   @@@ Enable FORCE CE option [1,0,1] @@@@@@\r\n"},
        {.name = "the Force-CE setting on a single CE",
         .chips = {kSamsung1G}, .forceCE = true,
         .ceCount = 1, .chipBlocks = 8192, .totalBlocks = 8192, .sectorsPerPage = 4, .blockKB = 128,
         .pagesPerBlock = 64, .diesPerCE = 2, .forceCEEnabled = 1,
         .log = samsungCe0 + "   Samsung Flash:MP,CB,\r\n   @@@ Enable FORCE CE option [1,1,0] @@@@@@\r\n"},
        {.name = "no Force-CE with two CEs even when set",
         .chips = {kSamsung1G, kSamsung1G}, .forceCE = true,
         .ceCount = 2, .chipBlocks = 8192, .totalBlocks = 16384, .sectorsPerPage = 4, .blockKB = 128,
         .pagesPerBlock = 64, .diesPerCE = 2,
         .log = samsungCe0 + samsungCe1 + "   Samsung Flash:MP,CB,\r\n"},
        {.name = "8 CEs of 4096 MB with 256 KB blocks are too many blocks",
         .chips = std::vector<Id>(8, Id{0x98, 0xD7, 0x94, 0x26, 0x76}), .result = 0,
         .ceCount = 8, .chipBlocks = 16384, .sectorsPerPage = 8, .blockKB = 256, .pagesPerBlock = 64, .diesPerCE = 1},
        {.name = "4 CEs of 4096 MB (65,536 blocks) are too many as well",
         .chips = std::vector<Id>(4, Id{0x98, 0xD7, 0x94, 0x26, 0x76}), .result = 0,
         .ceCount = 4, .chipBlocks = 16384, .sectorsPerPage = 8, .blockKB = 256, .pagesPerBlock = 64, .diesPerCE = 1},
        {.name = "3 CEs of 2048 MB with 128 KB blocks are cut to 0x8000",
         .chips = std::vector<Id>(3, Id{0x98, 0xD5, 0x94, 0x15, 0x76}),
         .ceCount = 3, .chipBlocks = 16384, .totalBlocks = 0x8000, .sectorsPerPage = 4, .blockKB = 128,
         .pagesPerBlock = 64, .diesPerCE = 1},
        {.name = "absent entries between chips are skipped",
         .chips = {kSamsung1G, kAbsent, kSamsung1G},
         .ceCount = 2, .chipBlocks = 8192, .totalBlocks = 16384, .sectorsPerPage = 4, .blockKB = 128,
         .pagesPerBlock = 64, .diesPerCE = 2,
         .log = samsungCe0 + "   CE-2 Flash ID=EC-D3-51-95-58 (Page=2K, Block=128K,64,8192-0)\r\n"
                             "   Samsung Flash:MP,CB,\r\n"},
        {.name = "chips of different sizes",
         .chips = {kSamsung1G, {0xEC, 0xDC, 0x51, 0x95, 0x58}}, .result = 0,
         .ceCount = 2, .chipBlocks = 4096, .sectorsPerPage = 4, .blockKB = 128, .pagesPerBlock = 64, .diesPerCE = 2,
         .log = samsungCe0 + "   CE-1 Flash ID=EC-DC-51-95-58 (Page=2K, Block=128K,64,4096-0)\r\n"
                             "   ### Error: Some FLASH are not all the same(4096,8192)\r\n"},
        {.name = "wrong chip count",
         .chips = {kSamsung1G, kSamsung1G}, .expectedCount = 4, .result = 0,
         .ceCount = 2, .chipBlocks = 8192, .sectorsPerPage = 4, .blockKB = 128, .pagesPerBlock = 64, .diesPerCE = 2,
         .log = samsungCe0 + samsungCe1 + "   ### Error: Wrong flash count (4,2)\r\n"},
        {.name = "wrong chip size",
         .chips = {kSamsung1G}, .expectedMB = 2048, .result = 0,
         .log = "   CE-0 Flash ID=EC-D3-51-95-58 \r\n   ### Error: Wrong flash size (2048MB,1024MB)\r\n"},
        {.name = "the right maker, size and count",
         .chips = {kSamsung1G, kSamsung1G}, .expectedMaker = 0xEC, .expectedMB = 1024, .expectedCount = 2,
         .ceCount = 2, .chipBlocks = 8192, .totalBlocks = 16384, .sectorsPerPage = 4, .blockKB = 128,
         .pagesPerBlock = 64, .diesPerCE = 2,
         .log = samsungCe0 + samsungCe1 + "   Samsung Flash:MP,CB,\r\n"},
        {.name = "an unknown device code answers but counts as no chip",
         .chips = {{0xEC, 0x10, 0x51, 0x95, 0x58}}, .result = 0,
         .log = "   CE-0 Flash ID=EC-10-51-95-58 \r\n   Samsung Flash:\r\n"},
        {.name = "a chip of unknown size before a good one keeps its own line",
         .chips = {{0xEC, 0x10, 0x51, 0x95, 0x58}, kSamsung1G},
         .ceCount = 1, .chipBlocks = 8192, .totalBlocks = 8192, .sectorsPerPage = 4, .blockKB = 128,
         .pagesPerBlock = 64, .diesPerCE = 2,
         .log = "   CE-0 Flash ID=EC-10-51-95-58 \r\n" + samsungCe1 + "   Samsung Flash:MP,CB,\r\n"},
        {.name = "no chip at all", .chips = {}, .result = 0, .log = ""},
    };

    for (const IdCase& c : cases) {
        // Neither 0 nor 1, so a result that was not assigned cannot pass for a real one.
        int result = -1;
        auto drive = Identify(c, result);
        const FlashParams& f = drive->Flash;
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(f.CECount, c.ceCount) << c.name;
        // Rows without a counted chip state no geometry, so there is nothing to compare.
        if (c.ceCount != 0) {
            EXPECT_EQ(f.ChipBlocks, c.chipBlocks) << c.name;
            EXPECT_EQ(f.SectorsPerPage, c.sectorsPerPage) << c.name;
            EXPECT_EQ(f.BlockKB, c.blockKB) << c.name;
            EXPECT_EQ(f.PagesPerBlock, c.pagesPerBlock) << c.name;
            EXPECT_EQ(f.DiesPerCE, c.diesPerCE) << c.name;
        }
        if (c.result == 1) {
            EXPECT_EQ(f.TotalBlocks, c.totalBlocks) << c.name;
            // Right after identification all blocks count as good.
            EXPECT_EQ(f.GoodBlocks, c.totalBlocks) << c.name;
            // Taken from the blocks of one chip, so the cut of the total to 0x8000 does not change
            // it. Two dies with 8192 blocks give 4096 each.
            EXPECT_EQ(f.BlocksPerDie, c.chipBlocks / c.diesPerCE) << c.name;
            EXPECT_EQ(drive->ForceCEEnabled, c.forceCEEnabled) << c.name;
        }
        if (c.log) {
            EXPECT_EQ(log_.Text(), *c.log) << c.name;
        }
    }
}

// Covers the log lines of the two limits, which the table above leaves unchecked, and the option
// that the cut changes.
TEST_F(FlashIdentification, BlockNumberLimitsLogTheirLines)
{
    int result = -1;
    Identify({.chips = std::vector<Id>(4, Id{0x98, 0xD7, 0x94, 0x26, 0x76})}, result);
    EXPECT_EQ(result, 0);
    // The error line is 50 characters long with its line end, so this compares the end of the log
    // and skips the four chip lines. A log shorter than that would make substr throw.
    EXPECT_EQ(log_.Text().substr(log_.Text().size() - 50), "   ### Error: Block number too large to support.\r\n");

    controller_->firmware = 0xA6;
    // The last ID byte is 0x72 here, where the table's row has 0x76, and the 70 nm line is
    // expected with it. The total of 49152 is above 0x8000 and is cut, which still counts as
    // success.
    auto drive = Identify({.chips = std::vector<Id>(3, Id{0x98, 0xD5, 0x94, 0x15, 0x72})}, result);
    EXPECT_EQ(result, 1);
    const std::string chip = "Flash ID=98-D5-94-15-72 (Page=2K, Block=128K,64,16384-0)\r\n";
    // The maker's line stands before the cut's line. The order matters, since the cut has to come
    // later to clear the option that the maker's rule has set.
    EXPECT_EQ(log_.Text(), "   CE-0 " + chip + "   CE-1 " + chip + "   CE-2 " + chip +
                               "   Toshiba 70nm Flash\r\n   @@@ Block number > 0x8000 @@@\r\n");
    EXPECT_EQ(drive->Flash.FlashOptionT1, 0u) << "set by the 70 nm rule, cleared by the cut";
    EXPECT_EQ(drive->Flash.TotalBlocks, 0x8000u);
}

TEST_F(FlashIdentification, IdTableReadIsTriedThreeTimes)
{
    // Each failing read takes one off the counter, so the third read succeeds.
    controller_->idTableFailures = 2;
    int result = -1;
    auto drive = Identify({.chips = {kSamsung1G, kSamsung1G}}, result);
    EXPECT_EQ(result, 1);
    // Searching backwards from position 0 can match at the start only, so this tests how the log
    // begins.
    EXPECT_EQ(log_.Text().rfind("   ### Error: Fail to get flash ID-1\r\n   ### Error: Fail to get flash ID-2\r\n"
                                "   CE-0 Flash ID=",
                                0),
              0u)
        << log_.Text();

    // Three failures: the fallback table has no chip.
    controller_->idTableFailures = 3;
    drive = Identify({.chips = {kSamsung1G}}, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(drive->Flash.CECount, 0);
    EXPECT_EQ(log_.Text(), "   ### Error: Fail to get flash ID-1\r\n   ### Error: Fail to get flash ID-2\r\n"
                           "   ### Error: Fail to get flash ID-3\r\n");
}

// The pause between the ID-table reads: 200 ms after the first failure, none after the
// second, so a disk that is slow to answer gets its moment exactly once.
TEST_F(FlashIdentification, IdTableRetriesPauseOnceAfterTheFirstFailure)
{
    // Returns from each sleep at once and notes how many failures were left at that moment, which
    // tells between which two reads the pause fell. Its tick count stands still, so a wait that
    // polled it would not end.
    struct RecordingClock final : Clock {
        std::shared_ptr<FakeController> controller;
        std::vector<std::pair<uint32_t, int>> sleeps;  // (ms, ID-table failures still to come)
        void SleepMs(uint32_t ms) override { sleeps.emplace_back(ms, controller->idTableFailures); }
        uint32_t TickCount() override { return 0; }
        std::time_t Now() override { return 0; }
    };
    // With two failures, the first read lowers the counter to 1 and the pause is noted as (200,
    // 1). The second read lowers it to 0 and adds no entry. With three, the pause is noted with 2
    // left.
    struct Case {
        int failures;
        std::vector<std::pair<uint32_t, int>> sleeps;
    } cases[] = {
        {0, {}},
        {1, {{200, 0}}},
        {2, {{200, 1}}},
        {3, {{200, 2}}},
    };
    for (const auto& c : cases) {
        auto clock = std::make_shared<RecordingClock>();
        clock->controller = controller_;
        // Installed before the drive is built, so a pause during construction would be recorded as
        // well. The case without failures expects none at all.
        SetStationClock(clock);
        controller_->idTableFailures = c.failures;
        int result = -1;
        Identify({.chips = {kSamsung1G}}, result);
        // Takes the recording clock out before its list is compared. The fixture's clock scope
        // puts the real clock back when the test ends.
        SetStationClock(std::make_shared<ScaledClock>(1000.0));
        EXPECT_EQ(result, c.failures < 3 ? 1 : 0) << c.failures;
        EXPECT_EQ(clock->sleeps, c.sleeps) << c.failures << " failures";
    }
}

TEST_F(FlashIdentification, EndEntryStopsTheTable)
{
    // Entry 1 begins 55 AA (its unused byte 0 and the first ID byte); the chip in
    // entry 2 is not looked at.
    controller_->SetChip(0, {0xEC, 0xD3, 0x51, 0x95, 0x58});
    controller_->SetChip(1, {0xAA, 0xFF, 0xFF, 0xFF, 0xFF});
    // Must come after SetChip, which writes 0 to byte 0 of the entry. Entry 1 starts at byte 6 of
    // the table.
    controller_->idTable[6] = 0x55;
    controller_->SetChip(2, {0xEC, 0xD3, 0x51, 0x95, 0x58});
    DriveContext context;
    CDrive drive(1, context);
    ASSERT_EQ(drive.IdentifyFlash(), 1);
    EXPECT_EQ(drive.Flash.CECount, 1);
    EXPECT_EQ(drive.Flash.BlocksPerCE[2], 0);

    // Without the 0x55 the entry is no end mark any more, and AA FF FF FF FF is not counted as a
    // chip either. The same drive now finds entries 0 and 2. The count of 2, not 3, shows that
    // each identification starts counting anew.
    controller_->idTable[6] = 0x00;
    ASSERT_EQ(drive.IdentifyFlash(), 1);
    EXPECT_EQ(drive.Flash.CECount, 2) << "without the end entry both chips count";
}

TEST_F(FlashIdentification, PresetGeometryIsKept)
{
    controller_->SetChip(0, {0xEC, 0xD3, 0x51, 0x95, 0x58});
    DriveContext context;
    CDrive drive(1, context);
    // A page of 4 KB and a block of 256 KB, against 2 KB and 128 KB by the ID bytes. The derived
    // values must follow the preset: 256 / 4 = 64 pages per block and 1024 MB / 256 KB = 4096
    // blocks.
    drive.Flash.SectorsPerPage = 8;
    drive.Flash.BlockKB = 256;
    ASSERT_EQ(drive.IdentifyFlash(), 1);
    EXPECT_EQ(drive.Flash.SectorsPerPage, 8u);
    EXPECT_EQ(drive.Flash.BlockKB, 256u);
    EXPECT_EQ(drive.Flash.PagesPerBlock, 64);
    EXPECT_EQ(drive.Flash.ChipBlocks, 4096);
}

// ChipSizeMB returns the size for the device code in the second byte and also edits the ID it is
// given, so each row states both. A size of 0 means no usable chip.
TEST(ChipSize, DeviceCodeTableAndByteRules)
{
    // How much is cleared depends on the code: 0x76 loses bytes 3 and 4, 0x79 and 0x71 only byte
    // 3, and 0xDA or 0xD7 nothing. The unknown code 0x42 has no size but still loses both bytes.
    // The fifth byte survives except where the last three are all 0xFF.
    const struct {
        Id in;
        uint32_t mb;
        Id out;
    } cases[] = {
        {{0xEC, 0x76, 0x5A, 0x3F, 0x11}, 64, {0xEC, 0x76, 0x00, 0x00, 0x11}},
        {{0xEC, 0x79, 0xA5, 0xC0, 0x11}, 128, {0xEC, 0x79, 0x00, 0xC0, 0x11}},
        {{0xEC, 0x71, 0xA5, 0xC0, 0x11}, 256, {0xEC, 0x71, 0x00, 0xC0, 0x11}},
        {{0xEC, 0xF1, 0x80, 0x15, 0x40}, 128, {0xEC, 0xF1, 0x80, 0x15, 0x40}},
        {{0x98, 0xDA, 0x80, 0x95, 0x50}, 256, {0x98, 0xDA, 0x80, 0x95, 0x50}},
        {{0xEC, 0xDC, 0x10, 0x95, 0x54}, 512, {0xEC, 0xDC, 0x10, 0x95, 0x54}},
        {{0xAD, 0x03, 0x10, 0x95, 0x54}, 1024, {0xAD, 0x03, 0x10, 0x95, 0x54}},
        {{0x2C, 0xD5, 0x94, 0x3E, 0x74}, 2048, {0x2C, 0xD5, 0x94, 0x3E, 0x74}},
        {{0x98, 0xD7, 0x94, 0x32, 0x76}, 4096, {0x98, 0xD7, 0x94, 0x32, 0x76}},
        {{0xEC, 0xE6, 0x12, 0x34, 0x56}, 8, {0xEC, 0xE6, 0x00, 0x00, 0x56}},
        {{0xEC, 0x42, 0x12, 0x34, 0x56}, 0, {0xEC, 0x42, 0x00, 0x00, 0x56}},
        // an echoed two-byte ID
        {{0xEC, 0xD3, 0xEC, 0xD3, 0x11}, 1024, {0xEC, 0xD3, 0x00, 0x00, 0x11}},
        // three 0xFF bytes after the device code
        {{0xEC, 0xD3, 0xFF, 0xFF, 0xFF}, 1024, {0xEC, 0xD3, 0x00, 0x00, 0x00}},
        // b1 = b2 and b3 = b4: no chip
        {{0xD3, 0xD3, 0x12, 0x12, 0x00}, 0, {0xD3, 0xD3, 0x12, 0x12, 0x00}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        // A copy, because the call changes its argument and the row's input is still needed for
        // the message.
        Id id = c.in;
        // The cast to int makes the stream print a number in hex; a uint8_t would come out as a
        // character.
        EXPECT_EQ(ChipSizeMB(id), c.mb) << std::hex << int(c.in[1]);
        EXPECT_EQ(id, c.out) << std::hex << int(c.in[1]);
    }
}

} // namespace
} // namespace velmira
