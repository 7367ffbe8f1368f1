#include "sorting/sorting_statistics.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "sorting/page_mode.h"

namespace velmira {

namespace {

constexpr uint32_t kSumLimit = 0x0FFFFFFF;
constexpr uint8_t kUnreadable = 15;
constexpr uint8_t kNotCounted = 13;

// The page numbers of the first `usablePages` list entries that lie inside a block.
std::vector<uint8_t> JudgedPages(uint32_t pagesPerBlock, uint32_t usablePages, const PageListArray& list)
{
    std::vector<uint8_t> pages;
    for (uint32_t i = 0; i < usablePages && i < list.size(); ++i)
        if (list[i] < pagesPerBlock && list[i] < kPageListEntries)
            pages.push_back(list[i]);
    return pages;
}

} // namespace

int StatisticsMakerClass(const FlashParams& flash)
{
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
    const std::vector<uint8_t> pages = JudgedPages(pagesPerBlock, usablePages, list);
    const std::size_t n = pages.size();
    std::array<uint32_t, kPageListEntries> sum{};  // by position in `pages`
    for (uint32_t b = 0; b < blocks; ++b) {
        const std::size_t at = std::size_t{b} * pagesPerBlock;
        if (at + pagesPerBlock > map.size())
            break;
        const uint8_t* row = map.data() + at;
        for (std::size_t i = 0; i < n; ++i) {
            const uint8_t v = row[pages[i]] & 0x0F;
            add.Unreadable[pages[i]] += v == kUnreadable ? 1 : 0;
            sum[i] += v == kUnreadable || v == kNotCounted ? 0 : v;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        add.Sum[pages[i]] += sum[i];
    return add;
}

void MergeStatistics(SortingStatistics& tables, const StatisticsAddition& addition, uint32_t blocks,
                     uint32_t pagesPerBlock, uint32_t usablePages, std::span<const uint8_t> map,
                     const PageListArray& list)
{
    if (addition.Method < 0 || addition.Method >= static_cast<int>(SortingStatistics::kMethods) ||
        addition.MakerClass < 0 || addition.MakerClass >= static_cast<int>(SortingStatistics::kMakerClasses))
        return;
    const auto m = static_cast<std::size_t>(addition.Method);
    const auto mc = static_cast<std::size_t>(addition.MakerClass);
    const std::vector<uint8_t> pages = JudgedPages(pagesPerBlock, usablePages, list);
    std::array<bool, kPageListEntries> listed{};
    for (uint8_t p : pages)
        listed[p] = true;
    for (std::size_t p = 0; p < SortingStatistics::kPages; ++p) {
        if (!listed[p])
            continue;
        tables.Unreadable[mc * SortingStatistics::kPages + p] += addition.Unreadable[p];
        const std::size_t index = SortingStatistics::SumIndex(m, mc, p);
        uint32_t& sum = tables.ErrorSum[index];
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
    shared->Update([&](SortingStatistics& tables) { MergeStatistics(tables, add, blocks, pages, u, map, list); });
}

} // namespace velmira
