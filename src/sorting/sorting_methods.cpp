/*
 * Looks up a sorting method's parameters in a fixed table and adds up the blocks of the chip
 * enables. The table starts at method 1 while the name list is indexed by the method number
 * itself, so only the row lookup subtracts one.
 */
#include "sorting/sorting_methods.h"

#include <array>

#include "config/setting_names.h"

namespace velmira {

namespace {

struct MethodRow {
    int pageStep, loops, logDigit;
};

// Methods 1..13 in order.
constexpr std::array<MethodRow, 13> kMethods{{
    {16, 1, 0}, {16, 2, 0}, {8, 1, 1}, {8, 2, 1}, {4, 1, 1}, {4, 2, 1}, {2, 1, 1},
    {2, 2, 1},  {1, 1, 1},  {1, 2, 1}, {1, 4, 1}, {1, 8, 1}, {1, 1, 1},
}};

} // namespace

std::optional<SortingMethod> FindSortingMethod(int methodIndex)
{
    if (methodIndex < 1 || methodIndex > static_cast<int>(kMethods.size()))
        return std::nullopt;
    // Method 5 reads row 4, which is step 4 with one loop.
    const MethodRow& row = kMethods[static_cast<std::size_t>(methodIndex - 1)];
    return SortingMethod{kSortingMethodNames[static_cast<std::size_t>(methodIndex)], row.pageStep, row.loops,
                         row.logDigit};
}

uint32_t TotalSortingBlocks(const FlashParams& flash)
{
    uint32_t total = 0;
    for (uint16_t blocks : flash.BlocksPerCE)
        total += blocks;
    return total;
}

} // namespace velmira
