#pragma once
// Small pieces the defect scan, the bulk erases and the defect tables share: the
// block behind a sector address, taking a block out of the map with its count, and
// telling a disk that has left the bus from one whose command failed.

#include <cstdint>
#include <optional>

#include "device/scsi_commands.h"
#include "drive/block_maps.h"
#include "drive/drive.h"
#include "drive/system_blocks.h"
#include "results/result_codes.h"

namespace velmira {

inline uint32_t SectorsPerBlock(const CDrive& drive)
{
    return static_cast<uint32_t>(drive.Flash.PagesPerBlock) * drive.Flash.SectorsPerPage;
}

// Sector address of a block's first sector.
inline uint32_t BlockSectorAddress(const CDrive& drive, uint32_t block) { return block * SectorsPerBlock(drive); }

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

// True when the disk answers neither TEST UNIT READY nor REQUEST SENSE (a disk that
// is there answers the second even while the first reports a condition).
inline bool DiskLost(const CDrive& drive)
{
    return !TestUnitReady(drive.CurrentDevice()) && !RequestSense(drive.CurrentDevice());
}

} // namespace velmira
