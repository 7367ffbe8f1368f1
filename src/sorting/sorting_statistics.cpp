/*
 * Reduces a page error map to per-page sums and adds them to the tables held by the drive context.
 * UpdateSortingStatistics runs the two halves in order: CollectStatistics scans the map into a
 * local StatisticsAddition, then MergeStatistics folds that into the tables inside the Update
 * callback. Both halves filter positions through JudgedPages and need the same map, page list and
 * geometry, because a page whose sum wraps is replayed from the map instead of taken from the
 * collected sum.
 */
#include "sorting/sorting_statistics.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "sorting/byte_lanes.h"
#include "sorting/page_mode.h"

namespace velmira {

namespace {

constexpr uint32_t kSumLimit = 0x0FFFFFFF;
constexpr uint8_t kUnreadable = 15;
constexpr uint8_t kNotCounted = 13;

// The page numbers of the first `usablePages` list entries that lie inside a block.
std::vector<uint8_t> JudgedPages(uint32_t pagesPerBlock, uint32_t usablePages, const PageListArray& list)
{
    // Repeated list entries stay repeated, so such a page counts once per entry in the collected
    // sum and in the replay alike. The bound of 128 applies to larger blocks too, since the
    // results index arrays of that size: with 256 pages per block an entry of 200 is dropped.
    std::vector<uint8_t> pages;
    for (uint32_t i = 0; i < usablePages && i < list.size(); ++i)
        if (list[i] < pagesPerBlock && list[i] < kPageListEntries)
            pages.push_back(list[i]);
    return pages;
}

} // namespace

int StatisticsMakerClass(const FlashParams& flash)
{
    // The result indexes the maker dimension of the tables, so renumbering would mix new counts
    // into another maker's. With several flags set the first match wins.
    if (flash.IsToshiba)
        return 0;
    if (flash.IsSamsung)
        return 1;
    if (flash.IsIntel || flash.IsMicron)
        return 2;
    if (flash.IsHynixSt)
        return 3;
    return 4;
}

StatisticsAddition CollectStatistics(int method, int makerClass, uint32_t blocks, uint32_t pagesPerBlock,
                                     uint32_t usablePages, std::span<const uint8_t> map, const PageListArray& list)
{
    StatisticsAddition add;
    add.Method = method;
    add.MakerClass = makerClass;
    // Every page position of the block is summed (eight at a time); the list then picks
    // the positions that count.
    const uint32_t pages = std::min<uint32_t>(pagesPerBlock, kPageListEntries);
    // Positions that do not fill a group of eight go through addScalar: 100 pages give 12 words
    // and leave 96 to 99.
    const uint32_t words = pages / 8;
    std::array<uint64_t, kPageListEntries> sum{};
    std::array<uint32_t, kPageListEntries> unreadable{};
    std::array<uint64_t, kPageListEntries / 8> sumLanes{}, unreadableLanes{};
    // Moves the byte-wide lanes into the wide totals and clears them, so an extra call adds
    // nothing twice.
    auto flush = [&] {
        for (uint32_t w = 0; w < words; ++w) {
            for (uint32_t i = 0; i < 8; ++i) {
                sum[8 * w + i] += sumLanes[w] >> (8 * i) & 0xFF;
                unreadable[8 * w + i] += static_cast<uint32_t>(unreadableLanes[w] >> (8 * i) & 0xFF);
            }
            sumLanes[w] = unreadableLanes[w] = 0;
        }
    };
    auto addScalar = [&](uint8_t entry, uint32_t p) {
        const uint8_t v = entry & 0x0F;
        unreadable[p] += v == kUnreadable ? 1 : 0;
        sum[p] += v == kUnreadable || v == kNotCounted ? 0 : v;
    };
    uint32_t sinceFlush = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const std::size_t at = std::size_t{b} * pagesPerBlock;
        // A row cut off by the end of the map ends the scan; the replay in MergeStatistics stops
        // at the same block.
        if (at + pagesPerBlock > map.size())
            break;
        const uint8_t* row = map.data() + at;
        for (uint32_t w = 0; w < words; ++w) {
            const uint64_t n = lanes::Nibbles(lanes::Load(row + 8 * w));
            // 13 and 15 are the nibbles that become 15 with bit 1 set.
            const uint64_t left = lanes::NibbleIs15(n | lanes::kOnes * 2);
            // Multiplying by 0xFF widens the 1 in a marked lane to a full-byte mask, so nibbles 3,
            // 13, 15, 2 add 3, 0, 0, 2.
            sumLanes[w] += n & ~(left * 0xFF);
            unreadableLanes[w] += lanes::NibbleIs15(n);
        }
        for (uint32_t p = words * 8; p < pages; ++p)
            addScalar(row[p], p);
        // A lane adds at most 14 per block: 18 blocks stay below 256.
        if (++sinceFlush == 18) {
            flush();
            sinceFlush = 0;
        }
    }
    // Takes in the blocks after the last full group of 18; of 40 blocks these are the final 4.
    flush();
    for (uint8_t p : JudgedPages(pagesPerBlock, usablePages, list)) {
        add.Sum[p] += sum[p];
        add.Unreadable[p] += unreadable[p];
    }
    return add;
}

void MergeStatistics(SortingStatistics& tables, const StatisticsAddition& addition, uint32_t blocks,
                     uint32_t pagesPerBlock, uint32_t usablePages, std::span<const uint8_t> map,
                     const PageListArray& list)
{
    // Both values index the tables, so one outside its dimension drops the whole addition.
    if (addition.Method < 0 || addition.Method >= static_cast<int>(SortingStatistics::kMethods) ||
        addition.MakerClass < 0 || addition.MakerClass >= static_cast<int>(SortingStatistics::kMakerClasses))
        return;
    const auto m = static_cast<std::size_t>(addition.Method);
    const auto mc = static_cast<std::size_t>(addition.MakerClass);
    const std::vector<uint8_t> pages = JudgedPages(pagesPerBlock, usablePages, list);
    // A page listed twice already has its doubled sum in the addition; the flags make the merge
    // take it once.
    std::array<bool, kPageListEntries> listed{};
    for (uint8_t p : pages)
        listed[p] = true;
    for (std::size_t p = 0; p < SortingStatistics::kPages; ++p) {
        if (!listed[p])
            continue;
        tables.Unreadable[mc * SortingStatistics::kPages + p] += addition.Unreadable[p];
        const std::size_t index = SortingStatistics::SumIndex(m, mc, p);
        uint32_t& sum = tables.ErrorSum[index];
        // Entries are never negative, so a total within the limit means no step on the way passed
        // it, and one addition equals the page-by-page result. The 64-bit sum keeps the comparison
        // itself from overflowing.
        if (uint64_t{sum} + addition.Sum[p] <= kSumLimit) {
            sum += static_cast<uint32_t>(addition.Sum[p]);
            continue;
        }
        // The sum wraps on the way: add page by page, in the order the map holds them.
        for (uint32_t b = 0; b < blocks; ++b) {
            const std::size_t at = std::size_t{b} * pagesPerBlock;
            if (at + pagesPerBlock > map.size())
                break;
            for (uint8_t judged : pages) {
                if (judged != p)
                    continue;
                const uint8_t v = map[at + p] & 0x0F;
                if (v == kUnreadable || v == kNotCounted)
                    continue;
                sum += v;
                // The excess is lost: 0x0FFFFFFE plus 5 leaves 0 and one more wrap, and later
                // entries count up from there.
                if (sum > kSumLimit) {
                    sum = 0;
                    ++tables.ErrorSumWraps[index];
                }
            }
        }
    }
}

void UpdateSortingStatistics(SortingRun& run, uint32_t blocks, std::span<const uint8_t> map, const PageListArray& list)
{
    const std::shared_ptr<SharedSortingStatistics>& shared = run.Drive.Context().Statistics;
    if (!shared)
        return;
    const uint32_t pages = run.Drive.Flash.PagesPerBlock;
    const uint32_t u = UsablePagesPerBlock(pages, run.Sorting.HalfPageMode);
    const StatisticsAddition add =
        CollectStatistics(run.Settings.SortingMethodIndex, StatisticsMakerClass(run.Drive.Flash), blocks, pages, u,
                          map, list);
    // The callback holds the map and list by reference and may read them again, so they must stay
    // unchanged until it has run.
    shared->Update([&](SortingStatistics& tables) { MergeStatistics(tables, add, blocks, pages, u, map, list); });
}

} // namespace velmira
