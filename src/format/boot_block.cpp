#include "format/boot_block.h"

#include <algorithm>
#include <array>

#include "format/unavailable_step.h"
#include "platform/clock.h"

namespace velmira {

namespace {

constexpr std::array<uint8_t, 4> kBootSignature{0x5A, 0xA5, 0xA5, 0x5A};

bool HasBootSignature(const std::array<uint8_t, 4608>& sector)
{
    return std::equal(kBootSignature.begin(), kBootSignature.end(), sector.begin());
}

} // namespace

int FindBootBlock(CDrive& drive, SystemBlocks& system, SortingState&, AllocationOptions&, bool recoverLastSetting)
{
    const FlashParams& f = drive.Flash;
    const uint32_t pagesPerBlock = f.NewIdFlash ? f.PagesPerBlock * 2u : f.PagesPerBlock;
    const uint32_t sectorsPerBlock = f.SectorsPerPage * pagesPerBlock;
    std::array<uint8_t, 4608> buffer{};

    uint32_t found = kNoBlock;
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
    // The block is erased only after its setting has been read: until the recovery
    // is built, a "Last MP setting" run stops here and the old setting stays.
    if (recoverLastSetting)
        return FailUnavailableStep(drive, "Recovery of the last MP setting");

    const uint32_t address = found * sectorsPerBlock;
    drive.LogPrintf("   >>> Erase block:%08X(%04X), then reset <<<\r\n", static_cast<int32_t>(address),
                    static_cast<int32_t>(sectorsPerBlock ? address / sectorsPerBlock : 0));
    drive.EraseBlock(address);
    drive.SetForceCE(true);
    StationClock().SleepMs(200);
    drive.SetFlashInterface((f.SpecialOption3 & 0x02) ? 3 : 2);
    drive.SetFlashOption(f.FlashOptionT1);
    return 1;
}

} // namespace velmira
