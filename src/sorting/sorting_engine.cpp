/*
 * Takes a sorting run from the method setting to the good-block map. The run picks the pages to
 * test, makes the test passes, erases the flash once more, chooses a page mode and converts the
 * result into the block map. The page error map, which exists only during the run, carries the
 * tests' findings to the later stages. If an automatic page mode leaves too little capacity, a
 * second sorting is tried and the first result is put back when it was better. Stops and
 * unavailable steps travel through the drive's ErrorCode, which is checked between stages.
 */
#include "sorting/sorting_engine.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "drive/disk_return.h"
#include "drive/unavailable_step.h"
#include "platform/log_format.h"
#include "sorting/page_mode.h"
#include "sorting/sorting_methods.h"
#include "sorting/sorting_test.h"
#include "sorting/test_pages.h"

namespace velmira {

namespace {

constexpr int kMethodPageByPage = 13;

// The run's error map lives from the start of a run to its end, on every path.
class ErrorMapLifetime {
public:
    ErrorMapLifetime(SortingState& sorting, std::size_t bytes) : sorting_(sorting)
    {
        // Zeros every entry, so no error counts of an earlier run carry over.
        sorting_.PageErrorMap.assign(bytes, 0);
    }
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    ~ErrorMapLifetime() { std::vector<uint8_t>().swap(sorting_.PageErrorMap); }
    ErrorMapLifetime(const ErrorMapLifetime&) = delete;
    ErrorMapLifetime& operator=(const ErrorMapLifetime&) = delete;

private:
    SortingState& sorting_;
};

void LogPages(CDrive& drive, const char* head, const PageListArray& list, uint32_t count)
{
    // One piece per entry: a log text is cut at 255 characters.
    drive.LogPrintf(head, static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count && i < list.size(); ++i)
        drive.LogPrintf("%d,", list[i]);
    drive.LogText("\r\n");
}

// Turns a stop request into the drive's ErrorCode, so a caller only has to return. Without a
// request the code is left as it is.
bool Stopped(SortingRun& run)
{
    if (!run.Drive.Context().StopRequested())
        return false;
    run.Drive.ErrorCode = kResultUserBreak;
    return true;
}

class Engine {
public:
    Engine(SortingRun& run, SortingSteps& steps)
        : run_(run), steps_(steps), drive_(run.Drive), flash_(run.Drive.Flash), sorting_(run.Sorting),
          settings_(run.Settings)
    {
    }

    int Run(int step, int loops, int logDigit);

private:
    bool Passes(int passCount);
    void FinalErase();
    void Convert();
    void ConvertAgain();
    void HalfPageResort(uint32_t good1, uint32_t scaled1, uint32_t divisor);
    // Only these two codes end a run early; with other values in ErrorCode the run goes on.
    bool Failed() const { return drive_.ErrorCode == kResultUserBreak || drive_.ErrorCode == kResultNotAvailable; }

    SortingRun& run_;
    SortingSteps& steps_;
    CDrive& drive_;
    FlashParams& flash_;
    SortingState& sorting_;
    const SortingSettings& settings_;
    uint32_t total_ = 0;
    uint32_t listedPages_ = 0;  // the step-4 count, for the page list's detail lines
};

int Engine::Run(int step, int loops, int logDigit)
{
    // The setting is the number of patterns minus one: a value of 3 with 2 loops gives 4 patterns
    // and 8 passes.
    const int patterns = settings_.SortingPatternNumber + 1;
    const int passCount = loops * patterns;
    drive_.LogText(StrPrintf("\r\n   ### Sorting Method(%d,%d,%d)-%d,", logDigit, step, loops, patterns));
    drive_.LogText(StrPrintf(" MP(%d,%d,%d) Time=%d ###\r\n", sorting_.MPDigits[0], sorting_.MPDigits[1],
                             sorting_.MPDigits[2], settings_.FlashTimingIndex));

    const uint32_t pages = flash_.PagesPerBlock;
    total_ = TotalSortingBlocks(flash_);
    drive_.LogText(StrPrintf("   Total Block=0x%04X, total page=0x%08X\r\n", total_, total_ * pages));
    // Must exist before the old-table search and the tests, and is released at whichever return
    // ends the run.
    ErrorMapLifetime map(sorting_, PageErrorMapBytes(uint64_t{total_} * pages));
    flash_.GoodBlocks = total_;

    if (settings_.UseOldTable != 0)
        steps_.SearchOldDefectTable(run_);

    // A step of 0 or less means every page. With 128 pages and a step of 16 the count asked for is
    // 8.
    int count = SelectTestPages(drive_, settings_.SortingPageMode, step, step > 0 ? pages / step : pages,
                                sorting_.TestPageList);
    if (run_.DetailLog())
        LogPages(drive_, "   TestPage(%d)=", sorting_.TestPageList, static_cast<uint32_t>(std::max(count, 0)));
    // Keeps the page count at 1 or more for the batch size and the tests below.
    if (count <= 0)
        count = 1;
    sorting_.TestPageCount = static_cast<uint32_t>(count);
    listedPages_ = sorting_.TestPageCount;

    // This method goes its own way: no test passes, final erase or page-mode choice. The re-sort
    // step hands its page count back through `selected`, and the conversion is made with that
    // count.
    if (settings_.SortingMethodIndex == kMethodPageByPage) {
        if (!steps_.HalfPageResortingAvailable()) {
            FailUnavailableStep(drive_, "Page-by-page sorting (11-Brenmoor Method)");
            return drive_.ErrorCode;
        }
        uint32_t selected = sorting_.TestPageCount;
        steps_.AutoHpReSorting2(run_, false, total_, selected);
        sorting_.TestPageCount = selected;
        if (!Stopped(run_))
            steps_.ConvertSelectedPages(run_, total_, selected);
        return drive_.ErrorCode;
    }

    const uint32_t perCommand = BlocksPerCommand(sorting_.TestPageCount);
    drive_.LogText(StrPrintf("   *** Sorting Parameters = %u,%u ***\r\n", sorting_.TestPageCount, perCommand));
    // When the tests are marked as not to run, the final erase and the page-mode choice still
    // follow, working from the map as it stands.
    if (sorting_.SortingTestsRun == 1 && passCount > 0 && !Passes(passCount))
        return drive_.ErrorCode;

    FinalErase();
    if (Stopped(run_))
        return drive_.ErrorCode;
    drive_.LogText(StrPrintf("   *** Setting ECC=%d ***\r\n", settings_.SortingECCIndex));
    drive_.Display.SetStatusText("90 % Auto FULL/PARTIAL page mode");
    sorting_.HalfPageMode = steps_.AutoSelectPageMode(run_, settings_.SortingPageMode, total_, true);
    if (Failed())
        return drive_.ErrorCode;
    Convert();
    if (Failed())
        return drive_.ErrorCode;

    const uint32_t divisor = PageModeFactor(sorting_.HalfPageMode);
    const uint32_t good1 = flash_.GoodBlocks;
    // Expresses the good blocks as full-page capacity: 2000 good blocks in a half-page mode
    // (divisor 2) count as 1000.
    const uint32_t scaled1 = good1 / divisor;
    drive_.LogText(StrPrintf("   *** 1st Sorting Result (Good=%u,%u,HP=%u)\r\n", good1, scaled1, sorting_.HalfPageMode));
    const bool automatic = settings_.SortingPageMode == 0 || settings_.SortingPageMode == 6;
    // With 2048 blocks in total the limit is 1024, so a scaled 1000 leads to a re-sort and 1024
    // does not. A page mode fixed by the operator keeps its first result whatever the count.
    if (scaled1 >= total_ / 2 || !automatic)
        return drive_.ErrorCode;
    if (!steps_.HalfPageResortingAvailable()) {
        drive_.LogText("   >>> Half-page re-sorting is not available in this build: the 1st sorting result is kept <<<\r\n");
        return drive_.ErrorCode;
    }
    HalfPageResort(good1, scaled1, divisor);
    return drive_.ErrorCode;
}

bool Engine::Passes(int passCount)
{
    const uint32_t pageCount = sorting_.TestPageCount;
    const uint32_t perCommand = BlocksPerCommand(pageCount);
    // Divides 90 percent among the passes, so passCount must not be 0. The divisions round down: 8
    // passes get 1, 6 and 3 each and end at 80, while a single pass ends at 90.
    const int s1 = 10 / passCount;
    const int s2 = 50 / passCount;
    const int s3 = 30 / passCount;
    int percent = 0;
    for (int pass = 0; pass < passCount; ++pass) {
        // Odd passes skip this test and start with the second one, but the progress advances by
        // its share all the same.
        if (pass % 2 == 0)
            RunTest1(run_, percent, s1, total_);
        percent += s1;
        if (Stopped(run_))
            return false;
        RunTest2(run_, pass, percent, s2, perCommand, pageCount, total_);
        percent += s2;
        if (Stopped(run_))
            return false;
        RunTest3(run_, pass, percent, s3, perCommand, pageCount, total_, sorting_.PageErrorMap);
        percent += s3;
        if (Stopped(run_))
            return false;
    }
    return true;
}

void Engine::FinalErase()
{
    RunTest1(run_, 90, 0, total_);
    // Force CE stays off during the reset and the wait for the disk, and is switched on again only
    // if the drive has it enabled.
    drive_.SetForceCE(false);
    drive_.ResetController();
    // The conversion that follows reads and writes the flash (best blocks, table).
    WaitForDiskReturn(drive_);
    if (drive_.ForceCEEnabled)
        drive_.SetForceCE(true);
}

void Engine::Convert()
{
    steps_.ConvertToGoodBlockMap(run_, total_);
    if (run_.DetailLog())
        LogPages(drive_, "   Page[%d]=", sorting_.TestPageList, listedPages_);
}

// Tries a second sorting and decides which result stays. The first result is saved before any step
// runs, because the steps and conversions replace it. AutoHPMode 2 makes one re-sort; the other
// values make a first attempt and, if that gains blocks, a further one.
void Engine::HalfPageResort(uint32_t good1, uint32_t scaled1, uint32_t divisor)
{
    const uint32_t mode1 = sorting_.HalfPageMode;
    const PageListArray list1 = sorting_.TestPageList;
    // With "Keep Flash Defect" a conversion keeps every block the map already calls
    // bad, so the second result's blocks must not outlive a return to the first.
    const BlockMap blocks1 = run_.Maps.GoodBlockMap;
    std::optional<std::vector<uint8_t>> map1;
    try {
        map1 = sorting_.PageErrorMap;
    } catch (const std::bad_alloc&) {
        map1.reset();  // no copy: the second result stands
    }
    // Puts the saved state back and converts again, so the block map and good-block count follow
    // from the first error map. It needs map1 to hold a copy and moves it out, so it can run only
    // once.
    auto restore = [&] {
        flash_.GoodBlocks = good1;
        run_.Maps.GoodBlockMap = blocks1;
        sorting_.HalfPageMode = mode1;
        sorting_.PageErrorMap = std::move(*map1);
        std::copy_n(list1.begin(), std::min<std::size_t>(flash_.PagesPerBlock, list1.size()),
                    sorting_.TestPageList.begin());
        Convert();
    };

    if (settings_.AutoHPMode == 2) {
        uint32_t count = sorting_.TestPageCount;
        // A result of 0 or a failure leaves before the conversion, with TestPageCount unchanged.
        if (steps_.AutoHpReSorting2(run_, true, total_, count) == 0 || Failed())
            return;
        sorting_.TestPageCount = count;
        Convert();
        const uint32_t good2 = flash_.GoodBlocks;
        // Both counts are scaled by the first result's divisor: with divisor 2, 1000 blocks first
        // and 980 now compare as 500 and 490, and the first result returns. A tie keeps the
        // second.
        if (good2 / divisor < scaled1 && map1) {
            drive_.LogText(StrPrintf("   >>> Original test is still BIGGER ( %u>%u ) <<<\r\n", scaled1, good2 / divisor));
            drive_.LogText(StrPrintf("   >>> Using 1st sorting result (good=%u,%u) <<<\r\n", good1, good2));
            restore();
        }
        return;
    }
    sorting_.HalfPageMode = steps_.AutoHpSorting(run_, total_);
    if (Failed())
        return;
    Convert();
    const uint32_t good2 = flash_.GoodBlocks;
    // Here the plain block counts are compared and a tie goes back to the first result. Only a
    // gain, or a missing copy of the map, leads on to the further re-sort.
    if (good1 >= good2 && map1) {
        drive_.LogText(StrPrintf("   *** Using 1st sorting result (good=%u,%u)\r\n", good1, good2));
        restore();
        return;
    }
    sorting_.HalfPageMode = steps_.AutoHpReSorting(run_, total_);
    if (!Failed())
        Convert();
}

} // namespace

// 4096 blocks of 128 pages are 524288 pages and give 1 MiB; exactly 1048576 pages give 2 MiB.
std::size_t PageErrorMapBytes(uint64_t totalPages) { return static_cast<std::size_t>(((totalPages >> 20) + 1) << 20); }

int SortingTest(SortingRun& run, int step, int loops, int logDigit, SortingSteps& steps)
{
    return Engine(run, steps).Run(step, loops, logDigit);
}

int RunSorting(SortingRun& run, uint32_t sectorsPerPage, SortingSteps& steps)
{
    // Reset before the checks below, so the early returns also leave the old table cleared and the
    // tests marked to run.
    run.Sorting.OldTable = OldTableParameters{};
    run.Sorting.SortingTestsRun = 1;
    if (run.Drive.FirmwareVersion < 0xA0 && sectorsPerPage > 4)
        return 3;
    const std::optional<SortingMethod> method = FindSortingMethod(run.Settings.SortingMethodIndex);
    if (!method)
        return 0;
    return SortingTest(run, method->PageStep, method->Loops, method->LogDigit, steps);
}

} // namespace velmira
