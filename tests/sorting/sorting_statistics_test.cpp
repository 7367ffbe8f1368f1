// The sorting statistics: what a conversion adds (low nibbles, 13 and 15 left out, the
// unreadable count), the wrap of a sum, the maker classes and the file round trip.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sorting/sorting_run_fixture.h"
#include "sorting/sorting_statistics.h"

namespace velmira {
namespace {

using test::ErrorMap;
using test::OfflineRun;

TEST(SortingStatistics, AdditionsByMethodMakerAndPage)
{
    // Page 3 of three blocks: 0x25 (adds 5), 13 (nothing), 15 (unreadable); page 4: 0x1F
    // (unreadable by its low nibble). Page 70 lies outside the half-page list.
    ErrorMap map(3, 128);
    map.Set(0, 3, 0x25).Set(1, 3, 13).Set(2, 3, 15).Set(0, 4, 0x1F).Set(1, 70, 9);
    SortingStatistics tables;
    PageListArray list{};
    for (std::size_t i = 0; i < 64; ++i)
        list[i] = static_cast<uint8_t>(i);
    const StatisticsAddition add = CollectStatistics(7, 2, 3, 128, 64, map.Bytes(), list);
    MergeStatistics(tables, add, 3, 128, 64, map.Bytes(), list);
    EXPECT_EQ(tables.ErrorSum[SortingStatistics::SumIndex(7, 2, 3)], 5u);
    EXPECT_EQ(tables.Unreadable[2 * 128 + 3], 1u);
    EXPECT_EQ(tables.Unreadable[2 * 128 + 4], 1u);
    EXPECT_EQ(tables.ErrorSum[SortingStatistics::SumIndex(7, 2, 70)], 0u);
    uint64_t total = 0;
    for (uint32_t v : tables.ErrorSum)
        total += v;
    EXPECT_EQ(total, 5u);

    // Near the limit: 0x0FFFFFFE + 1 stays, the next + 1 passes it and starts again at 0.
    tables.ErrorSum[SortingStatistics::SumIndex(7, 2, 3)] = 0x0FFFFFFE;
    ErrorMap ones(3, 128);
    ones.SetRange(0, 3, 3, 1);
    MergeStatistics(tables, CollectStatistics(7, 2, 3, 128, 64, ones.Bytes(), list), 3, 128, 64, ones.Bytes(), list);
    EXPECT_EQ(tables.ErrorSum[SortingStatistics::SumIndex(7, 2, 3)], 1u);
    EXPECT_EQ(tables.ErrorSumWraps[SortingStatistics::SumIndex(7, 2, 3)], 1u);

    // A method outside the tables adds nothing.
    SortingStatistics untouched;
    MergeStatistics(untouched, CollectStatistics(20, 2, 3, 128, 64, map.Bytes(), list), 3, 128, 64, map.Bytes(), list);
    EXPECT_EQ(untouched.Unreadable[2 * 128 + 3], 0u);
}

TEST(SortingStatistics, MakerClasses)
{
    struct Case {
        uint32_t toshiba, samsung, intel, micron;
        uint8_t hynixSt;
        int makerClass;
    } cases[] = {{1, 1, 0, 0, 0, 0}, {0, 1, 0, 0, 1, 1}, {0, 0, 1, 0, 0, 2}, {0, 0, 0, 1, 1, 2},
                 {0, 0, 0, 0, 1, 3}, {0, 0, 0, 0, 0, 4}};
    for (const Case& c : cases) {
        FlashParams f;
        f.IsToshiba = c.toshiba, f.IsSamsung = c.samsung, f.IsIntel = c.intel, f.IsMicron = c.micron;
        f.IsHynixSt = c.hynixSt;
        EXPECT_EQ(StatisticsMakerClass(f), c.makerClass);
    }
}

TEST(SortingStatistics, AConversionsCountsReachTheFile)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmira-sorting-stats";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "FlashStatic.BIN";

    auto shared = std::make_shared<SharedSortingStatistics>();
    EXPECT_FALSE(shared->Load(file)) << "a missing file: every counter 0";
    SortingSettings settings;
    settings.SortingMethodIndex = 12;
    OfflineRun r(2, 64, settings, shared);
    r.drive->Flash.IsSamsung = 1;
    ErrorMap map(2, 64);
    map.Set(0, 63, 4).Set(1, 63, 6).Set(1, 0, 15);
    SortingRun run = r.Run();
    UpdateSortingStatistics(run, 2, map.Bytes(), EveryPage());
    ASSERT_TRUE(shared->Save(file));
    EXPECT_EQ(std::filesystem::file_size(file), SortingStatistics::kFileBytes);

    SharedSortingStatistics reloaded;
    ASSERT_TRUE(reloaded.Load(file));
    const SortingStatistics back = reloaded.Snapshot();
    EXPECT_EQ(back.ErrorSum[SortingStatistics::SumIndex(12, 1, 63)], 10u);
    EXPECT_EQ(back.Unreadable[1 * 128 + 0], 1u);
    // Little-endian at (12 x 5 + 1) x 128 + 63 counters into the file.
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(SortingStatistics::SumIndex(12, 1, 63) * 4));
    char bytes[4] = {};
    in.read(bytes, 4);
    EXPECT_EQ(bytes[0], 10);
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace velmira
