// The sorting-stage boot block: candidates from the top of the flash downwards, each
// proven by writing and reading back its first pages.

#include "sorting/sorting_stage_allocation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <random>

#include "drive/block_addresses.h"
#include "drive/vendor_commands.h"
#include "platform/log_format.h"
#include "sorting/best_blocks.h"

namespace velmira {

namespace {

constexpr uint32_t kBootTestRounds = 6;
constexpr uint32_t kBootTestPages = 3;
// Page j is written from offset j, so the buffer must reach at least 2 bytes beyond one page with
// its spare.
constexpr std::size_t kBootTestBuffer = kPageWithSpareLength + 16;
constexpr std::size_t kHalfPageCompare = 577;
constexpr std::size_t kFullPageCompare = 512;
constexpr uint32_t kBootWindow = 64;

// The process-wide source of the test bytes; any sequence will do.
void FillRandom(std::span<uint8_t> bytes)
{
    // One generator serves every caller in the process, and its state must not be advanced by two
    // threads at once.
    static std::mutex mutex;
    static std::minstd_rand generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(generator() >> 8);
}

// One round: the three pages written from the buffer at offsets 0, 1, 2 and read
// back. 1 with the matching page.
bool BootTestRound(CDrive& drive, uint32_t block, uint32_t halfPageMode, std::span<const uint8_t> buffer,
                   uint32_t& bootPage)
{
    drive.EraseBlock(BlockSectorAddress(drive, block));
    // Shifting the start by one byte per page gives the pages different contents, so data that
    // comes back from the wrong page is very unlikely to match.
    for (uint32_t j = 0; j < kBootTestPages; ++j)
        drive.WriteSectors(PageSectorAddress(drive, block, j), 4, buffer.subspan(j, kPageWithSpareLength), true);

    std::array<uint8_t, kPageWithSpareLength> read{};
    // In a reduced page mode one readable page of the three is enough, and the lowest one that
    // matches is reported. With full pages both page 0 and page 1 must match, and page 0 is the
    // boot page.
    if (halfPageMode != 0) {
        for (uint32_t j = 0; j < kBootTestPages; ++j) {
            // Cleared before each read so that bytes of the previous page cannot pass for this
            // one.
            read.fill(0);
            if (drive.ReadSectors(PageSectorAddress(drive, block, j), 4, read, true) &&
                std::memcmp(read.data(), buffer.data() + j, kHalfPageCompare) == 0) {
                bootPage = j;
                return true;
            }
        }
        return false;
    }
    for (uint32_t j = 0; j < 2; ++j) {
        read.fill(0);
        if (!drive.ReadSectors(PageSectorAddress(drive, block, j), 4, read, true) ||
            std::memcmp(read.data(), buffer.data() + j, kFullPageCompare) != 0)
            return false;
    }
    bootPage = 0;
    return true;
}

// Carries the outcome of a search across both phases and either search order. Since Try returns
// true for a find and for a stop alike, the caller has to look at `stopped` before it uses
// `block`.
class BootSearch {
public:
    BootSearch(CDrive& drive, const SortingState& sorting, const SystemBlocks& system, const BlockMap& map)
        : drive_(drive), sorting_(sorting), system_(system), map_(map)
    {
    }

    // Tries one candidate of the phase; true when the search ends (found or stopped).
    bool Try(uint32_t candidate, bool usablePhase)
    {
        if (drive_.Context().StopRequested()) {
            stopped = true;
            return true;
        }
        // The phase filter gives a block its turn either among the usable blocks or among the
        // others. System blocks are ruled out before the test, because the test erases the block.
        if (BlockUsable(map_, candidate) != usablePhase || HoldsSystemTables(drive_, system_, candidate))
            return false;
        uint32_t page = 0;
        if (!TestBootBlock(drive_, system_, sorting_.HalfPageMode, static_cast<uint16_t>(candidate), page))
            return false;
        block = static_cast<uint16_t>(candidate);
        bootPage = page;
        return true;
    }

    uint16_t block = kNoBlock;
    uint32_t bootPage = 0;
    bool stopped = false;

private:
    CDrive& drive_;
    const SortingState& sorting_;
    const SystemBlocks& system_;
    const BlockMap& map_;
};

// 0xA6: from the top of every chip enable (the last first) down, in windows of 64
// blocks that lie half the remaining distance lower each time.
bool SearchByChipEnable(CDrive& drive, BootSearch& search, bool usablePhase)
{
    const FlashParams& flash = drive.Flash;
    for (int ce = kMaxChipEnables - 1; ce >= 0; --ce) {
        const uint32_t n = flash.BlocksPerCE[ce];
        if (n == 0)
            continue;
        // Becomes the global number just past this chip enable's last block, the sum of all counts
        // up to and including it.
        uint32_t end = 0;
        for (int c = 0; c <= ce; ++c)
            end += flash.BlocksPerCE[c];
        // d is halved first and the new d is then taken off `end`. With 1024 blocks in the first
        // chip enable the windows are 1023 to 960, 511 to 448, 255 to 192, 127 to 64 and 63 to 0.
        // A chip enable with fewer than 64 blocks gets no window.
        for (uint32_t d = n; d >= kBootWindow; d /= 2, end -= d) {
            drive.Display.SetSlotProgress(90, StrPrintf("LLF(Boot Block Allocating)-%u", d));
            // The second condition keeps end - i from wrapping below block 0.
            for (uint32_t i = 1; i <= kBootWindow && i <= end; ++i)
                if (search.Try(end - i, usablePhase))
                    return true;
        }
    }
    return false;
}

// Other controllers: the last blocks of the flash, up to a limit by controller.
bool SearchFromTheTop(CDrive& drive, BootSearch& search, bool usablePhase)
{
    const uint32_t total = drive.Flash.TotalBlocks;
    // The limit itself is not reached: 224 tries the top 223 blocks, and a limit equal to the
    // total stops at block 1.
    uint32_t limit = 224;
    if (drive.FirmwareVersion == 0xA4)
        limit = total;
    else if (drive.FirmwareVersion == 0xA5 || drive.FirmwareVersion == 0xA7)
        limit = 350;
    // A flash smaller than the limit ends at block 0.
    limit = std::min(limit, total + 1);
    for (uint32_t i = 1; i < limit; ++i) {
        drive.Display.SetSlotProgress(90, StrPrintf("LLF(Boot Block Allocating)-%u", i));
        if (search.Try(total - i, usablePhase))
            return true;
    }
    return false;
}

} // namespace

// True for the backup block and for each of the sorting-table blocks. The boot search relies on it
// to keep its erasing test away from them.
bool HoldsSystemTables(const CDrive& drive, const SystemBlocks& system, uint32_t block)
{
    if (BackupBlockOf(drive, system) == block)
        return true;
    return std::find(system.TableBlocks.begin(), system.TableBlocks.end(), block) != system.TableBlocks.end();
}

// Takes the block out of both the block map and the best-block list, so that neither offers it for
// another use.
void ClaimSortingStageBlock(CDrive& drive, SortingState& sorting, BlockMap& map, uint16_t block)
{
    ExcludeBlock(drive, map, block);
    DropBestBlock(sorting.BestBlocks, block);
}

int TestBootBlock(CDrive& drive, const SystemBlocks& system, uint32_t halfPageMode, uint16_t block,
                  uint32_t& bootPage)
{
    // Checked here as well as in the search, since the rounds below destroy the block's contents.
    if (BackupBlockOf(drive, system) == block)
        return 0;
    std::array<uint8_t, kBootTestBuffer> buffer{};
    bool passed = true;
    for (uint32_t round = 0; round < kBootTestRounds && passed; ++round) {
        // Even rounds draw new bytes and odd rounds invert them, so over a pair each bit is
        // written as both 0 and 1. Six rounds make three such pairs, and the first failure ends
        // them.
        if (round % 2 == 0)
            FillRandom(buffer);
        else
            for (auto& b : buffer)
                b = static_cast<uint8_t>(~b);
        passed = BootTestRound(drive, block, halfPageMode, buffer, bootPage);
    }
    // Erased after a pass and after a failure, so that no test pattern stays behind.
    drive.EraseBlock(BlockSectorAddress(drive, block));
    return passed ? 1 : 0;
}

int AllocateBootInSortingStage(CDrive& drive, SortingState& sorting, const SystemBlocks& system, uint16_t& boot,
                               BlockMap& map)
{
    // Set first, so a stop or a fruitless search leaves the caller with no block and not an old
    // value.
    boot = kNoBlock;
    BootSearch search(drive, sorting, system, map);
    // Blocks the map calls usable are tried first. The others get their turn only if none of those
    // passes, and must pass the same write and read test.
    for (bool usablePhase : {true, false}) {
        const bool ended = drive.FirmwareVersion == 0xA6 ? SearchByChipEnable(drive, search, usablePhase)
                                                         : SearchFromTheTop(drive, search, usablePhase);
        if (ended)
            break;
    }
    // A stop is reported through ErrorCode, which sets it apart from a search that found nothing;
    // both return 0.
    if (search.stopped) {
        drive.ErrorCode = kResultUserBreak;
        return 0;
    }
    if (search.block == kNoBlock)
        return 0;
    boot = search.block;
    drive.LogPrintf("   Sorting Stage BootBlock = %04X-%d\r\n", boot, static_cast<int32_t>(search.bootPage));
    ClaimSortingStageBlock(drive, sorting, map, boot);
    return 1;
}

} // namespace velmira
