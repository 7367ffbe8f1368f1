#include "sorting/half_page_sorting.h"

#include <algorithm>

#include "drive/disk_return.h"
#include "platform/log_format.h"
#include "sorting/hp_probe.h"
#include "sorting/page_by_page.h"
#include "sorting/page_mode.h"
#include "sorting/sorting_test.h"

namespace velmira {

namespace {

constexpr uint32_t kHpBlocksPerCommand = 8;
constexpr int kHpPass = 55;  // the odd pattern set, offset 27

bool Stopped(SortingRun& run)
{
    if (!run.Drive.Context().StopRequested())
        return false;
    run.Drive.ErrorCode = kResultUserBreak;
    return true;
}

void ClearMap(SortingRun& run, uint32_t blocks, std::span<uint8_t> map)
{
    const std::size_t bytes = std::min<std::size_t>(map.size(), std::size_t{blocks} * run.Drive.Flash.PagesPerBlock);
    std::fill_n(map.begin(), bytes, uint8_t{0});
    run.Drive.Flash.GoodBlocks = blocks;
}

// Erase, program in the odd pattern set, read back, over `pageCount` pages of the list.
void HpTests(SortingRun& run, uint32_t pageCount, uint32_t blocks, std::span<uint8_t> map)
{
    if (RunTest1(run, 0, 10, blocks) == 0 || Stopped(run))
        return;
    if (RunTest2(run, kHpPass, 10, 50, kHpBlocksPerCommand, pageCount, blocks) == 0 || Stopped(run))
        return;
    if (RunTest3(run, kHpPass, 60, 30, kHpBlocksPerCommand, pageCount, blocks, map) == 0)
        Stopped(run);
}

// The controller reset after the tests, with Force-CE off around it as after every
// sorting test; the flash is read and written next, so the disk must be back.
void ResetAfterTests(SortingRun& run, const char* slotText)
{
    CDrive& drive = run.Drive;
    drive.SetForceCE(false);
    drive.ResetController();
    WaitForDiskReturn(drive);
    if (drive.ForceCEEnabled)
        drive.SetForceCE(true);
    drive.LogText(StrPrintf("   *** Setting ECC=%d ***\r\n", run.Settings.SortingECCIndex));
    drive.Display.SetStatusText(slotText);
}

// SortingPageMode of a HalfPageMode code, for the list of the current page mode.
int PageModeOfCode(uint32_t code)
{
    switch (code) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    case 16: return 7;
    case 32: return 8;
    default: return 0;
    }
}

} // namespace

uint32_t AutoHpSorting(SortingRun& run, uint32_t blocks, std::span<uint8_t> map)
{
    CDrive& drive = run.Drive;
    drive.LogText("\r\n   ### Auto HP Sorting Method ###\r\n");
    ClearMap(run, blocks, map);
    PageListArray& list = run.Sorting.TestPageList;
    list.fill(0);
    std::copy(kHpSamplePages.begin(), kHpSamplePages.end(), list.begin());
    HpTests(run, static_cast<uint32_t>(kHpSamplePages.size()), blocks, map);
    ResetAfterTests(run, "90 % Auto FULL/PARTIAL page mode");
    run.Sorting.HalfPageMode = AutoSelectPageMode(run, 6, blocks, map, false);
    return run.Sorting.HalfPageMode;
}

uint32_t AutoHpReSorting(SortingRun& run, uint32_t blocks, std::span<uint8_t> map)
{
    CDrive& drive = run.Drive;
    const uint32_t code = run.Sorting.HalfPageMode;
    const uint32_t usable = UsablePagesPerBlock(drive.Flash.PagesPerBlock, code);
    drive.LogText(StrPrintf("\r\n   ### Auto HP ReSorting Method [%d] ###\r\n", usable));
    if (run.DetailLog()) {
        drive.LogText("   Page[]=");
        for (uint32_t i = 0; i < usable && i < kPageListEntries; ++i)
            drive.LogText(StrPrintf("%d,", run.Sorting.TestPageList[i]));
        drive.LogText("\r\n");
    }
    ClearMap(run, blocks, map);
    HpTests(run, usable, blocks, map);
    ResetAfterTests(run, "90 % Auto FULL/PARTIAL page mode");
    const int mode = PageModeOfCode(code);
    drive.LogText(StrPrintf("   *** HP=%d, Mode=%d ***\r\n", code, mode));
    // Only the page list of the current mode is wanted; the mode stays.
    AutoSelectPageMode(run, mode, blocks, map, false);
    run.Sorting.HalfPageMode = code;
    return code;
}

int AutoHpReSorting2(SortingRun& run, bool reSort, uint32_t blocks, std::span<uint8_t> map, uint32_t& count)
{
    CDrive& drive = run.Drive;
    const uint32_t pages = drive.Flash.PagesPerBlock;
    PageListArray& list = run.Sorting.TestPageList;
    drive.LogText("\r\n   ### Auto HP ReSorting Method-2 ###\r\n");
    count = AutoSelectTestPages(run, count, list);

    if (reSort) {
        if (count < 16) {
            drive.LogText(StrPrintf("   ### Usable Page too little (%d), Not necessary to Auto HP test ###\r\n", count));
            return 0;
        }
        if (count == pages) {
            drive.LogText(StrPrintf("   ### All Pages seems good (%d), no need to test again ###\r\n", count));
            return 0;
        }
    } else if (count < 16) {
        drive.LogText(StrPrintf("   ### Usable Page too little (%d), change to FULL page ###\r\n", count));
        count = pages;
        list = EveryPage();
    }

    // The page-by-page method's own table, loaded from the flash by the old-table search,
    // stands for the passes: it holds the counts of the pages it selected and marks the
    // others unreadable, so a page the selection now takes that it left out counts bad.
    const bool tableLoaded = !reSort && run.Sorting.SortingTestsRun == 0;
    if (!tableLoaded)
        ClearMap(run, blocks, map);
    const int n = run.Settings.SortingPatternNumber + 1;
    drive.LogText(StrPrintf("   *** Sorting Parameters (Page=%d,Block=%d) ***\r\n", count, kHpBlocksPerCommand));
    const int s1 = 10 / n, s2 = 50 / n, s3 = 30 / n;
    int base = 0;
    for (int pass = 0; pass < n && !tableLoaded; ++pass) {
        if (pass % 2 == 0 && (RunTest1(run, base, s1, blocks) == 0 || Stopped(run)))
            break;
        if (RunTest2(run, pass, base + s1, s2, kHpBlocksPerCommand, count, blocks) == 0 || Stopped(run))
            break;
        if (RunTest3(run, pass, base + s1 + s2, s3, kHpBlocksPerCommand, count, blocks, map) == 0 || Stopped(run))
            break;
        base += s1 + s2 + s3;
    }
    RunTest1(run, 90, 0, blocks);
    ResetAfterTests(run, "90 % Auto Page Mode");

    // Every block's worst page over the selected pages (the tests read no other, which
    // the map holds as 0, or as unreadable in a loaded table), the first one on ties.
    uint32_t good = 0;
    uint32_t listed = 0;
    for (uint32_t block = 0; block < blocks; ++block) {
        const std::size_t first = std::size_t{block} * pages;
        if (first + pages > map.size())
            break;
        uint32_t worstPage = 0;
        uint8_t worst = 0;
        for (uint32_t i = 0; i < count && i < list.size(); ++i) {
            const uint8_t e = list[i] < pages ? map[first + list[i]] : 0;
            if (e > worst)
                worst = e, worstPage = list[i];
        }
        if (worst > run.Settings.SortingECCIndex) {
            if (listed++ % 16 == 0)
                drive.LogText("\r\n      ");
            drive.LogText(StrPrintf("%04X:%02X-%02X,", block, worstPage, worst));
        } else {
            ++good;
        }
    }
    drive.LogText(StrPrintf("\r\n   ===> Find %d Good Blocks\r\n", good));

    uint32_t mode = 0;
    if (count >= pages) {
        count = pages;
    } else if (count >= pages / 2) {
        mode = 5;
        count = pages / 2;
    } else if (count >= pages / 4) {
        mode = 16;
        count = pages / 4;
    } else {
        mode = 32;
        count = pages / 8;
    }
    run.Sorting.HalfPageMode = mode;
    drive.LogText(StrPrintf("   ===> Half Page Mode = %d\r\n", mode));
    return 1;
}

} // namespace velmira
