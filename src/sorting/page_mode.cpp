/*
 * Decides which page positions of a block are used when full blocks are too often bad. SetMask
 * builds the candidate sets, CountSet counts the blocks good in one and writes its pages to the
 * list, and AutoSelectPageMode compares the counts or applies a fixed mode and returns the
 * half-page code. PageModeFactor and UsablePagesPerBlock turn that code into a number of pages.
 * AutoSelectPageMode works in the run's own TestPageList, so the tested pages have to be captured
 * before it is overwritten.
 */
#include "sorting/page_mode.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/log_format.h"
#include "sorting/page_badness.h"
#include "sorting/page_sets.h"

namespace velmira {

namespace {

// factor and divisor weigh the count by the share of a block in use, so the result is a part of
// the full capacity: 800 good blocks of 1000 give 800 * 50 / 1000 = 40 % for a half-page set and
// 800 * 25 / 1000 / 2 = 10 % for an eighth. Without blocks it is 0.
int32_t Percent(uint32_t good, uint32_t factor, uint32_t blocks, uint32_t divisor = 1)
{
    return blocks == 0 ? 0 : static_cast<int32_t>(good * factor / blocks / divisor);
}

void LogSetCount(CDrive& drive, int k, uint32_t good, uint32_t blocks)
{
    const auto g = static_cast<int32_t>(good);
    const auto b = static_cast<int32_t>(blocks);
    switch (k) {
    case 0: drive.LogPrintf("   (Full-Page)   %5d/%5d Block are Good, %d%%\r\n", g, b, Percent(good, 100, blocks)); break;
    case 8: drive.LogPrintf("   (1/8-Page)    %5d/%5d Block are Good, %d%%\r\n", g, b, Percent(good, 25, blocks, 2)); break;
    case 7: drive.LogPrintf("   (1/4-Page)    %5d/%5d Block are Good, %d%%\r\n", g, b, Percent(good, 25, blocks)); break;
    default:
        drive.LogPrintf("   (Half-Page-%d) %5d/%5d Block are Good, %d%%\r\n", k, g, b, Percent(good, 50, blocks));
        break;
    }
}

// The pages the run's sorting tests read (all of them before any test chose its pages).
PageMask TestedPages(const SortingRun& run)
{
    if (run.Sorting.TestPageCount == 0)
        return PageMask::All();
    return PageMask::OfList(run.Sorting.TestPageList, run.Sorting.TestPageCount);
}

// The pages of set k as flags over the 128 page positions. The best-pages sets rank the
// pages by how many blocks they are good in, the lowest page first on a tie; where a
// page no test read goes is `unread`'s.
PageMask SetMask(int k, uint32_t pages, const PageBadness& badness, const PageMask& tested, UnreadPages unread)
{
    PageMask mask;
    auto flag = [&](const std::vector<uint8_t>& set) {
        for (uint8_t p : set)
            mask.Set(p);
    };
    switch (k) {
    case 2: flag(EvenPageSet(pages)); break;
    case 3: flag(OddPageSet(pages)); break;
    case 4: flag(SlcPageSet(pages)); break;
    case 5: flag(ImPageSet(pages)); break;
    case 6:
    case 7:
    case 8: {
        const uint32_t picks = pages / (k == 6 ? 2u : k == 7 ? 4u : 8u);
        const uint32_t positions = std::min<uint32_t>(pages, kPageListEntries);
        // By tier (see UnreadPages), then the most good blocks, then the lowest page.
        const auto tier = [&](uint32_t p) -> int64_t {
            if (!tested.Has(p))
                return 1;
            // Weak means bad in more than half of the blocks: 501 of 1000, but not 500.
            const bool weak = uint64_t{badness.BadCount[p]} * 2 > badness.Blocks;
            return unread == UnreadPages::BeforeWeakPages && weak ? 0 : 2;
        };
        std::array<int64_t, kPageListEntries> rank{};
        // The shift by 40 puts the tier above the block counts, since a 32-bit difference cannot
        // reach it.
        for (uint32_t p = 0; p < positions; ++p)
            rank[p] = (tier(p) << 40) + static_cast<int64_t>(badness.Blocks) - badness.BadCount[p];
        // Each round flags the best page still free; with 128 pages, set 7 takes 32 rounds.
        for (uint32_t n = 0; n < picks && n < positions; ++n) {
            uint32_t best = positions;
            for (uint32_t p = 0; p < positions; ++p)
                if (!mask.Has(p) && (best == positions || rank[p] > rank[best]))
                    best = p;
            mask.Set(best);
        }
        break;
    }
    default:
        for (uint32_t p = 0; p < kPageListEntries; ++p)
            mask.Set(p);
        break;
    }
    return mask;
}

uint32_t CountSet(SortingRun& run, int k, const PageBadness& badness, PageListArray& list, const PageMask& tested,
                  UnreadPages unread = UnreadPages::Last)
{
    const uint32_t pages = run.Drive.Flash.PagesPerBlock;
    const PageMask mask = SetMask(k, pages, badness, tested, unread);
    const uint32_t good = badness.GoodBlocksFor(mask.Below(pages));
    list.fill(0);
    std::size_t at = 0;
    // Walking the mask lists the pages in ascending order, whatever rank they were picked by.
    for (uint32_t p = 0; p < kPageListEntries; ++p)
        if (mask.Has(p))
            list[at++] = static_cast<uint8_t>(p);
    LogSetCount(run.Drive, k, good, badness.Blocks);
    return good;
}

} // namespace

uint32_t PageModeFactor(uint32_t halfPageMode)
{
    // Checked from the top down, as 32 also passes the test for 16.
    if (halfPageMode >= 32)
        return 8;
    if (halfPageMode >= 16)
        return 4;
    return halfPageMode != 0 ? 2 : 1;
}

uint32_t UsablePagesPerBlock(uint32_t pagesPerBlock, uint32_t halfPageMode)
{
    // 128 pages with code 16 leave 32.
    return pagesPerBlock / PageModeFactor(halfPageMode);
}

uint32_t HalfPageModeOf(int sortingPageMode)
{
    // Modes 2 and 3 trade places, and 7 and 8 map to the codes for which PageModeFactor gives 4
    // and 8.
    switch (sortingPageMode) {
    case 2: return 2;
    case 3: return 1;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 7: return 16;
    case 8: return 32;
    default: return 0;
    }
}

uint32_t PageSetCount(SortingRun& run, int k, uint32_t blocks, std::span<const uint8_t> map, PageListArray& list,
                      UnreadPages unread)
{
    const PageBadness badness(map, blocks, run.Drive.Flash.PagesPerBlock, run.Sorting.SortingECCIndex);
    // TestedPages builds its mask before CountSet clears list, so the caller may pass the run's
    // own TestPageList.
    return CountSet(run, k, badness, list, TestedPages(run), unread);
}

uint32_t AutoSelectPageMode(SortingRun& run, int pageMode, uint32_t blocks, std::span<const uint8_t> map,
                            bool allowFine)
{
    CDrive& drive = run.Drive;
    const uint32_t pages = drive.Flash.PagesPerBlock;
    PageListArray& list = run.Sorting.TestPageList;
    // Has to come before list is overwritten: list refers to TestPageList, from which the mask is
    // built.
    const PageMask tested = TestedPages(run);
    drive.LogText("   Checking (Full-Page) or (Half-Page)\r\n");
    list = EveryPage();
    const PageBadness badness(map, blocks, pages, run.Sorting.SortingECCIndex);

    uint32_t full = 0;
    if (pageMode == 0 || pageMode == 1) {
        full = badness.GoodBlocksFor(PageMask::All().Below(pages));
        LogSetCount(drive, 0, full, blocks);
        // Half of the blocks good is enough to stay with full pages; the list then still holds
        // EveryPage.
        if (full >= blocks / 2 || pageMode == 1)
            return 0;
    }
    std::fill_n(list.begin(), std::min<std::size_t>(pages, list.size()), 0);

    int chosen = 0;
    uint32_t good = 0;
    // Mode 6 is not among the fixed ones and goes through the comparison, where full is 0 because
    // its count was skipped.
    const bool fixed = pageMode == 2 || pageMode == 3 || pageMode == 4 || pageMode == 5 || pageMode == 7 ||
                       pageMode == 8;
    // The automatic choice compares the sets on what the tests measured; a mode the
    // operator fixed is compared with nothing and takes the pages likeliest to hold.
    const UnreadPages unread = fixed ? UnreadPages::BeforeWeakPages : UnreadPages::Last;
    if (fixed) {
        chosen = pageMode;
        good = CountSet(run, pageMode, badness, list, tested, unread);
    } else {
        // Compared in half-block units: a full block counts 2, a half-page block 1.
        double best = 2.0 * full;
        const uint32_t even = CountSet(run, 2, badness, list, tested);
        const uint32_t odd = CountSet(run, 3, badness, list, tested);
        const uint32_t slc = CountSet(run, 4, badness, list, tested);
        const uint32_t im = CountSet(run, 5, badness, list, tested);
        // A set that is not counted stays at 0 and cannot win, as best is not negative and the
        // comparison is strict.
        uint32_t autoHalf = 0, quarter = 0, eighth = 0;
        if (allowFine && run.Settings.SortingMethodIndex >= 8) {
            autoHalf = CountSet(run, 6, badness, list, tested);
            quarter = CountSet(run, 7, badness, list, tested);
            eighth = CountSet(run, 8, badness, list, tested);
        }
        auto take = [&](bool better, uint32_t value, int code) {
            if (better) {
                best = value;
                chosen = code;
            }
        };
        // The order matters, because a win replaces best by the plain count and so moves the bar
        // for the next set. With best = 850, 780 blocks of set 4 win by 780 * 1.1 = 858; then best
        // is 780, and 750 blocks of set 5 win by 750 * 1.05 = 787.5. Sets 6 to 8 are weighed down
        // instead.
        take(even > best, even, 2);
        take(odd > best, odd, 3);
        take(best < slc * 1.1, slc, 4);
        take(best < im * 1.05, im, 5);
        take(best < autoHalf * 0.9, autoHalf, 6);
        take(best < (quarter / 2) * 0.9, quarter, 7);
        take(best < (eighth / 4) * 0.8, eighth, 8);
        good = static_cast<uint32_t>(best);
    }

    const auto g = static_cast<int32_t>(good);
    switch (chosen) {
    case 0:
        // For full pages good is in half-block units, hence g / 2 and the factor 50: 400 full
        // blocks of 1000 give good = 800, shown as 400 and 40 %.
        drive.LogPrintf("   ==> (Auto Select) Mode=%d, %d Block are Good, %d%%\r\n", 0, g / 2, Percent(good, 50, blocks));
        break;
    case 7: drive.LogPrintf("   ==> (Auto Select) Mode=%d, %d Block are Good, %d%%\r\n", 7, g, Percent(good, 25, blocks)); break;
    case 8:
        drive.LogPrintf("   ==> (Auto Select) Mode=%d, %d Block are Good, %d%%\r\n", 8, g, Percent(good, 25, blocks, 2));
        break;
    default:
        drive.LogPrintf("   ==> (Auto Select) Mode=%d, %d Block are Good, %d%%\r\n", chosen, g, Percent(good, 50, blocks));
        break;
    }
    // Repeated because list holds the set counted last, which need not be the chosen one.
    CountSet(run, chosen, badness, list, tested, unread);

    const uint32_t code = HalfPageModeOf(chosen);
    if (run.DetailLog()) {
        drive.LogText("   >>> Page used:");
        const uint32_t used = UsablePagesPerBlock(pages, code);
        for (uint32_t i = 0; i < used && i < list.size(); ++i)
            drive.LogPrintf("%d,", list[i]);
        drive.LogText("\r\n");
    }
    return code;
}

} // namespace velmira
