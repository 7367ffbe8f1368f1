// The fixed pieces of the half-page re-sorts: the known layouts, the mask match with
// its 90 % snap, the sample step and the probe words.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sorting/hp_probe.h"
#include "sorting/page_sets.h"

namespace velmira {
namespace {

std::string MaskOf(const std::vector<uint8_t>& pages, uint32_t size = 128)
{
    std::string mask(size, 'X');
    for (uint8_t p : pages)
        mask[p] = '.';
    return mask;
}

TEST(HalfPageMask, KnownLayoutsAreThePageModesSets)
{
    EXPECT_EQ(HalfPageMask(0), MaskOf(EvenPageSet(128)));
    EXPECT_EQ(HalfPageMask(1), MaskOf(OddPageSet(128)));
    EXPECT_EQ(HalfPageMask(2), MaskOf(SlcPageSet(128)));
    EXPECT_EQ(HalfPageMask(3), MaskOf(ImPageSet(128)));
}

// A copy of layout `layout` with the first `flips` positions of `at` turned over.
std::string Flipped(int layout, std::initializer_list<int> at)
{
    std::string mask(HalfPageMask(layout));
    for (int i : at)
        mask[i] = mask[i] == '.' ? 'X' : '.';
    return mask;
}

TEST(HalfPageMask, MatchSnapsAboveNinetyPercent)
{
    struct Case {
        const char* what;
        std::string mask;
        uint32_t pages;
        int best;
        uint32_t matches;
        bool snapped;
    };
    // 11 flips: 117 of 128 = 91 %; 12 flips: 116 = 90 %, not above.
    const std::string odd11 = Flipped(1, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20});
    const std::string odd12 = Flipped(1, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22});
    const std::string all(128, '.');
    const Case cases[] = {
        {"exact even", std::string(HalfPageMask(0)), 128, 0, 128, true},
        {"exact IM", std::string(HalfPageMask(3)), 128, 3, 128, true},
        {"odd in 117 of 128", odd11, 128, 1, 117, true},
        {"odd in 116 of 128", odd12, 128, 1, 116, false},
        {"every page: a tie of all four at 64, the first wins", all, 128, 0, 64, false},
        // SLC and IM differ only at 2..5 and 122..127; one page off SLC at 124 matches SLC better.
        {"SLC with one more page", Flipped(2, {124}), 128, 2, 127, true},
        // 64-page blocks compare the first 64 positions.
        {"64-page even", std::string(HalfPageMask(0)).substr(0, 64), 64, 0, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HalfPageMatch m = MatchHalfPageMask(c.mask, c.pages);
        EXPECT_EQ(m.Best, c.best);
        EXPECT_EQ(m.Matches[m.Best], c.matches);
        EXPECT_EQ(m.Snapped, c.snapped);
    }
}

TEST(HalfPageMask, ComparisonMarksTheDifferences)
{
    EXPECT_EQ(CompareWithLayout(Flipped(0, {1, 3}), 0, 8), ".Z.Z....");
}

TEST(HalfPageSample, StepByTheFirstChipEnable)
{
    const std::array<std::pair<uint32_t, uint32_t>, 9> cases = {{
        {1000, 131},   // 125
        {1047, 131},   // 130
        {1048, 291},   // 131 is not above 131
        {4096, 581},   // 512
        {8192, 1129},  // 1024
        {16384, 2457}, // 2048
        {19655, 2457}, // 2456
        {19656, 4369}, // 2457
        {32768, 4369}, // 4096
    }};
    for (const auto& [blocks, step] : cases)
        EXPECT_EQ(SampleStep(blocks), step) << blocks << " blocks";
}

TEST(HalfPageProbe, WordsAndDifferences)
{
    std::array<uint8_t, kProbeBytes> page{};
    FillProbePage(3, 5, page);
    // (256 x 3 + 5 + 257 i) mod 65536, little-endian.
    EXPECT_EQ(page[0], 0x05);
    EXPECT_EQ(page[1], 0x03);
    EXPECT_EQ(page[2], (773 + 257) & 0xFF);
    EXPECT_EQ(page[3], (773 + 257) >> 8);
    EXPECT_EQ(ProbeWord(3, 5, 1023), static_cast<uint16_t>(773 + 257 * 1023));
    EXPECT_EQ(ProbeDifferences(page, 3, 5, false), 0u);
    EXPECT_EQ(ProbeDifferences(page, 3, 6, false), kProbeWords);  // the pattern of another test
    page[100] ^= 1;
    page[101] ^= 0x80;  // one word
    page[2000] = 0;
    EXPECT_EQ(ProbeDifferences(page, 3, 5, false), 2u);

    std::array<uint8_t, kProbeBytes> erased;
    erased.fill(0xFF);
    EXPECT_EQ(ProbeDifferences(erased, 0, 0, true), 0u);
    erased[7] = 0xFE;
    EXPECT_EQ(ProbeDifferences(erased, 0, 0, true), 1u);
}

} // namespace
} // namespace velmira
