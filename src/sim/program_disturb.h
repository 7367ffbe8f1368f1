#pragma once
// Program disturbance of MLC blocks: on some flashes only a subset of the pages of a
// block (the layout) can be programmed without harm; programming any other page
// disturbs the cells of the nearest page below it that holds data, when that page is
// one of the layout's and lies at most kDisturbReach pages below. The page-by-page
// selection of the station finds the layout by writing pages and reading them back.
//
// A model names its layout in section [Disturb], key Layout: none (the default), even,
// odd, slc, im (the four known half-page layouts, platform/half_page_layouts.h) or a
// mask of its own, one character per page ('.' usable, 'X' not; pages past the mask
// are usable). A mask of its own should make page 0 usable and leave no gap of more
// than kDisturbReach pages: a page with no written page in reach below it disturbs
// nothing, so the selection finds it usable.
//
// Only data the host wrote (FF 09 and the logical disk) is disturbed; the pages the
// controller's test programs fill keep their error counts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmira::sim {

inline constexpr uint32_t kDisturbReach = 10;
// Words of the disturbed page that change (of every 2 KB).
inline constexpr uint32_t kDisturbedWords = 16;

struct ProgramDisturb {
    std::string layout = "none";
};

// Whether `layout` is a valid value of the Layout key.
bool ValidDisturbLayout(std::string_view layout);

// The usable-page mask of a layout for blocks of `pages` pages ('.' usable, 'X' not),
// or empty for none.
std::string DisturbMask(const ProgramDisturb& disturb, uint32_t pages);

// The page that programming `page` disturbs under `mask`, given which pages of the
// block hold host data; none when `page` is usable or nothing is in reach.
std::optional<uint32_t> DisturbedPage(std::string_view mask, uint32_t page,
                                      const std::function<bool(uint32_t)>& holdsData);

// Changes the bits of kDisturbedWords words of every 2 KB of a page's data, at places
// chosen by `salt` (the cells only lose charge: set bits are cleared).
void DisturbPageData(uint8_t* data, std::size_t bytes, uint64_t salt);

} // namespace velmira::sim
