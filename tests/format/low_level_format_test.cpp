// The low-level format pipeline with scripted steps: the flash check's verdict, the
// geometry gate, the downgrade page-mode presets, the old boot block, the good-block
// gate, the allocation attempts, the restart wait and the copy test with its repairs.

#include <gtest/gtest.h>

#include "config/operator_texts.h"
#include "config/production_settings.h"
#include "format/format_test_support.h"
#include "format/low_level_format.h"

namespace velmira {
namespace {

using test::FormatRig;

// An empty part is found in any text, so a case must give a real fragment for the check to prove
// something.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// The size check comes first because the sizes are unsigned: with a text shorter than the ending,
// the subtraction would wrap to a huge position and compare would throw std::out_of_range.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The verdict compares block counts, while the percentage on the status line is a truncated
// quotient of its own. 7864 of 8192 is 95.99 %, shown as 95 %, and still counts as normal, so the
// displayed number alone does not tell which side of the limit a flash is on.
TEST(LowLevelFormat, CheckNormalOrDowngradeDrawsTheLineAt96Percent)
{
    const struct {
        uint32_t total, good;
        const char* logLine;
        const char* status;
        Rgb text, bar;
    } cases[] = {
        {1000, 960, "   Flash is NORMAL (960)\r\n", ">>> Normal Flash (96%) <<<", {50, 150, 50}, {50, 150, 50}},
        {1000, 959, "   Flash is DOWNGRADE (959)\r\n", ">>> Downgrade or already used Flash (95%) <<<", {200, 0, 0},
         colours::kBlack},
        // 96 % of 8192 is 7864.32: the integer limit is 7864.
        {8192, 7864, "   Flash is NORMAL (7864)\r\n", ">>> Normal Flash (95%) <<<", {50, 150, 50}, {50, 150, 50}},
        {8192, 7863, "   Flash is DOWNGRADE (7863)\r\n", ">>> Downgrade or already used Flash (95%) <<<", {200, 0, 0},
         colours::kBlack},
    };
    for (const auto& c : cases) {
        FormatRig rig;
        // The scripted scan reports these two counts, so each row sets the ratio directly, without
        // a flash that really has that many bad blocks.
        rig.steps.totalAfterScan = c.total;
        rig.steps.goodAfterScan = c.good;
        FormatSettings settings;
        settings.FlashTypeIndex = kFlashTypeCheckNormalOrDowngrade;
        auto drive = rig.Drive(settings);
        EXPECT_EQ(drive->Format(), 1) << c.good;
        // The check mode is complete after this one step: no defect tables are read, nothing is
        // erased and no blocks are allocated, yet Format() returns 1 for both verdicts.
        EXPECT_EQ(rig.steps.calls, std::vector<std::string>{"ScanBlocksFirmware"});
        // Block 8191 is looked at even in the rows with a total of 1000, so the map is filled over
        // the whole range and not just up to the scanned total.
        EXPECT_TRUE(BlockUsable(drive->State.Maps.GoodBlockMap, 8191)) << "the scan starts from a full map";
        EXPECT_TRUE(EndsWith(rig.log.Text(), c.logLine)) << rig.log.Text();
        const SlotLines lines = rig.board.Snapshot(0);
        EXPECT_EQ(lines.statusText, c.status);
        EXPECT_EQ(lines.statusTextColour, c.text) << c.good;
        EXPECT_EQ(lines.summaryTextColour, c.text) << c.good;
        // The bar has a colour of its own: a normal flash gets the same green for text and bar, a
        // downgrade gets red text over a black bar.
        EXPECT_EQ(lines.barColour, c.bar) << c.good;
        EXPECT_EQ(lines.barPercent, 100);
    }
}

// The words travel from the language file through MakeFormatSettings into the settings, and the
// flash check later builds its status line from them.
TEST(LowLevelFormat, VerdictWordsComeFromTheLanguageFile)
{
    const OperatorTexts texts = OperatorTexts::FromText("[MENU_FLASHTYPE]\r\nNormal=Gut\r\nDowngrade=Schlecht\r\n");
    ProductionSettings record;
    record.FlashTypeIndex = 7;
    const FormatSettings settings = MakeFormatSettings(record, &texts);
    EXPECT_EQ(settings.FlashTypeIndex, 7);
    EXPECT_EQ(settings.NormalText, "Gut");
    EXPECT_EQ(settings.DowngradeText, "Schlecht");
    // Without a language file the built-in English word stays in place, which is the one the
    // status lines of the flash check test expect.
    EXPECT_EQ(MakeFormatSettings(record, nullptr).NormalText, "Normal Flash");
}

// Both the ordinary format and the check mode depend on knowing the flash, so identification has
// to fail before either of them runs its first step.
TEST(LowLevelFormat, UnidentifiedFlashFailsWithCode3InBothModes)
{
    for (int type : {0, kFlashTypeCheckNormalOrDowngrade}) {
        FormatRig rig;
        // An ID table of nothing but 0xFF stands for a flash that gives no usable ID.
        rig.controller->idTable.fill(0xFF);
        FormatSettings settings;
        settings.FlashTypeIndex = type;
        auto drive = rig.Drive(settings);
        EXPECT_EQ(drive->Format(), 0);
        EXPECT_EQ(drive->ErrorCode, kResultBadFlash);
        EXPECT_TRUE(Contains(rig.log.Text(), "   ### Error: Not supported Flash\r\n\r\n")) << rig.log.Text();
        EXPECT_TRUE(rig.steps.calls.empty());
    }
}

// With sectors of 512 bytes, the rows that pass come to 64 or 128 pages per block. The two
// parameter errors come to 32 (64 KB at 4 sectors per page) and 256 (1024 KB at 8). The SLC
// refusal depends on the firmware too: 8 sectors and 256 KB fail on 0xA3 but pass on 0xA4 and
// 0xA7.
TEST(LowLevelFormat, GeometryGateByFirmware)
{
    const struct {
        uint8_t firmware;
        uint32_t sectorsPerPage, blockKB;
        const char* failure;  // null = passes on to the defect tables
    } cases[] = {
        {0xA3, 8, 256, "   ### Error: Not support SLC Flash\r\n\r\n"},
        {0xA4, 8, 256, nullptr},
        {0xA7, 8, 256, nullptr},
        {0xA3, 4, 128, nullptr},
        {0xA4, 4, 64, "   ### Error: Flash Parameter Error\r\n\r\n"},
        {0xA4, 8, 1024, "   ### Error: Flash Parameter Error\r\n\r\n"},
        {0xA6, 8, 512, nullptr},
    };
    for (const auto& c : cases) {
        FormatRig rig(c.firmware);
        auto drive = rig.Drive();
        // The geometry is overwritten after the rig has built the drive and before Format(), so
        // the gate judges the row's values and not those of the rig's own flash.
        drive->Flash.SectorsPerPage = c.sectorsPerPage;
        drive->Flash.BlockKB = c.blockKB;
        drive->Format();
        // Reading the defect tables is the first step behind the gate, so its count shows whether
        // the gate let the drive through. How the format ends after that does not matter here, and
        // its return value is left out.
        const bool reachedTables = rig.steps.Count("GetDefectTables") == 1;
        if (c.failure) {
            EXPECT_EQ(drive->ErrorCode, kResultBadFlash) << int(c.firmware) << "/" << c.blockKB;
            EXPECT_TRUE(Contains(rig.log.Text(), c.failure)) << rig.log.Text();
            EXPECT_FALSE(reachedTables);
        } else {
            EXPECT_TRUE(reachedTables) << int(c.firmware) << "/" << c.blockKB << "\n" << rig.log.Text();
        }
    }
}

// The page mode counts only for flash types 2 and 3. Types 0 and 1 keep all 64 pages whatever mode
// is set: type 0 with mode 2 gives half-page mode 0, where type 2 with the same mode gives the
// even pages and 32 usable ones.
TEST(LowLevelFormat, DowngradePageModePresets)
{
    const struct {
        int flashType, pageMode;
        uint32_t halfPageMode;
        std::vector<uint8_t> firstPages;
        uint32_t usablePages;  // of 64
    } cases[] = {
        {2, 6, 0, {0, 1, 2, 3}, 64},   {2, 2, 2, {0, 2, 4, 6}, 32},  {3, 3, 1, {1, 3, 5, 7}, 32},
        {2, 4, 3, {0, 1, 2, 3, 6, 7}, 32}, {3, 5, 4, {0, 1, 6, 7, 10}, 32}, {2, 7, 16, {0, 1, 2}, 16},
        {3, 8, 32, {0, 1, 2}, 8},      {0, 2, 0, {0, 1, 2, 3}, 64},  {1, 3, 0, {0, 1, 2, 3}, 64},
    };
    for (const auto& c : cases) {
        FormatRig rig;
        FormatSettings settings;
        settings.FlashTypeIndex = c.flashType;
        settings.SortingPageMode = c.pageMode;
        auto drive = rig.Drive(settings);
        drive->Format();
        const SortingState& sorting = drive->State.Sorting;
        // The half-page mode is a code of its own, not the setting passed through: setting 2 gives
        // 2, but setting 3 gives 1 and setting 6 gives 0. It is no page count either, since 16
        // leaves 16 pages and 32 leaves 8.
        EXPECT_EQ(sorting.HalfPageMode, c.halfPageMode) << c.flashType << "/" << c.pageMode;
        // Only the start of the list is compared, enough to tell the patterns apart; the usable
        // page count below covers its length.
        EXPECT_TRUE(std::equal(c.firstPages.begin(), c.firstPages.end(), sorting.TestPageList.begin()))
            << c.flashType << "/" << c.pageMode;
        EXPECT_EQ(drive->State.Pages.UsablePagesPerBlock, c.usablePages) << c.flashType << "/" << c.pageMode;
        EXPECT_EQ(Contains(rig.log.Text(), "   --> Half.Page Mode ("), c.halfPageMode != 0);
    }
}

// Setting the first option alone changes nothing. With both set the tables are skipped and every
// block starts as usable, the same map that results when the tables are read but not found.
TEST(LowLevelFormat, DefectTablesUnlessBothTestOptionsAreSet)
{
    const struct {
        uint32_t test, testAll;
        bool found, tablesRead, fullMap;
    } cases[] = {
        {0, 0, true, true, false}, {0, 0, false, true, true}, {1, 0, true, true, false}, {1, 1, true, false, true},
    };
    for (const auto& c : cases) {
        FormatRig rig;
        rig.context.Options.SetU32(FeatureOptions::kTest, c.test);
        rig.context.Options.SetU32(FeatureOptions::kTestAllBlock, c.testAll);
        rig.steps.defectTablesFound = c.found;
        auto drive = rig.Drive();
        drive->Format();
        EXPECT_EQ(rig.steps.Count("GetDefectTables"), c.tablesRead ? 1 : 0);
        // The scripted tables leave the map as it was (empty); a full map is set otherwise.
        EXPECT_EQ(drive->State.Maps.SavedBlockMap[100] == 0xFF, c.fullMap) << c.test << c.testAll << c.found;
        EXPECT_EQ(drive->Options().U8(32), 1) << "every format marks the drive's option block";
    }
    // A fresh option block holds 0 in this byte, so the 1 seen above was put there by the format
    // and is not a default.
    EXPECT_EQ(FeatureOptions{}.U8(32), 0);
}

// A missing boot block is harmless for an ordinary format, which goes on to scan. Taking over the
// last settings depends on it: without one the format stops with code 80, and with one the old
// defect table replaces the scan.
TEST(LowLevelFormat, OldBootBlockAndLastMpSetting)
{
    const struct {
        int flashType;
        bool found;
        uint8_t code;
        std::vector<std::string> calls;
        const char* logPart;
    } cases[] = {
        {0, false, 0, {"GetDefectTables", "FindBootBlock", "ScanAllBlocks"}, "   Check Disk is formatted ?\r\n"},
        {0, true, 0, {"GetDefectTables", "FindBootBlock", "ScanAllBlocks"}, "   Erase BOOT sector ...\r\n"},
        {kFlashTypeLastMpSetting, false, 80, {"GetDefectTables", "FindBootBlock"},
         "   ### Error: Disk is not formatted, can't get old setting\r\n\r\n"},
        {kFlashTypeLastMpSetting, true, 0, {"GetDefectTables", "FindBootBlock", "SearchOldDefectTable", "EraseAllBlocks(2)"},
         "   Total good blocks after SCAN: "},
    };
    for (const auto& c : cases) {
        FormatRig rig;
        rig.steps.bootBlockFound = c.found;
        FormatSettings settings;
        settings.FlashTypeIndex = c.flashType;
        auto drive = rig.Drive(settings);
        drive->Format();
        // Only the opening calls are compared, because the rows that get through run on into later
        // steps. The min() keeps the end iterator within the list when a format stopped early; the
        // shorter head then fails the comparison.
        std::vector<std::string> head(rig.steps.calls.begin(),
                                      rig.steps.calls.begin() + std::min(rig.steps.calls.size(), c.calls.size()));
        EXPECT_EQ(head, c.calls) << c.flashType << c.found;
        EXPECT_TRUE(Contains(rig.log.Text(), c.logPart)) << rig.log.Text();
        // Code 0 in a row means the final error code is not checked, since that format goes on
        // beyond the steps tested here.
        if (c.code) {
            EXPECT_EQ(drive->ErrorCode, c.code);
        }
        if (c.flashType == kFlashTypeLastMpSetting && c.found) {
            EXPECT_FALSE(BlockUsable(drive->State.Maps.SavedBlockMap, 7)) << "the old table block is kept out";
            EXPECT_EQ(rig.steps.Count("ScanAllBlocks"), 0);
        }
    }
}

// Sorting takes the place of the block scan, while erasing first is an extra step ahead of it.
// Both ways deliver a good-block count to the same gate, which is why one log text fits all three
// rows.
TEST(LowLevelFormat, EraseFirstThenScanOrSorting)
{
    const struct {
        int eraseFirst, method;
        std::vector<std::string> calls;
        const char* progress;
    } cases[] = {
        {0, 0, {"GetDefectTables", "FindBootBlock", "ScanAllBlocks"}, "LLF(Scan All Blocks)"},
        {1, 0, {"GetDefectTables", "FindBootBlock", "EraseAllBlocks(1)", "ScanAllBlocks"}, "LLF(Scan All Blocks)"},
        {0, 3, {"GetDefectTables", "FindBootBlock", "RunSorting"}, "LLF(Sorting Test)"},
    };
    for (const auto& c : cases) {
        FormatRig rig;
        rig.steps.goodAfterScan = 10;  // ends at the good-block gate
        FormatSettings settings;
        settings.EraseAllFirst = c.eraseFirst;
        settings.SortingMethodIndex = c.method;
        auto drive = rig.Drive(settings);
        EXPECT_EQ(drive->Format(), 0);
        // The whole list is compared here: with 10 good blocks the gate ends the format, so any
        // call after the scan or sorting would show up as a difference.
        EXPECT_EQ(rig.steps.calls, c.calls);
        EXPECT_EQ(drive->ErrorCode, kResultNoGoodBlocks);
        EXPECT_TRUE(Contains(rig.log.Text(), "   Total good blocks after SCAN: 10 / 8192\r\n"
                                             "   ### Error: No good block (<16)\r\n\r\n"))
            << rig.log.Text();
    }
}

// The lower edge of the gate: 16 good blocks are just enough to reach allocation, as the limit in
// the message is "<16".
TEST(LowLevelFormat, GoodBlockGateAdmitsSixteen)
{
    FormatRig rig;
    rig.steps.goodAfterScan = 16;
    auto drive = rig.Drive();
    drive->Format();
    EXPECT_EQ(rig.steps.Count("AllocateBlocks"), 1);
}

TEST(LowLevelFormat, StopOrFailureOfTheScanEndsTheFormatQuietly)
{
    FormatRig rig;
    // The stop is already requested before the format starts, yet the scan is still entered once.
    // It takes effect when the scan returns, ahead of the line with the total and of the
    // allocation.
    rig.stop = true;
    auto drive = rig.Drive();
    EXPECT_EQ(drive->Format(), 0);
    EXPECT_EQ(rig.steps.Count("ScanAllBlocks"), 1);
    EXPECT_EQ(rig.steps.Count("AllocateBlocks"), 0);
    EXPECT_FALSE(Contains(rig.log.Text(), "Total good blocks"));
}

// Code 25 is the one that is tried again, up to ten attempts in all; another code such as 60 ends
// the attempts at once. When the scripted codes run out, the next attempt succeeds.
TEST(LowLevelFormat, AllocationAttemptsRetryFromTheSavedMap)
{
    const struct {
        std::vector<uint8_t> codes;
        int attempts;
        uint8_t code;  // of the format
        const char* failure;
    } cases[] = {
        {{25, 25}, 3, 18, "   ### Error: CIS write failed\r\n"},  // the third attempt passes, the CIS step is scripted to fail
        {std::vector<uint8_t>(10, 25), 10, 25, "   ### Error: Low level format failed\r\n"},
        {{25, 60}, 2, 60, "   ### Error: Low level format failed\r\n"},
    };
    for (const auto& c : cases) {
        FormatRig rig;
        rig.steps.allocationCodes = c.codes;
        // The CIS failure ends the format soon after a successful allocation. It is reached only
        // in the first row, whose final code is therefore 18 and not 25.
        rig.steps.cisCode = 18;
        auto drive = rig.Drive();
        EXPECT_EQ(drive->Format(), 0);
        EXPECT_EQ(rig.steps.Count("AllocateBlocks"), c.attempts);
        EXPECT_EQ(rig.steps.Count("ShowDefectTable"), c.attempts);
        EXPECT_EQ(rig.steps.Count("CreateBackup"), 1);
        // One entry per attempt, each true: an attempt must start from the saved map, otherwise
        // blocks taken by the failed attempt before it would be missing from the next one.
        EXPECT_EQ(rig.steps.mapRestoredAtAttempt, std::vector<bool>(static_cast<std::size_t>(c.attempts), true));
        EXPECT_EQ(drive->ErrorCode, c.code);
        EXPECT_TRUE(Contains(rig.log.Text(), c.failure)) << rig.log.Text();
        EXPECT_TRUE(Contains(rig.log.Text(), "\r\n\r\n\r\n   *** Re-try 0 (1000) ***\r\n"));
        // Every retry and the failure erase the used blocks.
        const int retries = static_cast<int>(std::count(c.codes.begin(), c.codes.end(), 25));
        // Ten codes of 25 give eleven erases: one after each of the ten attempts, the last
        // included, and one for the final failure. The row with 25 and 60 gives two.
        EXPECT_EQ(rig.steps.Count("EraseAllBlocks(2)"), retries + 1) << c.attempts;
    }
}

TEST(LowLevelFormat, StopDuringAllocationFails)
{
    FormatRig rig;
    rig.steps.allocationCodes = {25, 25};
    auto drive = rig.Drive();
    // The stop is raised from inside the first attempt, after the earlier steps have passed their
    // own stop checks. The call then goes on to the scripted version, which records it and returns
    // the 25 that would otherwise be tried again.
    struct StoppingSteps : test::ScriptedSteps {
        std::atomic<bool>* stop = nullptr;
        int AllocateBlocks(CDrive& d, FormatState& s, const FormatSettings& f, uint32_t& bin) override
        {
            *stop = true;
            return ScriptedSteps::AllocateBlocks(d, s, f, bin);
        }
    } steps;
    steps.allocationCodes = {25, 25};
    steps.stop = &rig.stop;
    drive->Steps = &steps;
    EXPECT_EQ(drive->Format(), 0);
    // A single attempt shows that the stop wins over the retry, although a second 25 is still
    // waiting in the script.
    EXPECT_EQ(steps.Count("AllocateBlocks"), 1);
    EXPECT_EQ(drive->ErrorCode, kResultWriteFailed);
    EXPECT_TRUE(Contains(rig.log.Text(), "   ### Error: Low level format failed\r\n"));
}

// The format itself succeeds and logs its duration; the failure comes afterwards, when the
// restarted disk reports no capacity. The log therefore holds both the DONE line and the error.
TEST(LowLevelFormat, DiskThatBootsAsZeroGetsTwoMoreResets)
{
    FormatRig rig;
    rig.controller->capacity = 0;
    rig.context.ForceCE = false;  // with Force-CE on the restart tries are skipped
    auto drive = rig.Drive();
    EXPECT_EQ(drive->Format(), 0);
    EXPECT_EQ(drive->ErrorCode, kResultBootFailed);
    EXPECT_TRUE(Contains(rig.log.Text(), "   Low Level Format DONE\r\n   Low-level format takes "));
    EXPECT_TRUE(Contains(rig.log.Text(), "\r\n\r\n   ### Err: Disk boot as 0 MBytes ###\r\n"));
    EXPECT_EQ(rig.Sent(0xFF, 0x1D).size(), 4u) << "two around the card information, two for the restart";
    // The status line keeps the last text of the restart wait, which shows that the wait ran
    // through its tries before giving up.
    EXPECT_EQ(rig.board.Snapshot(0).statusText, "Re-Start USB Disk - 9 ...");
    EXPECT_EQ(rig.steps.Count("CopyTest"), 0);
}

// The writes come in two runs. The first holds 513 sectors, 4 apart, so its last entry is 512 x 4
// = 2048. The second holds three and starts one sector later, at 2049; its last is 2049 + 0x40000
// = 264193, still below the capacity of 0x50000 = 327680.
TEST(LowLevelFormat, PageCacheWorkaroundWritesItsSectors)
{
    FormatRig rig;
    rig.controller->capacity = 0x50000;
    FormatSettings settings;
    settings.FlashTypeIndex = kFlashTypeDowngrade;
    settings.SortingPageMode = 3;  // odd pages: the first listed page is 1
    auto drive = rig.Drive(settings);
    EXPECT_EQ(drive->Format(), 1);
    std::vector<uint32_t> lbas;
    // 0x2A is the SCSI WRITE(10) command, with its block address in bytes 2 to 5, highest byte
    // first.
    for (const auto& c : rig.transport->Sent())
        if (c.cdb[0] == 0x2A)
            lbas.push_back(static_cast<uint32_t>(c.cdb[2]) << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5]);
    // This has to be an ASSERT: with a shorter list, the fixed indexes below would read past its
    // end.
    ASSERT_EQ(lbas.size(), 513u + 3u);
    EXPECT_EQ(lbas[1], 4u);
    EXPECT_EQ(lbas[512], 2048u);
    EXPECT_EQ(lbas[513], 2049u);
    EXPECT_EQ(lbas[515], 2049u + 0x40000);
    EXPECT_TRUE(Contains(rig.log.Text(), "   >>> Page Cache workaround enabled <<<\r\n"));
}

// The disk test covers the full 4194304 sectors, the normal test 20480 (10 MB) per pass. A failed
// disk test is repaired only if the setting allows it, and the recheck setting decides whether the
// disk test or the normal test follows. The retry count includes the first build: 10 allows nine
// rebuilds, ten allocations in all.
TEST(LowLevelFormat, CopyTestChoiceAndRepairs)
{
    const struct {
        const char* name;
        int readWriteTest, autoRepair, retryCount, reCheck;
        std::vector<int> results;
        int ok;
        int allocations;
        std::vector<uint32_t> sectors;  // of the first copy tests
    } cases[] = {
        {"normal test passes three times", 0, 0, 0, 0, {1}, 1, 1, {20480, 20480, 20480}},
        {"disk test passes", 50, 0, 0, 0, {1}, 1, 1, {4194304}},
        {"disk test fails, no repair", 50, 0, 10, 1, {0}, 0, 1, {4194304}},
        {"rebuilt nine times, then 29", 50, 1, 10, 1, {0}, 0, 10, {4194304, 4194304}},
        {"after a repair without recheck the normal test runs", 50, 1, 10, 0, {0, 1}, 1, 2, {4194304, 20480, 20480}},
        {"normal test always repairs", 0, 0, 2, 0, {1, 0, 1}, 1, 2, {20480, 20480, 20480, 20480}},
    };
    for (const auto& c : cases) {
        FormatRig rig;
        rig.controller->capacity = 4194304;  // 2 GB
        // The last result repeats once the list is used up, so a single 0 fails every copy test
        // and a single 1 passes them all.
        rig.steps.copyTestResults = c.results;
        FormatSettings settings;
        settings.ReadWriteTest = c.readWriteTest;
        settings.ReadWriteTest_AutoRepair = c.autoRepair;
        settings.ReadWriteTest_AutoRepair_RetryCount = c.retryCount;
        settings.ReadWriteTest_AutoRepair_ReCheck = c.reCheck;
        auto drive = rig.Drive(settings);
        EXPECT_EQ(drive->Format(), c.ok) << c.name;
        EXPECT_EQ(rig.steps.Count("AllocateBlocks"), c.allocations) << c.name;
        std::vector<uint32_t> head(rig.steps.copyTestSectors.begin(),
                                   rig.steps.copyTestSectors.begin() +
                                       std::min(rig.steps.copyTestSectors.size(), c.sectors.size()));
        EXPECT_EQ(head, c.sectors) << c.name;
        if (!c.ok) {
            EXPECT_EQ(drive->ErrorCode, kResultCopyTestFailed) << c.name;
            EXPECT_TRUE(Contains(rig.log.Text(), "   ### Error: CopyTest fail\r\n\r\n")) << c.name;
        }
        // Each rebuild erases everything once, and giving up after repairs does so once more. Ten
        // allocations with a failure give 9 + 1 = 10 erases, one successful repair gives 1, and a
        // failure without any repair gives none.
        EXPECT_EQ(rig.steps.Count("EraseAllBlocks(1)"), c.allocations - 1 + (c.allocations > 1 && !c.ok ? 1 : 0))
            << c.name;
    }
}

TEST(LowLevelFormat, RepairForgetsThePlacedSystemBlocks)
{
    FormatRig rig;
    rig.controller->capacity = 20480;
    // The first copy test fails and the second passes, which forces exactly one repair.
    rig.steps.copyTestResults = {0, 1};
    FormatSettings settings;
    settings.ReadWriteTest_AutoRepair_RetryCount = 3;
    auto drive = rig.Drive(settings);
    // Made-up positions of system blocks from an earlier placement. Kept through a repair, they
    // would point at blocks that have since been erased and may be given to something else.
    drive->State.System.BootBlock = 0x10;
    drive->State.System.IspBlocks = {4, 8};
    EXPECT_EQ(drive->Format(), 1);
    EXPECT_EQ(drive->State.System.BootBlock, kNoBlock);
    EXPECT_EQ(drive->State.System.IspBlocks[1], kNoBlock);
    EXPECT_TRUE(Contains(rig.log.Text(), "   Normal Test 10 MB ...\r\n"));
}

// The code chooses the form of the line: a nonzero code adds the error marker, 0 logs the text as
// it is. The same function thus reports success as well.
TEST(LowLevelFormat, FailStepLogsErrorOrPlainLine)
{
    FormatRig rig;
    auto drive = rig.Drive();
    EXPECT_EQ(FailStep(*drive, 51, "No good block (<16)"), 0);
    EXPECT_EQ(drive->ErrorCode, kResultNoGoodBlocks);
    FailStep(*drive, 0, "Low Level Format DONE");
    // The second call replaces the stored 51 with 0, so the drive holds the code of the latest
    // call and not of the first failure.
    EXPECT_EQ(drive->ErrorCode, kResultPassed);
    EXPECT_EQ(rig.log.Text(), "   ### Error: No good block (<16)\r\n   Low Level Format DONE\r\n");
}

// The built-in sorting on the simulated flash: the passes, the page-mode choice and
// the conversion, then the rest of the format.
TEST(LowLevelFormat, BuiltInSortingFeedsTheFormat)
{
    FormatRig rig;
    FormatSettings settings;
    settings.SortingMethodIndex = 1;
    auto drive = rig.Drive(settings);
    // Only the sorting is real here. The call goes past ScriptedSteps straight to FormatSteps,
    // which bypasses the scripted recording, so the name is added to the call list by hand. The
    // other steps stay scripted.
    struct CountingSorting : test::ScriptedSteps {
        int RunSorting(CDrive& d, BlockMaps& m, SortingState& s, SystemBlocks& y, const FormatSettings& f) override
        {
            calls.push_back("RunSorting");
            return FormatSteps::RunSorting(d, m, s, y, f);
        }
    } steps;
    drive->Steps = &steps;
    EXPECT_EQ(drive->Format(), 1) << rig.log.Text();
    EXPECT_TRUE(Contains(rig.log.Text(), "   ### Sorting Method(0,16,1)-1, MP(0,0,0) Time=0 ###\r\n"))
        << rig.log.Text();
    EXPECT_TRUE(Contains(rig.log.Text(), "   Sorting result: ")) << rig.log.Text();
    EXPECT_EQ(steps.Count("RunSorting"), 1);
    // Reaching allocation shows that the map and count left by the real sorting were good enough
    // for the good-block gate.
    EXPECT_EQ(steps.Count("AllocateBlocks"), 1);
}

} // namespace
} // namespace velmira
