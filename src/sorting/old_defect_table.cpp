/*
 * Looks for the pages in which an earlier sorting run stored its results and reuses them. Both
 * entry points go through the blocks with ForEachBlock, read pages with ReadTablePage and
 * recognise a table page by the mark in its spare. SearchOldDefectTable follows the table by its
 * sequence byte, unpacks it into the caller's map through LoadTablePage and clears SortingTestsRun
 * when the old parameters cover the current ones. The walk has to finish first, because the
 * comparison reads what it left in sorting.OldTable. ShowLastSortingParameters stops at the first
 * marked page and only logs it.
 */
#include "sorting/old_defect_table.h"

#include <algorithm>
#include <cstring>

#include "config/setting_names.h"
#include "drive/block_addresses.h"
#include "drive/page_spare.h"
#include "platform/log_format.h"
#include "sorting/sorting_board.h"
#include "sorting/sorting_table.h"

namespace velmira {

namespace {

constexpr uint32_t kPageSectors = 4;
// Blocks a table is taken to have until its first page says how many.
constexpr uint32_t kAssumedTableBlocks = 10;

// Spare offsets of a table page (sorting_table.h).
constexpr std::size_t kSpareFlashType = 16;
constexpr std::size_t kSpareMethod = 17;
constexpr std::size_t kSparePageMode = 18;
constexpr std::size_t kSparePatternTiming = 32;
constexpr std::size_t kSpareEcc = 33;
constexpr std::size_t kSpareSequence = 34;
constexpr std::size_t kSpareTableBlocks = 50;

const uint8_t* Spare(const PageImage& page) { return page.data() + kPageDataBytes; }

bool IsTablePage(const PageImage& page) { return std::memcmp(Spare(page), "DEF", 3) == 0; }

// True when the read worked. The image is set to 0xFF first so that the mark of an earlier page
// cannot linger in the buffer the callers reuse.
bool ReadTablePage(CDrive& drive, uint32_t block, uint32_t page, PageImage& image)
{
    image.fill(0xFF);
    return drive.ReadSectors(PageSectorAddress(drive, block, page), kPageSectors, image, true) != 0;
}

void LogReadError(CDrive& drive) { drive.LogText("   ### Err: Error reading old defect table\r\n"); }

// Every block of every chip enable, in chip-enable order: visit(global, inCe) returns
// false to end the walk.
template <typename Visit>
bool ForEachBlock(const CDrive& drive, Visit visit)
{
    // global runs on across chip enables while l restarts: after a first chip enable of 4096
    // blocks, the next one begins with visit(4096, 0).
    uint32_t global = 0;
    for (uint16_t ceBlocks : drive.Flash.BlocksPerCE)
        for (uint32_t l = 0; l < ceBlocks; ++l, ++global)
            if (!visit(global, l))
                return false;
    return true;
}

// The "<block:page,eNN>," lines of the blocks a loaded table shows bad, 16 a line.
class LoadedBadLog {
public:
    explicit LoadedBadLog(CDrive& drive) : drive_(drive) {}
    void Add(uint32_t block, uint32_t position, uint8_t value)
    {
        if (count_ % 16 == 0)
            drive_.LogText("      ");
        drive_.LogPrintf("<%04X:%-3d,e%02d>,", static_cast<int32_t>(block), static_cast<int32_t>(position), value);
        if (count_ % 16 == 15)
            drive_.LogText("\r\n");
        ++count_;
    }
    void End()
    {
        if (count_ % 16 != 0)
            drive_.LogText("\r\n");
    }

private:
    CDrive& drive_;
    uint32_t count_ = 0;
};

// Unpacks one table page into the map at entry found x 4096 and counts the blocks it
// shows worse than the ECC level.
void LoadTablePage(CDrive& drive, const PageImage& page, uint32_t found, std::span<uint8_t> map, int ecc,
                   LoadedBadLog& badLog)
{
    std::array<uint8_t, kTableEntriesPerPage> entries{};
    UnpackSortingTablePage(std::span<const uint8_t, kPageDataBytes>(page.data(), kPageDataBytes), entries);
    // The table is one run of entries, block after block, cut into pages. With 4096 entries a page
    // and 128 pages per block, a table page covers 32 blocks; found = 2 gives at = 8192, and row r
    // = 3 is block 8192 / 128 + 3 = 67.
    const std::size_t at = std::size_t{found} * kTableEntriesPerPage;
    if (at < map.size())
        std::copy_n(entries.begin(), std::min(entries.size(), map.size() - at), map.begin() + at);
    const uint32_t pages = drive.Flash.PagesPerBlock;
    if (pages == 0)
        return;
    for (uint32_t r = 0; r < kTableEntriesPerPage / pages; ++r) {
        const auto begin = entries.begin() + r * pages;
        // max_element gives the first of equal maxima, so the log names the lowest page with the
        // highest count.
        const auto worst = std::max_element(begin, begin + pages);
        if (*worst <= ecc)
            continue;
        badLog.Add(static_cast<uint32_t>(at / pages + r), static_cast<uint32_t>(worst - begin), *worst);
        if (drive.Flash.GoodBlocks > 0)
            --drive.Flash.GoodBlocks;
    }
}

void LogParameters(CDrive& drive, const uint8_t* spare)
{
    drive.LogPrintf("%d,%d,%d,", spare[kSpareFlashType], spare[kSpareMethod], spare[kSparePageMode]);
    drive.LogPrintf("%d,%d,%d <<<\r\n", spare[kSparePatternTiming], spare[kSpareEcc], spare[kSpareSequence]);
}

} // namespace

int SearchOldDefectTable(CDrive& drive, SortingState& sorting, SystemBlocks& system, const SortingSettings& settings,
                         std::span<uint8_t> map)
{
    const bool withMap = !map.empty();
    const uint32_t pages = drive.Flash.PagesPerBlock;
    drive.LogText("   Searching OLD defect table ... ...\r\n");
    system.TableBlocks.fill(kNoBlock);
    sorting.OldTable = OldTableParameters{0, 16, 0};
    uint32_t expected = kAssumedTableBlocks;
    uint32_t foundPages = 0;
    uint32_t foundBlocks = 0;
    LoadedBadLog badLog(drive);

    enum class End { Walked, Complete, Failed } end = End::Walked;
    PageImage page{};
    ForEachBlock(drive, [&](uint32_t g, uint32_t l) {
        if (g % 128 == 0) {
            drive.Display.SetProgressPercent(0);
            drive.Display.SetStatusText(StrPrintf("Searching Existing Defect Table %d", g));
        }
        bool holdsTable = false;
        // Pages 0 and 1 decide whether a block belongs to the table; once either carries the mark,
        // the rest of the block is read as well. An unmarked page in such a block is skipped and
        // does not advance the sequence.
        for (uint32_t p = 0; p < pages && (p < 2 || holdsTable); ++p) {
            // The stop is asked for first, so no read is issued after it. Both cases fail the
            // search, but only a read error is logged.
            if (drive.Context().StopRequested() || !ReadTablePage(drive, g, p, page)) {
                if (!drive.Context().StopRequested())
                    LogReadError(drive);
                end = End::Failed;
                return false;
            }
            if (!IsTablePage(page))
                continue;
            const uint8_t* spare = Spare(page);
            if (!holdsTable) {
                drive.LogPrintf("      >>> Block-%04X,P%d: ", static_cast<int32_t>(g), static_cast<int32_t>(p));
                LogParameters(drive, spare);
            }
            holdsTable = true;
            // foundPages counts over all table blocks, and the spare holds just its low byte: the
            // 257th page is met with foundPages = 256 and must carry 0. A gap would put the
            // following pages at the wrong place in the map, so the search ends.
            if (spare[kSpareSequence] != (foundPages & 0xFF)) {
                drive.LogPrintf("      ### Err: old defect table was corrupt (%04X:%d)-%d,%d\r\n",
                                static_cast<int32_t>(l), static_cast<int32_t>(p), static_cast<int32_t>(foundPages),
                                spare[kSpareSequence]);
                end = End::Failed;
                return false;
            }
            // Taken from each accepted table page, so the last one read decides the parameters and
            // the block count.
            expected = spare[kSpareTableBlocks];
            sorting.OldTable.Method = spare[kSpareMethod];
            // One byte holds both values: 0x32 gives timing 2 and pattern 3.
            sorting.OldTable.Timing = spare[kSparePatternTiming] & 0x0F;
            sorting.OldTable.Pattern = spare[kSparePatternTiming] >> 4;
            if (withMap)
                LoadTablePage(drive, page, foundPages, map, sorting.SortingECCIndex, badLog);
            ++foundPages;
        }
        if (!holdsTable)
            return true;
        if (foundBlocks < system.TableBlocks.size())
            system.TableBlocks[foundBlocks] = static_cast<uint16_t>(g);
        ++foundBlocks;
        // The station never writes more blocks than the list holds; a table that says
        // so cannot be taken whole.
        if (foundBlocks >= std::min<uint32_t>(expected, kTableBlockEntries)) {
            // With 3 blocks announced, the third ends the walk as Complete. When the limit of the
            // list is reached before the announced number, the walk ends too but stays Walked,
            // which is treated below like no table.
            end = foundBlocks >= expected ? End::Complete : End::Walked;
            return false;
        }
        return true;
    });
    // Comes before the failure exit, so that a half-filled log line is closed there too.
    badLog.End();
    if (end == End::Failed)
        return 0;
    if (!withMap)
        return 1;

    // Only a table whose every announced block was met is used; the pages of a partial
    // one stay in the map and the tests add to them.
    if (end == End::Complete) {
        const OldTableParameters& old = sorting.OldTable;
        drive.LogPrintf("      >>> Table Index(%d,%d,%d)", old.Method, old.Timing, old.Pattern);
        drive.LogPrintf(" - Current(%d,%d,%d) <<<\r\n", settings.SortingMethodIndex, settings.FlashTimingIndex,
                        settings.SortingPatternNumber);
        // All three must hold. In the order method, timing, pattern, an old table of (4,1,3)
        // covers current settings of (3,2,3); with a current timing of 0 it would not.
        if (old.Timing <= settings.FlashTimingIndex && old.Method >= settings.SortingMethodIndex &&
            old.Pattern >= settings.SortingPatternNumber) {
            drive.LogText("      Parameters MATCH last sorting test\r\n");
            sorting.SortingTestsRun = 0;
        }
    } else {
        drive.LogText("      *** No table found ***\r\n");
    }

    if (settings.FlashTypeIndex >= kFlashTypeDowngradeSorted) {
        // The board table is checked for higher flash type indexes as well, but its result skips
        // the tests for kFlashTypeDowngradeSorted only.
        if (CheckSortingBoardTable(drive, map) == 1 && settings.FlashTypeIndex == kFlashTypeDowngradeSorted)
            sorting.SortingTestsRun = 0;
    }
    // Tests the field and not the branch that cleared it. When the sorting-board table did so, the
    // old parameters logged are still those of the walk, or its starting values if it met no table
    // page.
    if (sorting.SortingTestsRun == 0) {
        const OldTableParameters& old = sorting.OldTable;
        drive.LogText("   ====================================\r\n");
        drive.LogPrintf("   Great !!! No need to re-sort (%d,%d)\r\n", old.Method, settings.SortingMethodIndex);
        drive.LogPrintf("      Old Sorting Parameter = %d,%d,%d\r\n", old.Method, old.Timing, old.Pattern);
        drive.LogText("   ====================================\r\n");
    }
    return 1;
}

void ShowLastSortingParameters(CDrive& drive)
{
    drive.LogText("\r\n\r\n   Searching OLD defect table ... ...\r\n");
    const uint32_t pages = std::min<uint32_t>(drive.Flash.PagesPerBlock, 2);
    PageImage page{};
    // found and walked together tell three outcomes apart: a table, a full walk without one, and a
    // stop or read error, after which no result is logged.
    bool found = false;
    const bool walked = ForEachBlock(drive, [&](uint32_t g, uint32_t) {
        for (uint32_t p = 0; p < pages; ++p) {
            if (drive.Context().StopRequested())
                return false;
            if (!ReadTablePage(drive, g, p, page)) {
                LogReadError(drive);
                return false;
            }
            if (IsTablePage(page)) {
                // Ending the walk here leaves the matching page in the shared image, where its
                // spare is read afterwards.
                found = true;
                return false;
            }
        }
        return true;
    });
    if (found) {
        const uint8_t* spare = Spare(page);
        drive.LogText("   Velmira Defect Table found:\r\n\r\n");
        drive.LogText("   Last Sorting Parameters:\r\n");
        drive.LogText("   ---------------------------------\r\n");
        if (spare[kSpareMethod] < kSortingMethodNames.size())
            drive.LogText(StrPrintf("   Method = %s\r\n", kSortingMethodNames[spare[kSpareMethod]]));
        const uint8_t timing = spare[kSparePatternTiming] & 0x0F;
        if (timing < kFlashTimingNames.size())
            drive.LogText(StrPrintf("   Timing = %s\r\n", kFlashTimingNames[timing]));
        // Stored from 0, shown from 1: a byte of 0x32 prints Pattern Number = 4.
        drive.LogPrintf("   Pattern Number = %d\r\n", (spare[kSparePatternTiming] >> 4) + 1);
        drive.LogText("   ---------------------------------\r\n");
    } else if (walked) {
        drive.LogText("   #######################\r\n");
        drive.LogText("    No Defect Table found \r\n");
        drive.LogText("   #######################\r\n");
    }
}

} // namespace velmira
