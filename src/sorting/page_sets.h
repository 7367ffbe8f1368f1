#pragma once
// The fixed page sets of the reduced page modes over a block of up to 128 pages.

#include <cstdint>
#include <vector>

#include "sorting/sorting_state.h"

namespace velmira {

// Pages 0, 2, 4, ... below `pages`.
std::vector<uint8_t> EvenPageSet(uint32_t pages);
// Pages 1, 3, 5, ... below `pages`.
std::vector<uint8_t> OddPageSet(uint32_t pages);
// Pages 0, 1, 2, 3, then every i with (i / 2) odd below min(pages - 2, 124).
std::vector<uint8_t> SlcPageSet(uint32_t pages);
// Pages 0, 1, then every i above 5 with (i / 2) odd below `pages`.
std::vector<uint8_t> ImPageSet(uint32_t pages);

// A page list that begins with `set` (at most 128 entries); the entries after it
// keep the values of `rest`.
PageListArray PageListOf(const std::vector<uint8_t>& set, const PageListArray& rest);

} // namespace velmira
