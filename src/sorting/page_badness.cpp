/*
 * Turns the byte map of error counts into one bad-page mask per block and a count of bad blocks
 * per page position. The constructor does all the reading; GoodBlocksFor then only intersects
 * masks. Full rows go eight entries at a time through byte lanes, while the pages left over and a
 * cut-off row are taken one by one.
 */
#include "sorting/page_badness.h"

#include <algorithm>

#include "sorting/byte_lanes.h"

namespace velmira {

PageMask PageMask::Below(uint32_t pages) const
{
    PageMask m = *this;
    if (pages < 64) {
        // Shifting a 64-bit value by 64 is undefined, hence the case for 0; 10 pages shift by 54
        // and leave 0x3FF.
        m.Bits[0] &= pages == 0 ? 0 : (~uint64_t{0} >> (64 - pages));
        m.Bits[1] = 0;
    } else if (pages < 128) {
        m.Bits[1] &= pages == 64 ? 0 : (~uint64_t{0} >> (128 - pages));
    }
    return m;
}

PageMask PageMask::OfList(const PageListArray& list, uint32_t count)
{
    PageMask m;
    // Entries past the last position are dropped, as Set would fold them onto a lower page: 130
    // would become 2.
    for (uint32_t i = 0; i < count && i < list.size(); ++i)
        if (list[i] < kPageListEntries)
            m.Set(list[i]);
    return m;
}

PageBadness::PageBadness(std::span<const uint8_t> map, uint32_t blocks, uint32_t pagesPerBlock, int ecc)
    : Blocks(blocks), bad_(blocks)
{
    const uint32_t pages = std::min<uint32_t>(pagesPerBlock, kPageListEntries);
    const uint32_t words = pages / 8;
    const auto limit = static_cast<uint8_t>(std::clamp(ecc, 0, 255));
    // Per word position, eight byte-lane counters of bad pages, added into BadCount
    // before they can overflow.
    std::array<uint64_t, kPageListEntries / 8> laneCount{};
    auto flush = [&] {
        for (uint32_t w = 0; w < words; ++w) {
            for (uint32_t i = 0; i < 8; ++i)
                BadCount[8 * w + i] += static_cast<uint32_t>(laneCount[w] >> (8 * i) & 0xFF);
            laneCount[w] = 0;
        }
    };
    uint32_t sinceFlush = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const std::size_t at = static_cast<std::size_t>(b) * pagesPerBlock;
        PageMask& mask = bad_[b];
        if (at + pages > map.size()) {
            // A map shorter than the flash: the missing entries count 0.
            for (uint32_t p = 0; p < pages && at + p < map.size(); ++p)
                if (map[at + p] > limit) {
                    mask.Set(p);
                    ++BadCount[p];
                }
            continue;
        }
        const uint8_t* row = map.data() + at;
        for (uint32_t w = 0; w < words; ++w) {
            const uint64_t above = lanes::Above(lanes::Load(row + 8 * w), limit);
            // Word w = 9 holds pages 72 to 79 and lands in Bits[1], shifted by 8.
            mask.Bits[w / 8] |= uint64_t{lanes::Pack(above)} << (8 * (w % 8));
            laneCount[w] += above;
        }
        for (uint32_t p = words * 8; p < pages; ++p)
            if (row[p] > limit) {
                mask.Set(p);
                ++BadCount[p];
            }
        // A lane grows by at most 1 a block, so 255 blocks just fit in a byte.
        if (++sinceFlush == 255) {
            flush();
            sinceFlush = 0;
        }
    }
    flush();
}

uint32_t PageBadness::GoodBlocksFor(const PageMask& set) const
{
    // An empty set meets no mask, so every block counts as good.
    uint32_t good = 0;
    for (const PageMask& mask : bad_)
        good += mask.Meets(set) ? 0 : 1;
    return good;
}

} // namespace velmira
