/*
 * Picks the blocks with the lowest error values into a fixed number of entries. Each candidate is
 * first rated from the error map, and only one that could beat the worst entry held is tested on
 * the flash. An accepted block replaces that worst entry, after which the worst is found again, so
 * the bar tightens as the scan goes on. The scan ends early once even the worst entry is good
 * enough, and the list is then sorted.
 */
#include "sorting/best_blocks.h"

#include <algorithm>

#include "drive/block_addresses.h"
#include "platform/log_format.h"
#include "sorting/page_mode.h"

namespace velmira {

namespace {

// A block whose worst page reads more than this never enters the list.
constexpr int32_t kBestBlockLimit = 8;
constexpr uint32_t kProgressEvery = 32;

void LogSearchStart(SortingRun& run, const PageListArray& list, uint32_t pageCount)
{
    CDrive& drive = run.Drive;
    drive.LogText(StrPrintf("   BestBlocks PageTable[%u]=", pageCount));
    for (uint32_t i = 0; i < pageCount && i < list.size(); ++i)
        drive.LogText(StrPrintf("%d,", list[i]));
    drive.LogText("\r\n   Old Table=");
    for (uint16_t block : run.System.TableBlocks) {
        if (block == kNoBlock)
            break;
        drive.LogText(StrPrintf("%04X,", block));
    }
    drive.LogText("(End)\r\n");
}

// Keeps the current table blocks and the backup block, if there is one, out of the candidates, so
// neither is tested or chosen.
bool Excluded(const SortingRun& run, uint32_t block)
{
    const auto backup = BackupBlockOf(run.Drive, run.System);
    if (backup && *backup == block)
        return true;
    return std::find(run.System.TableBlocks.begin(), run.System.TableBlocks.end(), block) !=
           run.System.TableBlocks.end();
}

} // namespace

void AllocateBestBlocks(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list,
                        uint32_t pageCount)
{
    CDrive& drive = run.Drive;
    SortingState& sorting = run.Sorting;
    BestBlockList& best = sorting.BestBlocks;
    const uint32_t pagesPerBlock = drive.Flash.PagesPerBlock;
    pageCount = std::min<uint32_t>(pageCount, kPageListEntries);
    const int count = BestBlockEntryCount(blocks, sorting.HalfPageMode);
    drive.LogText(StrPrintf("   Allocate %d BEST block(%u,%u)\r\n", count, blocks / 512, blocks / 4096));
    if (run.DetailLog())
        LogSearchStart(run, list, pageCount);

    best.Entries.fill(BestBlockEntry{});
    best.EntryCount = count;
    best.FreeCount = 0;
    // Leaving here keeps EntryCount set while the entries stay at their defaults.
    if (drive.Flash.GoodBlocks / PageModeFactor(sorting.HalfPageMode) < 100) {
        drive.LogText("   >>> Too few good block, no store table <<<\r\n");
        return;
    }

    const int ecc = run.Settings.SortingECCIndex;
    const auto entries = std::span(best.Entries).first(static_cast<std::size_t>(count));
    int32_t worst = kBestBlockUnfilled;
    std::size_t worstIndex = 0;
    int withinEcc = 0;
    for (uint32_t j = 0; j < blocks; ++j) {
        if (j % kProgressEvery == 0)
            drive.Display.SetSlotProgress(90, StrPrintf("LLF(Find Best Block)-%04X,%d,%d", j, worst, withinEcc));
        if (run.Drive.Context().StopRequested()) {
            // A stop leaves the loop, not the function: entries found so far are still logged and
            // sorted.
            drive.ErrorCode = kResultUserBreak;
            break;
        }
        if (Excluded(run, j))
            continue;
        int32_t highest = 0;
        for (uint32_t i = 0; i < pageCount; ++i) {
            // With 256 pages per block, block 2 and list page 5 give index 517. Pages beyond the
            // map add nothing, so a block it does not cover rates 0.
            const uint64_t at = uint64_t{j} * pagesPerBlock + list[i];
            if (at < map.size())
                highest = std::max<int32_t>(highest, map[at]);
        }
        if (highest >= worst)
            continue;
        int32_t err = highest;
        if (highest < kBestBlockLimit) {
            uint32_t page = 0;
            // The test can only raise the map's value: map 3 and test 6 give 6.
            err = std::max<int32_t>(highest, static_cast<int32_t>(TestBlockPages(drive, sorting, static_cast<uint16_t>(j),
                                                                                  list, page, pageCount)));
        }
        if (err > kBestBlockLimit || err >= worst)
            continue;
        BestBlockEntry& replaced = entries[worstIndex];
        drive.LogText(StrPrintf("   [Best Test] %02d: %04X(err=%3d) --> %04X(err=%3d)\r\n", static_cast<int>(worstIndex),
                                replaced.Block, replaced.ErrorValue, j, err));
        replaced.Block = static_cast<uint16_t>(j);
        replaced.ErrorValue = err;

        // The strict comparison makes the first of equally bad entries the next to be replaced.
        worst = -1;
        withinEcc = 0;
        for (std::size_t k = 0; k < entries.size(); ++k) {
            if (entries[k].ErrorValue > worst) {
                worst = entries[k].ErrorValue;
                worstIndex = k;
            }
            if (entries[k].ErrorValue <= ecc)
                ++withinEcc;
        }
        // With ecc 8 the search ends once no entry exceeds 5; a worst value of 1 ends it at any
        // setting.
        if (worst <= 1 || worst <= ecc / 2 + 1)
            break;
    }

    drive.LogText("   Best=");
    for (const BestBlockEntry& e : entries)
        if (e.Block != kNoBlock)
            drive.LogText(StrPrintf("%04X(%d),", e.Block, e.ErrorValue));
    drive.LogText("\r\n");

    // Puts the lowest error values first, in place, since replacement filled the entries in no
    // useful order.
    for (std::size_t k = 0; k < entries.size(); ++k)
        for (std::size_t m = k + 1; m < entries.size(); ++m)
            if (entries[m].ErrorValue < entries[k].ErrorValue)
                std::swap(entries[k], entries[m]);
}

} // namespace velmira
