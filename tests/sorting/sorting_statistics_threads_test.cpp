// Sixteen slots' conversions adding to the station's statistics at the same moment,
// while the station saves them: no addition is lost, no counter torn, and every saved
// file is whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "sorting/sorting_run_fixture.h"
#include "sorting/sorting_statistics.h"

namespace velmira {
namespace {

using test::ErrorMap;
using test::OfflineRun;

TEST(SortingStatisticsThreads, SixteenSlotsLoseNothing)
{
    constexpr int kSlots = 16;
    constexpr int kConversions = 25;
    constexpr uint32_t kBlocks = 256;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velmira-sorting-stats-threads";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    auto shared = std::make_shared<SharedSortingStatistics>();
    // Every slot's map: page p of every block reads (p % 14) + 16 * slot (low nibble p % 14).
    std::vector<std::unique_ptr<OfflineRun>> runs;
    std::vector<ErrorMap> maps;
    for (int s = 0; s < kSlots; ++s) {
        SortingSettings settings;
        settings.SortingMethodIndex = 1 + s % 12;
        runs.push_back(std::make_unique<OfflineRun>(kBlocks, 128, settings, shared));
        runs.back()->drive->Flash.IsToshiba = 1;
        ErrorMap map(kBlocks, 128);
        for (uint32_t p = 0; p < 128; ++p)
            map.SetRange(0, kBlocks, p, static_cast<uint8_t>(p % 14 + 16 * s));
        maps.push_back(std::move(map));
    }

    std::vector<std::thread> threads;
    for (int s = 0; s < kSlots; ++s)
        threads.emplace_back([&, s] {
            SortingRun run = runs[s]->Run();
            for (int i = 0; i < kConversions; ++i)
                UpdateSortingStatistics(run, kBlocks, maps[s].Bytes(), EveryPage());
        });
    std::thread saver([&] {
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(shared->Save(dir / "FlashStatic.BIN"));
    });
    for (auto& t : threads)
        t.join();
    saver.join();
    ASSERT_TRUE(shared->Save(dir / "FlashStatic.BIN"));

    SharedSortingStatistics reloaded;
    ASSERT_TRUE(reloaded.Load(dir / "FlashStatic.BIN"));
    const SortingStatistics stats = reloaded.Snapshot();
    for (int m = 1; m <= 12; ++m) {
        const uint32_t slots = m <= kSlots - 12 ? 2 : 1;  // methods 1..4 have two slots each
        for (uint32_t p = 0; p < 128; ++p) {
            const uint32_t v = p % 14;
            const uint32_t expected = v == 13 ? 0 : slots * kConversions * kBlocks * v;
            ASSERT_EQ(stats.ErrorSum[SortingStatistics::SumIndex(m, 0, p)], expected) << m << ", " << p;
        }
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace velmira
