#include "sorting/page_badness.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velmira {

namespace {

// The low bits of eight 0/1 bytes packed into one byte, byte i -> bit i.
inline uint64_t PackEight(const uint8_t* flags)
{
    uint64_t x;
    std::memcpy(&x, flags, sizeof x);
    if constexpr (std::endian::native != std::endian::little)
        x = __builtin_bswap64(x);
    return (x * 0x0102040810204080ull) >> 56;
}

} // namespace

PageMask PageMask::Below(uint32_t pages) const
{
    PageMask m = *this;
    if (pages < 64) {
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
    for (uint32_t i = 0; i < count && i < list.size(); ++i)
        if (list[i] < kPageListEntries)
            m.Set(list[i]);
    return m;
}

PageBadness::PageBadness(std::span<const uint8_t> map, uint32_t blocks, uint32_t pagesPerBlock, int ecc)
    : Blocks(blocks), bad_(blocks)
{
    const uint32_t pages = std::min<uint32_t>(pagesPerBlock, kPageListEntries);
    const uint8_t limit = static_cast<uint8_t>(std::clamp(ecc, 0, 255));
    alignas(16) std::array<uint8_t, kPageListEntries> flags{};
    std::array<uint16_t, kPageListEntries> runCount{};  // flushed into BadCount before it can wrap
    uint32_t sinceFlush = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const std::size_t at = static_cast<std::size_t>(b) * pagesPerBlock;
        if (at + pages <= map.size()) {
            const uint8_t* entries = map.data() + at;
            for (uint32_t p = 0; p < pages; ++p)
                flags[p] = entries[p] > limit ? 1 : 0;
        } else {
            for (uint32_t p = 0; p < pages; ++p)
                flags[p] = at + p < map.size() && map[at + p] > limit ? 1 : 0;
        }
        for (uint32_t p = 0; p < pages; ++p)
            runCount[p] = static_cast<uint16_t>(runCount[p] + flags[p]);
        PageMask& mask = bad_[b];
        for (uint32_t p = 0; p + 8 <= pages; p += 8)
            mask.Bits[p / 64] |= PackEight(&flags[p]) << (p % 64);
        if (++sinceFlush == 0xFFFF || b + 1 == blocks) {
            for (uint32_t p = 0; p < pages; ++p) {
                BadCount[p] += runCount[p];
                runCount[p] = 0;
            }
            sinceFlush = 0;
        }
    }
}

uint32_t PageBadness::GoodBlocksFor(const PageMask& set) const
{
    uint32_t good = 0;
    for (const PageMask& mask : bad_)
        good += mask.Meets(set) ? 0 : 1;
    return good;
}

} // namespace velmira
