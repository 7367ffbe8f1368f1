/*
 * Looks for the board's table in each chip enable, from its highest block down, and carries the
 * table's bad blocks into the page error map. A candidate block is first recognised by its title
 * page; a byte of that page then leads to the bitmap page, whose clear bits mark bad blocks. Two
 * block numbers run side by side: the one inside the chip enable drives the unscrambling and the
 * bitmap, the global one drives flash addresses and the map. The first readable table ends the
 * search of its chip enable.
 */
#include "sorting/sorting_board.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "drive/block_addresses.h"
#include "drive/page_spare.h"
#include "platform/log_format.h"
#include "platform/sorting_board_key.h"

namespace velmira {

namespace {

using BoardPage = std::array<uint8_t, kSortingBoardPageBytes>;
constexpr uint32_t kPageSectors = 4;
constexpr uint8_t kMarkedBad = 255;

// The page's 2048 data bytes (the transfer of four sectors has room for their spare
// block, which this read leaves out).
bool ReadBoardPage(CDrive& drive, uint32_t block, uint32_t page, BoardPage& out)
{
    PageImage transfer{};
    const bool read = drive.ReadSectors(PageSectorAddress(drive, block, page), kPageSectors, transfer, false) != 0;
    // The copy is made after a failed read too, so callers must look at the result before they use
    // the bytes.
    std::copy_n(transfer.begin(), out.size(), out.begin());
    return read;
}

bool Holds(const BoardPage& page, std::size_t at, std::string_view text)
{
    // The length test comes first so that the compare cannot run past the page.
    return at + text.size() <= page.size() && std::memcmp(page.data() + at, text.data(), text.size()) == 0;
}

bool IsTitlePage(const BoardPage& page)
{
    // One matching name word is enough; the result mark is tried only when none matches.
    for (std::size_t w = 0; w < kSortingBoardNameWords.size(); ++w)
        if (Holds(page, kSortingBoardNameOffsets[w], kSortingBoardNameWords[w]))
            return true;
    return Holds(page, kSortingBoardResultMarkOffset, kSortingBoardResultMark);
}

// The title from byte 1 up to and including its first ')' (at most up to the result
// mark, and never past a zero byte).
std::string TitleText(const BoardPage& page)
{
    std::string title;
    for (std::size_t i = 1; i < kSortingBoardResultMarkOffset && page[i] != 0; ++i) {
        title.push_back(static_cast<char>(page[i]));
        if (page[i] == ')')
            break;
    }
    return title;
}

struct TitleFound {
    BoardPage Page{};
    uint32_t PageIndex = 0;
    bool Scrambled = false;
};

// The title page of candidate `cand` (read at flash block `block`): pages P - 3 and
// P - 2, each as read and unscrambled. None when no form matches or a read fails.
std::optional<TitleFound> FindTitle(CDrive& drive, uint32_t block, uint32_t cand)
{
    const uint32_t pages = drive.Flash.PagesPerBlock;
    TitleFound found;
    for (uint32_t back : {3u, 2u}) {
        found.PageIndex = pages - back;
        if (!ReadBoardPage(drive, block, found.PageIndex, found.Page))
            return std::nullopt;
        found.Scrambled = false;
        if (IsTitlePage(found.Page))
            return found;
        // The page is unscrambled in place, so on a match it already holds plain bytes. The flag
        // tells the caller to unscramble the bitmap page too, with that page's own number.
        UnscrambleSortingBoardPage(found.Page, cand, found.PageIndex);
        found.Scrambled = true;
        if (IsTitlePage(found.Page))
            return found;
    }
    return std::nullopt;
}

// Marks every page of the chip enable's block `b` (global base + b) with 255.
void MarkBlock(CDrive& drive, std::span<uint8_t> map, uint32_t global)
{
    const uint32_t pages = drive.Flash.PagesPerBlock;
    // Widened before the multiplication so that a large block number does not overflow 32 bits.
    // The fill is clipped at the end of the map.
    const std::size_t at = std::size_t{global} * pages;
    if (at < map.size())
        std::fill_n(map.begin() + static_cast<std::ptrdiff_t>(at), std::min<std::size_t>(pages, map.size() - at),
                    kMarkedBad);
}

enum class CeResult { Found, NotFound, Stopped };

// One chip enable's search: its N blocks from the top (global numbers from `base`).
CeResult SearchChipEnable(CDrive& drive, std::span<uint8_t> map, int ce, uint32_t base, uint32_t n)
{
    const bool detail = drive.Context().DetailLogLevel != 0;
    for (uint32_t j = 0; j < n; ++j) {
        // Counts down from the top: with n = 1024, j = 0 gives block 1023.
        const uint32_t cand = n - 1 - j;
        if (j % 128 == 0) {
            drive.Display.SetProgressPercent(0);
            drive.Display.SetStatusText(StrPrintf("Searching Sortingboard Table %d", j));
        }
        if (drive.Context().StopRequested())
            return CeResult::Stopped;
        const uint32_t block = base + cand;
        const std::optional<TitleFound> title = FindTitle(drive, block, cand);
        if (!title)
            continue;

        drive.LogPrintf("      CE-%d, Block-0x%04X:%d\r\n", ce, static_cast<int32_t>(block),
                        static_cast<int32_t>(title->PageIndex));
        drive.LogText("      Table:");
        drive.LogText(TitleText(title->Page));
        drive.LogText(title->Scrambled ? " (E)\r\n" : "\r\n");
        const uint8_t dip = title->Page[kSortingBoardDipOffset];
        // The bitmap page depends on the title's DIP byte, so the title must be in plain form by
        // now.
        const uint32_t bitmapPage = SortingBoardBitmapPage(drive.Flash.PagesPerBlock, dip);
        drive.LogPrintf("      --> DIP=%02X, Result=%d (P%d)\r\n", dip, title->Page[kSortingBoardResultOffset],
                        static_cast<int32_t>(bitmapPage));
        BoardPage bitmap{};
        // Nothing is marked yet at this point, so an unreadable bitmap just moves the search on to
        // the next lower block.
        if (!ReadBoardPage(drive, block, bitmapPage, bitmap))
            continue;
        if (title->Scrambled)
            UnscrambleSortingBoardPage(bitmap, cand, bitmapPage);

        uint32_t bad = 0;
        for (uint32_t b = 0; b < n; ++b) {
            // The lowest bit comes first: block 19 is bit 3 of byte 2. Blocks beyond the end of
            // the bitmap count as bad.
            const bool good = b / 8 < bitmap.size() && (bitmap[b / 8] >> (b % 8) & 1) != 0;
            // The table's own block falls through even when its bit is set, and is counted among
            // the bad ones.
            if (good && b != cand)
                continue;
            if (detail)
                drive.LogPrintf("         CE-%d, Bad Block-0x%04X in sorting table\r\n", ce, static_cast<int32_t>(b));
            MarkBlock(drive, map, base + b);
            ++bad;
        }
        drive.LogPrintf("      %d bad blocks of %d\r\n", static_cast<int32_t>(bad), static_cast<int32_t>(n));
        return CeResult::Found;
    }
    return CeResult::NotFound;
}

} // namespace

int CheckSortingBoardTable(CDrive& drive, std::span<uint8_t> map)
{
    drive.LogText("   Check Sortingboard Table ...\r\n");
    // The title search reads page P - 3, which would wrap below zero on very small blocks.
    if (drive.Flash.PagesPerBlock < 5)
        return 0;
    int result = 0;
    uint32_t base = 0;
    for (int ce = 0; ce < kMaxChipEnables; ++ce) {
        const uint32_t n = drive.Flash.BlocksPerCE[static_cast<std::size_t>(ce)];
        if (n == 0)
            continue;
        switch (SearchChipEnable(drive, map, ce, base, n)) {
        // A stop gives 0 even if an earlier chip enable had a table; the marks already made stay
        // in the map.
        case CeResult::Stopped: return 0;
        case CeResult::Found: result = 1; break;
        case CeResult::NotFound: break;
        }
        // Moves on to the next chip enable's first global block: after 1024 blocks in the first
        // one, the second starts at 1024.
        base += n;
    }
    return result;
}

} // namespace velmira
