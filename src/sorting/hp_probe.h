#pragma once
// The fixed pieces of the half-page re-sorts and the page-by-page selection: the
// 32-page sample of the half-page re-sort, the step between sample blocks, the data
// words a probe writes and the match of a measured page mask against the known
// half-page layouts. Pure; no device.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/half_page_layouts.h"

namespace velmira {

// The pages the half-page re-sort tests in every block.
inline constexpr std::array<uint8_t, 32> kHpSamplePages = {0,  2,  6,  11, 14, 19, 22,  27,  30,  35,  38,
                                                           43, 46, 51, 54, 59, 62, 67,  70,  75,  78,  83,
                                                           86, 91, 94, 99, 102, 107, 110, 115, 118, 123};

// Blocks between two sample blocks of the page-by-page selection, by the block count
// of the first chip enable: the first of 131, 291, 581, 873, 1129, 1401, 1897, 2457
// above blocks / 8, else 4369.
uint32_t SampleStep(uint32_t firstCeBlocks);

// One probe page: 1024 16-bit words, little-endian.
inline constexpr uint32_t kProbeWords = 1024;
inline constexpr uint32_t kProbeBytes = kProbeWords * 2;
// A page counts as disturbed from this many differing words on.
inline constexpr uint32_t kProbeWordLimit = 4;

// Word i of page k written while page p is under test: (256 k + p + 257 i) mod 65536.
constexpr uint16_t ProbeWord(uint32_t k, uint32_t p, uint32_t i)
{
    return static_cast<uint16_t>(256 * k + p + 257 * i);
}
void FillProbePage(uint32_t k, uint32_t p, std::span<uint8_t, kProbeBytes> out);
// Words of `data` that differ from page k's probe words for page p, or from 0xFFFF
// (an erased page) when `erased`.
uint32_t ProbeDifferences(std::span<const uint8_t, kProbeBytes> data, uint32_t k, uint32_t p, bool erased);

// A measured mask ('.' usable, 'X' not, one character per page) against the four
// known layouts over its first `pages` positions.
struct HalfPageMatch {
    std::array<uint32_t, kHalfPageLayoutCount> Matches{};
    int Best = 0;          // the highest match, the first on a tie
    bool Snapped = false;  // Matches[Best] x 100 / pages above 90: the layout replaces the mask
};
HalfPageMatch MatchHalfPageMask(std::string_view mask, uint32_t pages);
// '.' where `mask` and layout agree, 'Z' where not, over `pages` positions.
std::string CompareWithLayout(std::string_view mask, int layout, uint32_t pages);

} // namespace velmira
