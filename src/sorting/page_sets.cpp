/*
 * Builds ascending page-number sets by testing each index against a parity or pair rule, and lays
 * such a set over an existing page list. The set builders share one filter that also stops at
 * kPageListEntries.
 */
#include "sorting/page_sets.h"

#include <algorithm>

namespace velmira {

namespace {

template <typename Keep>
std::vector<uint8_t> PagesWhere(uint32_t below, Keep keep)
{
    std::vector<uint8_t> set;
    for (uint32_t i = 0; i < below && i < kPageListEntries; ++i)
        if (keep(i))
            set.push_back(static_cast<uint8_t>(i));
    return set;
}

} // namespace

std::vector<uint8_t> EvenPageSet(uint32_t pages)
{
    return PagesWhere(pages, [](uint32_t i) { return i % 2 == 0; });
}

std::vector<uint8_t> OddPageSet(uint32_t pages)
{
    return PagesWhere(pages, [](uint32_t i) { return i % 2 == 1; });
}

std::vector<uint8_t> SlcPageSet(uint32_t pages)
{
    // Below 2 pages the subtraction would wrap, so the bound becomes 0. With 128 pages it is
    // min(126, 124) = 124.
    const uint32_t below = std::min<uint32_t>(pages >= 2 ? pages - 2 : 0, 124);
    std::vector<uint8_t> set = PagesWhere(std::min<uint32_t>(pages, 4), [](uint32_t) { return true; });
    for (uint32_t i = 4; i < below; ++i)
        if ((i / 2) % 2 == 1)
            set.push_back(static_cast<uint8_t>(i));
    return set;
}

std::vector<uint8_t> ImPageSet(uint32_t pages)
{
    // Of pages 0 to 11 this keeps 0, 1, 6, 7, 10 and 11.
    return PagesWhere(pages, [](uint32_t i) { return i < 2 || (i > 5 && (i / 2) % 2 == 1); });
}

PageListArray PageListOf(const std::vector<uint8_t>& set, const PageListArray& rest)
{
    PageListArray list = rest;
    std::copy_n(set.begin(), std::min(set.size(), list.size()), list.begin());
    return list;
}

} // namespace velmira
