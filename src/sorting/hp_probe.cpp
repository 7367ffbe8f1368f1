/*
 * Supplies the arithmetic behind the page-by-page selection: block spacing, probe data and the
 * comparison of page masks. FillProbePage and ProbeDifferences both rely on ProbeWord, so data
 * read back must be checked with the same k and p it was written with.
 */
#include "sorting/hp_probe.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace velmira {

uint32_t SampleStep(uint32_t firstCeBlocks)
{
    static constexpr std::array<uint32_t, 8> kSteps = {131, 291, 581, 873, 1129, 1401, 1897, 2457};
    // 4096 blocks give 512, hence step 581; an eighth of 2457 or more falls through to 4369.
    const uint32_t eighth = firstCeBlocks / 8;
    for (const uint32_t step : kSteps)
        if (step > eighth)
            return step;
    return 4369;
}

void FillProbePage(uint32_t k, uint32_t p, std::span<uint8_t, kProbeBytes> out)
{
    for (uint32_t i = 0; i < kProbeWords; ++i)
        Put16(out.data() + 2 * i, ProbeWord(k, p, i));
}

uint32_t ProbeDifferences(std::span<const uint8_t, kProbeBytes> data, uint32_t k, uint32_t p, bool erased)
{
    uint32_t differing = 0;
    for (uint32_t i = 0; i < kProbeWords; ++i) {
        const uint16_t expected = erased ? 0xFFFF : ProbeWord(k, p, i);
        // A word counts once however many of its bits differ.
        if (Get16(data.data() + 2 * i) != expected)
            ++differing;
    }
    return differing;
}

HalfPageMatch MatchHalfPageMask(std::string_view mask, uint32_t pages)
{
    HalfPageMatch match;
    const uint32_t n = std::min<uint32_t>({pages, static_cast<uint32_t>(mask.size()), kHalfPageMaskPages});
    for (int l = 0; l < kHalfPageLayoutCount; ++l) {
        const std::string_view layout = HalfPageMask(l);
        for (uint32_t i = 0; i < n; ++i)
            if (mask[i] == layout[i])
                ++match.Matches[l];
        // The strict comparison keeps the earlier layout on a tie.
        if (match.Matches[l] > match.Matches[match.Best])
            match.Best = l;
    }
    // Integer division sets the limit: of 128 pages, 116 matches give 90 and fail, 117 give 91 and
    // pass. Positions missing from a short mask count as mismatches.
    match.Snapped = pages != 0 && match.Matches[match.Best] * 100 / pages > 90;
    return match;
}

std::string CompareWithLayout(std::string_view mask, int layout, uint32_t pages)
{
    const std::string_view known = HalfPageMask(layout);
    const std::size_t n = std::min<std::size_t>({pages, mask.size(), known.size()});
    std::string out(n, '.');
    for (std::size_t i = 0; i < n; ++i)
        if (mask[i] != known[i])
            out[i] = 'Z';
    return out;
}

} // namespace velmira
