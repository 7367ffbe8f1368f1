/*
 * Hands out blocks from both ends of the best-block list and measures single blocks with a routine
 * run on the controller. Normal requests take the first unused entry; the reserve takes from the
 * back and needs FreeCopy set, so ShowBestBlocks has to run before it. Both takers set Used and
 * check it, which keeps an entry from being handed out twice. The block test stands apart: it
 * reads the sorting state without changing it and leaves its finding to the caller.
 */
#include "sorting/best_blocks.h"

#include <algorithm>
#include <array>
#include <vector>

#include "drive/vendor_commands.h"
#include "platform/log_format.h"
#include "sorting/page_mode.h"

namespace velmira {

namespace {

constexpr uint32_t kBlockTestResultAddress = 0xA000;
// Offsets into the one-page buffer sent with the command; the program itself has the space below
// the first pattern.
constexpr std::size_t kBlockTestPattern1 = 1792;  // 32 bytes of 0x05
constexpr std::size_t kBlockTestPattern2 = 1824;  // 32 bytes of 0xFA
constexpr std::size_t kBlockTestPageList = 1920;
constexpr std::size_t kBlockTestPatternBytes = 32;

bool DetailLog(const CDrive& drive) { return drive.Context().DetailLogLevel != 0; }

void RecountFree(BestBlockList& list)
{
    list.FreeCount = static_cast<int32_t>(std::count_if(list.Entries.begin(), list.Entries.end(),
                                                        [](const BestBlockEntry& e) { return e.FreeCopy != kNoBlock; }));
}

} // namespace

int BestBlockEntryCount(uint32_t blocks, uint32_t halfPageMode)
{
    // Both divisions round down: 4096 blocks in mode 0 give 2 x (8 + 1) + 9 = 27 entries, and
    // fewer than 512 blocks still give 9.
    const int64_t count = 2 * (int64_t{blocks / 512} + PageModeFactor(halfPageMode) * int64_t{blocks / 4096}) + 9;
    return static_cast<int>(std::min<int64_t>(count, kBestBlockEntries));
}

uint16_t GetBestBlock(CDrive& drive, SortingState& sorting)
{
    BestBlockList& list = sorting.BestBlocks;
    uint16_t block = kNoBlock;
    for (auto& entry : list.Entries)
        if (entry.Block != kNoBlock && entry.Used == 0) {
            // FreeCopy stays as it was, which is why the reserve has to check Used as well.
            entry.Used = 1;
            block = entry.Block;
            break;
        }
    if (DetailLog(drive))
        drive.LogPrintf("      Get Best Block(%04X)\r\n", block);
    return block;
}

void ShowBestBlocks(CDrive& drive, SortingState& sorting, BlockMap& goodBlockMap)
{
    BestBlockList& list = sorting.BestBlocks;
    const bool detail = DetailLog(drive);
    if (detail)
        drive.LogText("   Best Block:");
    for (auto& entry : list.Entries) {
        if (entry.Block == kNoBlock) {
            entry.FreeCopy = kNoBlock;
            continue;
        }
        // Used entries are cleared too, so a block already handed out cannot be allocated again
        // through the map.
        MarkBlockBad(goodBlockMap, entry.Block);
        entry.FreeCopy = entry.Used != 0 ? kNoBlock : entry.Block;
        if (detail)
            drive.LogText(StrPrintf("%04X(%d-%c),", entry.Block, entry.ErrorValue, entry.Used != 0 ? 'X' : 'O'));
    }
    RecountFree(list);
    if (detail)
        drive.LogText("\r\n");
}

uint16_t TakeLastFreeBestBlock(CDrive&, SortingState& sorting)
{
    BestBlockList& list = sorting.BestBlocks;
    // With the list sorted lowest error first, going backwards gives up the worst of the best
    // blocks first.
    for (auto it = list.Entries.rbegin(); it != list.Entries.rend(); ++it) {
        // An entry taken from the front of the list after ShowBestBlocks still has its
        // free copy; it must not be handed out a second time.
        if (it->FreeCopy == kNoBlock || it->Used != 0 || it->Block == kNoBlock)
            continue;
        it->Used = 1;
        it->FreeCopy = kNoBlock;
        --list.FreeCount;
        return it->Block;
    }
    return kNoBlock;
}

void DropBestBlock(BestBlockList& list, uint16_t block)
{
    if (block == kNoBlock)
        return;
    for (auto& entry : list.Entries)
        if (entry.Block == block)
            entry = BestBlockEntry{};
    RecountFree(list);
}

uint32_t TestBlockPages(CDrive& drive, const SortingState& sorting, uint16_t block, std::span<const uint8_t> list,
                        uint32_t& worstPage, uint32_t pageCount)
{
    constexpr uint32_t kNoTest = 255;
    const uint8_t f = drive.FirmwareVersion;
    if (f < 0xA4 || f > 0xA7)
        return kNoTest;
    const FlashParams& flash = drive.Flash;
    const uint32_t pageBytes = flash.SectorsPerPage * 512;
    pageCount = std::min<uint32_t>(pageCount, kPageListEntries);
    // The page list takes one byte per page at the buffer's end: a 2048-byte page has room for
    // 2048 - 1920 = 128 entries.
    if (pageCount == 0 || pageBytes < kBlockTestPageList + pageCount)
        return kNoTest;
    if (sorting.HalfPageMode != 0 && list.size() < pageCount)
        return kNoTest;

    std::vector<uint8_t> pages(pageCount);
    for (uint32_t i = 0; i < pageCount; ++i)
        pages[i] = static_cast<uint8_t>(sorting.HalfPageMode != 0 ? list[i] : i);

    // Turns the flash-wide block number into a chip enable and a block within it: with 4096 blocks
    // per chip enable, block 5000 becomes chip 1, block 904. A chip enable with 0 blocks ends the
    // walk and is rejected below.
    uint32_t ce = 0;
    uint32_t relative = block;
    while (ce < kMaxChipEnables && flash.BlocksPerCE[ce] != 0 && relative >= flash.BlocksPerCE[ce])
        relative -= flash.BlocksPerCE[ce++];
    if (ce >= kMaxChipEnables || relative >= flash.BlocksPerCE[ce])
        return kNoTest;

    const auto program = drive.MakerImage(f >= 0xA6 ? MakerFile::BlockTestA6 : MakerFile::BlockTestA4);
    // A longer program would be overwritten by the patterns copied in after it.
    if (program.empty() || program.size() > kBlockTestPattern1)
        return kNoTest;
    std::vector<uint8_t> data(pageBytes, 0);
    std::copy(program.begin(), program.end(), data.begin());
    std::fill_n(data.begin() + kBlockTestPattern1, kBlockTestPatternBytes, uint8_t{0x05});
    std::fill_n(data.begin() + kBlockTestPattern2, kBlockTestPatternBytes, uint8_t{0xFA});
    std::copy(pages.begin(), pages.end(), data.begin() + kBlockTestPageList);

    const Cdb cdb = BlockTestCdb(flash.PagesPerBlock, static_cast<uint8_t>(ce), relative * flash.PagesPerBlock,
                                 static_cast<uint8_t>(pageCount));
    std::array<uint8_t, 512> result{};
    if (!drive.RunRoutine(cdb, data, pageBytes) || !drive.ReadRam(kBlockTestResultAddress, result))
        return kNoTest;

    // Starting below zero makes the first page set worstPage even when every sum is 0; on ties the
    // earlier page stays.
    int worst = -1;
    for (uint32_t i = 0; i < pageCount; ++i) {
        // The second count of a page lies pageCount bytes after its first: with 64 pages, entry 3
        // adds bytes 3 and 67.
        const int sum = result[i] + result[pageCount + i];
        if (sum > worst) {
            worst = sum;
            worstPage = pages[i];
        }
    }
    // With index 8 the threshold is 7, so a sum of 7 returns 0 and a sum of 8 returns 8.
    const int threshold = std::max(sorting.SortingECCIndex - 1, 2);
    return worst > threshold ? static_cast<uint32_t>(worst) : 0;
}

} // namespace velmira
