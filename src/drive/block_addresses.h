#pragma once
// Block arithmetic over the drive's geometry that the format and the sorting share:
// sector addresses of blocks and pages, the block of the backup tables, and taking a
// block out of the map with its count.

#include <cstdint>
#include <optional>

#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"

namespace velmira {

inline uint32_t SectorsPerBlock(const CDrive& drive)
{
    return static_cast<uint32_t>(drive.Flash.PagesPerBlock) * drive.Flash.SectorsPerPage;
}

// Sector address of a block's first sector.
inline uint32_t BlockSectorAddress(const CDrive& drive, uint32_t block) { return block * SectorsPerBlock(drive); }

// Sector address of page `page` of a block.
inline uint32_t PageSectorAddress(const CDrive& drive, uint32_t block, uint32_t page)
{
    return BlockSectorAddress(drive, block) + page * drive.Flash.SectorsPerPage;
}

// The block that holds the backup tables, none while no address is recorded.
inline std::optional<uint32_t> BackupBlockOf(const CDrive& drive, const SystemBlocks& system)
{
    const uint32_t perBlock = SectorsPerBlock(drive);
    if (system.BackupBlockAddress < 0 || perBlock == 0)
        return std::nullopt;
    return static_cast<uint32_t>(system.BackupBlockAddress) / perBlock;
}

// Clears the block in GoodBlockMap; the good-block count goes down only when the
// block was counted, so a block found bad twice is not subtracted twice.
inline void ExcludeBlock(CDrive& drive, BlockMap& map, uint32_t block)
{
    if (BlockUsable(map, block) && drive.Flash.GoodBlocks > 0)
        --drive.Flash.GoodBlocks;
    MarkBlockBad(map, block);
}

} // namespace velmira
