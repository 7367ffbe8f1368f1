/*
 * Rebuilds the logical disk from the flash alone, following one chain: boot page, page list,
 * firmware copies, information page, window tables, data blocks. Each step takes its block or page
 * numbers from an earlier one, so the order is fixed, and the first failure ends the search with a
 * reason and no disk. A set of system blocks grows along the way and keeps one block from serving
 * two purposes. Page reads go through FlashReader, which turns bad addresses and unprogrammed
 * pages into an empty result.
 */
#include "sim/power_up.h"

#include <algorithm>
#include <set>

#include "platform/log_format.h"
#include "sim/flash_structures.h"

namespace velmira::sim {

namespace {

constexpr uint32_t kBootPageCandidates = 4;
constexpr uint32_t kWindowEntries = 512;
constexpr uint32_t kFirmwareImagePages = 16;

// Keeps references to the array and its geometry, so it must not outlive the array. Its reads are
// real ones: they go through NandArray::Read, not Peek, and so count towards read disturb.
class FlashReader {
public:
    explicit FlashReader(NandArray& nand) : nand_(nand), g_(nand.Geometry()) {}

    // The page's first 2 KB and spare areas; nothing when it was never programmed.
    std::optional<SystemPage> Read(uint32_t block, uint32_t page)
    {
        // Block and page numbers come from the flash itself, so they are checked against the
        // geometry before the array is asked about the page.
        if (block >= g_.TotalBlocks() || page >= g_.pagesPerBlock || !nand_.PageProgrammed(block, page))
            return std::nullopt;
        SystemPage p;
        // Four sectors are 2 KB, the whole of a 2 KB page but only the first half of a 4 KB one.
        nand_.Read(block, page, 0, 4, p.data.data(), p.spare.data());
        return p;
    }

    const NandGeometry& Geometry() const { return g_; }
    NandArray& Nand() { return nand_; }

private:
    NandArray& nand_;
    const NandGeometry& g_;
};

// Takes the result by value and clears only the disk, so a boot block already found is still
// reported with the failure.
PowerUpResult NoDisk(PowerUpResult r, std::string why)
{
    r.disk.reset();
    r.note = std::move(why);
    return r;
}

// A firmware copy: the header page at k and the sixteen image pages at (i + 16) N + k,
// all with the firmware tag.
bool FirmwareCopyValid(FlashReader& flash, uint32_t block, const BootPage& boot)
{
    const uint32_t k = boot.ispCopyIndex, n = boot.ispCopyStride;
    for (uint32_t i = 0; i <= kFirmwareImagePages; ++i) {
        // With n = 4 and k = 1 the pages are 1, then 65, 69 and so on up to 125. A stride that
        // leads past the block makes the read come back empty, and the copy counts as bad. Only
        // the tags are compared, not the image bytes.
        const uint32_t page = i == 0 ? k : (i - 1 + 16) * n + k;
        const auto p = flash.Read(block, page);
        if (!p || !HasSpareTag(*p, kFirmwareTag, kFirmwareTag))
            return false;
    }
    return true;
}

} // namespace

PowerUpResult PowerUpFromFlash(NandArray& nand, uint8_t firmware)
{
    FlashReader flash(nand);
    const NandGeometry& g = flash.Geometry();
    PowerUpResult r;

    // The boot block: the first block holding the signature on one of its first pages.
    std::optional<SystemPage> bootPage;
    uint32_t bootPageNumber = 0;
    // The search ends at the first signature. If that boot page then fails to decode, no later
    // block is tried.
    for (uint32_t block = 0; block < g.TotalBlocks() && !bootPage; ++block) {
        if (!nand.HoldsData(block))
            continue;
        for (uint32_t page = 0; page < kBootPageCandidates; ++page)
            if (auto p = flash.Read(block, page); p && HasBootSignature(*p)) {
                bootPage = p;
                bootPageNumber = page;
                r.bootBlockFound = true;
                r.bootBlock = block;
                break;
            }
    }
    if (!bootPage)
        return NoDisk(r, "no boot block");
    std::string why;
    const std::optional<BootPage> boot = DecodeBootPage(*bootPage, firmware, &why);
    if (!boot)
        return NoDisk(r, StrPrintf("boot block %04X: %s", r.bootBlock, why.c_str()));
    if (boot->ceCount != g.ceCount)
        return NoDisk(r, StrPrintf("the boot page names %u chip enables, the flash has %u", boot->ceCount, g.ceCount));

    // The page list: the boot page's own on 0xA6/0xA7, else the page sector after it.
    std::vector<uint8_t> pageList = boot->pageList;
    if (pageList.empty()) {
        // Only full-page mode can do without a list in the boot page, since there the list does
        // not decide which pages hold data.
        if (boot->halfPageMode != 0)
            return NoDisk(r, "half-page mode without a page list in the boot page");
        const auto sector = flash.Read(r.bootBlock, bootPageNumber + 1);
        const auto list = sector ? DecodePageSector(*sector, &why) : std::nullopt;
        if (!list)
            return NoDisk(r, sector ? why : std::string("no page sector after the boot page"));
        pageList = *list;
    }
    LogicalMap map;
    map.sectorsPerPage = g.SectorsPerPage();
    if (boot->halfPageMode == 0) {
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p)
            map.pages.push_back(static_cast<uint8_t>(p));
    } else {
        // The usable count is cut to the length of the list, so the copy below cannot run past its
        // end.
        const uint32_t usable = std::min<uint32_t>(boot->usablePages, static_cast<uint32_t>(pageList.size()));
        map.pages.assign(pageList.begin(), pageList.begin() + usable);
    }
    const std::set<uint8_t> distinct(map.pages.begin(), map.pages.end());
    // In full-page mode map.pages is simply 0, 1, 2 and so on, so the first list entry needs its
    // own range test: it is used as a page number in both modes.
    if (distinct.size() != map.pages.size() || *distinct.rbegin() >= g.pagesPerBlock || pageList[0] >= g.pagesPerBlock)
        return NoDisk(r, "the page list names a page twice or past the block");
    // The information block, the window blocks and the data block tags are all read at this one
    // page.
    const uint32_t firstListPage = pageList[0];

    std::set<uint32_t> system{r.bootBlock};
    // Claims a block for the system. A failed insert means an earlier structure already owns it;
    // the reason is left in `why` for the caller to return.
    auto systemBlock = [&](uint16_t block, const char* what) {
        if (block >= g.TotalBlocks()) {
            why = StrPrintf("the %s block %04X lies outside the flash", what, block);
            return false;
        }
        if (!system.insert(block).second) {
            why = StrPrintf("the %s block %04X is used twice", what, block);
            return false;
        }
        return true;
    };
    if (!systemBlock(boot->infoBlock, "information"))
        return NoDisk(r, why);

    // Firmware: at least one good copy.
    int copies = 0;
    for (uint16_t field : boot->ispFields) {
        // The field counts in units of 256 pages: field 3 means block 6 with 128 pages per block
        // and block 12 with 64.
        const uint32_t block = static_cast<uint32_t>(field) << (g.pagesPerBlock == 128 ? 1 : 2);
        // A copy that fails is skipped rather than ending power-up, and its block is not claimed.
        if (block < g.TotalBlocks() && FirmwareCopyValid(flash, block, *boot)) {
            ++copies;
            system.insert(block);
        }
    }
    if (copies == 0)
        return NoDisk(r, "no firmware copy is intact");

    // Windows.
    const auto info = flash.Read(boot->infoBlock, firstListPage);
    const auto windows = info ? DecodeInfoPage(*info, boot->windowCount, &why) : std::nullopt;
    if (!windows)
        return NoDisk(r, info ? why : StrPrintf("information block %04X holds no page %u", boot->infoBlock, firstListPage));
    for (std::size_t w = 0; w < windows->size(); ++w) {
        const uint16_t block = (*windows)[w];
        if (!systemBlock(block, "window"))
            return NoDisk(r, why);
        // Every window but the last covers 256 pairs, or 512 logical blocks; the boot page gives
        // the size of the last one.
        const uint32_t pairs = w + 1 == windows->size() ? boot->lastWindowPairs : kWindowEntries / 2;
        const auto page = flash.Read(block, firstListPage);
        const auto table = page ? DecodeWindowPage(*page, block, pairs, &why) : std::nullopt;
        if (!table)
            return NoDisk(r, page ? why : StrPrintf("window block %04X holds no page %u", block, firstListPage));
        // Appended in window order, because an entry's position in map.blocks is its logical block
        // number.
        map.blocks.insert(map.blocks.end(), table->begin(), table->end());
    }
    // One bit per block (a tree node per data block would cost thousands of small allocations).
    std::vector<bool> data(g.TotalBlocks(), false);
    // Runs after all windows are read, so that a data block is compared with every system block,
    // including later windows.
    for (std::size_t j = 0; j < map.blocks.size(); ++j) {
        const uint16_t block = map.blocks[j];
        if (block >= g.TotalBlocks() || system.count(block) || data[block])
            return NoDisk(r, StrPrintf("data block %04X is outside the flash, a system block or listed twice", block));
        data[block] = true;
        if (j % 2 == 0) {
            const auto tag = flash.Read(block, firstListPage);
            // The pair number restarts in each window: entry 514 is 514 % 512 = 2, so pair 1. It
            // stays within 0..255 and fits the byte. Only the even entry of a pair has its tag
            // read.
            const uint8_t pair = static_cast<uint8_t>(j % kWindowEntries / 2);
            if (!tag || !HasDataBlockTag(*tag, pair))
                return NoDisk(r, StrPrintf("data block %04X lacks the tag of pair %u", block, pair));
        }
    }

    // Widened before the addition, so a MaxLba of 0xFFFFFFFF gives 4294967296 instead of wrapping
    // to 0 and passing the test below.
    const uint64_t capacity = static_cast<uint64_t>(boot->maxLba) + 1;
    const uint64_t mapped = static_cast<uint64_t>(map.blocks.size()) * map.SectorsPerBlock();
    if (capacity > mapped)
        return NoDisk(r, StrPrintf("MaxLba 0x%08X needs more than the %llu sectors of the windows", boot->maxLba,
                                   static_cast<unsigned long long>(mapped)));
    // The cast loses nothing: the mapped blocks are distinct 16-bit numbers, and at 128 pages of 8
    // sectors even 65536 of them make only 67108864 sectors.
    map.sectors = static_cast<uint32_t>(capacity);
    r.note = StrPrintf("boot block %04X, %u windows, %zu data blocks, %u sectors", r.bootBlock, boot->windowCount,
                       map.blocks.size(), map.sectors);
    r.disk = std::move(map);
    return r;
}

} // namespace velmira::sim
