/*
 * Looks for the boot block of an earlier production from the top of the flash downwards,
 * optionally reads that production's settings back from it, then erases it and sets the flash
 * interface up again. FindBootBlock hands the sector data that matched to RecoverLastSetting,
 * which decodes it into the drive's flash options, the sorting state and the allocation options.
 * The erase has to come last, since it destroys the only source of those settings.
 */
#include "format/boot_block.h"

#include <algorithm>
#include <array>

#include "drive/block_addresses.h"
#include "format/defect_tables.h"
#include "platform/clock.h"

namespace velmira {

namespace {

constexpr std::array<uint8_t, 4> kBootSignature{0x5A, 0xA5, 0xA5, 0x5A};

bool HasBootSignature(const std::array<uint8_t, 4608>& sector)
{
    return std::equal(kBootSignature.begin(), kBootSignature.end(), sector.begin());
}

} // namespace

void RecoverLastSetting(CDrive& drive, const std::array<uint8_t, 2048>& page, SortingState& sorting,
                        AllocationOptions& allocation)
{
    FlashParams& f = drive.Flash;
    const uint8_t b14 = page[14], b15 = page[15], b25 = page[25], b44 = page[44], b50 = page[50], b51 = page[51];
    const auto bit = [](uint8_t byte, int n) { return (byte >> n & 1) != 0; };
    drive.LogText("\r\n   ---< Last MP Setting >-----------------------------------\r\n");

    drive.FlashRegisterCheck = b15 & 1u;
    // A byte other than 0xFF is the mode itself. Otherwise, from controller version 0xA6 on and
    // with bit 1 of b15 clear, the mode follows from the second entry of the page list at 512: 1
    // gives mode 3, 2 gives 2, 3 gives 1 and anything else 5.
    if (b25 != 0xFF)
        sorting.HalfPageMode = b25;
    else if (drive.FirmwareVersion >= 0xA6 && !bit(b15, 1))
        sorting.HalfPageMode = page[513] == 1 ? 3 : page[513] == 2 ? 2 : page[513] == 3 ? 1 : 5;
    else
        sorting.HalfPageMode = 0;
    drive.LogPrintf("    FlashRegisterCheck=%d, HalfPageMode=%d\r\n", static_cast<int32_t>(drive.FlashRegisterCheck),
                    static_cast<int32_t>(sorting.HalfPageMode));

    // For b44 = 0x0D the timing is 3 and the FAT cache is on. The directory cache is stored
    // inverted: a clear bit turns it on.
    allocation.FlashTiming = (b44 >> 2) & 3u;
    allocation.Fatc = b44 & 1u;
    allocation.Dirc = bit(b14, 0) ? 0 : 2;
    drive.LogPrintf("    DIRC=%d, FATC=%d, Flash Timing=%d\r\n", static_cast<int32_t>(allocation.Dirc),
                    static_cast<int32_t>(allocation.Fatc), static_cast<int32_t>(allocation.FlashTiming));

    // The bits change places rather than being copied: b14 = 0x14 has bits 2 and 4 set and gives
    // 0x40 | 0x20 = 0x60.
    f.SpecialOption2 = static_cast<uint8_t>((bit(b14, 2) ? 0x40 : 0) | (bit(b14, 3) ? 0x80 : 0) |
                                            (bit(b14, 4) ? 0x20 : 0) | (bit(b14, 5) ? 0x02 : 0) |
                                            (bit(b14, 6) ? 0x01 : 0));
    const bool intelOrMicron = f.IsIntel || f.IsMicron;
    uint8_t option3 = static_cast<uint8_t>(f.SpecialOption3 & ~0x0Cu);
    if ((intelOrMicron && !bit(b14, 7)) || !bit(b50, 5))
        option3 |= 0x04;
    // Takes back the 0x04 set just above, so with bit 5 of b50 clear only Samsung flash keeps it.
    if (!f.IsSamsung && !bit(b50, 5))
        option3 &= static_cast<uint8_t>(~0x04u);
    f.SpecialOption3 = option3;
    f.CopyBack = b51;
    f.TwoPlaneParam = bit(b50, 5) ? 0 : 1;
    drive.LogPrintf("    SpecialOption2=%02X, SpecialOption3=%02X, CopyBack=%d\r\n", f.SpecialOption2,
                    f.SpecialOption3, f.CopyBack);

    f.FlashOptionT1 = bit(b50, 1) ? 0 : 1;
    f.FlashOptionT3 = bit(b50, 2) ? 0 : 1;
    f.NoCacheProgram = bit(b50, 4) ? 0 : 1;
    // The list matters only in a reduced page mode, so in full-page mode the current one is left
    // alone.
    if (sorting.HalfPageMode != 0)
        std::copy(page.begin() + 512, page.begin() + 576, sorting.TestPageList.begin());
}

int FindBootBlock(CDrive& drive, SystemBlocks& system, SortingState& sorting, AllocationOptions& allocation,
                  const BlockMaps& maps, bool recoverLastSetting)
{
    const FlashParams& f = drive.Flash;
    // Blocks are looked at where the allocation writes the boot block: PagesPerBlock
    // pages of SectorsPerPage sector addresses. New-ID flash is no exception: its sector
    // addresses count half pages and TotalBlocks is already its real block count, so
    // doubling the pages per block would land on every second block and run past the
    // end of the flash from the middle of the search on.
    const uint32_t sectorsPerBlock = SectorsPerBlock(drive);
    std::array<uint8_t, 4608> buffer{};

    uint32_t found = kNoBlock;
    // A total of 2084 blocks (0x824) is rounded down to 0x800, so the search starts at block 2047.
    // Fewer than 256 blocks leave nothing to search.
    for (int32_t b = static_cast<int32_t>(f.TotalBlocks & 0xFF00) - 1; b >= 0 && found == kNoBlock; --b) {
        if (drive.Context().StopRequested())
            return 0;
        for (uint32_t i = 0; i < 4; ++i) {
            if (!drive.ReadSectors(static_cast<uint32_t>(b) * sectorsPerBlock + i, 4, buffer, false))
                return 0;
            if (HasBootSignature(buffer)) {
                found = static_cast<uint32_t>(b);
                break;
            }
        }
    }
    if (found == kNoBlock)
        return 0;

    system.BootBlock = static_cast<uint16_t>(found);
    drive.LogPrintf("\r\n   BOOT block = 0x%04X\r\n", static_cast<int32_t>(found));
    // The buffer still holds the matching read, because both loops end on the first match.
    if (recoverLastSetting) {
        std::array<uint8_t, 2048> page{};
        std::copy_n(buffer.begin(), page.size(), page.begin());
        RecoverLastSetting(drive, page, sorting, allocation);
        ShowDefectTableGoodCount(drive, maps);
        drive.LogText("   ---------------------------------------------------------\r\n");
    }

    const uint32_t address = found * sectorsPerBlock;
    drive.LogPrintf("   >>> Erase block:%08X(%04X), then reset <<<\r\n", static_cast<int32_t>(address),
                    static_cast<int32_t>(sectorsPerBlock ? address / sectorsPerBlock : 0));
    drive.EraseBlock(address);
    drive.SetForceCE(true);
    StationClock().SleepMs(200);
    drive.SetFlashInterface((f.SpecialOption3 & 0x02) ? 3 : 2);
    // f refers to the live drive.Flash, so this already uses the option recovered above.
    drive.SetFlashOption(f.FlashOptionT1);
    return 1;
}

} // namespace velmira
