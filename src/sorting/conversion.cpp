#include "sorting/conversion.h"

#include <algorithm>
#include <vector>

#include "platform/log_format.h"
#include "sorting/best_blocks.h"
#include "sorting/page_badness.h"
#include "sorting/page_mode.h"
#include "sorting/sorting_statistics.h"
#include "sorting/sorting_table.h"

namespace velmira {

namespace {

// A page the controller cannot read: the highest count a sorting table holds.
constexpr uint8_t kUnreadablePageCount = 15;

// The first page in list order that holds the block's highest entry among the first
// `count` list pages, and that entry.
struct WorstPage {
    uint8_t Page = 0;
    uint8_t Errors = 0;
};

WorstPage FindWorstPage(std::span<const uint8_t> map, std::size_t blockStart, const PageListArray& list,
                        uint32_t count, uint32_t pagesPerBlock)
{
    WorstPage worst;
    bool first = true;
    for (uint32_t i = 0; i < count && i < list.size(); ++i) {
        if (list[i] >= pagesPerBlock)
            continue;
        const std::size_t at = blockStart + list[i];
        const uint8_t e = at < map.size() ? map[at] : 0;
        if (first || e > worst.Errors) {
            worst = {list[i], e};
            first = false;
        }
    }
    return worst;
}

// The bad-block lines: "(block:page-errors)," in groups of eight, each group on its own line.
class BadBlockLog {
public:
    explicit BadBlockLog(CDrive& drive) : drive_(drive) {}
    void Add(uint32_t block, const WorstPage& worst)
    {
        if (count_ % 8 == 0)
            drive_.LogText("    ");
        drive_.LogPrintf("(%04X:%02X-%02X),", static_cast<int32_t>(block), worst.Page, worst.Errors);
        if (count_ % 8 == 7)
            drive_.LogText("\r\n");
        ++count_;
    }
    uint32_t Count() const { return count_; }

private:
    CDrive& drive_;
    uint32_t count_ = 0;
};

bool Stop(CDrive& drive)
{
    if (!drive.Context().StopRequested())
        return false;
    drive.ErrorCode = kResultUserBreak;
    return true;
}

// Without "Keep Flash Defect" every block starts usable; with it the map keeps what
// the format loaded.
void StartConversion(SortingRun& run)
{
    if (run.Settings.UseOldTable == 0)
        MarkAllUsable(run.Maps.GoodBlockMap);
}

void ResetCounts(CDrive& drive, uint32_t blocks)
{
    drive.Flash.TotalBlocks = blocks;
    drive.Flash.GoodBlocks = blocks;
}

void LogResult(CDrive& drive, uint32_t blocks, uint32_t bad)
{
    drive.LogPrintf("\r\n   Sorting result: %d/%d, %d bad\r\n", static_cast<int32_t>(drive.Flash.GoodBlocks),
                    static_cast<int32_t>(blocks), static_cast<int32_t>(bad));
}

// The best blocks are chosen over the whole flash, as after a run of tests; a table
// loaded from the flash has lowered the count by the blocks it shows bad on full pages,
// which in a reduced page mode would leave a usable flash without best blocks. Returns
// the count before.
uint32_t ChooseBestBlocks(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list,
                          uint32_t pageCount)
{
    const uint32_t checked = run.Drive.Flash.GoodBlocks;
    run.Drive.Flash.GoodBlocks = blocks;
    AllocateBestBlocks(run, blocks, map, list, pageCount);
    return checked;
}

// The map as the page-by-page method's table stores it: the pages outside the selection
// were not tested and read 0, so they are written unreadable; a later production that
// loads the table (any lighter method, or this one) then never takes them for good.
std::vector<uint8_t> OnlySelectedPagesUsable(std::span<const uint8_t> map, uint32_t blocks, uint32_t pages,
                                             const PageMask& selected)
{
    std::vector<uint8_t> table(map.begin(), map.end());
    const std::size_t flashEntries = std::min<std::size_t>(table.size(), std::size_t{blocks} * pages);
    for (std::size_t at = 0; at < flashEntries; ++at)
        if (!selected.Has(static_cast<uint32_t>(at % pages)))
            table[at] = kUnreadablePageCount;
    return table;
}

void StoreResult(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list)
{
    run.Drive.Display.SetStatusText("90% Save sorting defect table ...");
    StoreSortingTable(run, blocks, map, list);
    UpdateSortingStatistics(run, blocks, map, list);
}

} // namespace

int ConvertToGoodBlockMap(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list)
{
    CDrive& drive = run.Drive;
    BlockMap& good = run.Maps.GoodBlockMap;
    const uint32_t pages = drive.Flash.PagesPerBlock;
    StartConversion(run);
    const uint32_t u = UsablePagesPerBlock(pages, run.Sorting.HalfPageMode);
    const uint32_t checked = ChooseBestBlocks(run, blocks, map, list, u);

    drive.Display.SetStatusText("90% Converting DEFECT table ...");
    drive.LogPrintf("   Total Block=0x%04X, Total Checking Block=%d\r\n", static_cast<int32_t>(blocks),
                    static_cast<int32_t>(checked));
    ResetCounts(drive, blocks);

    const PageBadness badness(map, blocks, pages, run.Sorting.SortingECCIndex);
    const PageMask judged = PageMask::OfList(list, u).Below(pages);
    const bool keepOld = run.Settings.UseOldTable != 0;
    BadBlockLog bad(drive);
    for (uint32_t i = 0; i < blocks; ++i) {
        if (Stop(drive))
            return 0;
        if (keepOld && !BlockUsable(good, i)) {
            --drive.Flash.GoodBlocks;
        } else if (!badness.BadPages(i).Meets(judged)) {
            MarkBlockUsable(good, i);
        } else {
            bad.Add(i, FindWorstPage(map, std::size_t{i} * pages, list, u, pages));
            MarkBlockBad(good, i);
            --drive.Flash.GoodBlocks;
        }
    }
    LogResult(drive, blocks, bad.Count());

    if (drive.Flash.GoodBlocks != 0)
        StoreResult(run, blocks, map, list);
    for (const BestBlockEntry& entry : run.Sorting.BestBlocks.Entries)
        if (entry.Block != kNoBlock)
            MarkBlockUsable(good, entry.Block);
    return 1;
}

int ConvertSelectedPages(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, uint32_t count,
                         const PageListArray& list)
{
    CDrive& drive = run.Drive;
    BlockMap& good = run.Maps.GoodBlockMap;
    const uint32_t pages = drive.Flash.PagesPerBlock;
    StartConversion(run);

    uint32_t& mode = run.Sorting.HalfPageMode;
    if (count >= pages)
        mode = 0;
    else if (count >= pages / 2)
        mode = 5;
    else if (count >= pages / 4)
        mode = 16;
    else if (count >= pages / 8)
        mode = 32;
    else
        mode = 0;
    const uint32_t u = UsablePagesPerBlock(pages, mode);
    // The sorting table needs best blocks of its own; none are left for the allocation.
    ChooseBestBlocks(run, blocks, map, list, u);

    drive.Display.SetStatusText("90% Converting DEFECT table ...");
    drive.LogPrintf("   Total Block=0x%04X, Selected Pages=%d\r\n", static_cast<int32_t>(blocks),
                    static_cast<int32_t>(u));
    ResetCounts(drive, blocks);

    const PageBadness badness(map, blocks, pages, run.Sorting.SortingECCIndex);
    const PageMask judged = PageMask::OfList(list, u).Below(pages);
    BadBlockLog bad(drive);
    for (uint32_t i = 0; i < blocks; ++i) {
        if (Stop(drive))
            return 0;
        if (badness.BadPages(i).Meets(judged))
            MarkBlockBad(good, i);
        if (!BlockUsable(good, i)) {
            bad.Add(i, FindWorstPage(map, std::size_t{i} * pages, list, u, pages));
            --drive.Flash.GoodBlocks;
        }
    }
    LogResult(drive, blocks, bad.Count());

    if (pages != 0 && uint64_t{count} * drive.Flash.GoodBlocks / pages > 100) {
        drive.Display.SetStatusText("90% Save sorting defect table ...");
        StoreSortingTable(run, blocks, OnlySelectedPagesUsable(map, blocks, pages, judged), list);
        UpdateSortingStatistics(run, blocks, map, list);
    }
    // The table's blocks stay out of the good-block map; the other best blocks go back
    // to being plain good blocks.
    for (BestBlockEntry& entry : run.Sorting.BestBlocks.Entries)
        entry = BestBlockEntry{};
    run.Sorting.BestBlocks.EntryCount = 0;
    run.Sorting.BestBlocks.FreeCount = 0;
    return 1;
}

} // namespace velmira
