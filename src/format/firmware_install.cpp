/*
 * Writes the controller firmware as up to two copies into blocks of CE-0. InstallFirmware gets the
 * image from the code file or the built-in data, then repeats one cycle: ChooseFirmwareBlocks
 * takes blocks out of GoodBlockMap, AttemptPlacement decides the pages, and WriteCopy erases,
 * writes and verifies. Only a cycle without a failed page records blocks and placement in
 * state.System; otherwise the next one starts with other blocks. Return values differ:
 * ChooseFirmwareBlocks gives 1 for success, InstallFirmware 0.
 */
#include "format/firmware_install.h"

#include <algorithm>

#include "drive/firmware_image.h"
#include "drive/page_spare.h"
#include "format/block_accounting.h"

namespace velmira {

namespace {

constexpr int kInstallAttempts = 20;
constexpr uint16_t kFirmwareSpareTag = kSpareTagFirmware;
// Bytes of a firmware page that are compared (the last two are the page's own check).
constexpr std::size_t kComparedBytes = 2046;

// Excluding the block at once keeps a later search from taking it again, be it for the second copy
// or the next attempt.
bool TakeIfUsable(CDrive& drive, BlockMaps& maps, uint32_t block)
{
    if (!BlockUsable(maps.GoodBlockMap, block))
        return false;
    ExcludeBlock(drive, maps.GoodBlockMap, block);
    return true;
}

// Placement of the copies: image page i at page N x (i + 16) + k.
struct Placement {
    int32_t k = 0;
    int32_t n = 2;
};

// The defaults end on the block's last page: with 64 pages, k = 1 and n = 2 spread the image over
// pages 33 to 63; with 128 pages, k = 3 and n = 4 spread it over 67 to 127.
Placement BasePlacement(const CDrive& drive, const FormatState& state)
{
    const bool bigBlocks = drive.Flash.PagesPerBlock > 64;
    switch (state.Sorting.HalfPageMode) {
    case 1:
    case 2: return {static_cast<int32_t>(state.Pages.FirstListPage), bigBlocks ? 4 : 2};
    case 4: return {2, bigBlocks ? 4 : 2};
    default: return bigBlocks ? Placement{3, 4} : Placement{1, 2};
    }
}

Placement AttemptPlacement(const CDrive& drive, const FormatState& state, int attempt)
{
    Placement p = BasePlacement(drive, state);
    if (attempt > 2 && state.Sorting.HalfPageMode == 0) {
        // From the fourth attempt on the start page shifts: k = 1 and n = 2 give 0, 1, 0 for
        // attempt 3, 4, 5. Adding n brings a negative k back into range.
        p.k = p.k + p.n - attempt;
        while (p.k < 0)
            p.k += p.n;
    }
    // The last image page must stay inside the block (a page past its end would land
    // in the next block); the boot page tells the controller where the copies are.
    const int32_t lastFree = static_cast<int32_t>(drive.Flash.PagesPerBlock) - 1 - p.n * 31;
    // With 64 pages and n = 2 the limit is 63 - 62 = 1, so the start page 2 of mode 4 is pulled
    // back to 1.
    if (p.k > lastFree && lastFree >= 0)
        p.k = lastFree;
    return p;
}

// The last non-zero byte among the compared ones, as a length (0 = all zero).
std::size_t UsedLength(std::span<const uint8_t> page)
{
    std::size_t end = std::min(page.size(), kComparedBytes);
    while (end > 0 && page[end - 1] == 0)
        --end;
    return end;
}

uint32_t PageAddress(const CDrive& drive, uint32_t block, uint32_t page)
{
    return BlockSectorAddress(drive, block) + page * drive.Flash.SectorsPerPage;
}

// One copy written and verified into `block`; false after logging what failed.
bool WriteCopy(CDrive& drive, const FirmwareImage& image, uint32_t block, Placement p, bool doubleCheck)
{
    drive.EraseBlock(BlockSectorAddress(drive, block));
    bool ok = true;
    PageImage page{};
    std::fill(page.begin(), page.end(), 0);
    std::copy_n(image.HeaderText.begin(), std::min(image.HeaderText.size(), kPageDataBytes), page.begin());
    FillSpareArea(page, kFirmwareSpareTag, kFirmwareSpareTag);
    const auto headerAt = static_cast<uint32_t>(p.k);
    if (!drive.WriteFirmwarePageVerify(PageAddress(drive, block, headerAt), page)) {
        drive.LogPrintf("\t### Err: ISP code install fail(%04X:%d).\r\n", static_cast<int32_t>(block),
                        static_cast<int32_t>(headerAt));
        ok = false;
    }
    std::array<uint8_t, 2560> readBack{};
    for (std::size_t i = 0; i < kFirmwareImagePages; ++i) {
        const auto data = image.Page(i);
        // Only the data bytes change; the spare area filled above goes out with each image page.
        std::copy(data.begin(), data.end(), page.begin());
        const auto at = static_cast<uint32_t>(p.n * static_cast<int32_t>(i + 16) + p.k);
        const uint32_t address = PageAddress(drive, block, at);
        if (!drive.WriteFirmwarePageVerify(address, page)) {
            drive.LogPrintf("\t### Err: ISP code install fail(%04X:%d).\r\n", static_cast<int32_t>(block),
                            static_cast<int32_t>(at));
            ok = false;
            // The remaining pages are still written, so the log names each page that fails.
            continue;
        }
        const std::size_t length = UsedLength(data);
        if (!doubleCheck || length == 0)
            continue;
        // Starts at the full length so that a failed read counts as every byte differing.
        int differing = static_cast<int>(length);
        if (drive.ReadSectors(address, 4, readBack, false)) {
            differing = 0;
            for (std::size_t b = 0; b < length; ++b)
                differing += readBack[b] != data[b];
        }
        if (differing != 0) {
            drive.LogPrintf("\t### Err2: ISP code (len=%d) install fail(%04X:%d). %d bytes error\r\n",
                            static_cast<int32_t>(length), static_cast<int32_t>(block), static_cast<int32_t>(at),
                            differing);
            ok = false;
        }
    }
    return ok;
}

void ClearInSavedMap(BlockMaps& maps, uint16_t block)
{
    // The count drops only while the bit is still set, so a block is not subtracted twice.
    if (block == kNoBlock || !BlockUsable(maps.SavedBlockMap, block))
        return;
    MarkBlockBad(maps.SavedBlockMap, block);
    if (maps.SavedGoodBlocks > 0)
        --maps.SavedGoodBlocks;
}

} // namespace

int ChooseFirmwareBlocks(CDrive& drive, BlockMaps& maps, uint16_t& first, uint16_t& second)
{
    first = second = kNoBlock;
    const uint32_t blocks = drive.Flash.BlocksPerCE[0];
    if (blocks == 0) {
        drive.LogText("No GOOD block on CE-0 for ISP code\r\n");
        return 0;
    }
    // Every fourth block from 4 up is preferred; only firmware 0xA6 and above falls back to any
    // block, 0 included.
    for (uint32_t b = 4; b < blocks && first == kNoBlock; b += 4)
        if (TakeIfUsable(drive, maps, b))
            first = static_cast<uint16_t>(b);
    if (first == kNoBlock && drive.FirmwareVersion >= 0xA6)
        for (uint32_t b = 0; b < blocks && first == kNoBlock; ++b)
            if (TakeIfUsable(drive, maps, b))
                first = static_cast<uint16_t>(b);
    if (first == kNoBlock) {
        drive.LogText("No GOOD block on CE-0 for ISP code(1)\r\n");
        return 0;
    }
    const uint32_t highest = blocks - 1;
    // The highest block with the same remainder by 4 as the first: of 1000 blocks, first = 4
    // starts at 996 and first = 6 at 998. highest is never below first, so the subtraction cannot
    // wrap.
    const uint32_t start = highest - ((highest - first % 4u) % 4u);
    // b is signed so that stepping down past 0 ends the loop.
    for (int64_t b = start; b >= 0 && second == kNoBlock; b -= 4)
        if (TakeIfUsable(drive, maps, static_cast<uint32_t>(b)))
            second = static_cast<uint16_t>(b);
    // Bit 0 of SpecialOption3 makes the second copy mandatory; without it one copy is enough and
    // second stays kNoBlock.
    if (second == kNoBlock && (drive.Flash.SpecialOption3 & 0x01)) {
        drive.LogPrintf("   ### Err: No GOOD block on CE-0 for ISP code(2-%04X)\r\n", kNoBlock);
        return 0;
    }
    drive.LogPrintf("   ISP block = %04X,%04X\r\n", first, second);
    return 1;
}

int InstallFirmware(CDrive& drive, FormatState& state, const FormatSettings& settings, uint16_t& first,
                    uint16_t& second)
{
    SystemBlocks& system = state.System;
    first = second = kNoBlock;
    system.IspBlocks = {kNoBlock, kNoBlock};
    // Here 0 means that nothing was installed; both block numbers stay kNoBlock, which tells it
    // apart from a finished install.
    if (state.Allocation.NotR733A2Base == 0)
        return 0;

    FirmwareImage image;
    const std::filesystem::path& codeFile = settings.Card.FirmwareCodeFile;
    if (!codeFile.empty()) {
        std::string why;
        if (!LoadFirmwareFile(codeFile, image, why)) {
            drive.LogText("### Could not open ISP file:" + codeFile.string() + " ###\r\n   (" + why + ")\r\n");
            return kFirmwareInstallFailed;
        }
        drive.LogText("Loading ... New code [" + codeFile.string() + "]\r\n");
    } else {
        if (!BuildFirmwareImage(drive, FirmwarePatchLog::Install, image))
            return kFirmwareInstallFailed;
    }

    drive.Display.SetSlotProgress(90, "LLF(Build ISP Code)");
    const bool detail = drive.Context().DetailLogLevel > 0;
    for (int attempt = 0; attempt < kInstallAttempts; ++attempt) {
        if (!ChooseFirmwareBlocks(drive, state.Maps, first, second))
            return kFirmwareInstallFailed;
        const Placement p = AttemptPlacement(drive, state, attempt);
        bool clean = true;
        const std::array<uint16_t, 2> blocks{first, second};
        for (std::size_t copy = 0; copy < blocks.size(); ++copy) {
            if (blocks[copy] == kNoBlock)
                continue;
            if (detail)
                drive.LogPrintf("\tISP code install to (%d,%d,%04X).\r\n", attempt, static_cast<int32_t>(copy),
                                blocks[copy]);
            // WriteCopy stands left of && so that the second copy is written even after the first
            // has failed.
            clean = WriteCopy(drive, image, blocks[copy], p, settings.Card.DoubleCheckISP != 0) && clean;
        }
        if (clean) {
            system.IspBlocks = blocks;
            system.IspCopyIndex = static_cast<uint32_t>(p.k);
            system.IspCopyStride = static_cast<uint32_t>(p.n);
            return 0;
        }
        // Both blocks are dropped even if one copy verified. ChooseFirmwareBlocks has already
        // taken them out of GoodBlockMap; this does the same in the saved map.
        ClearInSavedMap(state.Maps, first);
        ClearInSavedMap(state.Maps, second);
    }
    first = second = kNoBlock;
    return kFirmwareInstallFailed;
}

} // namespace velmira
