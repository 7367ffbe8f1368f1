#include "sorting/sorting_table.h"

#include <algorithm>
#include <cstring>

#include "drive/block_addresses.h"
#include "platform/log_format.h"
#include "sorting/byte_lanes.h"
#include "sorting/best_blocks.h"
#include "sorting/page_mode.h"

namespace velmira {

namespace {

constexpr uint32_t kPageSectors = 4;

uint32_t FreeBestBlocks(const BestBlockList& list)
{
    return static_cast<uint32_t>(std::count_if(list.Entries.begin(), list.Entries.end(), [](const BestBlockEntry& e) {
        return e.Block != kNoBlock && e.Used == 0;
    }));
}

} // namespace

uint32_t SortingTableBlockCount(uint32_t totalBlocks, uint32_t halfPageMode)
{
    // Every table block holds 4096 blocks' worth of entries divided by D; a flash whose
    // remainder needs more than one further block gets them all (the plain "+1" would
    // leave the last blocks' entries out of the table).
    const uint64_t scaled = uint64_t{totalBlocks} * PageModeFactor(halfPageMode);
    return static_cast<uint32_t>((scaled + kTableEntriesPerPage - 1) / kTableEntriesPerPage);
}

PageImage BuildSortingTablePage(std::span<const uint8_t> entries, const SortingSettings& settings, uint32_t sequence,
                                uint16_t block, uint32_t tableBlocks)
{
    PageImage page{};
    const std::size_t count = std::min(entries.size(), kTableEntriesPerPage);
    const uint8_t* e = entries.data();
    std::size_t i = 0;
    // Eight entries at a time: each capped at 15, then pairs packed into four bytes.
    for (; i + 8 <= count; i += 8) {
        uint64_t x = lanes::Load(e + i);
        const uint64_t over = lanes::Above(x, 15) * 0xFF;
        x = (x & ~over) | (over & (lanes::kOnes * 0x0F));
        uint64_t v = ((x & 0x000F000F000F000Full) << 4) | ((x >> 8) & 0x000F000F000F000Full);
        v = (v | v >> 8) & 0x0000FFFF0000FFFFull;
        v = (v | v >> 16) & 0x00000000FFFFFFFFull;
        for (int k = 0; k < 4; ++k)
            page[i / 2 + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    for (; i < count; ++i)
        page[i / 2] = static_cast<uint8_t>(page[i / 2] | std::min<uint8_t>(e[i], 15) << (i % 2 == 0 ? 4 : 0));
    uint8_t* spare = page.data() + kPageDataBytes;
    std::memcpy(spare, "DEF", 3);
    spare[16] = static_cast<uint8_t>(settings.FlashTypeIndex);
    spare[17] = static_cast<uint8_t>(settings.SortingMethodIndex);
    spare[18] = static_cast<uint8_t>(settings.SortingPageMode);
    spare[32] = static_cast<uint8_t>(settings.SortingPatternNumber << 4 | (settings.FlashTimingIndex & 0x0F));
    spare[33] = static_cast<uint8_t>(settings.SortingECCIndex);
    spare[34] = static_cast<uint8_t>(sequence);
    spare[48] = static_cast<uint8_t>(block);
    spare[49] = static_cast<uint8_t>(block >> 8);
    spare[50] = static_cast<uint8_t>(tableBlocks);
    return page;
}

void UnpackSortingTablePage(std::span<const uint8_t, kPageDataBytes> data, std::span<uint8_t, kTableEntriesPerPage> out)
{
    for (std::size_t j = 0; j < kPageDataBytes; ++j) {
        out[2 * j] = static_cast<uint8_t>(data[j] >> 4);
        out[2 * j + 1] = static_cast<uint8_t>(data[j] & 0x0F);
    }
}

void StoreSortingTable(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list)
{
    CDrive& drive = run.Drive;
    SortingState& sorting = run.Sorting;
    const uint32_t u = UsablePagesPerBlock(drive.Flash.PagesPerBlock, sorting.HalfPageMode);
    const uint32_t tableBlocks = SortingTableBlockCount(blocks, sorting.HalfPageMode);
    drive.LogPrintf("   Store SORTING table ... %d blocks\r\n", static_cast<int32_t>(tableBlocks));

    const bool reuseOld = sorting.SortingTestsRun != 1 && run.System.TableBlocks[0] != kNoBlock;
    // New blocks come from the free best blocks; the table-block list has 20 slots.
    uint32_t needed = 0;
    for (uint32_t k = 0; k < tableBlocks && k < kTableBlockEntries; ++k)
        needed += reuseOld && run.System.TableBlocks[k] != kNoBlock ? 0 : 1;
    if (tableBlocks > static_cast<uint32_t>(BestBlockEntryCount(blocks, sorting.HalfPageMode)) ||
        tableBlocks > kTableBlockEntries || needed > FreeBestBlocks(sorting.BestBlocks)) {
        drive.LogText("   ### Err: not enought MEMORY for Table[]\r\n");
        return;
    }

    // Entries past the flash's own pages are written as 0.
    const std::size_t flashEntries = std::min<std::size_t>(map.size(), std::size_t{blocks} * drive.Flash.PagesPerBlock);
    const std::span<const uint8_t> entries = map.first(flashEntries);
    std::array<uint16_t, kTableBlockEntries>& slots = run.System.TableBlocks;
    for (uint32_t k = 0; k < tableBlocks; ++k)
        if (!reuseOld || slots[k] == kNoBlock)
            slots[k] = GetBestBlock(drive, sorting);
    // The search meets the blocks in block order and takes their pages in sequence:
    // the table is laid out over its blocks in that order, whatever order the best
    // blocks came in.
    std::sort(slots.begin(), slots.begin() + tableBlocks);
    for (uint32_t k = 0; k < tableBlocks; ++k) {
        const uint16_t block = slots[k];
        if (run.DetailLog())
            drive.LogPrintf("      [%d] Table block-0x%04X\r\n", static_cast<int32_t>(k), block);
        MarkBlockBad(run.Maps.GoodBlockMap, block);
        drive.EraseBlock(BlockSectorAddress(drive, block));
        for (uint32_t i = 0; i < u; ++i) {
            if (i % 16 == 0)
                drive.Display.SetStatusText(StrPrintf("90%% Save Sorting Table ...%d,%d", k, i));
            const uint32_t sequence = k * u + i;
            const std::size_t from = std::size_t{sequence} * kTableEntriesPerPage;
            const std::span<const uint8_t> part =
                from < entries.size() ? entries.subspan(from, std::min(kTableEntriesPerPage, entries.size() - from))
                                      : std::span<const uint8_t>{};
            const PageImage page = BuildSortingTablePage(part, run.Settings, sequence, block, tableBlocks);
            drive.WriteSectors(PageSectorAddress(drive, block, list[i]), kPageSectors, page, true);
        }
    }
}

} // namespace velmira
