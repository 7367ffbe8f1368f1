#pragma once
// Which pages of every block are bad (error count above the ECC level), read from the
// page error map in one pass, so that the page sets of the page-mode choice and the
// conversion are judged on bit masks instead of walking the map again for each set.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sorting/sorting_state.h"

namespace velmira {

// A set of page positions 0..127.
struct PageMask {
    std::array<uint64_t, 2> Bits{};

    static PageMask All() { return PageMask{{~uint64_t{0}, ~uint64_t{0}}}; }
    void Set(uint32_t page) { Bits[page / 64 & 1] |= uint64_t{1} << (page % 64); }
    bool Has(uint32_t page) const { return (Bits[page / 64 & 1] >> (page % 64) & 1) != 0; }
    bool Meets(const PageMask& other) const
    {
        return ((Bits[0] & other.Bits[0]) | (Bits[1] & other.Bits[1])) != 0;
    }
    // The positions below `pages`.
    PageMask Below(uint32_t pages) const;
    // The first `count` pages of a page list.
    static PageMask OfList(const PageListArray& list, uint32_t count);
};

class PageBadness {
public:
    // `map`: blocks x pagesPerBlock entries, block-major (shorter: the missing entries
    // count 0); pages above 128 are not looked at.
    PageBadness(std::span<const uint8_t> map, uint32_t blocks, uint32_t pagesPerBlock, int ecc);

    // Blocks none of whose pages in `set` is bad.
    uint32_t GoodBlocksFor(const PageMask& set) const;
    const PageMask& BadPages(uint32_t block) const { return bad_[block]; }

    uint32_t Blocks = 0;
    // Blocks in which page p is bad.
    std::array<uint32_t, kPageListEntries> BadCount{};

private:
    std::vector<PageMask> bad_;
};

} // namespace velmira
