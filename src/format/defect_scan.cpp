#include "format/defect_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "format/block_accounting.h"
#include "platform/log_format.h"

namespace velmira {

namespace {

// Controller scan status bytes: 0 good, 'U' good but to be erased by the host,
// anything else bad.
constexpr uint8_t kStatusGood = 0x00;
constexpr uint8_t kStatusErase = 0x55;
constexpr uint8_t kStatusUnknown = 0xFF;  // a run the controller could not scan
constexpr uint32_t kScanRun = 256;
// Controllers up to this firmware byte leave every good block for the host to erase.
constexpr uint8_t kLastHostEraseFirmware = 0xA0;
constexpr uint16_t kHynixLastBlockCe = 4096;

uint32_t TotalOfChipEnables(const FlashParams& flash)
{
    uint32_t total = 0;
    for (uint16_t blocks : flash.BlocksPerCE)
        total += blocks;
    return total;
}

// After a failed command: true (with the log line and code 52) when the disk has gone,
// so a step does not go on judging blocks of a disk that is no longer there.
bool LostDisk(CDrive& drive, uint32_t block)
{
    if (!DiskLost(drive))
        return false;
    drive.LogPrintf("   ### Err: Device lost connection at block-0x%04X ###\r\n", static_cast<int32_t>(block));
    drive.ErrorCode = kResultLostConnection;
    return true;
}

// Scans every chip enable in runs of at most 256 blocks and hands each block's status
// to visit(block, status), which answers false when the disk has gone. A run that
// fails twice counts as bad throughout. 1 = every block visited; 0 = stopped, or the
// disk left the bus (ErrorCode 52).
template <class Visit>
int ScanEveryBlock(CDrive& drive, Visit visit)
{
    const uint32_t total = TotalOfChipEnables(drive.Flash);
    std::array<uint8_t, 512> status{};
    uint32_t block = 0;
    for (uint16_t ceBlocks : drive.Flash.BlocksPerCE) {
        for (uint32_t start = 0; start < ceBlocks; start += kScanRun) {
            if (drive.Context().StopRequested())
                return 0;
            const uint32_t count = std::min<uint32_t>(kScanRun, ceBlocks - start);
            drive.Display.SetSlotProgress(static_cast<int>(uint64_t{block} * 90 / total), "Scan Flash Defect ...");
            const auto first = static_cast<uint16_t>(block);
            if (!drive.ScanBlocks(first, count, status) && !drive.ScanBlocks(first, count, status)) {
                if (LostDisk(drive, block))
                    return 0;
                status.fill(kStatusUnknown);
            }
            for (uint32_t i = 0; i < count; ++i)
                if (!visit(block + i, status[i]))
                    return 0;
            block += count;
        }
    }
    return 1;
}

void LogBadBlock(CDrive& drive, uint32_t block)
{
    drive.LogPrintf("   ### bad block: Found at block-0x%04X\r\n", static_cast<int32_t>(block));
}

bool IsKeptTableBlock(const SystemBlocks& system, uint32_t block)
{
    for (std::size_t i = 0; i < 8; ++i)
        if (system.TableBlocks[i] != kNoBlock && system.TableBlocks[i] == block)
            return true;
    return false;
}

} // namespace

int ScanAllBlocks(CDrive& drive, BlockMaps& maps, const SystemBlocks& system)
{
    drive.LogPrintf("   %02X:Byte Mode(2K) F/W Scan blocks ...\r\n", drive.FirmwareVersion);
    const std::optional<uint32_t> backup = BackupBlockOf(drive, system);
    BlockMap& map = maps.GoodBlockMap;

    // Hynix and ST chips of 4096 blocks keep their last block for themselves.
    if (drive.Flash.IsHynixSt) {
        uint32_t base = 0;
        for (uint16_t ceBlocks : drive.Flash.BlocksPerCE) {
            if (ceBlocks == kHynixLastBlockCe)
                ExcludeBlock(drive, map, base + ceBlocks - 1);
            base += ceBlocks;
        }
    }

    const bool eraseEveryGood = drive.FirmwareVersion <= kLastHostEraseFirmware;
    return ScanEveryBlock(drive, [&](uint32_t block, uint8_t status) {
        if (status != kStatusGood && status != kStatusErase && block != backup) {
            LogBadBlock(drive, block);
            ExcludeBlock(drive, map, block);
            return true;
        }
        if (!eraseEveryGood && status != kStatusErase)
            return true;
        const uint32_t address = BlockSectorAddress(drive, block);
        if (drive.EraseBlock(address))
            return true;
        if (LostDisk(drive, block))
            return false;
        drive.LogPrintf("   ### Err: Erase fail at %08X\r\n", static_cast<int32_t>(address));
        ExcludeBlock(drive, map, block);
        return true;
    });
}

int ScanBlocksFirmware(CDrive& drive, BlockMaps& maps)
{
    drive.LogPrintf("   %02X:Byte Mode(2K) F/W Scan blocks ...\r\n", drive.FirmwareVersion);
    return ScanEveryBlock(drive, [&](uint32_t block, uint8_t status) {
        if (status != kStatusGood) {
            LogBadBlock(drive, block);
            ExcludeBlock(drive, maps.GoodBlockMap, block);
        }
        return true;
    });
}

int EraseAllBlocks(CDrive& drive, BlockMaps& maps, const SystemBlocks& system, EraseMode mode)
{
    drive.LogText("   --> Erase All Block Activated.\r\n");
    // The backup block is kept by its block number: its address names the page of the
    // tables, which is not the block's first sector in the reduced page modes.
    const std::optional<uint32_t> backup = BackupBlockOf(drive, system);
    BlockMap& map = maps.GoodBlockMap;
    uint32_t block = 0;
    for (uint16_t ceBlocks : drive.Flash.BlocksPerCE) {
        for (uint32_t i = 0; i < ceBlocks; ++i, ++block) {
            if (drive.Context().StopRequested())
                return 0;
            if (block % 64 == 0)
                drive.Display.SetSlotProgress(0, StrPrintf("Erase All Activate ... %u", block));
            if (mode == EraseMode::UsableBlocks && !BlockUsable(map, block))
                continue;
            if (mode != EraseMode::EveryBlock && (block == backup || IsKeptTableBlock(system, block)))
                continue;
            const uint32_t address = BlockSectorAddress(drive, block);
            if (drive.EraseBlock(address))
                continue;
            if (LostDisk(drive, block))
                return 0;
            drive.LogPrintf("   ### Err: Erase fail at Block-%04X(%08X)\r\n", static_cast<int32_t>(block),
                            static_cast<int32_t>(address));
            ExcludeBlock(drive, map, block);
        }
    }
    return 1;
}

} // namespace velmira
