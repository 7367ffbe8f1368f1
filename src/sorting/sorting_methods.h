#pragma once
// The sorting methods by SortingMethodIndex and the flash size the sorting counts.

#include <cstdint>
#include <optional>

#include "drive/flash_params.h"

namespace velmira {

// One row of the sorting methods: every `PageStep`-th page of a block is tested
// (which ones: SelectTestPages), the patterns are repeated `Loops` times, and
// `LogDigit` is the first number of the "Sorting Method" log line.
struct SortingMethod {
    const char* Name;
    int PageStep;
    int Loops;
    int LogDigit;
};

// Methods 1..13 ("0A-Ultra Faster Test(081)" .. "11-Brenmoor Method", the names of
// config/setting_names.h); none for 0 and for numbers outside 1..13.
std::optional<SortingMethod> FindSortingMethod(int methodIndex);

// Sum of the blocks of the eight chip-enable slots.
uint32_t TotalSortingBlocks(const FlashParams& flash);

} // namespace velmira
