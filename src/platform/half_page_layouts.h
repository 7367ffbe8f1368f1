#pragma once
// The four known half-page layouts of MLC blocks as usable-page masks, shared by the
// station (the page-by-page selection snaps a measured mask to the nearest of them)
// and the simulator (whose models program-disturb in one of these layouts). One
// character per page of a 128-page block: '.' usable, 'X' not; a 64-page block uses
// the first 64 positions.
//   0 even pages 0, 2, 4, ...
//   1 odd pages 1, 3, 5, ...
//   2 the SLC set 0, 1, 2, 3, then every i with (i / 2) odd below 124
//   3 the IM set 0, 1, then every i above 5 with (i / 2) odd

#include <array>
#include <cstddef>
#include <string_view>

namespace velmira {

inline constexpr std::size_t kHalfPageMaskPages = 128;
inline constexpr int kHalfPageLayoutCount = 4;

namespace half_page_layouts_detail {

constexpr bool Usable(int layout, int i)
{
    switch (layout) {
    case 0: return i % 2 == 0;
    case 1: return i % 2 == 1;
    case 2: return i < 4 || (i < 124 && (i / 2) % 2 == 1);
    default: return i < 2 || (i > 5 && (i / 2) % 2 == 1);
    }
}

using MaskText = std::array<char, kHalfPageMaskPages + 1>;

constexpr std::array<MaskText, kHalfPageLayoutCount> BuildMasks()
{
    std::array<MaskText, kHalfPageLayoutCount> masks{};
    for (int l = 0; l < kHalfPageLayoutCount; ++l) {
        for (int i = 0; i < static_cast<int>(kHalfPageMaskPages); ++i)
            masks[l][i] = Usable(l, i) ? '.' : 'X';
        masks[l][kHalfPageMaskPages] = '\0';
    }
    return masks;
}

inline constexpr std::array<MaskText, kHalfPageLayoutCount> kMasks = BuildMasks();

} // namespace half_page_layouts_detail

// The mask of layout 0..3 (128 characters).
constexpr std::string_view HalfPageMask(int layout)
{
    return std::string_view(half_page_layouts_detail::kMasks[layout].data(), kHalfPageMaskPages);
}

} // namespace velmira
