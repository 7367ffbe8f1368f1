// Program disturbance: a page outside the model's layout spoils the data of the
// nearest written layout page below it; layout pages and the test programs' pages
// spoil nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/half_page_layouts.h"
#include "sim/nand_array.h"
#include "sim/nand_geometry.h"
#include "sim/program_disturb.h"
#include "sim/sim_model_file.h"

namespace velmira::sim {
namespace {

class ProgramDisturbTest : public ::testing::Test {
protected:
    // One MLC chip of 128-page blocks of 2 KB pages.
    NandGeometry g = *DecodeGeometry({0xEC, 0xD3, 0x14, 0x25, 0x64}, false, 1);

    // Every test that programs pages gets its array here. The layout becomes a mask with one
    // character for each of the 128 pages, and the mask has to be set before the first program for
    // that program to follow it.
    NandArray Array(const char* layout)
    {
        NandArray nand(g, {}, {}, 3);
        nand.SetDisturbMask(DisturbMask(ProgramDisturb{layout}, g.pagesPerBlock));
        return nand;
    }
    static std::vector<uint8_t> Page(uint8_t seed)
    {
        std::vector<uint8_t> d(2048);
        // The OR keeps bits 0 and 4 set in every byte, so no byte is 0x00. The seed shifts the
        // sequence, which gives each page its own contents.
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = static_cast<uint8_t>(seed + i * 13 + 1) | 0x11;
        return d;
    }
    // Bytes of page `page` of block 4 that differ from `want`.
    static int Differing(NandArray& nand, uint32_t page, const std::vector<uint8_t>& want)
    {
        std::vector<uint8_t> out(2048);
        // The block is fixed at 4, so tests using this helper must program that block. It reads
        // all four sectors and counts differing bytes, not bits.
        nand.Read(4, page, 0, 4, out.data(), nullptr);
        int n = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            n += out[i] != want[i];
        return n;
    }
};

TEST_F(ProgramDisturbTest, MasksOfTheNamedLayoutsAndOfAModelsOwn)
{
    EXPECT_EQ(DisturbMask(ProgramDisturb{"none"}, 128), "");
    EXPECT_EQ(DisturbMask(ProgramDisturb{"odd"}, 128), HalfPageMask(1));
    // The mask is built for 128 pages, and a block of 64 pages takes its first half.
    EXPECT_EQ(DisturbMask(ProgramDisturb{"im"}, 64), HalfPageMask(3).substr(0, 64));
    EXPECT_EQ(DisturbMask(ProgramDisturb{".XX.X"}, 8), ".XX.X...");  // pages past the mask are usable
    EXPECT_TRUE(ValidDisturbLayout("slc"));
    // A layout is valid as a known name or as a mask of '.' and 'X'. An unknown name, a small x
    // and a mask of 129 characters are each refused.
    EXPECT_FALSE(ValidDisturbLayout("upper"));
    EXPECT_FALSE(ValidDisturbLayout(".x."));
    EXPECT_FALSE(ValidDisturbLayout(std::string(129, '.')));
}

TEST_F(ProgramDisturbTest, AnOuterPageSpoilsTheNearestWrittenLayoutPageBelow)
{
    NandArray nand = Array("im");  // 0, 1, 6, 7, 10, 11, ...
    const auto p0 = Page(0), p1 = Page(1), p3 = Page(3), p6 = Page(6), p7 = Page(7);
    ASSERT_TRUE(nand.Program(4, 0, 0, 4, p0.data(), nullptr));
    ASSERT_TRUE(nand.Program(4, 1, 0, 4, p1.data(), nullptr));
    EXPECT_EQ(Differing(nand, 0, p0), 0);
    EXPECT_EQ(Differing(nand, 1, p1), 0);
    // Page 3 is outside: page 1 (page 2 holds nothing) takes the disturbance, page 0 not.
    ASSERT_TRUE(nand.Program(4, 3, 0, 4, p3.data(), nullptr));
    // The test asks for at least four changed bytes and does not fix which ones they are.
    EXPECT_GE(Differing(nand, 1, p1), 4);
    EXPECT_EQ(Differing(nand, 0, p0), 0);
    EXPECT_EQ(Differing(nand, 3, p3), 0);

    // After an erase, layout pages 6 and 7 over written pages 0 and 1 disturb nothing.
    ASSERT_TRUE(nand.Erase(4));
    for (uint32_t p : {0u, 1u, 6u, 7u})
        ASSERT_TRUE(nand.Program(4, p, 0, 4, Page(static_cast<uint8_t>(p)).data(), nullptr));
    // The counts cannot be negative, so a sum of zero means all four pages are intact.
    EXPECT_EQ(Differing(nand, 0, p0) + Differing(nand, 1, p1) + Differing(nand, 6, p6) + Differing(nand, 7, p7), 0);
}

TEST_F(ProgramDisturbTest, ReachAndOuterNeighbours)
{
    const std::string even(HalfPageMask(0));
    // Stands in for an array: the returned function tells whether a page holds data. It keeps its
    // own copy of the list, because an initializer list's elements do not outlive the call.
    auto holds = [](std::initializer_list<uint32_t> pages) {
        return [v = std::vector<uint32_t>(pages)](uint32_t k) {
            return std::find(v.begin(), v.end(), k) != v.end();
        };
    };
    // In the even layout page 11 is an outer page. Of the written pages 0 and 10 below it, the
    // nearer one is hit.
    EXPECT_EQ(DisturbedPage(even, 11, holds({0, 10})), 10u);
    EXPECT_EQ(DisturbedPage(even, 11, holds({0})), std::nullopt);          // 11 pages below: out of reach
    EXPECT_EQ(DisturbedPage(even, 11, holds({4, 7})), std::nullopt);       // the nearest, 7, is an outer page
    EXPECT_EQ(DisturbedPage(even, 10, holds({8, 9})), std::nullopt);       // 10 is a layout page
    // Page 0 has no page below it, so there is nothing to search.
    EXPECT_EQ(DisturbedPage(even, 0, holds({})), std::nullopt);
}

TEST_F(ProgramDisturbTest, TestProgramPagesAreNotDisturbed)
{
    NandArray nand = Array("even");
    std::array<uint8_t, kPatternBytes> pattern{};
    pattern.fill(0x5A);
    const uint16_t id = nand.InternPattern(pattern);
    ASSERT_TRUE(nand.ProgramPattern(4, 0, id));
    // The error count before is kept because a freshly programmed pattern page need not have zero
    // errors.
    const uint8_t before = nand.ErrorCount(4, 0);
    // Page 1 lies outside the even layout, directly above page 0, so ordinary data in page 0 would
    // be spoiled here.
    ASSERT_TRUE(nand.Program(4, 1, 0, 4, Page(1).data(), nullptr));
    EXPECT_EQ(nand.ErrorCount(4, 0), before);
}

TEST_F(ProgramDisturbTest, ModelFilesCarryTheLayout)
{
    std::string error;
    auto m = ParseModelText("[Model]\nName=x\n[Disturb]\nLayout=slc\n", "text", &error);
    ASSERT_TRUE(m) << error;
    EXPECT_EQ(m->disturb.layout, "slc");
    // Writing the model out and parsing it again must keep the layout, so the reader and the
    // writer have to agree on its section and key.
    const auto back = ParseModelText(ModelToText(*m), "text", &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->disturb.layout, "slc");
    // An unknown layout must fail the whole parse and leave a message that names the key.
    EXPECT_FALSE(ParseModelText("[Model]\n[Disturb]\nLayout=upper\n", "text", &error));
    EXPECT_NE(error.find("Layout is not none"), std::string::npos) << error;
}

TEST_F(ProgramDisturbTest, TheLayoutModelsLoad)
{
    const auto folder = std::filesystem::path(VELMIRA_SOURCE_DIR) / "data/sim/page-layouts";
    // The second number is how many of 128 pages stay usable: half is 64, a quarter 32 and an
    // eighth 16.
    const std::pair<const char*, uint32_t> cases[] = {{"even", 64},    {"odd", 64},     {"slc", 64},
                                                      {"im", 64},      {"quarter", 32}, {"eighth", 16}};
    for (const auto& [name, usable] : cases) {
        std::string error;
        const auto m = LoadModelFile(folder / (std::string("samsung-mlc-1g-") + name + ".ini"), &error);
        ASSERT_TRUE(m) << error;
        const std::string mask = DisturbMask(m->disturb, 128);
        // A '.' marks a page the layout uses, so counting the dots gives the usable pages.
        EXPECT_EQ(std::count(mask.begin(), mask.end(), '.'), usable) << name;
    }
}

} // namespace
} // namespace velmira::sim
