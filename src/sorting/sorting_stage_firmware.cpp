// The sorting-stage firmware copies: every placement of the header and image pages,
// on blocks the map calls usable first, until two blocks of one residue mod 4 on
// chip enable 0 hold a copy that reads back.

#include <algorithm>
#include <array>
#include <cstring>

#include "drive/block_addresses.h"
#include "drive/firmware_image.h"
#include "drive/page_spare.h"
#include "platform/log_format.h"
#include "sorting/sorting_stage_allocation.h"

namespace velmira {

namespace {

constexpr uint16_t kFirmwareSpareField = 117;
constexpr std::size_t kVerifiedBytes = 2046;  // the last two bytes of a page are not compared

// The placements in the order they are tried: (a) stride 4 (blocks of 128 pages or
// more) and (b) stride 2 over blocks the map calls usable, then (c) and (d) the same
// over the others.
struct Phase {
    uint32_t stride;
    bool usable;
};

enum class Search { Found, NotFound, Stopped };

// A tried block that keeps no copy is left erased, as it was: a block the map calls
// usable goes on to hold data, and pages programmed here would spoil its first write.
void Discard(CDrive& drive, uint32_t block) { drive.EraseBlock(BlockSectorAddress(drive, block)); }

// Two blocks of one residue that take a copy at `placement`.
Search FindPair(CDrive& drive, const SystemBlocks& system, const BlockMap& map, const Phase& phase,
                const IspPlacement& placement, uint16_t& first, uint16_t& second)
{
    const uint32_t ceBlocks = drive.Flash.BlocksPerCE[0];
    for (uint32_t residue = 0; residue < 4; ++residue) {
        first = second = kNoBlock;
        for (uint32_t b = residue; b < ceBlocks; b += 4) {
            if (drive.Context().StopRequested())
                return Search::Stopped;
            if (BlockUsable(map, b) != phase.usable || HoldsSystemTables(drive, system, b))
                continue;
            if (!WriteIspInSortingStage(drive, placement, static_cast<uint16_t>(b))) {
                Discard(drive, b);
                continue;
            }
            if (first == kNoBlock) {
                first = static_cast<uint16_t>(b);
                continue;
            }
            second = static_cast<uint16_t>(b);
            return Search::Found;
        }
        if (first != kNoBlock)
            Discard(drive, first);
    }
    first = second = kNoBlock;
    return Search::NotFound;
}

} // namespace

int WriteIspInSortingStage(CDrive& drive, const IspPlacement& placement, uint16_t block)
{
    FirmwareImage firmware;
    if (!BuildFirmwareImage(drive, FirmwarePatchLog::SortingStage, firmware))
        return 0;
    const FirmwareImage* image = &firmware;

    PageImage page{};
    const std::size_t textLength = std::min(image->HeaderText.size(), kFirmwarePageBytes);
    std::memcpy(page.data(), image->HeaderText.data(), textLength);
    FillSpareArea(page, kFirmwareSpareField, kFirmwareSpareField);

    drive.EraseBlock(BlockSectorAddress(drive, block));
    drive.WriteSectors(PageSectorAddress(drive, block, placement.Index), 4, page, true);
    auto pageOf = [&](std::size_t i) { return placement.Stride * static_cast<uint32_t>(i + 16) + placement.Index; };
    for (std::size_t i = 0; i < kFirmwareImagePages; ++i) {
        const auto code = image->Page(i);
        std::copy(code.begin(), code.end(), page.begin());
        drive.WriteSectors(PageSectorAddress(drive, block, pageOf(i)), 4, page, true);
    }

    PageImage read{};
    for (std::size_t i = 0; i < kFirmwareImagePages; ++i) {
        const auto code = image->Page(i);
        const auto last = std::find_if(code.rend() - kVerifiedBytes, code.rend(), [](uint8_t b) { return b != 0; });
        const std::size_t n = static_cast<std::size_t>(code.rend() - last);  // one past the last non-zero byte
        if (n <= 1)
            continue;  // nothing to compare beyond the first byte
        read.fill(0);
        if (!drive.ReadSectors(PageSectorAddress(drive, block, pageOf(i)), 4, read, true) ||
            !std::equal(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(n), read.begin()))
            return 0;
    }
    return 1;
}

int AllocateIspInSortingStage(CDrive& drive, SortingState& sorting, SystemBlocks& system, BlockMap& map,
                              uint16_t& first, uint16_t& second)
{
    first = second = kNoBlock;
    if (drive.FirmwareVersion < 0xA6)
        return 0;
    if (drive.Flash.BlocksPerCE[0] == 0) {
        drive.LogText("   ### Err: No GOOD block on CE-0 for ISP code\r\n");
        return 0;
    }
    const bool strideFour = drive.Flash.PagesPerBlock >= 128;
    Search result = Search::NotFound;
    IspPlacement placement;
    for (const Phase& phase : {Phase{4, true}, Phase{2, true}, Phase{4, false}, Phase{2, false}}) {
        if (phase.stride == 4 && !strideFour)
            continue;
        for (uint32_t k = phase.stride; k-- > 0 && result == Search::NotFound;) {
            placement = IspPlacement{phase.stride, k};
            drive.Display.SetSlotProgress(90, StrPrintf("LLF(ISP Block Allocating)-%uN+%u", phase.stride, k));
            result = FindPair(drive, system, map, phase, placement, first, second);
        }
        if (result != Search::NotFound)
            break;
    }
    if (result != Search::Found) {
        if (result == Search::Stopped)
            drive.ErrorCode = kResultUserBreak;
        drive.LogText("\r\n   ### Err: Could not allocate ISP in sorting stage\r\n");
        first = second = kNoBlock;
        return 0;
    }
    drive.LogPrintf("\r\n   +++ ISP=%dN+%d, 0x%04X,0x%04X +++\r\n", static_cast<int32_t>(placement.Stride),
                    static_cast<int32_t>(placement.Index), first, second);
    ClaimSortingStageBlock(drive, sorting, map, first);
    ClaimSortingStageBlock(drive, sorting, map, second);
    system.IspBlocks = {first, second};
    system.IspCopyIndex = placement.Index;
    system.IspCopyStride = placement.Stride;
    return 1;
}

} // namespace velmira
