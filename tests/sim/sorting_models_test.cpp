// What makes sorting mean something on the simulated flash: the weak pages of each kind
// leave one page set of the reduced page modes whole, test patterns bring out different
// counts, and the shipped models keep the promise of their grade (normal grade: every
// page holds its data; downgrade grade: weak pages lose it).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sim/nand_array.h"
#include "sim/nand_geometry.h"
#include "sim/sim_model_file.h"

namespace velmira::sim {
namespace {

const ChipId kMlcChip{0xEC, 0xD3, 0x14, 0x25, 0x64};  // 4096 blocks of 128 x 2 KB pages

// Seeds 1 and 2 give patterns that differ in every byte, since the seed shifts them all by 31:
// they begin 31, 38, 45 and 62, 69, 76. Arithmetic wraps at 256 through the cast.
std::array<uint8_t, kPatternBytes> Pattern(uint8_t seed)
{
    std::array<uint8_t, kPatternBytes> p{};
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    return p;
}

// The range excludes its upper end. Pages(1, 128, 2) gives 1, 3 and so on up to 127, the odd pages
// of a block.
std::set<uint32_t> Pages(uint32_t from, uint32_t to, uint32_t stride = 1)
{
    std::set<uint32_t> s;
    for (uint32_t p = from; p < to; p += stride)
        s.insert(p);
    return s;
}

TEST(SortingModels, EachKindOfWeakPagesLeavesItsPageSetWhole)
{
    // Both sets hold 64 of the 128 pages and are built from the pairs 4k + 2 and 4k + 3. They
    // differ at the ends: the first has pages 2 and 3 and stops at 123, while the second leaves
    // those out and goes on to 126 and 127.
    std::set<uint32_t> slc = Pages(0, 4), im = {0, 1};
    for (uint32_t k = 1; k <= 30; ++k)
        slc.insert({4 * k + 2, 4 * k + 3});
    for (uint32_t k = 1; k <= 31; ++k)
        im.insert({4 * k + 2, 4 * k + 3});
    struct Case {
        WeakPages kind;
        std::set<uint32_t> good;
    };
    const Case cases[] = {
        {WeakPages::Odd, Pages(0, 128, 2)},     {WeakPages::Even, Pages(1, 128, 2)},
        {WeakPages::Upper, slc},                {WeakPages::OutsideIm, im},
        {WeakPages::PastQuarter, Pages(0, 32)}, {WeakPages::PastEighth, Pages(0, 16)},
        {WeakPages::None, Pages(0, 128)},
    };
    const NandGeometry g = *DecodeGeometry(kMlcChip, false, 1);
    for (const Case& c : cases) {
        ErrorModel e;
        // With spread and wear at zero, the extra errors of weak pages are what remains, so a page
        // counts exactly 0 or 10 and the split between good and weak is sharp.
        e.spread = 0;
        e.wearPer1000 = 0;
        e.weakPages = c.kind;
        e.weakExtra = 10;
        NandArray nand(g, e, FaultModel{}, 7);
        // The array hands out a short number for the pattern, and ProgramPattern takes that number
        // in place of the data. It is asked for again in each round because each round has a new
        // array.
        const uint16_t pattern = nand.InternPattern(Pattern(1));
        std::set<uint32_t> good;
        for (uint32_t p = 0; p < 128; ++p) {
            ASSERT_TRUE(nand.ProgramPattern(5, p, pattern));
            const uint8_t count = nand.ErrorCount(5, p);
            EXPECT_TRUE(count == 0 || count == 10) << p;
            if (count == 0)
                good.insert(p);
        }
        EXPECT_EQ(good, c.good) << static_cast<int>(c.kind);
    }
}

TEST(SortingModels, PatternsBringOutDifferentCountsButEachPatternTheSameAgain)
{
    const NandGeometry g = *DecodeGeometry(kMlcChip, false, 1);
    ErrorModel e;
    e.spread = 0;
    e.wearPer1000 = 0;
    // About 300 of 1000 pages react to a given pattern with one more error. Which pages they are
    // depends on the pattern.
    e.patternPermille = 300;
    NandArray nand(g, e, FaultModel{}, 3);
    const uint16_t a = nand.InternPattern(Pattern(1));
    const uint16_t b = nand.InternPattern(Pattern(2));
    auto counts = [&](uint16_t pattern) {
        std::vector<uint8_t> v;
        for (uint32_t block = 10; block < 14; ++block) {
            // The blocks are written again on each call, so they have to be erased first. That
            // adds wear, which would raise the later counts if wearPer1000 were not zero.
            nand.Erase(block);
            for (uint32_t p = 0; p < 128; ++p) {
                nand.ProgramPattern(block, p, pattern);
                v.push_back(nand.ErrorCount(block, p));
            }
        }
        return v;
    };
    const auto first = counts(a);
    EXPECT_EQ(counts(a), first) << "a pattern meets the same marginal pages every time";
    EXPECT_NE(counts(b), first);
    std::size_t ones = 0;
    for (uint8_t c : first) {
        EXPECT_LE(c, 1);
        ones += c;
    }
    // The four blocks give 512 counts, of which 30 percent is about 154. The limits of 102 and 204
    // leave room for chance but still catch a rate that is ignored or doubled.
    EXPECT_GT(ones, first.size() / 5);
    EXPECT_LT(ones, first.size() * 2 / 5);
}

TEST(SortingModels, CountsGrowWithWear)
{
    const NandGeometry g = *DecodeGeometry(kMlcChip, false, 1);
    ErrorModel e;
    e.spread = 0;
    e.wearPer1000 = 2000;  // two more errors per 1000 erases
    NandArray nand(g, e, FaultModel{}, 3);
    const uint16_t pattern = nand.InternPattern(Pattern(1));
    nand.Erase(8);
    nand.ProgramPattern(8, 0, pattern);
    const uint8_t fresh = nand.ErrorCount(8, 0);
    // The page has been erased once when the fresh count is taken and 1001 times at the second
    // count. A rate of 2000 per 1000 erases then means at least two more errors.
    for (int i = 0; i < 1000; ++i)
        nand.Erase(8);
    nand.ProgramPattern(8, 0, pattern);
    EXPECT_GE(nand.ErrorCount(8, 0), fresh + 2);
}

// Writes and reads back every page of the first blocks; counts the blocks where a
// page's data came back damaged.
std::size_t DamagedBlocks(const SimDiskModel& model, uint32_t blocks)
{
    // The decoded geometry is used without a check, so the caller must have made sure that the
    // chip ID decodes.
    const NandGeometry g = *DecodeGeometry(model.chipId, model.newId, model.ceCount);
    NandArray nand(g, model.errors, model.faults, model.seed);
    const uint32_t sectors = g.SectorsPerPage();
    std::vector<uint8_t> data(sectors * 512), back(sectors * 512);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    std::size_t damaged = 0;
    // Counting starts at block 1 and includes the last number, so a value of 48 covers blocks 1 to
    // 48. Factory-bad blocks are passed over without a replacement, which lowers the highest
    // possible result.
    for (uint32_t b = 1; b <= blocks; ++b) {
        if (nand.IsFactoryBad(b))
            continue;
        nand.Erase(b);
        bool lost = false;
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p) {
            nand.Program(b, p, 0, sectors, data.data(), nullptr);
            nand.Read(b, p, 0, sectors, back.data(), nullptr);
            // One damaged page is enough to count the block, and it counts once however many pages
            // are lost. The remaining pages are still written.
            lost = lost || back != data;
        }
        damaged += lost ? 1 : 0;
    }
    return damaged;
}

TEST(SortingModels, ShippedMlcModelsKeepThePromiseOfTheirGrade)
{
    const std::filesystem::path sim = std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/sim";
    int normal = 0, downgrade = 0;
    for (const auto& folder : {sim, sim / "downgrade"}) {
        for (const auto& file : ModelFilesIn(folder)) {
            std::string error;
            const auto model = LoadModelFile(file, &error);
            ASSERT_TRUE(model) << error;
            const auto g = DecodeGeometry(model->chipId, model->newId, model->ceCount);
            // Models that do not decode, are not MLC or have more than 32768 blocks take no part
            // and are not counted in the totals below.
            if (!g || !g->mlc || g->TotalBlocks() > 0x8000)
                continue;
            SCOPED_TRACE(file.filename().string());
            const std::size_t damaged = DamagedBlocks(*model, 48);
            // The grade comes from the model file itself, not from the folder it lies in.
            if (model->grade == FlashGrade::Normal) {
                ++normal;
                EXPECT_EQ(damaged, 0u) << "a normal-grade flash keeps every page's data";
            } else {
                ++downgrade;
                // At least 40 of 48 blocks must lose data, which allows for a few factory-bad
                // blocks that were passed over.
                EXPECT_GE(damaged, 40u) << "a downgrade flash loses data on weak pages of nearly every block";
            }
        }
    }
    // The totals make sure that the filter above did not leave out the very models this test is
    // about. Adding or removing a downgrade model of this size means changing the exact count.
    EXPECT_GE(normal, 7);
    EXPECT_EQ(downgrade, 6);
}

} // namespace
} // namespace velmira::sim
