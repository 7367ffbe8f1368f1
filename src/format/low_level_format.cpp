/*
 * Runs one low-level format from flash identification to the final copy test, or only the quick
 * normal-or-downgrade check. Run fixes the order: identify, load defect tables, erase the old boot
 * block, scan or sort, then allocate, write the card information and test, repeating that last
 * part after a repair. The work is done by the FormatSteps object, while this class decides what
 * follows from each result. Steps communicate through the drive's ErrorCode, its good-block count
 * and the block maps in the state, so the order of saving, restoring and erasing matters. A step
 * that reports kResultNotAvailable ends the format.
 */
#include "format/low_level_format.h"

#include <algorithm>
#include <array>
#include <string>

#include "device/scsi_commands.h"
#include "format/r743_byte.h"
#include "platform/clock.h"
#include "platform/log_format.h"
#include "sorting/page_mode.h"
#include "sorting/page_sets.h"

namespace velmira {

namespace {

constexpr Rgb kStartBar{50, 50, 200};
constexpr Rgb kGateBar{100, 100, 200};
constexpr Rgb kAllocationBar{50, 50, 200};
constexpr Rgb kDowngradeText{200, 0, 0};
constexpr Rgb kNormalColour{50, 150, 50};

constexpr uint32_t kMinGoodBlocks = 16;
constexpr int kAllocationAttempts = 10;
constexpr int kRestartTries = 10;
// In sectors of 512 bytes: 20480 / 2048 = 10 MB.
constexpr uint32_t kNormalTestSectors = 20480;
constexpr int kNormalTestPasses = 3;
// The option byte every format marks in the drive's copy of the option block.
constexpr std::size_t kFormatMarkOffset = 32;

} // namespace

// Sets the code, logs the line and returns 0, which lets a failing path report and fail in one
// place. A code of zero drops the error prefix, so the same helper also prints success and stop
// messages.
int FailStep(CDrive& drive, uint8_t code, const char* message)
{
    drive.ErrorCode = code;
    drive.LogText(StrPrintf("%s%s\r\n", code != 0 ? "   ### Error: " : "   ", message));
    return 0;
}

// Holds references only: the drive, the steps and the settings must outlive this object, and
// state_ is the drive's own record, so changes made here are seen by the drive.
LowLevelFormat::LowLevelFormat(CR743Byte& drive, FormatSteps& steps, const FormatSettings& settings)
    : drive_(drive), steps_(steps), settings_(settings), state_(drive.State)
{
}

// Tells a step that is not built from one that merely failed. It looks only at the latest
// ErrorCode, so it must be asked before another step or reset replaces that code.
bool LowLevelFormat::StepMissing() const { return drive_.ErrorCode == kResultNotAvailable; }

bool LowLevelFormat::Stopped() const { return drive_.Context().StopRequested(); }

// Cleans up after a failed attempt. The error code is put back afterwards, so the failure being
// reported survives whatever code the erase leaves.
void LowLevelFormat::EraseUsedBlocks()
{
    const uint8_t code = drive_.ErrorCode;
    steps_.EraseAllBlocks(drive_, state_.Maps, state_.System, EraseMode::UsableBlocks);
    drive_.ErrorCode = code;
}

// Returns 1 when the copy test, or the quick check, has completed and 0 otherwise; the reason for
// a 0 is in drive_.ErrorCode, except after an operator stop, which may leave no error there.
int LowLevelFormat::Run()
{
    Start();
    if (settings_.FlashTypeIndex == kFlashTypeCheckNormalOrDowngrade)
        return CheckNormalOrDowngrade();
    if (!CheckFlash() || !CheckGeometry() || !LoadDefectTables())
        return 0;
    PresetDowngradePageMode();
    switch (EraseOldBootBlock()) {
    case BootBlockOutcome::Failed: return 0;
    case BootBlockOutcome::SkipScan: break;
    case BootBlockOutcome::Continue:
        if (!EraseAllFirst())
            return 0;
        ScanOrSort();
        break;
    }
    // ScanOrSort returns nothing, so this is where a failed scan or sorting ends the format.
    if (Stopped() || drive_.ErrorCode != kResultPassed)
        return 0;  // the step that failed has said why
    if (!CheckGoodBlocks())
        return 0;

    // Each round allocates again from the map that the repair has reduced. The loop is finite
    // because repairs_ grows with every failed test and RepairAfterCopyTest gives up once the
    // retry count is reached.
    for (;;) {
        if (!AllocateSystemBlocks() || !WriteCardInformation())
            return 0;
        ReportFormatDone();
        const uint32_t capacity = WaitForRestart();
        if (capacity == 0)
            return 0;
        PageCacheWorkaround(capacity);
        const bool diskTest = DiskTestDue();
        switch (RunCopyTest(capacity, diskTest)) {
        case CopyTestOutcome::Passed: return 1;
        case CopyTestOutcome::Stopped: return 0;
        case CopyTestOutcome::Failed: break;
        }
        if (StepMissing() || !RepairAfterCopyTest(diskTest))
            return 0;
    }
}

// Brings the counters, cursors and allocation options back to their starting values, since the
// state belongs to the drive and may hold those of an earlier format. It must run before any other
// step because they read these options.
void LowLevelFormat::Start()
{
    startTick_ = StationClock().TickCount();
    repairs_ = 0;
    drive_.Display.SetBarColour(kStartBar);
    drive_.Display.SetSlotProgress(0, "LLF(Start)");

    const FeatureOptions& options = drive_.Options();
    state_.Sorting.TestPageList = EveryPage();
    state_.Sorting.SortingECCIndex = settings_.SortingECCIndex;
    state_.Sorting.MPDigits = drive_.MPDigits;
    state_.Allocation.NotR733A2Base = drive_.FirmwareVersion != 0xA0 ? 1 : 0;
    drive_.Options().SetU8(kFormatMarkOffset, 1);
    state_.Allocation.Fatc = options.U32(FeatureOptions::kId13);
    // The directory cache option acts as a switch: any nonzero value becomes 2.
    state_.Allocation.Dirc = options.U32(FeatureOptions::kId14) != 0 ? 2 : 0;
    state_.Cursors.Reset();
    drive_.ErrorCode = kResultPassed;
    drive_.Flash.SlcStyleAllocation = 0;
    state_.Allocation.FlashTiming = options.U8(FeatureOptions::kTiming);
    drive_.Flash.SpecialOption2 = options.U8(FeatureOptions::kId22);
    drive_.Flash.SpecialOption3 = options.U8(FeatureOptions::kFlags88);
}

// Judges the flash by its share of good blocks and shows the verdict without allocating anything.
// It starts from a map with all blocks usable, so defect tables on the flash do not influence the
// count.
int LowLevelFormat::CheckNormalOrDowngrade()
{
    SlotDisplay& display = drive_.Display;
    display.SetSlotProgress(0, "Get Flash Parameter");
    if (!drive_.IdentifyFlash()) {
        FailStep(drive_, kResultBadFlash, "Not supported Flash");
        drive_.LogText("\r\n");
        return 0;
    }
    MarkAllUsable(state_.Maps.GoodBlockMap);
    steps_.ScanBlocksFirmware(drive_, state_.Maps);
    if (StepMissing() || Stopped())
        return 0;

    const uint32_t good = drive_.Flash.GoodBlocks;
    const uint32_t total = drive_.Flash.TotalBlocks;
    // Integer arithmetic rounds the limit down. With 4096 blocks it is 4096 * 96 / 100 = 3932, so
    // 3931 good blocks are a downgrade and 3932 are normal.
    const bool downgrade = good < total * 96 / 100;
    if (downgrade) {
        display.SetTextColour(kDowngradeText);
        display.SetBarColour(colours::kBlack);
        drive_.LogPrintf("   Flash is DOWNGRADE (%d)\r\n", static_cast<int32_t>(good));
    } else {
        display.SetTextColour(kNormalColour);
        display.SetBarColour(kNormalColour);
        drive_.LogPrintf("   Flash is NORMAL (%d)\r\n", static_cast<int32_t>(good));
    }
    const std::string& verdict = downgrade ? settings_.DowngradeText : settings_.NormalText;
    // Rounded down too, so 3932 of 4096 is shown as 95% although it counts as normal. The test for
    // zero avoids a division by zero.
    const uint32_t percent = total != 0 ? good * 100 / total : 0;
    display.SetStatusText(StrPrintf(">>> %s (%u%%) <<<", verdict.c_str(), percent));
    display.SetProgressPercent(100);
    return 1;
}

// Identification runs with forced chip enable off; the forced mode is switched on again only after
// it succeeds, and only if the drive asks for it.
bool LowLevelFormat::CheckFlash()
{
    drive_.Display.SetSlotProgress(0, "LLF(Check FLASH)");
    drive_.SetFlashInterface(2);
    drive_.SetForceCE(false);
    if (!drive_.IdentifyFlash()) {
        FailStep(drive_, kResultBadFlash, "Not supported Flash");
        drive_.LogText("\r\n");
        return false;
    }
    if (drive_.ForceCEEnabled)
        drive_.SetForceCE(true);
    return true;
}

// Accepts 64 or 128 pages per block and 4 or 8 sectors per page. The combination of 8 sectors with
// 64 pages also needs a firmware byte above 0xA3, so 0xA3 is refused and 0xA4 passes.
bool LowLevelFormat::CheckGeometry()
{
    const FlashParams& f = drive_.Flash;
    const bool pagesOk = f.PagesPerBlock == 64 || f.PagesPerBlock == 128;
    const bool sectorsOk = f.SectorsPerPage == 4 || f.SectorsPerPage == 8;
    if (!pagesOk || !sectorsOk)
        FailStep(drive_, kResultBadFlash, "Flash Parameter Error");
    else if (f.SectorsPerPage == 8 && f.PagesPerBlock == 64 && drive_.FirmwareVersion <= 0xA3)
        FailStep(drive_, kResultBadFlash, "Not support SLC Flash");
    else
        return true;
    drive_.LogText("\r\n");
    return false;
}

// Leaves GoodBlockMap either as the tables on the flash describe it or with every block usable.
// Not finding tables is no failure; only a missing step is.
bool LowLevelFormat::LoadDefectTables()
{
    drive_.SetFlashOption(drive_.Flash.FlashOptionT1);
    state_.System.BackupBlockAddress = -1;
    const FeatureOptions& options = drive_.Options();
    // Both options must be set for the stored tables to be ignored; one alone still loads them.
    const bool testAllBlocks = options.U32(FeatureOptions::kTest) != 0 && options.U32(FeatureOptions::kTestAllBlock) != 0;
    bool found = false;
    if (!testAllBlocks) {
        found = steps_.GetDefectTables(drive_, state_.Maps, state_.System) != 0;
        if (StepMissing())
            return false;
    }
    // Without this the map could still hold marks from earlier work on the same drive.
    if (!found)
        MarkAllUsable(state_.Maps.GoodBlockMap);
    return true;
}

// For the two downgrade flash types the page mode is given by the operator's setting, before any
// sorting runs. Other flash types keep the mode already in the sorting state.
void LowLevelFormat::PresetDowngradePageMode()
{
    if (settings_.FlashTypeIndex != kFlashTypeDowngrade && settings_.FlashTypeIndex != kFlashTypeDowngradeOther)
        return;
    SortingState& sorting = state_.Sorting;
    constexpr uint32_t kSetPages = 128;
    auto preset = [&](uint32_t code, const std::vector<uint8_t>& set) {
        sorting.HalfPageMode = code;
        // At most the first 64 entries of the 128-page set are used; min keeps a shorter set from
        // being read past its end.
        std::vector<uint8_t> first(set.begin(), set.begin() + std::min<std::size_t>(set.size(), 64));
        sorting.TestPageList = PageListOf(first, sorting.TestPageList);
    };
    switch (settings_.SortingPageMode) {
    case 2: preset(2, EvenPageSet(kSetPages)); break;
    case 3: preset(1, OddPageSet(kSetPages)); break;
    case 4: preset(3, SlcPageSet(kSetPages)); break;
    case 5: preset(4, ImPageSet(kSetPages)); break;
    // Modes 16 and 32 set only the code; the page list stays as Start left it, with every page.
    case 7: sorting.HalfPageMode = 16; break;
    case 8: sorting.HalfPageMode = 32; break;
    default: sorting.HalfPageMode = 0; break;
    }
}

// FindBootBlock resets the controller when it finds a block, so the flash is identified again.
// Identification fills the same record, which is why three values found out earlier are saved
// first and written back last.
void LowLevelFormat::IdentifyAgainKeepingFlashState()
{
    FlashParams& f = drive_.Flash;
    // These must be copies, not references, because f refers to the record that IdentifyFlash
    // rewrites.
    const uint32_t noCacheProgram = f.NoCacheProgram;
    const uint32_t goodBlocks = f.GoodBlocks;
    const uint8_t copyBack = f.CopyBack;
    drive_.SetForceCE(false);
    drive_.IdentifyFlash();
    if (drive_.ForceCEEnabled)
        drive_.SetForceCE(true);
    f.NoCacheProgram = noCacheProgram;
    f.GoodBlocks = goodBlocks;
    f.CopyBack = copyBack;
}

// Finding no boot block is normal for an ordinary format, which goes on to the scan. For the
// last-setting flash type it is fatal, since that mode takes its settings from the old block; when
// found, the scan and sorting are skipped.
LowLevelFormat::BootBlockOutcome LowLevelFormat::EraseOldBootBlock()
{
    const bool lastSetting = settings_.FlashTypeIndex == kFlashTypeLastMpSetting;
    drive_.LogText("   Check Disk is formatted ?\r\n");
    drive_.Display.SetSlotProgress(0, "LLF(Erase BOOT)");
    const bool found = steps_.FindBootBlock(drive_, state_.System, state_.Sorting, state_.Allocation, state_.Maps,
                                            lastSetting) != 0;
    if (StepMissing())
        return BootBlockOutcome::Failed;
    if (!found) {
        if (!lastSetting)
            return BootBlockOutcome::Continue;
        FailStep(drive_, kResultNoOldSetting, "Disk is not formatted, can't get old setting");
        drive_.LogText("\r\n");
        return BootBlockOutcome::Failed;
    }
    IdentifyAgainKeepingFlashState();
    drive_.LogText("   Erase BOOT sector ...\r\n");
    if (!lastSetting)
        return BootBlockOutcome::Continue;

    steps_.SearchOldDefectTable(drive_, state_.Sorting, state_.System);
    if (StepMissing())
        return BootBlockOutcome::Failed;
    // The old table blocks are taken out of the map before the erase of usable blocks, and stay
    // out of it for the later allocation.
    for (uint16_t block : state_.System.TableBlocks)
        if (block != kNoBlock)
            MarkBlockBad(state_.Maps.GoodBlockMap, block);
    steps_.EraseAllBlocks(drive_, state_.Maps, state_.System, EraseMode::UsableBlocks);
    return StepMissing() ? BootBlockOutcome::Failed : BootBlockOutcome::SkipScan;
}

// Optional full erase ahead of the scan. Afterwards every block is marked usable again, so the
// marks loaded from the defect tables are dropped and the following scan or sorting decides anew.
bool LowLevelFormat::EraseAllFirst()
{
    drive_.Display.SetSlotProgress(0, "LLF(Check EraseAll option)");
    if (settings_.EraseAllFirst == 0)
        return true;
    steps_.EraseAllBlocks(drive_, state_.Maps, state_.System, EraseMode::KeepSystemBlocks);
    if (StepMissing())
        return false;
    MarkAllUsable(state_.Maps.GoodBlockMap);
    return true;
}

void LowLevelFormat::ScanOrSort()
{
    if (settings_.SortingMethodIndex == 0) {
        drive_.Display.SetSlotProgress(0, "LLF(Scan All Blocks)");
        steps_.ScanAllBlocks(drive_, state_.Maps, state_.System);
    } else {
        drive_.Display.SetSlotProgress(0, "LLF(Sorting Test)");
        steps_.RunSorting(drive_, state_.Maps, state_.Sorting, state_.System, settings_);
    }
}

// Below 16 good blocks the format stops before anything is allocated; exactly 16 is still enough.
// The count comes from the scan, the sorting or, when those were skipped, the earlier steps.
bool LowLevelFormat::CheckGoodBlocks()
{
    drive_.Display.SetBarColour(kGateBar);
    drive_.LogPrintf("   Total good blocks after SCAN: %d / %d\r\n", static_cast<int32_t>(drive_.Flash.GoodBlocks),
                     static_cast<int32_t>(drive_.Flash.TotalBlocks));
    if (drive_.Flash.GoodBlocks >= kMinGoodBlocks)
        return true;
    FailStep(drive_, kResultNoGoodBlocks, "No good block (<16)");
    drive_.LogText("\r\n");
    return false;
}

// Fixes which pages the system structures use. It has to run after the sorting, which may have
// changed HalfPageMode and TestPageList, and before CreateBackup, which receives the plan.
void LowLevelFormat::ChoosePagePlan()
{
    const uint32_t mode = state_.Sorting.HalfPageMode;
    const uint32_t pages = drive_.Flash.PagesPerBlock;
    PagePlan& plan = state_.Pages;
    if (mode != 0) {
        drive_.LogPrintf("   --> Half.Page Mode (%d) Activated\r\n", static_cast<int32_t>(mode));
        plan.UsablePagesPerBlock = UsablePagesPerBlock(pages, mode);
        plan.PageList = state_.Sorting.TestPageList;
    } else {
        plan.UsablePagesPerBlock = pages;
        plan.PageList = PageListOf(SlcPageSet(pages), EveryPage());
    }
    plan.FirstListPage = plan.PageList[0];
}

// Places the system blocks in up to ten attempts. Only a write failure leads to another attempt;
// any other code, a stop or success leaves the loop.
bool LowLevelFormat::AllocateSystemBlocks()
{
    drive_.LogPrintf("   [ Page/block=%d, Sector/Page=%d ]\r\n", static_cast<int32_t>(drive_.Flash.PagesPerBlock),
                     static_cast<int32_t>(drive_.Flash.SectorsPerPage));
    drive_.Display.SetBarColour(kAllocationBar);
    ChoosePagePlan();
    steps_.CreateBackup(drive_, state_.Maps, state_.System, state_.Pages, state_.Sorting);
    if (StepMissing())
        return false;
    // Saved after CreateBackup, so changes that step made to the map are part of what every retry
    // goes back to.
    state_.Maps.SaveGoodBlocks(drive_.Flash.GoodBlocks);

    for (int attempt = 0; attempt < kAllocationAttempts; ++attempt) {
        steps_.ShowDefectTable(drive_, state_.Maps);
        // This step reserves blocks by clearing them in the map, so it is repeated on each attempt
        // after the map has been restored.
        if (!StepMissing())
            steps_.ShowBestBlocks(drive_, state_.Sorting, state_.Maps);
        if (StepMissing())
            break;
        drive_.ErrorCode = kResultPassed;
        state_.Cursors.Reset();
        steps_.AllocateBlocks(drive_, state_, settings_, drive_.BinNumber);
        if (drive_.ErrorCode != kResultWriteFailed || Stopped())
            break;
        drive_.LogPrintf("\r\n\r\n\r\n   *** Re-try %d (%d) ***\r\n", attempt,
                         static_cast<int32_t>(state_.Maps.SavedGoodBlocks));
        // Back to the saved map and its count first, so that the erase reaches every
        // block the failed attempt wrote and the next attempt starts from all of them.
        state_.Maps.RestoreGoodBlocks();
        drive_.Flash.GoodBlocks = state_.Maps.SavedGoodBlocks;
        EraseUsedBlocks();
    }
    if (!Stopped() && drive_.ErrorCode == kResultPassed)
        return true;
    // Passes the present code back in, so the cause stays as the step left it. After a stop it may
    // still be kResultPassed, and the line then appears without the error prefix.
    FailStep(drive_, drive_.ErrorCode, "Low level format failed");
    EraseUsedBlocks();
    return false;
}

// Resets the controller before the page is written and once more afterwards, with forced chip
// enable off each time. The second reset also comes before the error check, so it happens on
// failure as well.
bool LowLevelFormat::WriteCardInformation()
{
    if (drive_.ForceCEEnabled)
        drive_.SetForceCE(false);
    drive_.ResetController();
    steps_.WriteCis(drive_, state_, settings_);
    if (drive_.ForceCEEnabled)
        drive_.SetForceCE(false);
    drive_.ResetController();
    if (drive_.ErrorCode == kResultPassed)
        return true;
    FailStep(drive_, drive_.ErrorCode, "CIS write failed");
    EraseUsedBlocks();
    return false;
}

void LowLevelFormat::ReportFormatDone()
{
    // Used here as a plain message: the code is set to passed and the returned 0 has no meaning.
    FailStep(drive_, kResultPassed, "Low Level Format DONE");
    const uint32_t elapsed = StationClock().TickCount() - startTick_;
    drive_.LogPrintf("   Low-level format takes %d.%d seconds\r\n", static_cast<int32_t>(elapsed / 1000),
                     static_cast<int32_t>(elapsed % 1000));
}

// Waits for the disk to come up after the reset and returns its capacity in sectors, or 0 with
// kResultBootFailed set. The polling loop is skipped with forced chip enable; the capacity read
// and its two retries are done in both cases.
uint32_t LowLevelFormat::WaitForRestart()
{
    Clock& clock = StationClock();
    if (!drive_.ForceCEEnabled) {
        for (int i = 0; i < kRestartTries; ++i) {
            if (TestUnitReady(drive_.CurrentDevice())) {
                clock.SleepMs(200);
                // A ready answer alone is not enough: the disk may still report no capacity, and
                // then polling continues after a one-second pause.
                if (ReadCapacity(drive_.CurrentDevice()) != 0)
                    break;
            }
            drive_.Display.SetStatusText(StrPrintf("Re-Start USB Disk - %d ...", i));
            clock.SleepMs(1000);
        }
    }
    clock.SleepMs(200);
    uint32_t capacity = ReadCapacity(drive_.CurrentDevice());
    // Two last chances, each with a fresh reset and a longer wait, 3 and then 6 seconds. A
    // capacity that is already known skips both.
    for (uint32_t waitMs : {3000u, 6000u}) {
        if (capacity != 0)
            break;
        drive_.SetForceCE(false);
        drive_.ResetController();
        clock.SleepMs(waitMs);
        capacity = ReadCapacity(drive_.CurrentDevice());
    }
    if (capacity == 0) {
        drive_.ErrorCode = kResultBootFailed;
        drive_.LogText("\r\n\r\n   ### Err: Disk boot as 0 MBytes ###\r\n");
    }
    return capacity;
}

// Applies to firmware bytes 0x90 to 0xAF when the page list does not begin with page 0. It writes
// zeros to spread-out sectors, so it must come before the copy test and never after user data is
// on the disk.
void LowLevelFormat::PageCacheWorkaround(uint32_t capacity)
{
    const uint8_t fw = drive_.FirmwareVersion;
    if (fw < 0x90 || fw > 0xAF || state_.Pages.FirstListPage == 0)
        return;
    drive_.Display.SetSlotProgress(96, "Logical Sector Test");
    drive_.LogText("   >>> Page Cache workaround enabled <<<\r\n");
    const std::array<uint8_t, 512> zeros{};
    auto write = [&](uint32_t lba) {
        // Sectors beyond the end are dropped, which the first loop relies on for a disk of 2048
        // sectors or fewer.
        if (lba < capacity)
            Write10(drive_.CurrentDevice(), lba, 1, zeros.data());
    };
    for (uint32_t lba = 0; lba <= 2048; lba += 4)
        write(lba);
    // One sector every 0x20000 = 131072 sectors, that is every 64 MB. The 64-bit counter cannot
    // wrap to 0 near the top of the 32-bit sector range, which would make the loop endless.
    for (uint64_t lba = 2049; lba < capacity; lba += 0x20000)
        write(static_cast<uint32_t>(lba));
}

// The large test runs in the first round and, unless re-check is on, not again. With ReadWriteTest
// = 50 and re-check 0, the round after a repair has repairs_ = 1 and uses the short normal test.
bool LowLevelFormat::DiskTestDue() const
{
    return settings_.ReadWriteTest != 0 && (settings_.ReadWriteTest_AutoRepair_ReCheck != 0 || repairs_ == 0);
}

LowLevelFormat::CopyTestOutcome LowLevelFormat::RunCopyTest(uint32_t capacity, bool diskTest)
{
    // The allocation counts the blocks it takes off this number, so the saved count is put back
    // before the test.
    drive_.Flash.GoodBlocks = state_.Maps.SavedGoodBlocks;
    if (diskTest) {
        drive_.LogText(StrPrintf("   Test Disk %d MB (%ld)\r\n", static_cast<int>(capacity / 2048),
                                 static_cast<long>(drive_.Flash.GoodBlocks)));
        if (steps_.CopyTest(drive_, state_.Maps, repairs_, capacity, settings_.ReadWriteTest,
                            settings_.ReadWriteTest_AutoRepair))
            return CopyTestOutcome::Passed;
        // A stopped test also returns 0; telling it apart here keeps an operator stop from
        // starting a repair.
        return Stopped() ? CopyTestOutcome::Stopped : CopyTestOutcome::Failed;
    }
    const uint32_t limited = std::min(capacity, kNormalTestSectors);
    drive_.LogPrintf("   Normal Test %d MB ...\r\n", static_cast<int32_t>(limited / 2048));
    for (int pass = 0; pass < kNormalTestPasses; ++pass) {
        if (Stopped())
            return CopyTestOutcome::Stopped;
        // The short test covers all of its limited range with repair on, whatever the station
        // settings say, and the first failing pass ends it.
        if (!steps_.CopyTest(drive_, state_.Maps, repairs_, limited, 100, 1))
            return CopyTestOutcome::Failed;
    }
    return CopyTestOutcome::Passed;
}

// Prepares another round after a failed test: erase, go back to the reduced map, forget the old
// placement. True means allocate again; false means the format has failed.
bool LowLevelFormat::RepairAfterCopyTest(bool diskTest)
{
    ++repairs_;
    const bool repairAllowed = !diskTest || settings_.ReadWriteTest_AutoRepair != 0;
    if (repairAllowed) {
        // Cleared first so that the StepMissing check below judges the erase and not a code left
        // by the test.
        drive_.ErrorCode = kResultPassed;
        steps_.EraseAllBlocks(drive_, state_.Maps, state_.System, EraseMode::KeepSystemBlocks);
        if (StepMissing())
            return false;
        // The saved map now lacks the blocks the copy test found bad.
        state_.Maps.RestoreGoodBlocks();
        drive_.Flash.GoodBlocks = state_.Maps.SavedGoodBlocks;
        // Comes after the erase, which takes the system block record as input and would otherwise
        // find it already emptied.
        state_.System.ForgetPlacedBlocks();
        // repairs_ already includes this failure: a retry count of 3 allows new rounds at 1 and 2
        // and stops at 3, three tests in all. The max keeps a negative setting from turning into a
        // huge unsigned count.
        if (static_cast<uint32_t>(std::max(settings_.ReadWriteTest_AutoRepair_RetryCount, 0)) > repairs_)
            return true;
    }
    FailStep(drive_, kResultCopyTestFailed, "CopyTest fail");
    drive_.LogText("\r\n");
    return false;
}

} // namespace velmira
