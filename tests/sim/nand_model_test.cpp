// The NAND model against the rules it promises.

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "sim/nand_array.h"
#include "sim/nand_geometry.h"

namespace velmira::sim {
namespace {

// A helper that returns a value cannot use ASSERT_TRUE, so a failed decode is recorded with
// EXPECT_TRUE and a default geometry is returned. The calling test then runs on, already marked as
// failed.
NandGeometry Geo(ChipId id, int ce = 1, bool newId = false)
{
    auto g = DecodeGeometry(id, newId, ce);
    EXPECT_TRUE(g.has_value());
    return g.value_or(NandGeometry{});
}

TEST(NandGeometry, DecodesTheShippedChips)
{
    struct Case {
        ChipId id;
        // Only the sixth row sets this. The fourth row has the same device code 0xD5 without it,
        // and both expect 2048 MB in 4 KB pages with 128 pages per block.
        bool newId;
        int ce;
        // The columns must agree with each other: blocksPerCe * ppb * page gives mb for one chip
        // enable. In the first row 8192 * 64 * 2048 bytes are 1024 MB.
        uint32_t mb, page, ppb, blocksPerCe, dies;
        bool mlc;
    } cases[] = {
        {{0xEC, 0xD3, 0x51, 0x95, 0x58}, false, 2, 1024, 2048, 64, 8192, 2, false},
        {{0xEC, 0xDC, 0x10, 0x95, 0x54}, false, 1, 512, 2048, 64, 4096, 1, false},
        {{0xEC, 0xD3, 0x14, 0x25, 0x64}, false, 8, 1024, 2048, 128, 4096, 1, true},
        {{0xEC, 0xD5, 0x14, 0xB6, 0x74}, false, 1, 2048, 4096, 128, 4096, 1, true},
        {{0xEC, 0xD7, 0x55, 0xB6, 0x78}, false, 8, 4096, 4096, 128, 8192, 2, true},
        {{0xEC, 0xD5, 0x94, 0x29, 0x34}, true, 1, 2048, 4096, 128, 4096, 1, true},
        {{0x98, 0xDA, 0x80, 0x95, 0x50}, false, 1, 256, 2048, 64, 2048, 1, false},
        {{0xAD, 0xD3, 0x14, 0xA5, 0x64}, false, 1, 1024, 2048, 128, 4096, 1, true},
    };
    for (const auto& c : cases) {
        const auto g = DecodeGeometry(c.id, c.newId, c.ce);
        // ASSERT rather than EXPECT, because the lines below dereference g. The message prints the
        // device code in hex to identify the row.
        ASSERT_TRUE(g) << std::hex << int(c.id[1]);
        EXPECT_EQ(g->chipMb, c.mb);
        EXPECT_EQ(g->pageBytes, c.page);
        EXPECT_EQ(g->pagesPerBlock, c.ppb);
        EXPECT_EQ(g->blocksPerCe, c.blocksPerCe);
        // The total spans all chip enables: the first row expects 8192 * 2 = 16384 blocks.
        EXPECT_EQ(g->TotalBlocks(), c.blocksPerCe * c.ce);
        EXPECT_EQ(g->dies, c.dies);
        EXPECT_EQ(g->mlc, c.mlc);
    }
    std::string why;
    // The reason is an optional output; the refusals below leave it out.
    EXPECT_FALSE(DecodeGeometry({0xEC, 0x76, 0x00, 0x00, 0x00}, false, 1, &why));  // 64 MB small-page part
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(DecodeGeometry({0xEC, 0x42, 0x51, 0x95, 0x58}, false, 1));         // unknown device code
    // The same ID decodes with two chip enables in the first row, and eight are accepted in other
    // rows, so only the count can cause this refusal.
    EXPECT_FALSE(DecodeGeometry({0xEC, 0xD3, 0x51, 0x95, 0x58}, false, 9));         // nine chip enables
    EXPECT_FALSE(DecodeGeometry({0xEC, 0xD3, 0x51, 0x96, 0x58}, false, 1));         // 4 KB page, 128 KB block: 32 pages
}

class NandArrayTest : public ::testing::Test {
protected:
    // The first ID of the table above, here with one chip enable: 8192 blocks of 64 pages, each
    // page 2048 bytes or four sectors.
    NandGeometry g = Geo({0xEC, 0xD3, 0x51, 0x95, 0x58});
    std::vector<uint8_t> Sectors(uint32_t n, uint8_t value) { return std::vector<uint8_t>(n * 512, value); }
};

TEST_F(NandArrayTest, ProgramClearsBitsOnlyAndEraseSetsTheBlockToFF)
{
    // The arguments are geometry, error model, fault model and seed. With both models at their
    // defaults, programs and erases succeed and reads return exactly what is stored.
    NandArray nand(g, {}, {}, 7);
    std::vector<uint8_t> out(2048), spare(64);
    nand.Read(5, 3, 0, 4, out.data(), spare.data());
    EXPECT_EQ(out, Sectors(4, 0xFF));
    // Status values expected in this file: 0x00 for an erased block, 0x55 for one holding data,
    // 0xF0 for a factory bad block and 0xE0 after a failed erase or program.
    EXPECT_EQ(nand.ScanStatus(5), 0x00);

    auto a = Sectors(4, 0xF0);
    std::vector<uint8_t> sa(64, 0x3C);
    // The arguments are block, page, first sector, sector count, data and spare; a null spare
    // leaves the spare bytes alone.
    ASSERT_TRUE(nand.Program(5, 3, 0, 4, a.data(), sa.data()));
    nand.Read(5, 3, 0, 4, out.data(), spare.data());
    EXPECT_EQ(out, a);
    EXPECT_EQ(spare, sa);
    EXPECT_EQ(nand.ScanStatus(5), 0x55);

    // A second program without an erase leaves the AND of both: the page is corrupt.
    auto b = Sectors(4, 0x0F);
    // 0xF0 and 0x0F share no set bit, so every byte ends as 0x00. The program still reports
    // success; only reading the page back shows the damage.
    ASSERT_TRUE(nand.Program(5, 3, 0, 4, b.data(), nullptr));
    nand.Read(5, 3, 0, 4, out.data(), spare.data());
    EXPECT_EQ(out, Sectors(4, 0x00));
    EXPECT_EQ(spare, sa);  // spare untouched by a program without spare

    // Partial page programming: other sectors of the page stay erased.
    ASSERT_TRUE(nand.Program(5, 4, 2, 1, a.data(), nullptr));
    nand.Read(5, 4, 0, 4, out.data(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 1024), Sectors(2, 0xFF));
    // Sector 2 covers bytes 2 * 512 = 1024 up to, but not including, 1536.
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1024, out.begin() + 1536), Sectors(1, 0xF0));

    ASSERT_TRUE(nand.Erase(5));
    nand.Read(5, 3, 0, 4, out.data(), spare.data());
    EXPECT_EQ(out, Sectors(4, 0xFF));
    EXPECT_EQ(spare, std::vector<uint8_t>(64, 0xFF));
    EXPECT_EQ(nand.EraseCount(5), 1u);
    // Pages 3 and 4 were both written, so one block erase must drop the two of them from the
    // count.
    EXPECT_EQ(nand.DataPageCount(), 0u);
    EXPECT_EQ(nand.ScanStatus(5), 0x00);
}

TEST_F(NandArrayTest, TestPatternsProgramOnceAndADifferentOneCorruptsThePage)
{
    NandArray nand(g, {}, {}, 7);
    std::array<uint8_t, kPatternBytes> p1{}, p2{};
    for (std::size_t i = 0; i < p1.size(); ++i) {
        p1[i] = static_cast<uint8_t>(i * 13);
        // The complement shares no set bit with p1, so programming both onto one page leaves a
        // result that matches neither.
        p2[i] = static_cast<uint8_t>(~p1[i]);
    }
    const uint16_t a = nand.InternPattern(p1);
    // Equal bytes must give the same id, since it is the id that tells a repeated pattern from a
    // different one.
    EXPECT_EQ(nand.InternPattern(p1), a);
    const uint16_t b = nand.InternPattern(p2);
    EXPECT_NE(a, b);

    ASSERT_TRUE(nand.ProgramPattern(9, 0, a));
    std::vector<uint8_t> out(2048);
    nand.Read(9, 0, 0, 4, out.data(), nullptr);
    // The pattern is shorter than the page and repeats to fill it, so byte i comes from position i
    // % kPatternBytes.
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], p1[i % kPatternBytes]) << i;
    // An upper bound and not zero: a correctly programmed page may show up to two errors here.
    EXPECT_LE(nand.ErrorCount(9, 0), 2);
    ASSERT_TRUE(nand.ProgramPattern(9, 0, a));  // the same bits again: harmless
    EXPECT_LE(nand.ErrorCount(9, 0), 2);
    ASSERT_TRUE(nand.ProgramPattern(9, 0, b));
    // The conflicting program returned true as well; the conflict appears only in the error count.
    EXPECT_EQ(nand.ErrorCount(9, 0), kUnreadableCount);
    EXPECT_EQ(nand.ErrorCount(9, 1), 0);  // erased page
}

TEST_F(NandArrayTest, FactoryBadBlocksComeFromTheSeed)
{
    FaultModel faults;
    faults.factoryBadPermille = 20;
    // Two arrays share seed 11 and must agree on every block; the third differs in its seed alone.
    NandArray one(g, {}, faults, 11), same(g, {}, faults, 11), other(g, {}, faults, 12);
    int bad = 0, differ = 0;
    for (uint32_t b = 0; b < g.TotalBlocks(); ++b) {
        // The bool adds 0 or 1, so bad and differ count blocks.
        bad += one.IsFactoryBad(b);
        differ += one.IsFactoryBad(b) != other.IsFactoryBad(b);
        EXPECT_EQ(one.IsFactoryBad(b), same.IsFactoryBad(b));
    }
    // Block 0 is expected to be good in spite of the rate, so the search below starts at block 1.
    EXPECT_FALSE(one.IsFactoryBad(0));
    // In integer arithmetic 8192 * 20 / 1000 is 163, so the accepted range is 82 to 325 bad
    // blocks.
    EXPECT_GT(bad, 8192 * 20 / 1000 / 2);
    EXPECT_LT(bad, 8192 * 20 / 1000 * 2);
    EXPECT_GT(differ, 0);
    for (uint32_t b = 1; b < g.TotalBlocks(); ++b)
        if (one.IsFactoryBad(b)) {
            EXPECT_EQ(one.ScanStatus(b), 0xF0);
            EXPECT_FALSE(one.Erase(b));
            std::vector<uint8_t> data(512, 0);
            EXPECT_FALSE(one.Program(b, 0, 0, 1, data.data(), nullptr));
            EXPECT_EQ(one.ErrorCount(b, 0), kUnreadableCount);
            // One bad block is enough to show that erase and program are refused and its pages
            // count as unreadable.
            break;
        }
}

TEST_F(NandArrayTest, ErrorCountsFollowTheModelAndAreReproducible)
{
    const NandGeometry mlc = Geo({0xEC, 0xD3, 0x14, 0x25, 0x64});
    ErrorModel errors;
    errors.spread = 3;
    errors.weakPages = WeakPages::Odd;
    errors.weakExtra = 4;
    // 20000 per million is 2 % of the pages, about 164 of the 8192 used below.
    errors.unreadablePpm = 20000;
    // Each call builds a new array, so two results can differ only through the seed and the
    // initial wear.
    auto counts = [&](uint64_t seed, uint32_t initialWear) {
        ErrorModel e = errors;
        e.initialWear = initialWear;
        e.wearPer1000 = 2;
        NandArray nand(mlc, e, {}, seed);
        std::array<uint8_t, kPatternBytes> p{};
        const uint16_t id = nand.InternPattern(p);
        std::vector<uint8_t> all;
        for (uint32_t b = 0; b < 64; ++b)
            for (uint32_t page = 0; page < mlc.pagesPerBlock; ++page) {
                nand.ProgramPattern(b, page, id);
                // Counts are stored in page order, so index i is block * 128 + page. As 128 is
                // even, the parity of i is the parity of the page, which the odd and even sums
                // rely on.
                all.push_back(nand.ErrorCount(b, page));
            }
        return all;
    };
    const auto a = counts(3, 0), again = counts(3, 0), other = counts(4, 0), worn = counts(3, 3000);
    EXPECT_EQ(a, again);
    EXPECT_NE(a, other);

    double even = 0, odd = 0;
    int unreadable = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // kUnreadableCount is a marker and not a number of errors; adding it would distort the
        // sums.
        if (a[i] == kUnreadableCount) {
            ++unreadable;
            continue;
        }
        ((i % 2) ? odd : even) += a[i];
    }
    // With 4096 odd pages the margin is 3 * 4096 * 0.8, about 9830. Four extra errors per page
    // would give about 16000, which leaves room for the spread and the unreadable pages.
    EXPECT_GT(odd, even + 3.0 * (a.size() / 2) * 0.8);  // odd pages carry about 4 more each
    EXPECT_GT(unreadable, 0);
    EXPECT_LT(unreadable, static_cast<int>(a.size()) / 10);

    // Wear adds errors: 3000 cycles at 2 per 1000 = 6 more on every readable page.
    long sumFresh = 0, sumWorn = 0;
    // Only pages readable in both runs are compared, so that both sums cover the same pages.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != kUnreadableCount && worn[i] != kUnreadableCount) {
            sumFresh += a[i];
            sumWorn += worn[i];
        }
    // The margin is 5 * 8192 / 2 = 20480, while six more errors per page come to nearly 49000.
    EXPECT_GT(sumWorn, sumFresh + 5 * static_cast<long>(a.size()) / 2);
}

TEST_F(NandArrayTest, InjectedFlashFaultsStrikeAfterTheirCount)
{
    FaultModel faults;
    faults.eraseFailPermille = 1000;  // every block
    // The first two erases of the block succeed and the third fails.
    faults.eraseFailAfter = 2;
    NandArray erasing(g, {}, faults, 1);
    EXPECT_TRUE(erasing.Erase(3));
    EXPECT_TRUE(erasing.Erase(3));
    EXPECT_FALSE(erasing.Erase(3));
    EXPECT_EQ(erasing.ScanStatus(3), 0xE0);

    // Back to the defaults, so that each array below has a single kind of fault.
    faults = {};
    faults.programFailPpm = 1000000;
    faults.programFailAfter = 1;
    NandArray programming(g, {}, faults, 1);
    std::vector<uint8_t> data(2048, 0x12), out(2048);
    EXPECT_TRUE(programming.Program(4, 0, 0, 4, data.data(), nullptr));  // block never erased yet
    // The limit counts erases of the block, so this erase makes the next program fail. It also
    // removes the data written above, which would otherwise still read back as correct.
    ASSERT_TRUE(programming.Erase(4));
    EXPECT_FALSE(programming.Program(4, 0, 0, 4, data.data(), nullptr));
    programming.Read(4, 0, 0, 4, out.data(), nullptr);
    EXPECT_NE(out, data);
    EXPECT_EQ(programming.ScanStatus(4), 0xE0);

    faults = {};
    faults.readGarbagePpm = 1000000;
    // The first three reads return the data and the fourth does not. Read reports nothing, so only
    // comparing the bytes reveals it.
    faults.readGarbageAfter = 3;
    NandArray reading(g, {}, faults, 1);
    ASSERT_TRUE(reading.Program(6, 1, 0, 4, data.data(), nullptr));
    for (int i = 0; i < 3; ++i) {
        reading.Read(6, 1, 0, 4, out.data(), nullptr);
        EXPECT_EQ(out, data) << i;
    }
    reading.Read(6, 1, 0, 4, out.data(), nullptr);
    EXPECT_NE(out, data);

    faults = {};
    faults.bitFlipPpm = 10000;  // 1 % of bytes
    NandArray flipping(g, {}, faults, 1);
    ASSERT_TRUE(flipping.Program(7, 0, 0, 4, data.data(), nullptr));
    int flipped = 0;
    for (int i = 0; i < 10; ++i) {
        flipping.Read(7, 0, 0, 4, out.data(), nullptr);
        for (std::size_t k = 0; k < out.size(); ++k)
            flipped += out[k] != data[k];
    }
    // Ten reads of 2048 bytes at 1 % give about 205 flips. The upper bound also shows that flips
    // do not stay in the stored page: piling up over ten reads, they would add up to about 1100.
    EXPECT_GT(flipped, 100);
    EXPECT_LT(flipped, 400);
}

// Erased pages give their buffers back: a block written, erased and written again over
// and over holds no more memory than the first time, and a reused buffer starts erased
// (a program must not AND the new data with what the buffer held for another page).
TEST_F(NandArrayTest, ErasedPagesAreReusedAndStartErased)
{
    NandArray nand(g, {}, {}, 7);
    // Zeros are the hardest content to reuse: any bit the buffer kept would turn the later 0xF0
    // into 0x00.
    const auto zeros = Sectors(4, 0x00);
    const auto ones = Sectors(4, 0xF0);
    std::vector<uint8_t> out(2048);
    for (uint32_t p = 0; p < g.pagesPerBlock; ++p)
        ASSERT_TRUE(nand.Program(9, p, 0, 4, zeros.data(), nullptr));
    std::size_t held = 0;
    for (uint32_t round = 0; round < 20; ++round) {
        // The buffers move to the other block and back.
        const uint32_t block = round % 2 == 0 ? 10 : 9;
        // The erase must come before the programs, so that the 64 freed buffers can serve the
        // other block. In the other order two blocks would hold data at once and the memory would
        // grow.
        ASSERT_TRUE(nand.Erase(block == 10 ? 9 : 10));
        for (uint32_t p = 0; p < g.pagesPerBlock; ++p)
            ASSERT_TRUE(nand.Program(block, p, 0, 4, ones.data(), nullptr));
        nand.Read(block, g.pagesPerBlock - 1, 0, 4, out.data(), nullptr);
        // Round 0 is the telling one, because its buffers last held 0x00. Later rounds put 0xF0
        // where 0xF0 was.
        ASSERT_EQ(out, ones) << round;
        if (round == 0)
            held = nand.MemoryBytes();
    }
    EXPECT_EQ(nand.MemoryBytes(), held);
    EXPECT_EQ(nand.DataPageCount(), g.pagesPerBlock);
}

TEST(NandMemory, AFresh32GbFlashCostsLittleAndGrowsPerWrittenPage)
{
    const auto g = DecodeGeometry({0xEC, 0xD7, 0x55, 0xB6, 0x78}, false, 8);
    ASSERT_TRUE(g);
    ASSERT_EQ(static_cast<uint64_t>(g->chipMb) * g->ceCount, 32768u);
    NandArray nand(*g, {}, {}, 1);
    const std::size_t fresh = nand.MemoryBytes();
    // The flash has 65536 blocks of 128 pages, so 64 MB allows 8 bytes for each unwritten page.
    EXPECT_LT(fresh, 64u << 20);
    std::vector<uint8_t> data(4096, 0);
    // The highest block is 99 * 600 = 59400, below 65536, so the hundred pages lie in different
    // blocks spread over the chip enables.
    for (uint32_t b = 0; b < 100; ++b)
        ASSERT_TRUE(nand.Program(b * 600, 5, 0, 8, data.data(), nullptr));
    const std::size_t written = nand.MemoryBytes() - fresh;
    EXPECT_GE(written, 100u * 4096);
    // Each written page may cost its 4096 data bytes plus at most 128 + 2048 more, 6272 in all.
    EXPECT_LT(written, 100u * (4096 + 128 + 2048));
}

} // namespace
} // namespace velmira::sim
