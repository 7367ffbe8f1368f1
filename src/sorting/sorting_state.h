#pragma once
// What the sorting learns about the pages and blocks of the flash and hands to the
// format: the page mode, the page list, the per-page error map and the best blocks.

#include <array>
#include <cstddef>
#include <cstdint>

#include "drive/block_maps.h"

namespace velmira {

inline constexpr std::size_t kPageListEntries = 128;
inline constexpr std::size_t kBestBlockEntries = 100;

using PageListArray = std::array<uint8_t, kPageListEntries>;

// 0, 1, ..., 127.
inline PageListArray EveryPage()
{
    PageListArray list{};
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i] = static_cast<uint8_t>(i);
    return list;
}

struct SortingState {
    // The page-mode code handed to the firmware: 0 = full pages, 1..15 half, 16..31
    // a quarter, 32 and above an eighth. Set by the page-mode choice or the
    // downgrade presets of the format.
    uint32_t HalfPageMode = 0;
    // The pages every block is judged on and used at; 0..127 at the start.
    PageListArray TestPageList = EveryPage();
    // Worst error count per page seen by the sorting tests.
    std::array<uint8_t, kPageListEntries> PageErrorMap{};
    // Sorting tests run; read by the job after the format.
    uint32_t SortingTestsRun = 0;
    // The best-block reserve of the sorting-stage allocation.
    std::array<std::array<uint16_t, kBestBlockEntries>, 2> BestBlockLists = [] {
        std::array<std::array<uint16_t, kBestBlockEntries>, 2> lists{};
        for (auto& list : lists)
            list.fill(kNoBlock);
        return lists;
    }();
    std::array<uint32_t, kBestBlockEntries> BestBlockValues{};
};

} // namespace velmira
