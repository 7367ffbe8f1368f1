#include "format/defect_tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "drive/vendor_commands.h"
#include "format/block_accounting.h"
#include "platform/byte_order.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

// Backup block layout: a "BAK" page at the first page of the page list, then four
// table pages of 2048 map bytes each, all written as four sectors with their spare.
constexpr std::size_t kTableCount = 4;
constexpr std::size_t kTableBytes = 2048;
constexpr uint32_t kPageSectors = 4;
constexpr std::size_t kPageImageBytes = SectorTransferLength(kPageSectors);  // 2560
constexpr std::size_t kSpareAreaBytes = 16;
constexpr std::size_t kSpareAreas = 4;
constexpr uint32_t kTableSearchPages = 16;
constexpr int kBackupAttempts = 10;
constexpr std::size_t kInfoBackupAddress = 393;
constexpr char kMark[3] = {'B', 'A', 'K'};

using PageImage = std::array<uint8_t, kPageImageBytes>;

bool SpareBeginsWithMark(const PageImage& page)
{
    return std::memcmp(page.data() + kTableBytes, kMark, sizeof kMark) == 0;
}

// Every page of the backup block: 0xFF data, each of the four spare areas led by
// "BAK". Table page t carries map bytes 2048 t.. and t, t, t in its second spare area.
PageImage BackupPage(const BlockMap& map, std::optional<uint8_t> table)
{
    PageImage page;
    page.fill(0xFF);
    for (std::size_t area = 0; area < kSpareAreas; ++area)
        std::memcpy(page.data() + kTableBytes + area * kSpareAreaBytes, kMark, sizeof kMark);
    if (table) {
        std::memcpy(page.data(), map.data() + *table * kTableBytes, kTableBytes);
        std::memset(page.data() + kTableBytes + kSpareAreaBytes, *table, 3);
    }
    return page;
}

// The highest block from `from` down to block 1 whose bit is set.
std::optional<uint32_t> HighestUsableBlock(const BlockMap& map, uint32_t from)
{
    for (uint32_t block = from; block >= 1; --block)
        if (BlockUsable(map, block))
            return block;
    return std::nullopt;
}

uint32_t PageAddress(const CDrive& drive, uint32_t block, uint32_t page)
{
    return (block * drive.Flash.PagesPerBlock + page) * drive.Flash.SectorsPerPage;
}

void SetSystemBlocks(BlockMap& map, const SystemBlocks& system, bool usable)
{
    for (uint16_t block : {system.BootBlock, system.IspBlocks[0], system.IspBlocks[1]}) {
        if (block == kNoBlock)
            continue;
        if (usable)
            MarkBlockUsable(map, block);
        else
            MarkBlockBad(map, block);
    }
}

// Erases the block and writes the "BAK" page and the four tables. True when every
// page was verified.
bool WriteBackupBlock(CDrive& drive, const BlockMap& map, uint32_t block, const PagePlan& pages,
                      const SortingState& sorting)
{
    // The erase names the block's first sector; the "BAK" page need not be page 0.
    drive.EraseBlock(BlockSectorAddress(drive, block));
    bool verified = true;
    const PageImage mark = BackupPage(map, std::nullopt);
    verified = drive.WriteVerify(PageAddress(drive, block, pages.FirstListPage), kPageSectors, mark, true) && verified;
    for (uint8_t t = 0; t < kTableCount; ++t) {
        // Full pages: the pages after the "BAK" page; reduced modes: the next list entries.
        const uint32_t page = sorting.HalfPageMode != 0 ? pages.PageList[t + 1] : pages.FirstListPage + t + 1;
        const PageImage table = BackupPage(map, t);
        verified = drive.WriteVerify(PageAddress(drive, block, page), kPageSectors, table, true) && verified;
    }
    return verified;
}

} // namespace

int GetDefectTables(CDrive& drive, BlockMaps& maps, SystemBlocks& system)
{
    std::array<uint8_t, 2048> info{};
    if (!drive.ReadInfoPage(info) || std::memcmp(info.data(), "USBC", 4) != 0)
        return 0;
    const uint32_t address = Get32(&info[kInfoBackupAddress]);
    if (address == 0)
        return 0;
    system.BackupBlockAddress = static_cast<int32_t>(address);
    const uint32_t perBlock = SectorsPerBlock(drive);
    drive.LogPrintf("\r\n   Found BACKUP block = %08X(%04X)\r\n", static_cast<int32_t>(address),
                    static_cast<int32_t>(perBlock == 0 ? 0 : address / perBlock));

    // A table that is not found leaves its blocks to the scan rather than calling
    // them bad.
    BlockMap& map = maps.GoodBlockMap;
    std::fill(map.begin(), map.begin() + kTableCount * kTableBytes, 0xFF);
    std::size_t found = 0;
    PageImage page;
    for (uint32_t k = 1; k <= kTableSearchPages && found < kTableCount; ++k) {
        const uint32_t at = address + k * drive.Flash.SectorsPerPage;
        page.fill(0xFF);
        if (!drive.ReadSectors(at, kPageSectors, page, true) || !SpareBeginsWithMark(page))
            continue;
        drive.LogPrintf("      %d. Get Table-%d (%08X)\r\n", static_cast<int32_t>(k), static_cast<int32_t>(found),
                        static_cast<int32_t>(at));
        std::memcpy(map.data() + found * kTableBytes, page.data(), kTableBytes);
        ++found;
    }
    if (found < kTableCount)
        drive.LogPrintf("   ### Not all defect table been retrieved (%d) ###\r\n", static_cast<int32_t>(found));
    if (found == 0) {
        // Nothing of the tables is left (the block was erased or the page is stale):
        // the disk is treated as one without a backup block.
        system.BackupBlockAddress = -1;
        return 0;
    }
    ShowDefectTable(drive, maps);
    return 1;
}

int CreateBackup(CDrive& drive, BlockMaps& maps, SystemBlocks& system, const PagePlan& pages,
                 const SortingState& sorting)
{
    BlockMap& map = maps.GoodBlockMap;
    const uint32_t total = drive.Flash.TotalBlocks;
    uint32_t block = 0;
    if (system.BackupBlockAddress < 0) {
        const std::optional<uint32_t> highest = total == 0 ? std::nullopt : HighestUsableBlock(map, total - 1);
        if (!highest)
            return 0;
        block = *highest;
        drive.LogPrintf("   Write BACKUP block = %08X(%04X)\r\n",
                        static_cast<int32_t>(PageAddress(drive, block, pages.FirstListPage)),
                        static_cast<int32_t>(block));
    } else {
        block = *BackupBlockOf(drive, system);
        MarkBlockBad(map, block);
        drive.LogPrintf("   Re-Write BACKUP block = %08X(%04X)\r\n", system.BackupBlockAddress,
                        static_cast<int32_t>(block));
    }
    system.BackupBlockAddress = static_cast<int32_t>(PageAddress(drive, block, pages.FirstListPage));

    // The stored tables show the boot and firmware blocks as good.
    SetSystemBlocks(map, system, true);
    for (int attempt = 1; attempt <= kBackupAttempts; ++attempt) {
        drive.LogPrintf("   %d ==> Write BACKUP block = %08X(%04X)\r\n", attempt, system.BackupBlockAddress,
                        static_cast<int32_t>(block));
        if (WriteBackupBlock(drive, map, block, pages, sorting))
            break;
        if (attempt == kBackupAttempts)
            break;
        ExcludeBlock(drive, map, block);
        const std::optional<uint32_t> next = HighestUsableBlock(map, total - 1);
        if (!next)
            break;
        block = *next;
        drive.LogPrintf("   ==> Allocate New Block = %04X\r\n", static_cast<int32_t>(block));
        system.BackupBlockAddress = static_cast<int32_t>(PageAddress(drive, block, pages.FirstListPage));
    }
    SetSystemBlocks(map, system, false);
    MarkBlockBad(map, block);
    return 1;
}

namespace {

std::vector<uint32_t> BadBlocks(const FlashParams& flash, const BlockMaps& maps)
{
    std::vector<uint32_t> bad;
    for (uint32_t block = 0; block < flash.TotalBlocks; ++block)
        if (!BlockUsable(maps.GoodBlockMap, block))
            bad.push_back(block);
    return bad;
}

void LogGoodCount(CDrive& drive)
{
    drive.LogPrintf("   ==> Defect Table show %d / %d Good blocks\r\n", static_cast<int32_t>(drive.Flash.GoodBlocks),
                    static_cast<int32_t>(drive.Flash.TotalBlocks));
}

} // namespace

void ShowDefectTableGoodCount(CDrive& drive, const BlockMaps& maps)
{
    drive.Flash.GoodBlocks = drive.Flash.TotalBlocks - static_cast<uint32_t>(BadBlocks(drive.Flash, maps).size());
    LogGoodCount(drive);
}

void ShowDefectTable(CDrive& drive, const BlockMaps& maps)
{
    FlashParams& flash = drive.Flash;
    const bool detail = drive.Context().DetailLogLevel != 0;
    flash.GoodBlocks = flash.TotalBlocks;
    if (detail)
        drive.LogText("   Defect Table:\r\n");
    if (flash.TotalBlocks > 7) {
        const std::vector<uint32_t> bad = BadBlocks(flash, maps);
        flash.GoodBlocks -= static_cast<uint32_t>(bad.size());
        if (detail) {
            std::string line;
            for (std::size_t i = 0; i < bad.size(); ++i) {
                if (i % 16 == 0)
                    line = "      ";
                line += StrPrintf("%04X,", bad[i]);
                if (i % 16 == 15 || i + 1 == bad.size()) {
                    line += "\r\n";
                    drive.LogText(line);
                }
            }
        }
    }
    LogGoodCount(drive);
}

} // namespace velmira
