/*
 * Lays out one production attempt on the flash: system blocks first, then windows of data-block
 * pairs, then spares from what is left, and after them the boot block, whose page is built from
 * all the earlier choices. AllocateBlocks makes one Allocation and calls Run, which fixes the
 * order of the steps. They share state.Structures, and from the pair building on they draw on one
 * BlockTaker, so a block taken early is gone for the later steps. A step that cannot go on ends
 * Run with 0, while a failed page write only sets ErrorCode and lets the remaining steps finish.
 */
#include "format/block_allocation.h"

#include <span>
#include <string>

#include "format/allocation_pages.h"
#include "format/allocation_sizes.h"
#include "format/boot_page.h"
#include "format/low_level_format.h"
#include "platform/atomic_file.h"
#include "platform/ini_profile.h"
#include "platform/log_format.h"
#include "sorting/page_mode.h"
#include "sorting/page_sets.h"

namespace velmira {

namespace {

constexpr int kProgress = 90;
constexpr uint32_t kBootPageTries = 4;
constexpr int kBootWriteTries = 3;
constexpr uint8_t kSystemPageSectors = 4;
// Any DircBlocks entries past the first eight keep kNoBlock, because the array is filled with it
// before these are taken.
constexpr uint32_t kDircTaken = 8;
// Only every second entry of FatBlocks is tagged, so eight tags reach indexes 0, 2 and so on up to
// 14.
constexpr uint32_t kFatCachePages = 8;
constexpr std::size_t kClusterOffsetOption = 36;
constexpr std::size_t kFormatMarkOption = 32;

class Allocation {
public:
    // st_ refers to state.Structures itself, so what an attempt has filled in stays visible to the
    // caller, even when Run gives up halfway.
    Allocation(CDrive& drive, FormatState& state, const FormatSettings& settings, uint32_t& binNumber,
               AllocationSources& sources)
        : drive_(drive), flash_(drive.Flash), state_(state), st_(state.Structures), settings_(settings),
          binNumber_(binNumber), sources_(sources), taker_(drive, state, sources, settings.FlashTypeIndex)
    {
    }

    int Run();

private:
    bool PlaceBootBlock();
    bool PlaceFirmware();
    void ReserveCacheBlocks();
    void ReserveExtraSpares();
    uint32_t AvailableBlocks() const;
    bool BuildWindows(uint32_t available);
    uint16_t BuildWindow(uint32_t size);
    void FillWindowTable(WindowTable& table, uint32_t size);
    void WriteInfoBlock();
    bool ChooseDiskSize(uint32_t& dataBlocks);
    void SetMaxLba(uint32_t dataBlocks);
    void WriteSpareBlock();
    void WriteFatCache();
    void WriteBootBlock();
    void WriteStationFilePage();

    // With 64 pages per block and 4 sectors per page, block 3 page 2 is (3 * 64 + 2) * 4 = sector
    // 776. Page 0 gives the address used to erase the block.
    uint32_t SectorAddress(uint32_t block, uint32_t page) const
    {
        return (block * flash_.PagesPerBlock + page) * flash_.SectorsPerPage;
    }
    bool WritePage(uint16_t block, uint32_t page, const PageImage& image);
    void Failed(uint16_t block, const std::string& line);
    bool Detail() const { return drive_.Context().DetailLogLevel >= 1; }
    bool Stopped() const { return drive_.Context().StopRequested(); }
    uint32_t BlocksPerMb() const
    {
        return BlocksPerMB(flash_.PagesPerBlock, flash_.SectorsPerPage, state_.Sorting.HalfPageMode);
    }
    void Log(const std::string& text) { drive_.LogText(text); }

    CDrive& drive_;
    FlashParams& flash_;
    FormatState& state_;
    SystemStructures& st_;
    const FormatSettings& settings_;
    uint32_t& binNumber_;
    AllocationSources& sources_;
    BlockTaker taker_;
};

// Run does not reset ErrorCode itself, so it has to be kResultPassed on entry: the final test
// would otherwise erase a good boot block because of an older code.
int Allocation::Run()
{
    drive_.Display.SetSlotProgress(kProgress, "LLF(Block Allocating)");
    drive_.ResolveFlashOptions();
    // Each attempt starts from empty structures; counts and blocks left by a failed one would
    // otherwise be carried into the new tables.
    st_ = SystemStructures{};
    state_.Pages = ChooseAllocationPages(flash_, drive_.FirmwareVersion, state_.Sorting);
    // Both steps set ErrorCode before they return false, so the 0 returned here comes with its
    // reason.
    if (!PlaceBootBlock() || !PlaceFirmware())
        return 0;

    drive_.Display.SetSlotProgress(kProgress, "LLF(Build block-pair)");
    taker_.BuildPairs();
    ReserveCacheBlocks();
    ReserveExtraSpares();
    const uint32_t available = AvailableBlocks();
    if (!BuildWindows(available))
        return 0;
    WriteInfoBlock();

    // Every window but the last holds 256 pairs, so only the last one needs its own count. Three
    // windows with 100 pairs in the last give 2 * (2 * 256 + 100) = 1224 data blocks. No window at
    // all gives 0, which ChooseDiskSize turns into an error.
    uint32_t dataBlocks =
        st_.WindowCount != 0 ? static_cast<uint16_t>(2 * ((st_.WindowCount - 1) * 256 + st_.LastWindowPairs)) : 0;
    if (!ChooseDiskSize(dataBlocks))
        return 0;
    SetMaxLba(dataBlocks);
    WriteSpareBlock();
    WriteFatCache();
    WriteBootBlock();
    WriteStationFilePage();
    // Failed leaves System.BootBlock in place, so the block is still known here and can be erased
    // after any write failure of the attempt.
    if (drive_.ErrorCode != kResultPassed && state_.System.BootBlock != kNoBlock)
        drive_.EraseBlock(SectorAddress(state_.System.BootBlock, 0));
    drive_.Display.SetSlotProgress(96, "Low Level Format(Done)");
    return 1;
}

// The error code is looked at before the stop request, so a source that reported
// kResultNotAvailable keeps that code even if the user has stopped meanwhile.
bool Allocation::PlaceBootBlock()
{
    uint16_t boot = kNoBlock;
    const int placed = sources_.PlaceBootBlock(boot);
    if (drive_.ErrorCode == kResultNotAvailable)
        return false;  // the step has said why
    if (Stopped()) {
        drive_.ErrorCode = kResultUserBreak;
        return false;
    }
    if (placed == 0 || boot == kNoBlock) {
        state_.System.BootBlock = kNoBlock;
        FailStep(drive_, kResultBootFailed, "Can't allocate block for SYSTEM:BOOT");
        Log("\r\n");
        return false;
    }
    state_.System.BootBlock = boot;
    Log(StrPrintf("   >>> SysBootBlock = 0x%04X <<<\r\n", boot));
    return true;
}

bool Allocation::PlaceFirmware()
{
    drive_.Display.SetSlotProgress(kProgress, "LLF(Build ISP Code)");
    uint16_t first = kNoBlock;
    uint16_t second = kNoBlock;
    const int result = sources_.PlaceFirmware(first, second);
    if (drive_.ErrorCode == kResultNotAvailable)
        return false;
    if (Stopped()) {
        drive_.ErrorCode = kResultUserBreak;
        return false;
    }
    // One of the two blocks may be kNoBlock; a single firmware copy is enough to go on. Unlike the
    // boot step, this source reports success with 0.
    state_.System.IspBlocks = {first, second};
    // A failed install never counts as installed, whatever blocks it tried last.
    if (result != 0 || (first == kNoBlock && second == kNoBlock)) {
        state_.System.IspBlocks = {kNoBlock, kNoBlock};
        drive_.ErrorCode = kResultNoFirmwareBlocks;
        return false;
    }
    return true;
}

// Runs before the windows so that data pairs cannot use up the blocks needed here. The argument
// alternates between 0 and 1 for the FAT blocks and between 1 and 0 for the directory blocks,
// which spreads each group evenly over both values.
void Allocation::ReserveCacheBlocks()
{
    drive_.Display.SetSlotProgress(kProgress, "LLF(Build FAT Cache)");
    const AllocationOptions& options = state_.Allocation;
    if (options.Fatc != 0) {
        st_.FatTableBlock = taker_.TakeReservedBlock(0);
        for (uint32_t i = 0; i < kFatCacheBlocks; ++i)
            st_.FatBlocks[i] = taker_.TakeBlock(i % 2);
    }
    if ((options.Dirc & 2) != 0) {
        st_.DircBlocks.fill(kNoBlock);
        if (Detail())
            Log("   Enable gDIRC:");
        for (uint32_t i = 0; i < kDircTaken; ++i) {
            st_.DircBlocks[i] = taker_.TakeBlock(1 - i % 2);
            if (Detail())
                Log(StrPrintf("%04X,", st_.DircBlocks[i]));
        }
        if (Detail())
            Log("\r\n");
    }
    // These three are taken whatever cache options are set. A kNoBlock result is not checked here;
    // for the information and spare blocks it shows up when WritePage refuses it.
    st_.InfoBlock = taker_.TakeReservedBlock(1);
    st_.AuxBlock = taker_.TakeReservedBlock(0);
    st_.SpareBlock = taker_.TakeReservedBlock(1);
}

void Allocation::ReserveExtraSpares()
{
    drive_.Display.SetSlotProgress(kProgress, "LLF(Build SPARE block)");
    // The signed cast makes an option such as 0xFFFFFFFF count as -1, so it reserves nothing
    // instead of asking for the maximum.
    const auto extra = static_cast<int32_t>(drive_.Options().U32(FeatureOptions::kId20));
    if (settings_.DiskSizeMode != 0 || extra <= 0)
        return;
    // Taking these ahead of the windows guarantees them a place. WriteSpareBlock later continues
    // from the same SpareCount, so they stay at the front of the list.
    const uint32_t wanted = std::min<uint32_t>(static_cast<uint32_t>(extra), kMaxSpareEntries);
    while (st_.SpareCount < wanted) {
        const uint16_t block = taker_.TakeBlock(0);
        if (block == kNoBlock)
            break;
        st_.SpareBlocks[st_.SpareCount++] = block;
    }
}

uint32_t Allocation::AvailableBlocks() const
{
    uint32_t available = flash_.GoodBlocks;
    // With a fixed size only the blocks for that size plus 5 MB are offered to the windows. At 8
    // blocks per MB, a setting of 1000 MB gives 8 * 1005 = 8040 blocks; a negative setting counts
    // as 0 MB.
    if (settings_.DiskSizeMode == 1)
        available = BlocksPerMb() * static_cast<uint32_t>(std::max(settings_.AutoDiskSize[0], 0) + 5);
    drive_.LogText(StrPrintf("   Available blocks are %d\r\n", static_cast<int>(available)));
    return available;
}

// Creates windows until the budget, the blocks or the table of windows runs out. Running out of
// blocks is not an error here: the windows built so far stand, and ChooseDiskSize decides whether
// they are enough.
bool Allocation::BuildWindows(uint32_t available)
{
    taker_.StartWindows();
    const bool fullWindows = drive_.Options().U32(FeatureOptions::kId17) != 0;
    // The progress runs over the good blocks as the windows start: every block a window
    // takes lowers GoodBlocks, which would drive the percentage past 100.
    const uint32_t windowSpan = flash_.GoodBlocks / 512 + 1;
    while (st_.OutOfBlocks == 0 && available > 0 && st_.WindowCount < kMaxWindows) {
        const uint32_t w = st_.WindowCount;
        drive_.Display.SetSlotProgress(static_cast<int>(w * 5 / windowSpan + 90),
                                       StrPrintf("LLF(Create WinTable-%u)", w));
        // A budget of 1000 gives windows of 512 and 488 entries. With kId17 set the second one
        // also asks for 512, so it may take more blocks than the budget has left; the subtraction
        // below then stops at 0 instead of wrapping.
        const uint32_t size = available > 511 || fullWindows ? 512 : available;
        const uint16_t block = BuildWindow(size);
        st_.WindowBlocks[w] = block;
        available = available > size ? available - size : 0;
        Log(StrPrintf("      WinInfo-%-2u [0x%02X%02X (%u, left=%u)]\r\n", w, block >> 8, block & 0xFF,
                      st_.LastWindowPairs, available));
        st_.WindowCount += 1;
        if (Stopped()) {
            drive_.ErrorCode = kResultUserBreak;
            return false;
        }
    }
    Log(StrPrintf("   ===> Windows done (%u,%u)\r\n", st_.OutOfBlocks, available));
    return true;
}

// Takes the window's working blocks before its data pairs, so a shortage shortens the table first
// and leaves the window able to describe itself. Returns the block holding the window page, or
// kNoBlock if none was left.
uint16_t Allocation::BuildWindow(uint32_t size)
{
    std::array<uint16_t, 4> pairs{};
    taker_.TakePair(pairs[0], pairs[1]);
    taker_.TakePair(pairs[2], pairs[3]);
    const uint16_t reserved = taker_.TakeReservedBlock(0);
    const uint16_t dirc = (state_.Allocation.Dirc & 1) != 0 ? taker_.TakeBlock(1) : kNoBlock;
    const WindowInfo info = BuildWindowInfo(pairs, reserved, dirc);

    // The value flips with each window, so consecutive windows ask for 0, 1, 0, 1 and their blocks
    // do not all come from one side.
    const uint32_t parity = state_.WindowParity;
    state_.WindowParity ^= 1;
    const uint16_t windowBlock = taker_.TakeReservedBlock(parity);

    WindowTable table;
    table.fill(kNoBlock);
    FillWindowTable(table, size);

    const uint32_t firstPage = state_.Pages.FirstListPage;
    // Only the first block of a pair gets a tag page, carrying the pair's index: entries 0, 2 and
    // 4 are tagged 0, 1 and 2. The table is filled from the front, so the first kNoBlock is its
    // end.
    for (uint32_t entry = 0; entry < table.size() && table[entry] != kNoBlock; entry += 2) {
        const uint16_t block = table[entry];
        if (!WritePage(block, firstPage, BuildDataBlockTagPage(entry / 2)))
            Failed(block, StrPrintf("   ### Write Error: data block 0x%04X\r\n", block));
    }
    if (!WritePage(windowBlock, firstPage, BuildWindowPage(table, info, windowBlock)))
        Failed(windowBlock, StrPrintf("   ### Error: Init WinInfo-block(0x%04X) write failed.\r\n", windowBlock));
    return windowBlock;
}

// Entries are added two at a time, so an odd size is rounded up: size 5 yields 6 entries and 3
// pairs. The second loop condition keeps that rounding inside the table.
void Allocation::FillWindowTable(WindowTable& table, uint32_t size)
{
    uint32_t entries = 0;
    while (entries < size && entries + 2 <= table.size()) {
        uint16_t a = kNoBlock;
        uint16_t b = kNoBlock;
        if (!taker_.TakeWindowPair(a, b)) {
            if (Detail())
                Log(StrPrintf("      ### No more block (%04X,%04X) ###\r\n", a, b));
            st_.OutOfBlocks = 1;
            break;
        }
        table[entries++] = a;
        table[entries++] = b;
    }
    // Overwritten by every window, so after BuildWindows it describes the last one, which is what
    // the data-block count in Run relies on. It is 0 when not even one pair was found.
    st_.LastWindowPairs = entries / 2;
}

void Allocation::WriteInfoBlock()
{
    const std::span<const uint16_t> windows(st_.WindowBlocks.data(), st_.WindowCount);
    if (!WritePage(st_.InfoBlock, state_.Pages.FirstListPage, BuildInfoPage(windows, st_.DircBlocks)))
        Failed(st_.InfoBlock, StrPrintf("   ### Write Error: Info-block(%04X).\r\n", st_.InfoBlock));
}

// dataBlocks goes in as the blocks the windows hold and may come out lowered to the chosen bin.
// Bins are tried in list order, the first that fits wins, and a size of 0 ends the list.
bool Allocation::ChooseDiskSize(uint32_t& dataBlocks)
{
    const int mode = settings_.DiskSizeMode;
    if (dataBlocks == 0) {
        // The system blocks took every block: there is no disk to offer.
        Log(StrPrintf("   ### Err: Disk only has %u blocks, could not meet setting\r\n", dataBlocks));
        drive_.ErrorCode = kResultSizeNotMet;
        return false;
    }
    // On this path the full capacity is used and binNumber_ keeps the value the caller gave it.
    if (drive_.Options().U32(FeatureOptions::kId17) != 0 && mode <= 0)
        return true;
    const uint32_t bins = mode == 1 ? 1 : kAutoDiskSizeBins;
    const uint32_t perMb = BlocksPerMb();
    bool matched = false;
    uint32_t i = 0;
    for (; i < bins && settings_.AutoDiskSize[i] != 0; ++i) {
        const auto mb = static_cast<uint32_t>(settings_.AutoDiskSize[i]);
        // The product is truncated to whole blocks: a BinSize of 1010.3 at 8 blocks per MB needs
        // 8082, not 8083.
        const auto need = static_cast<uint32_t>(BinSize(mb) * perMb);
        Log(StrPrintf("   => AutoDiskSize-%u = %u MB(%u-->%u)\r\n", i, mb, dataBlocks, need));
        if (dataBlocks >= need) {
            matched = true;
            // Mode 0 only sorts the disk into a bin and keeps its full capacity; the other modes
            // cut it to the size of the bin.
            if (mode != 0)
                dataBlocks = need;
            break;
        }
    }
    // Bins count from 1. When nothing fits in mode 0, the number is one past the last bin tried.
    binNumber_ = i + 1;
    if (mode != 0 && !matched) {
        Log(StrPrintf("   ### Err: Disk only has %u blocks, could not meet setting\r\n", dataBlocks));
        drive_.ErrorCode = kResultSizeNotMet;
        return false;
    }
    return true;
}

void Allocation::SetMaxLba(uint32_t dataBlocks)
{
    const uint32_t mode = state_.Sorting.HalfPageMode;
    st_.MaxLba = DiskMaxLba(dataBlocks, flash_.PagesPerBlock, flash_.SectorsPerPage, mode);
    Log(StrPrintf("   Win=%u, HP=%u, W_block=%u, Max_LBA=0x%08X\r\n", st_.WindowCount, mode, dataBlocks, st_.MaxLba));

    FeatureOptions& options = drive_.Options();
    const ClusterAlignmentResult alignment =
        ClusterAlignment(st_.MaxLba, options.U32(FeatureOptions::kBoundaryClip), options.U32(FeatureOptions::kFat32),
                         settings_.OptimizeIndex != 0 ? 0 : 1, drive_.FirmwareVersion, flash_.Mlc != 0);
    st_.ClusterOffset = alignment.Offset;
    // Stored in the options as well, because WriteBootBlock builds the setting sector from them;
    // this must therefore come first.
    options.SetU16(kClusterOffsetOption, alignment.Offset);
    Log(StrPrintf("   RootSector=0x%lX,ClusterOffset=%u,Sec/Cluster=%u,Boundary=%u\r\n",
                  static_cast<unsigned long>(alignment.RootSector), alignment.Offset, alignment.SectorsPerCluster,
                  alignment.Boundary));
}

// Runs after the windows, so the spares are filled up only with blocks that no window took. The
// page lists the FAT blocks too, which is why they had to be reserved earlier.
void Allocation::WriteSpareBlock()
{
    while (st_.SpareCount < kMaxSpareEntries) {
        const uint16_t block = taker_.TakeBlock(0);
        if (block == kNoBlock)
            break;
        st_.SpareBlocks[st_.SpareCount++] = block;
    }
    Log(StrPrintf("   Reserve %u Spare blocks set\r\n", st_.SpareCount));
    const PageImage page =
        BuildSparePage(std::span<const uint16_t>(st_.SpareBlocks.data(), st_.SpareCount), st_.FatBlocks, st_.FatTableBlock);
    const uint32_t firstPage = state_.Pages.FirstListPage;
    if (!WritePage(st_.SpareBlock, firstPage, page))
        Failed(st_.SpareBlock, StrPrintf("   ### Error: Spare block (%04X-%u:%08X) write failed.\r\n", st_.SpareBlock,
                                         firstPage, SectorAddress(st_.SpareBlock, firstPage)));
}

void Allocation::WriteFatCache()
{
    if (state_.Allocation.Fatc == 0)
        return;
    const uint32_t firstPage = state_.Pages.FirstListPage;
    for (uint32_t k = 0; k < kFatCachePages; ++k) {
        const uint16_t block = st_.FatBlocks[2 * k];
        if (!WritePage(block, firstPage, BuildTagPage(static_cast<uint16_t>(k))))
            Failed(block, StrPrintf("   ### Error: FAT-block %u(0x%04X-%2u) write failed.\r\n", k, block, firstPage));
    }
    if (!WritePage(st_.FatTableBlock, firstPage, BuildTagPage(kSpareTagFatTable)))
        Failed(st_.FatTableBlock, "   ### Error: FAT-Table write failed.\r\n");
}

// The boot page is built from st_, the firmware blocks and the page plan, so all of them must be
// final here; a later change would not reach the flash.
void Allocation::WriteBootBlock()
{
    BootPageInput in;
    in.Flash = flash_;
    in.FirmwareVersion = drive_.FirmwareVersion;
    in.FlashRegisterCheck = drive_.FlashRegisterCheck;
    in.FlashTypeIndex = settings_.FlashTypeIndex;
    in.HalfPageMode = state_.Sorting.HalfPageMode;
    in.Allocation = state_.Allocation;
    in.System = state_.System;
    in.Structures = st_;
    in.Pages = state_.Pages;
    in.Dpll = ResolveDpll(drive_.Options(), flash_.CECount);
    in.FormatMarked = drive_.Options().U8(kFormatMarkOption) != 0;
    in.Actl = settings_.Actl == -1 ? kDefaultActl : static_cast<uint32_t>(settings_.Actl);
    if (in.Dpll.Enabled)
        Log(StrPrintf("   DPLL enable(%04X,%02X,%02X,%02X)\r\n", in.Dpll.Value, in.Dpll.Byte1, in.Dpll.Byte2,
                      in.Dpll.Byte3));

    const PageImage page = BuildBootPage(in);
    const uint32_t lbaField = BootMaxLbaField(in);
    Log(StrPrintf(flash_.NewIdFlash != 0 ? "   (Boot, NewID) Max LBA=%08X(%ld)\r\n" : "   (Boot) Max LBA=%08X(%ld)\r\n",
                  lbaField, static_cast<long>(lbaField)));
    if (settings_.Actl != -1 && Detail())
        Log(StrPrintf("   Alternate ACTL=0x%08X\r\n", in.Actl));

    const uint16_t boot = state_.System.BootBlock;
    uint32_t p = 0;
    // Each round erases the block and moves the boot page one page further, with three writes per
    // page. The erase clears what the failed round left behind. On success p is the page that took
    // it, and the page list and setting follow at p + 1 and p + 2: for p = 1 they are on pages 2
    // and 3.
    for (; p < kBootPageTries; ++p) {
        drive_.EraseBlock(SectorAddress(boot, 0));
        bool written = false;
        for (int t = 0; t < kBootWriteTries && !written; ++t)
            written = drive_.WritePageVerify(SectorAddress(boot, p), page, kBootPageCompareBytes) != 0;
        if (written) {
            Log(StrPrintf("   >>> Boot Block is at (0x%04X:%u) <<<\r\n", boot, p));
            break;
        }
    }
    if (p == kBootPageTries)
        Failed(boot, StrPrintf("   ### Error: Boot-block(0x%04X) write failed.\r\n", boot));

    // In the reduced page modes the boot page stands alone, without a page-list or setting sector
    // behind it.
    if (state_.Sorting.HalfPageMode != 0)
        return;
    if (drive_.WritePageVerify(SectorAddress(boot, p + 1), BuildPageSector(state_.Pages.PageList),
                               kPageSectorCompareBytes) != 0)
        Log(StrPrintf("   >>> Page Sector is at (0x%04X:%u) <<<\r\n", boot, p + 1));
    else
        Failed(boot, StrPrintf("   ### Error: Boot-block page-1(0x%04X:%u) write failed.\r\n", boot, p + 1));
    const PageImage setting = BuildSettingSector(drive_.Options(), settings_.SettingImage);
    drive_.WriteSectors(SectorAddress(boot, p + 2), kSystemPageSectors, setting, true);
    Log(StrPrintf("   >>> Setting Sector is at (0x%04X:%u) <<<\r\n", boot, p + 2));
}

// Must follow WriteBootBlock, which erases the whole block. The boot page and its followers stay
// within pages 0 to 6, so pages 10 and 11 are free for this copy. An empty name or an unreadable
// file leaves the page unwritten and sets no error.
void Allocation::WriteStationFilePage()
{
    const uint32_t page = state_.Sorting.HalfPageMode == 2 ? 10 : 11;
    const uint16_t boot = state_.System.BootBlock;
    const uint32_t address = SectorAddress(boot, page);
    Log(StrPrintf("   Save SETTING to %08X\r\n", address));
    if (settings_.StationFile.empty())
        return;
    const std::optional<std::string> text = ReadWholeFile(settings_.StationFile, nullptr, kMaxProfileFileBytes);
    if (!text)
        return;
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text->data()), text->size());
    drive_.WriteVerify(address, kSystemPageSectors, BuildStationFilePage(bytes), true);
}

// A missing block counts as a failed write, so callers handle a shortage and a bad block through
// the same Failed path.
bool Allocation::WritePage(uint16_t block, uint32_t page, const PageImage& image)
{
    if (block == kNoBlock)
        return false;  // no block was left for it
    return drive_.WriteVerify(SectorAddress(block, page), kSystemPageSectors, image, true) != 0;
}

// Does not end the attempt. Later writes still run, so one pass can take several bad blocks out of
// the map before the format tries again.
void Allocation::Failed(uint16_t block, const std::string& line)
{
    state_.Maps.DropSavedBlock(block);
    Log(line);
    drive_.ErrorCode = kResultWriteFailed;
}

} // namespace

PagePlan ChooseAllocationPages(const FlashParams& flash, uint8_t firmwareVersion, const SortingState& sorting)
{
    PagePlan plan;
    const uint32_t mode = sorting.HalfPageMode;
    const uint32_t pages = flash.PagesPerBlock;
    if (mode != 0) {
        plan.UsablePagesPerBlock = UsablePagesPerBlock(pages, mode);
        plan.PageList = sorting.TestPageList;
    } else {
        plan.UsablePagesPerBlock = pages;
        // Tested ahead of the ABL case, so a Toshiba or SanDisk flash with plane code 2 or 3 gets
        // the SLC set even when AblFlash is set.
        const bool toshibaPlanes = (flash.IsToshiba != 0 || flash.IsSanDisk != 0) &&
                                   (flash.ToshibaPlaneCode == 2 || flash.ToshibaPlaneCode == 3);
        std::vector<uint8_t> set;
        if (toshibaPlanes || (flash.AblFlash == 0 && flash.MlcLayout != 0)) {
            set = SlcPageSet(pages);
        } else if (flash.AblFlash != 0) {
            // Keeps the upper two of every four pages: 2, 3, 6, 7, 10, 11 and so on.
            for (uint32_t i = 0; i < kPageListEntries; ++i)
                if ((i / 2) % 2 == 1)
                    set.push_back(static_cast<uint8_t>(i));
        } else {
            for (uint32_t i = 0; i < 64; ++i)
                set.push_back(static_cast<uint8_t>(i));
        }
        plan.PageList = PageListOf(set, EveryPage());
        if (firmwareVersion >= 0xA0 && firmwareVersion <= 0xA3)
            plan.PageList[0] = 0;
    }
    // Read only after the controller override above, so that the structures and the list agree on
    // the first page.
    plan.FirstListPage = plan.PageList[0];
    return plan;
}

int AllocateBlocks(CDrive& drive, FormatState& state, const FormatSettings& settings, uint32_t& binNumber,
                   AllocationSources& sources)
{
    return Allocation(drive, state, settings, binNumber, sources).Run();
}

} // namespace velmira
